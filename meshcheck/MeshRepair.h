// MeshRepair: mends in place what the analysis (MeshCheck.h, whose definitions this
// uses) finds and what can be mended without guessing, in arrays the caller owns.
//
// Input: meshes (positions, read only; normals and indices, changed in place) and
// placements of them, each a mesh and its transform as in MeshPlacement. A mesh placed
// by no placement is left untouched. Limits as for CheckModel.
//
// What is mended, in this order:
// 1. Triangles removed: a triangle of a mesh is removed when it is degenerate, or a
//    duplicate of an earlier triangle (in the model's numbering), in every placement
//    of its mesh, unless that would leave the mesh without triangles (then none of
//    its triangles is removed). The other triangles keep their order.
// 2. Orientation: the triangles that share edges used by exactly two triangles (the
//    manifold edges) form patches; within each component (MeshCheck.h), each patch is
//    wound so that every one of its manifold edges is used once in each direction,
//    turning the fewer of its triangles (on a tie, the lowest triangle keeps its
//    winding). A component in which that cannot be done (a Moebius strip) is left as
//    it is and listed in nonOrientable.
// 3. Facing: every closed component that is then inside out (MeshCheck.h) is turned
//    whole, so that its signed volume is positive.
//    Turning a triangle swaps its second and third index. The world winding of a
//    mesh's triangle is judged in each of its placements; when they need different
//    windings, the components involved are left unturned (repeated until the needs
//    agree) and the mesh is listed in conflictingMeshes.
// 4. Normals, per mesh in its own coordinates, judged with the definitions of
//    MeshCheck.h (a vertex whose triangles are all degenerate is not touched): a
//    normal that was neither zero nor flipped before the turns is turned with its
//    triangles when every triangle that uses its vertex was turned; then a zero or
//    flipped normal is replaced by the normalised sum of the face vectors of the
//    vertex's triangles (left when that sum is zero, as for a vertex that no triangle
//    uses), and a non-unit one is renormalised. A mesh without normals, or whose
//    normals are all exactly zero (judged as without), is left so, unless addNormals:
//    then it gets ComputeFaceNormals.
// Left alone: holes, non-manifold edges and vertices, self-intersections, and
// everything not named above. Positions are never changed. No I/O, no GL.
#ifndef MESH_REPAIR_H
#define MESH_REPAIR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshCheck.h"

namespace meshcheck {

struct MendableMesh {
    const float* positions = nullptr; // 3 per vertex
    std::size_t vertexCount = 0;
    std::vector<float>* normals = nullptr; // 3 per vertex, or empty for none
    std::vector<std::uint32_t>* indices = nullptr; // 3 per triangle
};

struct MendPlacement {
    std::size_t mesh = 0; // index into the meshes
    const float* transform = nullptr; // as MeshPlacement::transform
};

struct MendOptions {
    bool addNormals = false;
    unsigned threads = 0; // as CheckOptions::threads
};

// Counts of what was changed; triangles are a mesh's (not a placement's).
struct MendChanges {
    std::size_t degenerateTrianglesRemoved = 0;
    std::size_t duplicateTrianglesRemoved = 0;
    std::size_t trianglesTurned = 0; // to agree with their neighbours (step 2)
    std::size_t componentsTurnedOutward = 0; // step 3, per placement
    std::size_t trianglesTurnedOutward = 0;
    std::size_t normalsTurned = 0;
    std::size_t normalsRenormalised = 0;
    std::size_t normalsReplaced = 0;
    std::size_t normalsAdded = 0; // vertices

    MendChanges& operator+=(const MendChanges& other);
    bool Any() const;
};

struct MeshMending {
    MendChanges changes;
    // Per triangle of the mesh as given: whether it was removed.
    std::vector<bool> removed;
};

// A triangle of a mesh, numbered as in the mended mesh.
struct MeshTriangle {
    std::size_t mesh = 0;
    std::uint32_t triangle = 0;
};

struct MendResult {
    MendChanges changes; // over all meshes
    std::vector<MeshMending> meshes; // per mesh
    // The components that cannot be oriented, each by its lowest triangle.
    std::vector<MeshTriangle> nonOrientable;
    // Meshes whose placements need different windings, in ascending order.
    std::vector<std::size_t> conflictingMeshes;
};

MendResult MendModel(const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements,
    const MendOptions& options = MendOptions());
// MendModel of the one mesh placed without a transform.
MendResult MendMesh(const MendableMesh& mesh, const MendOptions& options = MendOptions());

} // namespace meshcheck

#endif
