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

#include <cmath>

namespace meshcheck {

// The exact evaluations, for the cases the filters leave open.
int ExactOrient3d(const float* a, const float* b, const float* c, const float* d);

// The sign (-1, 0 or 1) of det[a - d; b - d; c - d]: positive when d lies on the side
// of the plane through a, b, c from which a, b, c appear clockwise. Inline, as the
// search for self-intersections asks it tens of millions of times.
inline int Orient3d(const float* a, const float* b, const float* c, const float* d)
{
    // The relative error bound of this evaluation in double, (7 + 56 eps) eps for the
    // rounding unit eps = 2^-53.
    constexpr double epsilon = 1.0 / 9007199254740992.0;
    constexpr double bound = (7.0 + 56.0 * epsilon) * epsilon;
    const double adx = double(a[0]) - d[0], ady = double(a[1]) - d[1], adz = double(a[2]) - d[2];
    const double bdx = double(b[0]) - d[0], bdy = double(b[1]) - d[1], bdz = double(b[2]) - d[2];
    const double cdx = double(c[0]) - d[0], cdy = double(c[1]) - d[1], cdz = double(c[2]) - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz)
        + (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz)
        + (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    if (det > bound * permanent)
        return 1;
    if (-det > bound * permanent)
        return -1;
    return ExactOrient3d(a, b, c, d);
}

// The sign of (b - a) x (c - a) of the points' coordinates u and v (indices into each
// point's 3 floats): positive when a, b, c turn counter-clockwise in the (u, v) plane.
int Orient2d(const float* a, const float* b, const float* c, int u, int v);

} // namespace meshcheck

#endif
