// ExactPredicates: the signs of the 2D and 3D orientation determinants of points with
// float coordinates, decided exactly.
//
// Each predicate first evaluates the determinant in double and trusts the result when
// its magnitude exceeds a bound on the rounding error of that evaluation; otherwise it
// evaluates the determinant again in expansion arithmetic (sums of non-overlapping
// doubles, no rounding at all). Float inputs keep every intermediate value far from
// double overflow and underflow (a product of three coordinate differences lies
// between 2^-447 and 2^387 or is zero), so the exact branch is exact for every finite
// float input. Coordinates must be finite (checked by assertion).
#ifndef EXACT_PREDICATES_H
#define EXACT_PREDICATES_H

namespace meshcheck {

// The sign (-1, 0 or 1) of det[a - d; b - d; c - d]: positive when d lies on the side
// of the plane through a, b, c from which a, b, c appear clockwise.
int Orient3d(const float* a, const float* b, const float* c, const float* d);

// The sign of (b - a) x (c - a) of the points' coordinates u and v (indices into each
// point's 3 floats): positive when a, b, c turn counter-clockwise in the (u, v) plane.
int Orient2d(const float* a, const float* b, const float* c, int u, int v);

} // namespace meshcheck

#endif
