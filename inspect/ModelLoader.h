// ModelLoader: reads a model file of any format assimp knows into plain arrays.
//
// The file is read with triangulation, joining of identical vertices and sorting by
// primitive type, and with nothing that creates or repairs normals, so the normals are
// the file's own. Every mesh of the scene is kept in its own coordinates (node
// transforms are not applied). Positions and normals are 3 floats per vertex; indices
// are 3 per triangle. Points and lines are only counted; their vertices stay in the
// arrays but no index refers to them.
#ifndef MODEL_LOADER_H
#define MODEL_LOADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MeshCheck.h"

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

struct LoadedModel {
    std::vector<LoadedMesh> meshes; // in the scene's order
};

// Reads path into *model. False, with the importer's reason in *reason and *model
// empty, when the file cannot be read or parsed, when the importer leaves a broken
// scene, or when no mesh of it has a vertex. The import runs within the memory that
// ImportLimits allows for the file's size.
bool LoadModel(const std::string& path, LoadedModel* model, std::string* reason);

// The importer's own estimate of how far it is, from 0 to 1, as often as it gives one
// (some formats never do).
using ImportProgress = std::function<void(float fraction)>;

// LoadModel, telling progress along the way.
bool LoadModelWithProgress(
    const std::string& path, LoadedModel* model, std::string* reason, const ImportProgress& progress);

#endif
