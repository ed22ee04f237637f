// MeshCheck: finds the broken normals, degenerate triangles and bad edges of one
// indexed triangle mesh.
//
// Input (MeshView): positions as 3 floats per vertex, optional normals as 3 floats per
// vertex, and 3 uint32 indices per triangle, all borrowed for the duration of the call.
// Every index must be below vertexCount (checked by assertion); vertexCount must be
// below 2^31 and 3 * triangleCount at most 2^32 - 1 (the sides are counted in 32
// bits). Arithmetic is done in double. Winding: a triangle's face vector is
// (p1 - p0) x (p2 - p0), so a counter-clockwise triangle faces the viewer.
//
// Definitions:
// - degenerate triangle: its face vector is exactly the zero vector.
// - zero normal: a component is not finite, or the length is below 1e-6.
// - non-unit normal: not a zero normal, and the length differs from 1 by more than 1e-3.
// - flipped normal: not a zero normal, and its dot product with the sum of the face
//   vectors of the non-degenerate triangles that use the vertex is negative (a vertex
//   whose sum is zero, or used by none, is never flipped). Independent of non-unit.
// - edges: positions are welded by exact equality of their coordinates (-0 equals +0,
//   a coordinate that is NaN equals nothing), so vertices split by normals or texture
//   coordinates are one point. An edge is the unordered pair of two different welded
//   points along a side of a non-degenerate triangle. Boundary: used by one triangle;
//   non-manifold: by three or more; inconsistent: by exactly two triangles that run
//   along it in the same direction.
// A mesh without normals gets no normal counts and no normal states.
//
// Offenders are reported by index: a welded point by its lowest vertex index, so an
// edge is a pair of vertex indices (first < second). Lists hold the first offenders in
// ascending order of index (edges: of first, then second vertex), at most
// CheckOptions::offenderLimit of each kind; the counts are always complete.
//
// Memory: besides the result, a check needs at most about 24 bytes per vertex (the
// face sums of the normal test) or 14 bytes per vertex plus 12 bytes per triangle (the
// weld and the edges), whichever is more, released before return. No I/O, no GL.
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

// Bits of a vertex's normal state; 0 is a sound normal (or a mesh without normals).
enum NormalFlag : std::uint8_t {
    ZeroNormal = 1, // a component not finite, or length below 1e-6
    NonUnitNormal = 2,
    FlippedNormal = 4,
};

struct EdgeOffender {
    std::uint32_t first = 0; // vertex indices, first < second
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

    // Whether the mesh has one of the problems that make a picture wrong: zero or
    // flipped normals, or inconsistent windings.
    bool HasSevereProblems() const { return zeroNormals != 0 || flippedNormals != 0 || inconsistentEdges != 0; }
    MeshCounts& operator+=(const MeshCounts& other);
};

struct MeshOffenders {
    std::vector<std::uint32_t> degenerateTriangles; // triangle indices
    std::vector<std::uint32_t> zeroNormals; // vertex indices; zero or not finite
    std::vector<std::uint32_t> nonUnitNormals;
    std::vector<std::uint32_t> flippedNormals;
    std::vector<EdgeOffender> boundaryEdges;
    std::vector<EdgeOffender> nonManifoldEdges;
    std::vector<EdgeOffender> inconsistentEdges;
};

struct CheckOptions {
    // At most this many offenders of each kind are listed.
    std::size_t offenderLimit = std::numeric_limits<std::size_t>::max();
    // Fill MeshReport::normalFlags (one byte per vertex).
    bool wantNormalFlags = false;
};

struct MeshReport {
    MeshCounts counts;
    MeshOffenders offenders;
    // One NormalFlag combination per vertex when asked for and the mesh has normals;
    // otherwise empty.
    std::vector<std::uint8_t> normalFlags;
};

MeshReport CheckMesh(const MeshView& mesh, const CheckOptions& options = CheckOptions());

// Area-weighted vertex normals for a mesh without normals: each vertex gets the
// normalised sum of the face vectors of the non-degenerate triangles that use it
// (3 floats per vertex). A vertex whose sum is zero or not finite gets (0, 0, 0).
// mesh.normals is ignored.
std::vector<float> ComputeFaceNormals(const MeshView& mesh);

} // namespace meshcheck

#endif
