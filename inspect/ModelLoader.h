// ModelLoader: reads a model file of any format assimp knows into plain arrays.
//
// PLY and STL files are read by the direct readers (DirectRead.h) where they know the
// file's layout, everything else by assimp with triangulation and sorting by
// primitive type; both give the same arrays. Vertices are not joined (a mesh may
// store a vertex per corner of each triangle: the analysis joins what its counts
// need), and nothing creates or repairs normals, so the normals are the file's own.
// Every mesh of the scene is kept in its own coordinates (node transforms are not
// applied). Positions and normals are 3 floats per vertex; indices
// are 3 per triangle. Points and lines are only counted; their vertices stay in the
// arrays but no index refers to them.
#ifndef MODEL_LOADER_H
#define MODEL_LOADER_H

#include <cstddef>
#include <cstdint>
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
    std::string reader; // what read the file: "PLY" or "STL" (the direct readers), or "assimp"
};

// Reads path into *model. False, with the importer's reason in *reason and *model
// empty, when the file cannot be read or parsed, when the importer leaves a broken
// scene, or when no mesh of it has a vertex. The import runs within the memory that
// ImportLimits allows for the file's size. A file the direct reader of its format
// fails on is not tried with assimp: it is cut short or holds counts it cannot hold,
// and assimp would read beyond its end.
bool LoadModel(const std::string& path, LoadedModel* model, std::string* reason);

// The same through assimp alone, with the given post-processing steps (aiProcess
// flags) after the scene's check: to compare the loader with other steps.
bool LoadModelThroughAssimp(const std::string& path, unsigned postProcessing, LoadedModel* model, std::string* reason);

#endif
