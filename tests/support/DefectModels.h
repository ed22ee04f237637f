// Small meshes with known defects, and writers of the files that assimp reads back
// without change: binary little-endian PLY (one mesh, float positions and optional
// float normals, triangles of uint32 indices), OBJ (positions, normals, and a material
// per piece, so that assimp splits the model into those pieces), binary STL (facet
// normals of the triangles' facing, zero for a degenerate one) and OFF (positions and
// triangles). Coordinates are written so that they read back as the same floats.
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

// The file formats a model can be written in.
enum DefectFormat : unsigned {
    PlyFormat = 1,
    ObjFormat = 2,
    StlFormat = 4, // triangles and their facing only
    OffFormat = 8, // no normals
};

// A mesh in arrays of its own, as the tests that write one out by hand keep it.
struct MeshArrays {
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals; // 3 per vertex, or empty
    std::vector<std::uint32_t> indices; // 3 per triangle

    meshcheck::MeshView View() const;
};

struct DefectModel {
    std::string name; // a file stem, e.g. "sphere_inward_normals"
    std::string description;
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals; // 3 per vertex, or empty
    std::vector<std::uint32_t> indices; // 3 per triangle
    // The expected counts of the model as one mesh. A volume that is NaN is not known
    // exactly (a sphere's faceted volume) and not compared.
    meshcheck::MeshCounts expected;
    // Its normals are stored, but all exactly zero.
    bool storesZeroNormals = false;
    // Triangles per piece, in order, for formats that keep pieces apart (OBJ writes
    // one material per piece); empty for one piece. The expected counts are those of
    // the whole model, whose pieces are welded together again.
    std::vector<std::size_t> pieces;
    // The formats that hold the model and give the same counts as its arrays: a model
    // whose counts depend on its stored normals is not written as STL or OFF.
    unsigned formats = PlyFormat | ObjFormat | StlFormat | OffFormat;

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
// with a non-manifold fin (the fin a piece of its own), and a sphere with NaN, zero and
// overlong normals; then a cube in six pieces, a sheet with a hole, two tetrahedra
// touching at a corner, a bowtie, a cube with a triangle stored twice, a tetrahedron
// piercing a cube, two triangles that cross, an inside-out sphere, a sheet whose
// normals are all zero, and a sheet with a degenerate triangle of its own vertices.
// Each has its exact counts (a sphere's volume aside).
std::vector<DefectModel> DefectModels();

// Writes the model as a binary PLY file. False, with a reason in *error, on failure.
bool WritePly(const std::string& path, const std::vector<float>& positions, const std::vector<float>& normals,
    const std::vector<std::uint32_t>& indices, std::string* error);
bool WritePly(const std::string& path, const DefectModel& model, std::string* error);
// Writes the model as OBJ; with pieces, also the material file beside it (the path
// with .mtl for its extension).
bool WriteObj(const std::string& path, const DefectModel& model, std::string* error);
bool WriteStl(const std::string& path, const DefectModel& model, std::string* error);
bool WriteOff(const std::string& path, const DefectModel& model, std::string* error);
// Writes the model in one format (one DefectFormat bit); the file extension is the
// format's: "ply", "obj", "stl" or "off".
bool WriteModel(const std::string& path, const DefectModel& model, DefectFormat format, std::string* error);
const char* FormatExtension(DefectFormat format);

#endif
