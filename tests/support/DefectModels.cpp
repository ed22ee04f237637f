#include "DefectModels.h"
#include "MathConstants.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

void AddVertex(DefectModel* model, double x, double y, double z, double nx, double ny, double nz)
{
    model->positions.insert(
        model->positions.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    model->normals.insert(
        model->normals.end(), {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
}

void AddTriangle(DefectModel* model, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    model->indices.insert(model->indices.end(), {a, b, c});
}

float* Normal(DefectModel* model, std::uint32_t vertex)
{
    return model->normals.data() + 3 * vertex;
}

// Sheet vertex index of grid point (column, row).
std::uint32_t SheetVertex(int columns, int column, int row)
{
    return static_cast<std::uint32_t>(row * (columns + 1) + column);
}

// The defect sheets are 4 x 3 squares.
const int kSheetColumns = 4, kSheetRows = 3;

DefectModel Named(DefectModel model, const char* name, const char* description)
{
    model.name = name;
    model.description = description;
    return model;
}

DefectModel SphereWithInwardNormals()
{
    DefectModel model
        = Named(MakeSphere(16, 8), "sphere_inward_normals", "a sphere with every tenth normal turned inward");
    for (std::uint32_t v = 0; v < model.VertexCount(); v += 10) {
        for (int k = 0; k < 3; ++k)
            Normal(&model, v)[k] = -Normal(&model, v)[k];
        ++model.expected.flippedNormals;
    }
    return model;
}

// Four corners per face, each with the face's normal, so the cube's edges are only
// joined by welding positions.
DefectModel CubeWithBackwardFace()
{
    DefectModel model;
    model.name = "cube_backward_face";
    model.description = "a cube with per-face normals whose +x face is wound backwards";
    // For each face: its normal axis and sign; corners counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            const auto base = static_cast<std::uint32_t>(model.VertexCount());
            const double square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; ++c) {
                double p[3], n[3] = {0, 0, 0};
                p[axis] = sign;
                // Seen from the outside of the negative face, u and w swap handedness.
                p[u] = square[c][0];
                p[w] = square[c][1] * sign;
                n[axis] = sign;
                AddVertex(&model, p[0], p[1], p[2], n[0], n[1], n[2]);
            }
            const bool backward = axis == 0 && sign == 1;
            if (backward) {
                AddTriangle(&model, base, base + 2, base + 1);
                AddTriangle(&model, base, base + 3, base + 2);
            } else {
                AddTriangle(&model, base, base + 1, base + 2);
                AddTriangle(&model, base, base + 2, base + 3);
            }
        }
    }
    // The backward face's four sides disagree with its neighbours, and its own outward
    // normals point against its winding.
    model.expected.inconsistentEdges = 4;
    model.expected.flippedNormals = 4;
    return model;
}

DefectModel SheetWithoutNormals()
{
    return Named(MakeSheet(kSheetColumns, kSheetRows, false), "sheet_without_normals",
        "a flat sheet of 4 x 3 squares without normals");
}

// Degenerate triangles of three kinds: three collinear grid points, a corner used
// twice, and a corner used three times. They add no edges and no face vector.
DefectModel SheetWithDegenerateTriangles()
{
    const int columns = kSheetColumns;
    DefectModel model = Named(MakeSheet(columns, kSheetRows, true), "sheet_degenerate_triangles",
        "a flat sheet of 4 x 3 squares with three triangles of zero area added");
    AddTriangle(&model, SheetVertex(columns, 0, 1), SheetVertex(columns, 1, 1), SheetVertex(columns, 2, 1));
    AddTriangle(&model, SheetVertex(columns, 1, 2), SheetVertex(columns, 1, 2), SheetVertex(columns, 3, 0));
    AddTriangle(&model, SheetVertex(columns, 2, 2), SheetVertex(columns, 2, 2), SheetVertex(columns, 2, 2));
    model.expected.degenerateTriangles = 3;
    return model;
}

// A triangle standing up on an inner side of the sheet makes that side an edge of three
// triangles, and adds two boundary edges of its own.
DefectModel SheetWithFin()
{
    const int columns = kSheetColumns;
    DefectModel model = Named(MakeSheet(columns, kSheetRows, true), "sheet_fin",
        "a flat sheet of 4 x 3 squares with a fin standing on an inner edge");
    const std::uint32_t a = SheetVertex(columns, 1, 1), b = SheetVertex(columns, 2, 1);
    // The fin lies in the plane y = 1 and faces -y: (b - a) x (apex - a) = (1,0,0) x (0.5,0,1).
    AddVertex(&model, 1.5, 1.0, 1.0, 0.0, -1.0, 0.0);
    AddTriangle(&model, a, b, static_cast<std::uint32_t>(model.VertexCount() - 1));
    model.expected.nonManifoldEdges = 1;
    model.expected.boundaryEdges += 2;
    return model;
}

DefectModel SphereWithBadNormals()
{
    DefectModel model = Named(MakeSphere(12, 6), "sphere_nan_normals",
        "a sphere with three NaN normals, one infinite, one zero and two of length 2");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    Normal(&model, 3)[0] = nan;
    Normal(&model, 17)[1] = nan;
    for (int k = 0; k < 3; ++k)
        Normal(&model, 29)[k] = nan;
    Normal(&model, 30)[2] = infinity;
    for (int k = 0; k < 3; ++k)
        Normal(&model, 41)[k] = 0.0f;
    model.expected.zeroNormals = 5;
    for (std::uint32_t v : {7u, 50u}) {
        for (int k = 0; k < 3; ++k)
            Normal(&model, v)[k] *= 2.0f;
    }
    model.expected.nonUnitNormals = 2;
    return model;
}

void AppendBytes(std::string* out, const void* data, std::size_t size)
{
    out->append(static_cast<const char*>(data), size);
}

} // namespace

meshcheck::MeshView DefectModel::View() const
{
    meshcheck::MeshView view;
    view.positions = positions.data();
    view.normals = normals.empty() ? nullptr : normals.data();
    view.vertexCount = VertexCount();
    view.indices = indices.data();
    view.triangleCount = TriangleCount();
    return view;
}

DefectModel MakeSphere(int slices, int stacks)
{
    DefectModel model;
    model.name = "sphere";
    model.description = "a sphere";
    AddVertex(&model, 0, 0, 1, 0, 0, 1);
    for (int stack = 1; stack < stacks; ++stack) {
        const double polar = pi * stack / stacks;
        for (int slice = 0; slice < slices; ++slice) {
            const double azimuth = twoPi * slice / slices;
            const double x = std::sin(polar) * std::cos(azimuth), y = std::sin(polar) * std::sin(azimuth);
            const double z = std::cos(polar);
            AddVertex(&model, x, y, z, x, y, z);
        }
    }
    AddVertex(&model, 0, 0, -1, 0, 0, -1);
    const auto ring
        = [&](int stack, int slice) { return static_cast<std::uint32_t>(1 + (stack - 1) * slices + (slice % slices)); };
    const auto southPole = static_cast<std::uint32_t>(model.VertexCount() - 1);
    for (int slice = 0; slice < slices; ++slice) {
        AddTriangle(&model, 0, ring(1, slice), ring(1, slice + 1));
        for (int stack = 1; stack + 1 < stacks; ++stack) {
            AddTriangle(&model, ring(stack, slice), ring(stack + 1, slice), ring(stack + 1, slice + 1));
            AddTriangle(&model, ring(stack, slice), ring(stack + 1, slice + 1), ring(stack, slice + 1));
        }
        AddTriangle(&model, ring(stacks - 1, slice), southPole, ring(stacks - 1, slice + 1));
    }
    return model;
}

DefectModel MakeTorus(int around, int tube)
{
    DefectModel torus;
    torus.name = "torus";
    torus.description = "a torus";
    for (int i = 0; i < around; ++i) {
        const double u = twoPi * i / around;
        for (int j = 0; j < tube; ++j) {
            const double v = twoPi * j / tube;
            const double nx = std::cos(v) * std::cos(u), ny = std::cos(v) * std::sin(u), nz = std::sin(v);
            AddVertex(&torus, std::cos(u) + 0.4 * nx, std::sin(u) + 0.4 * ny, 0.4 * nz, nx, ny, nz);
        }
    }
    const auto vertex = [&](int i, int j) { return static_cast<std::uint32_t>((i % around) * tube + (j % tube)); };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < tube; ++j) {
            const std::uint32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            AddTriangle(&torus, a, b, c);
            AddTriangle(&torus, a, c, d);
        }
    }
    return torus;
}

DefectModel MakeSheet(int columns, int rows, bool withNormals)
{
    DefectModel model;
    model.name = "sheet";
    model.description = "a flat sheet";
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column)
            AddVertex(&model, column, row, 0, 0, 0, 1);
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::uint32_t a = SheetVertex(columns, column, row), b = SheetVertex(columns, column + 1, row);
            const std::uint32_t c = SheetVertex(columns, column + 1, row + 1),
                                d = SheetVertex(columns, column, row + 1);
            AddTriangle(&model, a, b, c);
            AddTriangle(&model, a, c, d);
        }
    }
    if (!withNormals)
        model.normals.clear();
    model.expected.boundaryEdges = 2 * static_cast<std::size_t>(columns + rows);
    return model;
}

std::vector<DefectModel> DefectModels()
{
    return {SphereWithInwardNormals(), CubeWithBackwardFace(), SheetWithoutNormals(), SheetWithDegenerateTriangles(),
        SheetWithFin(), SphereWithBadNormals()};
}

bool WritePly(const std::string& path, const std::vector<float>& positions, const std::vector<float>& normals,
    const std::vector<std::uint32_t>& indices, std::string* error)
{
    const std::size_t vertexCount = positions.size() / 3, triangleCount = indices.size() / 3;
    std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertexCount)
        + "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!normals.empty())
        header += "property float nx\nproperty float ny\nproperty float nz\n";
    header
        += "element face " + std::to_string(triangleCount) + "\nproperty list uchar uint vertex_indices\nend_header\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // The host is little-endian (x86-64, as the project's platforms are).
    std::string chunk;
    for (std::size_t v = 0; ok && v < vertexCount; ++v) {
        chunk.clear();
        AppendBytes(&chunk, positions.data() + 3 * v, 3 * sizeof(float));
        if (!normals.empty())
            AppendBytes(&chunk, normals.data() + 3 * v, 3 * sizeof(float));
        ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    }
    for (std::size_t t = 0; ok && t < triangleCount; ++t) {
        chunk.assign(1, '\3');
        AppendBytes(&chunk, indices.data() + 3 * t, 3 * sizeof(std::uint32_t));
        ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

bool WritePly(const std::string& path, const DefectModel& model, std::string* error)
{
    return WritePly(path, model.positions, model.normals, model.indices, error);
}
