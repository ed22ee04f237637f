// Small meshes with known defects, and a writer of binary little-endian PLY files that
// assimp reads back without change (one mesh per file, float positions and optional
// float normals, triangles of uint32 indices).
//
// Every model is built so that no two vertices share both position and normal (the
// importer's vertex joining leaves them alone) and every vertex is used by a triangle;
// its expected counts follow from how it was made. Shapes are wound counter-clockwise
// seen from outside (from +z for the flat sheets).
#ifndef DEFECT_MODELS_H
#define DEFECT_MODELS_H

#include <cstdint>
#include <string>
#include <vector>

#include "MeshCheck.h"

struct DefectModel {
    std::string name; // a file stem, e.g. "sphere_inward_normals"
    std::string description;
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals; // 3 per vertex, or empty
    std::vector<std::uint32_t> indices; // 3 per triangle
    meshcheck::MeshCounts expected;

    std::size_t VertexCount() const { return positions.size() / 3; }
    std::size_t TriangleCount() const { return indices.size() / 3; }
    meshcheck::MeshView View() const;
};

// A UV sphere of radius 1 with outward unit normals and the given number of slices
// around and stacks from pole to pole; no defects.
DefectModel MakeSphere(int slices, int stacks);
// A torus of radius 1 around z with a tube of radius 0.4, outward unit normals, wound
// counter-clockwise seen from outside: around * tube vertices, 2 * around * tube
// triangles, one closed component of volume 2 pi^2 * 1 * 0.4^2 (less the faceting).
DefectModel MakeTorus(int around, int tube);
// A flat sheet of columns x rows unit squares in the plane z = 0, normals +z.
DefectModel MakeSheet(int columns, int rows, bool withNormals);

// The defect models: a sphere with some normals turned inward, a cube with one face
// wound backwards, a sheet without normals, a sheet with degenerate triangles, a sheet
// with a non-manifold fin, and a sphere with NaN, zero and overlong normals.
std::vector<DefectModel> DefectModels();

// Writes the model as a binary PLY file. False, with a reason in *error, on failure.
bool WritePly(const std::string& path, const std::vector<float>& positions, const std::vector<float>& normals,
    const std::vector<std::uint32_t>& indices, std::string* error);
bool WritePly(const std::string& path, const DefectModel& model, std::string* error);

#endif
