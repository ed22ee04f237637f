// MeshCheck: finds the broken normals, degenerate triangles, bad edges and points,
// duplicate and self-intersecting triangles, holes and inside-out parts of one indexed
// triangle mesh, or of a whole model of placed meshes.
//
// Input (MeshView): positions as 3 floats per vertex, optional normals as 3 floats per
// vertex, and 3 uint32 indices per triangle, all borrowed for the duration of the call.
// Every index must be below vertexCount (checked by assertion); vertexCount must be
// below 2^31 and 3 * triangleCount at most 2^32 - 1 (the sides are counted in 32
// bits); for a model these limits hold for the sums over its placements. Arithmetic is
// done in double. Winding: a triangle's face vector is (p1 - p0) x (p2 - p0), so a
// counter-clockwise triangle faces the viewer.
//
// The model (CheckModel): a list of placements, each a mesh and the affine transform
// that puts it into world space (a mesh used twice is placed twice). A placement's
// positions are transformed in double and rounded to float; all checks but the normal
// ones run on these world positions. A placement whose transform has a negative
// determinant (a mirror) has the winding of its triangles reversed, as a renderer
// flips the front face there. The model's vertices and triangles are numbered across
// the placements in order (the first placement's, then the second's, ...);
// LocateVertex and LocateTriangle turn such a number back into a placement and an
// index of its mesh, and PlacedPosition gives a vertex's world position. CheckMesh is
// CheckModel of the one mesh placed without a transform, so its numbers are the mesh's.
//
// Definitions (triangles are non-degenerate triangles unless said otherwise):
// - degenerate triangle: its face vector is exactly the zero vector.
// - joined vertices: within a placement's mesh, vertices at one position (welded as
//   points are) whose normals differ by less than 1e-5 in length are one vertex, as
//   assimp's joining of identical vertices takes them (each joins the earliest such
//   normal at its position; a normal with a NaN joins nothing); without normals,
//   vertices of one position are. `vertices` counts the joined vertices that
//   triangles use, summed over the placements (a mesh stored with a vertex per corner
//   of each triangle counts as if stored indexed).
// - points: positions are welded by exact equality of their coordinates (-0 equals +0,
//   a coordinate that is NaN equals nothing), so vertices split by normals or texture
//   coordinates, and vertices of different meshes at one place, are one point. The
//   count `points` is the number of points used by triangles (degenerate ones too).
// - edges: an edge is the unordered pair of two different points along a side of a
//   triangle. Boundary: used by one triangle; non-manifold: by three or more;
//   inconsistent: by exactly two triangles that run along it in the same direction.
// - components: groups of triangles connected through edges they share (any edge,
//   non-manifold ones too). Closed: none of its edges is boundary or non-manifold.
// - signed volume of a component: the sum of a . (b x c) / 6 over its triangles' world
//   corners a, b, c (computed relative to a corner of the component, which changes
//   nothing for a closed one but keeps far-away models accurate). volume: the sum over
//   the closed components whose volume is finite.
// - inside out: a closed component without inconsistent edges whose signed volume is
//   negative by more than a bound on the rounding error of its sum (so a closed part
//   of zero volume, like a sheet covered from both sides, is never inside out).
// - boundary loops: groups of boundary edges connected through their points (holes
//   and open borders).
// - non-manifold vertex: a point, not an end of a non-manifold edge, whose triangles
//   fall into more than one group when two triangles around the point are grouped
//   through an edge at the point that exactly two triangles use (a bowtie's corner;
//   two tetrahedra touching at a vertex make 1).
// - duplicate triangle: one whose three points equal those of an earlier triangle, in
//   either winding (a triangle stored twice makes 1).
// - self-intersection: a pair of triangles that meet anywhere other than at points or
//   an edge they share, coplanar overlaps included (TriangleIntersection.h says
//   exactly how), decided exactly for the world coordinates. A pair with all three
//   points in common is a duplicate, not a self-intersection; triangles with a
//   coordinate that is not finite are not tested.
// - normals, judged per placement in the mesh's own coordinates (which a transform and
//   its mirroring do not change): a mesh whose stored normals are all exactly zero is
//   judged as a mesh without normals (zeroNormalsStored says so). Otherwise each joined
//   vertex is judged once, by the vertex that names it (the lowest index) with the
//   triangles of all the vertices joined into it, and every one of those vertices gets
//   its flags: when it is used by no triangle, or by at least one non-degenerate
//   triangle. A vertex whose triangles are all degenerate has no facing to judge its
//   normal by and is not.
//   - zero normal: a component is not finite, or the length is below 1e-6.
//   - non-unit normal: not a zero normal, and the length differs from 1 by more than
//     1e-3.
//   - flipped normal: not a zero normal, and its dot product with the sum of the face
//     vectors of the non-degenerate triangles that use the vertex is negative (a
//     vertex whose sum is zero, or used by none, is never flipped). Independent of
//     non-unit.
// A mesh without normals gets no normal counts and no normal states.
//
// Offenders are reported by model number: a point by its lowest vertex number, so an
// edge is a pair of vertex numbers (first < second); a component (inside out) by its
// lowest triangle; a boundary loop by its first edge in the order of edges; a pair of
// triangles (duplicate, self-intersection) by both, the lower first. Lists hold the
// first offenders in ascending order (edges and pairs: of first, then second; a
// duplicate pair by its later triangle), at most CheckOptions::offenderLimit of each
// kind; the counts are always complete.
//
// Memory: besides the result, a check of one mesh without a transform needs at most
// about 4 bytes per vertex and 15 per point (11 more per vertex instead where the
// points are over two thirds of the vertices) plus 22 per triangle at its peak (and 40
// bytes per component, which matters only for a soup of many small parts), or, while
// it joins vertices and judges normals if that is more, 13 bytes per vertex and 24 per
// joined vertex that two or more triangles meet in, released before return; a model
// of several placements or with a transform also holds its world copy (12 bytes per
// vertex and per triangle). Threads: the search for self-intersections and the passes
// over vertices, triangles and edges run on up to 16 threads for a model of
// 65536 triangles or more (CheckOptions::threads). No I/O, no GL.
#ifndef MESH_CHECK_H
#define MESH_CHECK_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace meshcheck {

struct MeshView {
    const float* positions = nullptr; // 3 per vertex
    const float* normals = nullptr; // 3 per vertex, or nullptr when the mesh has none
    std::size_t vertexCount = 0;
    const std::uint32_t* indices = nullptr; // 3 per triangle
    std::size_t triangleCount = 0;
};

struct MeshPlacement {
    MeshView mesh;
    // 16 floats, a row-major 4 x 4 matrix (assimp's aiMatrix4x4 layout) whose top three
    // rows map (x, y, z, 1) to world space; the last row is ignored. nullptr: identity.
    const float* transform = nullptr;
};

// Bits of a vertex's normal state; 0 is a sound normal (or a mesh without normals).
enum NormalFlag : std::uint8_t {
    ZeroNormal = 1, // a component not finite, or length below 1e-6
    NonUnitNormal = 2,
    FlippedNormal = 4,
};

struct EdgeOffender {
    std::uint32_t first = 0; // vertex numbers, first < second
    std::uint32_t second = 0;
};

struct TrianglePair {
    std::uint32_t first = 0; // triangle numbers, first < second
    std::uint32_t second = 0;
};

struct MeshCounts {
    std::size_t degenerateTriangles = 0;
    std::size_t zeroNormals = 0; // zero or not finite
    std::size_t nonUnitNormals = 0;
    std::size_t flippedNormals = 0;
    std::size_t boundaryEdges = 0;
    std::size_t nonManifoldEdges = 0;
    std::size_t inconsistentEdges = 0;
    std::size_t boundaryLoops = 0;
    std::size_t nonManifoldVertices = 0;
    std::size_t duplicateTriangles = 0;
    std::size_t selfIntersections = 0; // pairs
    std::size_t insideOut = 0; // components
    // Measures, not problems.
    std::size_t vertices = 0; // joined vertices used by triangles, summed over placements
    std::size_t points = 0;
    std::size_t components = 0;
    std::size_t closedComponents = 0;
    double volume = 0.0;

    // Whether the mesh has one of the problems that make a picture wrong: zero or
    // flipped normals, or inconsistent windings.
    bool HasSevereProblems() const { return zeroNormals != 0 || flippedNormals != 0 || inconsistentEdges != 0; }
    // Sums every count (points too, so a sum over meshes counts a shared point twice).
    MeshCounts& operator+=(const MeshCounts& other);
};

struct MeshOffenders {
    std::vector<std::uint32_t> degenerateTriangles; // triangle numbers
    std::vector<std::uint32_t> zeroNormals; // vertex numbers; zero or not finite
    std::vector<std::uint32_t> nonUnitNormals;
    std::vector<std::uint32_t> flippedNormals;
    std::vector<EdgeOffender> boundaryEdges;
    std::vector<EdgeOffender> nonManifoldEdges;
    std::vector<EdgeOffender> inconsistentEdges;
    std::vector<EdgeOffender> boundaryLoops; // one edge of each
    std::vector<std::uint32_t> nonManifoldVertices; // vertex numbers
    std::vector<TrianglePair> duplicateTriangles; // the earliest triangle with those points, and the duplicate
    std::vector<TrianglePair> selfIntersections;
    std::vector<std::uint32_t> insideOut; // the lowest triangle of each component
};

struct CheckOptions {
    // At most this many offenders of each kind are listed.
    std::size_t offenderLimit = std::numeric_limits<std::size_t>::max();
    // Fill MeshReport::normalFlags (one byte per vertex).
    bool wantNormalFlags = false;
    // Fill MeshReport::insideOutTriangles (one bit per triangle).
    bool wantInsideOutTriangles = false;
    // Search for self-intersections (the costliest check); when false their count is 0.
    bool findSelfIntersections = true;
    // Threads that search for self-intersections in a large model: 0 for as many as the
    // machine has, at most 16.
    unsigned threads = 0;
};

struct MeshReport {
    MeshCounts counts;
    MeshOffenders offenders;
    // One NormalFlag combination per vertex when asked for; otherwise empty. Vertices
    // of meshes without normals get 0.
    std::vector<std::uint8_t> normalFlags;
    // Per model triangle when asked for, otherwise empty: it belongs to an inside-out
    // component.
    std::vector<bool> insideOutTriangles;
    // Per placement: its mesh stores normals that are all exactly zero, and was judged
    // as a mesh without normals.
    std::vector<bool> zeroNormalsStored;
};

MeshReport CheckMesh(const MeshView& mesh, const CheckOptions& options = CheckOptions());
MeshReport CheckModel(const std::vector<MeshPlacement>& placements, const CheckOptions& options = CheckOptions());

// A model number split into its placement and the index within that placement's mesh.
struct Location {
    std::size_t placement = 0;
    std::uint32_t index = 0;
};
Location LocateVertex(const std::vector<MeshPlacement>& placements, std::uint32_t vertex);
Location LocateTriangle(const std::vector<MeshPlacement>& placements, std::uint32_t triangle);
// The world position of a model vertex as the checks saw it (3 floats into out).
void PlacedPosition(const std::vector<MeshPlacement>& placements, std::uint32_t vertex, float* out);

// Area-weighted vertex normals for a mesh without normals: each vertex gets the
// normalised sum of the face vectors of the non-degenerate triangles that use it
// (3 floats per vertex). A vertex whose sum is zero or not finite gets (0, 0, 0).
// mesh.normals is ignored.
std::vector<float> ComputeFaceNormals(const MeshView& mesh);

} // namespace meshcheck

#endif
