#include "TriangleIntersection.h"

#include "ExactPredicates.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace meshcheck {
namespace {

using Point = const float*;

// Two coordinates of a plane onto which the triangle a, b, c projects without
// collapsing: the two axes other than one along which its face vector has a component.
struct Projection {
    int u, v;
};

Projection ProjectionOf(Point a, Point b, Point c)
{
    for (int drop = 2; drop >= 0; --drop) {
        const int u = (drop + 1) % 3, v = (drop + 2) % 3;
        if (Orient2d(a, b, c, u, v) != 0)
            return {u, v};
    }
    // Unreachable for a non-degenerate triangle: some component of its face vector is
    // not zero.
    return {0, 1};
}

// Whether two signs in {-1, 0, 1} are strictly opposite.
bool Opposite(int s, int t)
{
    return s * t < 0;
}

// Whether r lies on the closed segment p, q, given that the three are collinear in the
// projection.
bool WithinSegment(Point p, Point q, Point r, Projection plane)
{
    for (int axis : {plane.u, plane.v}) {
        if (r[axis] < std::min(p[axis], q[axis]) || r[axis] > std::max(p[axis], q[axis]))
            return false;
    }
    return true;
}

// Whether the closed segments p, q and r, s of one plane have a point in common.
bool SegmentsMeet(Point p, Point q, Point r, Point s, Projection plane)
{
    const int d1 = Orient2d(p, q, r, plane.u, plane.v), d2 = Orient2d(p, q, s, plane.u, plane.v);
    const int d3 = Orient2d(r, s, p, plane.u, plane.v), d4 = Orient2d(r, s, q, plane.u, plane.v);
    if (Opposite(d1, d2) && Opposite(d3, d4))
        return true;
    return (d1 == 0 && WithinSegment(p, q, r, plane)) || (d2 == 0 && WithinSegment(p, q, s, plane))
        || (d3 == 0 && WithinSegment(r, s, p, plane)) || (d4 == 0 && WithinSegment(r, s, q, plane));
}

// Whether p lies in the closed triangle a, b, c of its plane.
bool InsideTriangle(Point p, Point a, Point b, Point c, Projection plane)
{
    const int s1 = Orient2d(a, b, p, plane.u, plane.v), s2 = Orient2d(b, c, p, plane.u, plane.v);
    const int s3 = Orient2d(c, a, p, plane.u, plane.v);
    return !Opposite(s1, s2) && !Opposite(s2, s3) && !Opposite(s1, s3);
}

// Whether the segment p, q lying in the plane of the triangle a, b, c meets it.
bool CoplanarSegmentMeetsTriangle(Point p, Point q, Point a, Point b, Point c)
{
    const Projection plane = ProjectionOf(a, b, c);
    return InsideTriangle(p, a, b, c, plane) || InsideTriangle(q, a, b, c, plane) || SegmentsMeet(p, q, a, b, plane)
        || SegmentsMeet(p, q, b, c, plane) || SegmentsMeet(p, q, c, a, plane);
}

// Whether the closed segment p, q meets the closed triangle a, b, c.
bool SegmentMeetsTriangle(Point p, Point q, Point a, Point b, Point c)
{
    const int sideP = Orient3d(a, b, c, p), sideQ = Orient3d(a, b, c, q);
    if (sideP == sideQ && sideP != 0)
        return false;
    if (sideP == 0 && sideQ == 0)
        return CoplanarSegmentMeetsTriangle(p, q, a, b, c);
    // The segment reaches the plane at one point; the line through it pierces the
    // closed triangle when the triangle's sides do not pass it on opposite turns.
    const int s1 = Orient3d(p, q, a, b), s2 = Orient3d(p, q, b, c), s3 = Orient3d(p, q, c, a);
    return !Opposite(s1, s2) && !Opposite(s2, s3) && !Opposite(s1, s3);
}

// Whether the triangle's corners all lie strictly on one side of the plane of the
// other's, so the two cannot meet beyond that plane's shared points.
bool OnOneSide(Point a, Point b, Point c, Point p0, Point p1, Point p2)
{
    const int s0 = Orient3d(a, b, c, p0), s1 = Orient3d(a, b, c, p1), s2 = Orient3d(a, b, c, p2);
    return s0 == s1 && s1 == s2 && s0 != 0;
}

bool MeetWithoutSharedPoints(const Point p[3], const Point q[3])
{
    if (OnOneSide(p[0], p[1], p[2], q[0], q[1], q[2]) || OnOneSide(q[0], q[1], q[2], p[0], p[1], p[2]))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (SegmentMeetsTriangle(p[i], p[(i + 1) % 3], q[0], q[1], q[2])
            || SegmentMeetsTriangle(q[i], q[(i + 1) % 3], p[0], p[1], p[2]))
            return true;
    }
    return false;
}

// Whether the side from the corner v towards x enters the triangle v, c, d beyond v:
// x lies in its plane, inside the angle the triangle spans at v.
bool SideEntersCorner(Point v, Point x, Point c, Point d)
{
    if (Orient3d(v, c, d, x) != 0)
        return false;
    const Projection plane = ProjectionOf(v, c, d);
    const int turn = Orient2d(v, c, d, plane.u, plane.v);
    return Orient2d(v, c, x, plane.u, plane.v) * turn >= 0 && Orient2d(v, x, d, plane.u, plane.v) * turn >= 0;
}

// The triangles v, a, b and v, c, d share only v.
bool MeetBeyondSharedPoint(Point v, Point a, Point b, Point c, Point d)
{
    const int sideC = Orient3d(v, a, b, c), sideD = Orient3d(v, a, b, d);
    if (sideC == sideD && sideC != 0)
        return false;
    const int sideA = Orient3d(v, c, d, a), sideB = Orient3d(v, c, d, b);
    if (sideA == sideB && sideA != 0)
        return false;
    // Their common part is convex and holds v, so if it holds more, one of its extreme
    // points other than v lies on a side of one triangle inside the other.
    return SegmentMeetsTriangle(a, b, v, c, d) || SegmentMeetsTriangle(c, d, v, a, b) || SideEntersCorner(v, a, c, d)
        || SideEntersCorner(v, b, c, d) || SideEntersCorner(v, c, a, b) || SideEntersCorner(v, d, a, b);
}

// The triangles u, w, a and u, w, b share the edge u, w.
bool MeetBeyondSharedEdge(Point u, Point w, Point a, Point b)
{
    if (Orient3d(u, w, a, b) != 0)
        return false;
    const Projection plane = ProjectionOf(u, w, a);
    return Orient2d(u, w, a, plane.u, plane.v) == Orient2d(u, w, b, plane.u, plane.v);
}

// The corner of the triangle whose point is shared with the other triangle, or -1.
int SharedCorner(const PlacedTriangle& triangle, const PlacedTriangle& other, int from)
{
    for (int i = from; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (triangle.point[i] == other.point[j])
                return i;
        }
    }
    return -1;
}

int CornerOfPoint(const PlacedTriangle& triangle, std::uint32_t point)
{
    for (int i = 0; i < 3; ++i) {
        if (triangle.point[i] == point)
            return i;
    }
    return -1;
}

// The side of p of the plane through the triangle's first corner a, the sign of
// (p - a) . normal (opposite to Orient3d's), when its double evaluation proves it;
// else 0. That evaluation is Orient3d's up to the order of the determinant's rows, so
// its error bound holds; it is taken a little larger for good measure.
int ProvenSide(const FacePlane& plane, const double* p)
{
    constexpr double epsilon = 1.0 / 9007199254740992.0;
    constexpr double bound = (8.0 + 64.0 * epsilon) * epsilon;
    const double* a = plane.corner[0];
    const double dx = p[0] - a[0], dy = p[1] - a[1], dz = p[2] - a[2];
    const double det = dx * plane.normal[0] + dy * plane.normal[1] + dz * plane.normal[2];
    const double permanent
        = std::fabs(dx) * plane.magnitude[0] + std::fabs(dy) * plane.magnitude[1] + std::fabs(dz) * plane.magnitude[2];
    if (det > bound * permanent)
        return 1;
    if (-det > bound * permanent)
        return -1;
    return 0;
}

// Whether the corners of `other` outside the mask `shared` (of which there is at
// least one) lie strictly on one side of the plane of `triangle`, as proven in double.
// Then the exact tests below find the same and the two cannot meet: apart, they are
// separated by the plane; sharing a point, the sides at that point cannot cross it;
// sharing an edge, they do not lie in one plane.
bool ProvenOnOneSide(const FacePlane& plane, const FacePlane& other, unsigned shared)
{
    int side = 0;
    for (int i = 0; i < 3; ++i) {
        if (shared & (1u << i))
            continue;
        const int s = ProvenSide(plane, other.corner[i]);
        if (s == 0 || (side != 0 && s != side))
            return false;
        side = s;
    }
    return side != 0;
}

bool DecideMeet(const PlacedTriangle& first, const PlacedTriangle& second)
{
    const int shared = SharedCorner(first, second, 0);
    if (shared < 0)
        return MeetWithoutSharedPoints(first.corner, second.corner);
    const int sharedToo = SharedCorner(first, second, shared + 1);
    if (sharedToo < 0) {
        const int i = shared, j = CornerOfPoint(second, first.point[shared]);
        return MeetBeyondSharedPoint(first.corner[i], first.corner[(i + 1) % 3], first.corner[(i + 2) % 3],
            second.corner[(j + 1) % 3], second.corner[(j + 2) % 3]);
    }
    if (SharedCorner(first, second, sharedToo + 1) >= 0)
        return false;
    // The unshared corners: the one of first is neither shared nor sharedToo.
    const int apexFirst = 3 - shared - sharedToo;
    int apexSecond = 0;
    while (second.point[apexSecond] == first.point[shared] || second.point[apexSecond] == first.point[sharedToo])
        ++apexSecond;
    return MeetBeyondSharedEdge(
        first.corner[shared], first.corner[sharedToo], first.corner[apexFirst], second.corner[apexSecond]);
}

} // namespace

FacePlane PlaneOf(const PlacedTriangle& triangle)
{
    FacePlane plane;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            plane.corner[i][k] = triangle.corner[i][k];
    }
    const double* a = plane.corner[0];
    const double bx = plane.corner[1][0] - a[0], by = plane.corner[1][1] - a[1], bz = plane.corner[1][2] - a[2];
    const double cx = plane.corner[2][0] - a[0], cy = plane.corner[2][1] - a[1], cz = plane.corner[2][2] - a[2];
    const double bycz = by * cz, bzcy = bz * cy, bzcx = bz * cx, bxcz = bx * cz, bxcy = bx * cy, bycx = by * cx;
    plane.normal[0] = bycz - bzcy;
    plane.normal[1] = bzcx - bxcz;
    plane.normal[2] = bxcy - bycx;
    plane.magnitude[0] = std::fabs(bycz) + std::fabs(bzcy);
    plane.magnitude[1] = std::fabs(bzcx) + std::fabs(bxcz);
    plane.magnitude[2] = std::fabs(bxcy) + std::fabs(bycx);
    return plane;
}

bool TrianglesMeet(const PlacedTriangle& first, const FacePlane& firstPlane, const PlacedTriangle& second,
    const FacePlane& secondPlane)
{
    unsigned sharedFirst = 0, sharedSecond = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (first.point[i] == second.point[j]) {
                sharedFirst |= 1u << i;
                sharedSecond |= 1u << j;
            }
        }
    }
    if (sharedSecond == 7u)
        return false;
    if (ProvenOnOneSide(firstPlane, secondPlane, sharedSecond) || ProvenOnOneSide(secondPlane, firstPlane, sharedFirst))
        return false;
    return DecideMeet(first, second);
}

bool TrianglesMeet(const PlacedTriangle& first, const PlacedTriangle& second)
{
    return TrianglesMeet(first, PlaneOf(first), second, PlaneOf(second));
}

} // namespace meshcheck
