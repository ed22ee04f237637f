// ModelLoader: reads a model file of any format assimp knows into plain arrays.
//
// PLY and STL files are read by the direct readers (DirectRead.h) where they know the
// file's layout, everything else by assimp with triangulation and sorting by
// primitive type; both give the same arrays. Vertices are not joined (a mesh may
// store a vertex per corner of each triangle: the analysis joins what its counts
// need), and nothing creates or repairs normals, so the normals are the file's own.
// Every mesh of the scene is kept in its own coordinates; the scene's nodes place
// them in the world, and each use of a mesh by a node is kept as a placement with the
// node's world transform (a mesh used by two nodes is placed twice; a file that a
// direct reader reads has one placement per mesh, untransformed). Positions and
// normals are 3 floats per vertex; indices are 3 per triangle. Points and lines are
// only counted; their vertices stay in the arrays but no index refers to them.
#ifndef MODEL_LOADER_H
#define MODEL_LOADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MeshCheck.h"

namespace Assimp {
class Importer;
}
struct aiScene;
struct aiMesh;

struct LoadedMesh {
    std::string name;
    std::vector<float> positions;
    std::vector<float> normals; // empty when the mesh has none
    std::vector<std::uint32_t> indices;
    std::size_t pointCount = 0;
    std::size_t lineCount = 0;

    std::size_t VertexCount() const { return positions.size() / 3; }
    std::size_t TriangleCount() const { return indices.size() / 3; }
    bool HasNormals() const { return !normals.empty(); }
    // The arrays as the analysis takes them; valid while the mesh lives unchanged.
    meshcheck::MeshView View() const;
};

// One use of a mesh by a node of the scene.
struct LoadedPlacement {
    std::size_t mesh = 0; // into LoadedModel::meshes
    // The node's world transform: a row-major 4 x 4 matrix (assimp's layout), the
    // product of the transforms from the root down to the node.
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct LoadedModel {
    std::vector<LoadedMesh> meshes; // in the scene's order
    // In the order of a depth-first walk of the node tree (a node's meshes before its
    // children's).
    std::vector<LoadedPlacement> placements;
    std::string reader; // what read the file: "PLY" or "STL" (the direct readers), or "assimp"
};

// The placements of the meshes with triangles, as the model-level analysis takes them,
// followed by one untransformed placement of each mesh with triangles that no node
// uses (so that nothing the file holds goes unchecked); valid while the model lives
// unchanged. *meshOf, when given, receives the mesh index of each.
std::vector<meshcheck::MeshPlacement> TrianglePlacements(
    const LoadedModel& model, std::vector<std::size_t>* meshOf = nullptr);

// Reads path into *model. False, with the importer's reason in *reason and *model
// empty, when the file cannot be read or parsed, when the importer leaves a broken
// scene (a node that names a mesh the scene lacks among them), when no mesh of it has a
// vertex, or when its placements add up to more than the analysis can number. The
// import runs within the memory that ImportLimits allows for the file's size. A file
// the direct reader of its format fails on is not tried with assimp: it is cut short
// or holds counts it cannot hold, and assimp would read beyond its end.
bool LoadModel(const std::string& path, LoadedModel* model, std::string* reason);

// The same through assimp alone, with the given post-processing steps (aiProcess
// flags) after the scene's check: to compare the loader with other steps.
bool LoadModelThroughAssimp(const std::string& path, unsigned postProcessing, LoadedModel* model, std::string* reason);

// The import LoadModel does, into the importer, whose scene it returns; nullptr, with
// the reason in *reason, when LoadModel would fail.
const aiScene* ImportScene(Assimp::Importer* importer, const std::string& path, std::string* reason);
// The arrays of one of that scene's meshes.
void CopyMesh(const aiMesh& source, LoadedMesh* mesh);

// The importer's own estimate of how far it is, from 0 to 1, as often as it gives one
// (some formats never do).
using ImportProgress = std::function<void(float fraction)>;

// LoadModel, telling progress along the way.
bool LoadModelWithProgress(
    const std::string& path, LoadedModel* model, std::string* reason, const ImportProgress& progress);

#endif
