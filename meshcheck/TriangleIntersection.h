// TriangleIntersection: whether two triangles meet anywhere other than at the points
// or the edge they share, decided exactly (ExactPredicates) for float coordinates.
//
// Both triangles must be non-degenerate with finite coordinates. A triangle is a closed
// set: touching at a point, along a segment or in a coplanar overlap is meeting. Points
// are shared when their positions are equal, as the caller's point numbers tell (equal
// numbers for equal positions, different ones otherwise):
// - no shared point: the triangles meet when they have any point in common;
// - one shared point: when they have a point other than that one in common;
// - a shared edge: when they have a point off that edge in common, which happens only
//   when they lie in one plane on the same side of the edge (they fold onto each other);
// - three shared points (a triangle stored twice): never; that is a duplicate.
#ifndef TRIANGLE_INTERSECTION_H
#define TRIANGLE_INTERSECTION_H

#include <cstdint>

namespace meshcheck {

struct PlacedTriangle {
    const float* corner[3]; // 3 floats each
    std::uint32_t point[3]; // the corners' point numbers
};

// A triangle's corners and face vector (b - a) x (c - a) in double, with the magnitudes that bound
// the rounding of the side of a point found from it: for a search that tests each
// triangle against several others.
struct FacePlane {
    double corner[3][3]; // the triangle's corners in double
    double normal[3];
    double magnitude[3];
};

FacePlane PlaneOf(const PlacedTriangle& triangle);

bool TrianglesMeet(const PlacedTriangle& first, const PlacedTriangle& second);
// The same, with the triangles' planes (PlaneOf) at hand.
bool TrianglesMeet(const PlacedTriangle& first, const FacePlane& firstPlane, const PlacedTriangle& second,
    const FacePlane& secondPlane);

} // namespace meshcheck

#endif
