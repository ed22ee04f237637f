#include "DefectModels.h"
#include "MathConstants.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

using vellora::pi;
using vellora::twoPi;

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

void AddPoint(DefectModel* model, double x, double y, double z)
{
    model->positions.insert(
        model->positions.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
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
    model.formats = PlyFormat | ObjFormat;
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
    model.expected.points = 8;
    model.expected.components = 1;
    model.expected.closedComponents = 1;
    // Relative to the first corner, (-1, -1, 1), the backward face's cone of volume 8/3
    // counts against the cube's 8 instead of for it. Its inconsistent edges keep it
    // from being inside out.
    model.expected.volume = 8.0 - 2.0 * 8.0 / 3.0;
    // STL would store the facing its winding gives, OFF no normals.
    model.formats = PlyFormat | ObjFormat;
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
    // The fin's two boundary edges are a loop of their own; the ends of the fin's foot
    // are ends of a non-manifold edge, not non-manifold vertices.
    model.expected.boundaryLoops = 2;
    model.expected.points += 1;
    model.pieces = {model.TriangleCount() - 1, 1};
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
    model.formats = PlyFormat;
    return model;
}

// The eight corners of the box from low to high (corner c at x = bit 0, y = bit 1,
// z = bit 2 of c) and its twelve triangles, wound counter-clockwise seen from outside.
void AddBox(DefectModel* model, double low, double high)
{
    const auto base = static_cast<std::uint32_t>(model->VertexCount());
    for (int c = 0; c < 8; ++c)
        AddPoint(model, (c & 1) ? high : low, (c & 2) ? high : low, (c & 4) ? high : low);
    const std::uint32_t faces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7},
        {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
    for (const auto& face : faces)
        AddTriangle(model, base + face[0], base + face[1], base + face[2]);
}

DefectModel Closed(DefectModel model, std::size_t points, std::size_t components, double volume)
{
    model.expected.points = points;
    model.expected.components = components;
    model.expected.closedComponents = components;
    model.expected.volume = volume;
    return model;
}

// The cube of CubeWithBackwardFace sound, with one material per face: closed as a
// whole though each piece alone has four boundary edges.
DefectModel CubeInPieces()
{
    DefectModel model;
    AddBox(&model, -1.0, 1.0);
    model.pieces.assign(6, 2);
    return Closed(Named(model, "cube_pieces", "a closed cube stored as six pieces, one per face"), 8, 1, 8.0);
}

// A sheet of 4 x 4 unit squares without its middle 2 x 2: the outer border and the
// hole are two loops.
DefectModel SheetWithHole()
{
    DefectModel model = Named(DefectModel(), "sheet_hole", "a flat sheet of 4 x 4 squares with a hole of 2 x 2");
    std::uint32_t vertexOf[5][5];
    for (int row = 0; row <= 4; ++row) {
        for (int column = 0; column <= 4; ++column) {
            if (row == 2 && column == 2)
                continue; // the hole's middle point is used by no triangle
            vertexOf[row][column] = static_cast<std::uint32_t>(model.VertexCount());
            AddVertex(&model, column, row, 0, 0, 0, 1);
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (row >= 1 && row <= 2 && column >= 1 && column <= 2)
                continue;
            const std::uint32_t a = vertexOf[row][column], b = vertexOf[row][column + 1];
            const std::uint32_t c = vertexOf[row + 1][column + 1], d = vertexOf[row + 1][column];
            AddTriangle(&model, a, b, c);
            AddTriangle(&model, a, c, d);
        }
    }
    model.expected.points = 24;
    model.expected.components = 1;
    model.expected.boundaryEdges = 16 + 8;
    model.expected.boundaryLoops = 2;
    return model;
}

// Two corner tetrahedra of volume 1/6, one in the positive octant and its point
// reflection in the negative one (wound the other way round, as a reflection
// reverses turns), sharing only the origin.
DefectModel TetrahedraTouchingAtACorner()
{
    DefectModel model;
    AddPoint(&model, 0, 0, 0);
    for (int sign = 1; sign >= -1; sign -= 2) {
        const auto a = static_cast<std::uint32_t>(model.VertexCount());
        AddPoint(&model, sign, 0, 0);
        AddPoint(&model, 0, sign, 0);
        AddPoint(&model, 0, 0, sign);
        const std::uint32_t b = a + 1, c = a + 2;
        if (sign > 0) {
            AddTriangle(&model, 0, b, a);
            AddTriangle(&model, 0, a, c);
            AddTriangle(&model, 0, c, b);
            AddTriangle(&model, a, b, c);
        } else {
            AddTriangle(&model, 0, a, b);
            AddTriangle(&model, 0, c, a);
            AddTriangle(&model, 0, b, c);
            AddTriangle(&model, a, c, b);
        }
    }
    model = Closed(Named(model, "tetrahedra_touching", "two tetrahedra touching at one corner"), 7, 2, 1.0 / 3.0);
    model.expected.nonManifoldVertices = 1;
    return model;
}

// Two triangles of the plane z = 0 that share only a corner.
DefectModel Bowtie()
{
    DefectModel model = Named(DefectModel(), "bowtie", "two flat triangles joined at one corner");
    AddVertex(&model, 0, 0, 0, 0, 0, 1);
    AddVertex(&model, 1, -1, 0, 0, 0, 1);
    AddVertex(&model, 1, 1, 0, 0, 0, 1);
    AddVertex(&model, -1, 1, 0, 0, 0, 1);
    AddVertex(&model, -1, -1, 0, 0, 0, 1);
    AddTriangle(&model, 0, 1, 2);
    AddTriangle(&model, 0, 3, 4);
    model.expected.points = 5;
    model.expected.components = 2;
    model.expected.boundaryEdges = 6;
    // The two triangles' borders meet at the shared corner: one loop.
    model.expected.boundaryLoops = 1;
    model.expected.nonManifoldVertices = 1;
    return model;
}

// A closed cube with its first triangle stored again: that triangle's edges have
// three uses, so the cube is no longer closed, and its corners are ends of those
// non-manifold edges.
DefectModel CubeWithDuplicateTriangle()
{
    DefectModel model = Named(DefectModel(), "cube_duplicate_triangle", "a closed cube with one triangle stored twice");
    AddBox(&model, -1.0, 1.0);
    AddTriangle(&model, model.indices[0], model.indices[1], model.indices[2]);
    model.expected.points = 8;
    model.expected.components = 1;
    model.expected.duplicateTriangles = 1;
    model.expected.nonManifoldEdges = 3;
    return model;
}

// A cube of side 4 and a tetrahedron of volume 1/6 whose three side faces cross the
// cube's top triangle (0,0,4) (4,0,4) (4,4,4) inside it, apex above, base within.
DefectModel CubePiercedByTetrahedron()
{
    DefectModel model;
    AddBox(&model, 0.0, 4.0);
    const auto base = static_cast<std::uint32_t>(model.VertexCount());
    AddPoint(&model, 2.5, 0.625, 3.5);
    AddPoint(&model, 3.5, 0.625, 3.5);
    AddPoint(&model, 3.0, 1.625, 3.5);
    AddPoint(&model, 3.0, 1.0, 4.5);
    const std::uint32_t b0 = base, b1 = base + 1, b2 = base + 2, apex = base + 3;
    AddTriangle(&model, b0, b2, b1);
    AddTriangle(&model, b0, b1, apex);
    AddTriangle(&model, b1, b2, apex);
    AddTriangle(&model, b2, b0, apex);
    model = Closed(Named(model, "cube_pierced", "a tetrahedron piercing the top of a cube"), 12, 2, 64.0 + 1.0 / 6.0);
    model.expected.selfIntersections = 3;
    return model;
}

// A triangle of the plane z = 0 and one of the plane x = 1 that passes through it.
DefectModel TrianglesCrossing()
{
    DefectModel model = Named(DefectModel(), "triangles_crossing", "two triangles that cross");
    AddPoint(&model, 0, 0, 0);
    AddPoint(&model, 2, 0, 0);
    AddPoint(&model, 1, 2, 0);
    AddPoint(&model, 1, 0.5, -1);
    AddPoint(&model, 1, 1, -1);
    AddPoint(&model, 1, 0.75, 1);
    AddTriangle(&model, 0, 1, 2);
    AddTriangle(&model, 3, 4, 5);
    model.expected.points = 6;
    model.expected.components = 2;
    model.expected.boundaryEdges = 6;
    model.expected.boundaryLoops = 2;
    model.expected.selfIntersections = 1;
    return model;
}

// A sphere wound and lit consistently, but facing inward.
DefectModel SphereInsideOut()
{
    DefectModel model
        = Named(MakeSphere(16, 8), "sphere_inside_out", "a sphere whose triangles and normals face inward");
    for (std::size_t t = 0; t < model.TriangleCount(); ++t)
        std::swap(model.indices[3 * t + 1], model.indices[3 * t + 2]);
    for (float& n : model.normals)
        n = -n;
    model.expected.insideOut = 1;
    model.expected.volume = std::numeric_limits<double>::quiet_NaN();
    return model;
}

// Many exporters write zeros where they have no normals.
DefectModel SheetWithZeroNormals()
{
    DefectModel model = Named(MakeSheet(kSheetColumns, kSheetRows, true), "sheet_zero_normals",
        "a flat sheet of 4 x 3 squares whose stored normals are all zero");
    for (float& n : model.normals)
        n = 0.0f;
    model.storesZeroNormals = true;
    model.formats = PlyFormat | ObjFormat | StlFormat;
    return model;
}

// A triangle of three collinear vertices of its own with zero normals, as an STL
// file stores a degenerate facet: its vertices have no facing to judge.
DefectModel SheetWithDegenerateFacet()
{
    DefectModel model = Named(MakeSheet(kSheetColumns, kSheetRows, true), "sheet_degenerate_facet",
        "a flat sheet of 4 x 3 squares and a degenerate triangle of its own vertices with zero normals");
    const auto first = static_cast<std::uint32_t>(model.VertexCount());
    for (int x = 5; x <= 7; ++x)
        AddVertex(&model, x, 0, 0, 0, 0, 0);
    AddTriangle(&model, first, first + 1, first + 2);
    model.expected.degenerateTriangles = 1;
    model.expected.points += 3;
    return model;
}

void AppendBytes(std::string* out, const void* data, std::size_t size)
{
    out->append(static_cast<const char*>(data), size);
}

} // namespace

namespace {

meshcheck::MeshView ViewOf(
    const std::vector<float>& positions, const std::vector<float>& normals, const std::vector<std::uint32_t>& indices)
{
    meshcheck::MeshView view;
    view.positions = positions.data();
    view.normals = normals.empty() ? nullptr : normals.data();
    view.vertexCount = positions.size() / 3;
    view.indices = indices.data();
    view.triangleCount = indices.size() / 3;
    return view;
}

} // namespace

meshcheck::MeshView MeshArrays::View() const
{
    return ViewOf(positions, normals, indices);
}

meshcheck::MeshView DefectModel::View() const
{
    return ViewOf(positions, normals, indices);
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
    model = Closed(model, model.VertexCount(), 1, std::numeric_limits<double>::quiet_NaN());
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
    return Closed(torus, torus.VertexCount(), 1, std::numeric_limits<double>::quiet_NaN());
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
    model.expected.boundaryLoops = 1;
    model.expected.points = model.VertexCount();
    model.expected.components = 1;
    return model;
}

std::vector<DefectModel> DefectModels()
{
    return {SphereWithInwardNormals(), CubeWithBackwardFace(), SheetWithoutNormals(), SheetWithDegenerateTriangles(),
        SheetWithFin(), SphereWithBadNormals(), CubeInPieces(), SheetWithHole(), TetrahedraTouchingAtACorner(),
        Bowtie(), CubeWithDuplicateTriangle(), CubePiercedByTetrahedron(), TrianglesCrossing(), SphereInsideOut(),
        SheetWithZeroNormals(), SheetWithDegenerateFacet()};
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

namespace {

// A file written through stdio, closed on destruction; Close tells whether every write
// and the close succeeded.
class OutFile {
public:
    explicit OutFile(const std::string& path)
        : file_(std::fopen(path.c_str(), "wb"))
        , ok_(file_ != nullptr)
    {
    }
    ~OutFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Write(const void* data, std::size_t size) { ok_ = ok_ && std::fwrite(data, 1, size, file_) == size; }
    bool Close(const std::string& path, std::string* error)
    {
        if (file_ == nullptr) {
            *error = "cannot create " + path;
            return false;
        }
        ok_ = std::fclose(file_) == 0 && ok_;
        file_ = nullptr;
        if (!ok_)
            *error = "cannot write " + path;
        return ok_;
    }

private:
    std::FILE* file_;
    bool ok_;
};

// Nine significant digits read back as the same float.
std::string Numbers(const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.9g", i == 0 ? "" : " ", double(values[i]));
        text += number;
    }
    return text;
}

std::string StemOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find_last_of('.'));
}

std::string MaterialPath(const std::string& path)
{
    return path.substr(0, path.find_last_of('.')) + ".mtl";
}

bool WriteMaterials(const std::string& path, const DefectModel& model, std::string* error)
{
    OutFile file(path);
    for (std::size_t piece = 0; piece < model.pieces.size(); ++piece)
        file.Write("newmtl piece" + std::to_string(piece) + "\nKd 0.8 0.8 0.8\n");
    return file.Close(path, error);
}

// The unit facing of a triangle, or zeros for a degenerate one.
void Facing(const DefectModel& model, std::size_t triangle, float* out)
{
    const float* p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = model.positions.data() + 3 * static_cast<std::size_t>(model.indices[3 * triangle + i]);
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = double(p[1][k]) - p[0][k];
        b[k] = double(p[2][k]) - p[0][k];
    }
    const double face[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = length > 0.0 ? static_cast<float>(face[k] / length) : 0.0f;
}

} // namespace

bool WriteObj(const std::string& path, const DefectModel& model, std::string* error)
{
    OutFile file(path);
    if (!model.pieces.empty())
        file.Write("mtllib " + StemOf(path) + ".mtl\n");
    for (std::size_t v = 0; v < model.VertexCount(); ++v)
        file.Write("v " + Numbers(model.positions.data() + 3 * v, 3) + "\n");
    for (std::size_t v = 0; v < model.normals.size() / 3; ++v)
        file.Write("vn " + Numbers(model.normals.data() + 3 * v, 3) + "\n");
    std::size_t piece = 0, pieceEnd = model.pieces.empty() ? model.TriangleCount() : 0;
    for (std::size_t t = 0; t < model.TriangleCount(); ++t) {
        while (t == pieceEnd && piece < model.pieces.size()) {
            file.Write("usemtl piece" + std::to_string(piece) + "\n");
            pieceEnd += model.pieces[piece++];
        }
        std::string face = "f";
        for (int i = 0; i < 3; ++i) {
            const std::string index = std::to_string(model.indices[3 * t + i] + 1);
            face += " " + index + (model.normals.empty() ? "" : "//" + index);
        }
        file.Write(face + "\n");
    }
    if (!file.Close(path, error))
        return false;
    return model.pieces.empty() || WriteMaterials(MaterialPath(path), model, error);
}

bool WriteStl(const std::string& path, const DefectModel& model, std::string* error)
{
    OutFile file(path);
    const std::string header(80, ' ');
    file.Write(header);
    const auto count = static_cast<std::uint32_t>(model.TriangleCount());
    file.Write(&count, sizeof count);
    for (std::size_t t = 0; t < model.TriangleCount(); ++t) {
        float facet[12];
        if (model.storesZeroNormals)
            facet[0] = facet[1] = facet[2] = 0.0f;
        else
            Facing(model, t, facet);
        for (int i = 0; i < 3; ++i) {
            const float* p = model.positions.data() + 3 * static_cast<std::size_t>(model.indices[3 * t + i]);
            for (int k = 0; k < 3; ++k)
                facet[3 + 3 * i + k] = p[k];
        }
        const std::uint16_t attributes = 0;
        file.Write(facet, sizeof facet);
        file.Write(&attributes, sizeof attributes);
    }
    return file.Close(path, error);
}

bool WriteOff(const std::string& path, const DefectModel& model, std::string* error)
{
    OutFile file(path);
    file.Write("OFF\n" + std::to_string(model.VertexCount()) + " " + std::to_string(model.TriangleCount()) + " 0\n");
    for (std::size_t v = 0; v < model.VertexCount(); ++v)
        file.Write(Numbers(model.positions.data() + 3 * v, 3) + "\n");
    for (std::size_t t = 0; t < model.TriangleCount(); ++t) {
        file.Write("3 " + std::to_string(model.indices[3 * t]) + " " + std::to_string(model.indices[3 * t + 1]) + " "
            + std::to_string(model.indices[3 * t + 2]) + "\n");
    }
    return file.Close(path, error);
}

const char* FormatExtension(DefectFormat format)
{
    switch (format) {
    case PlyFormat:
        return "ply";
    case ObjFormat:
        return "obj";
    case StlFormat:
        return "stl";
    case OffFormat:
        return "off";
    }
    return "";
}

bool WriteModel(const std::string& path, const DefectModel& model, DefectFormat format, std::string* error)
{
    switch (format) {
    case PlyFormat:
        return WritePly(path, model, error);
    case ObjFormat:
        return WriteObj(path, model, error);
    case StlFormat:
        return WriteStl(path, model, error);
    case OffFormat:
        return WriteOff(path, model, error);
    }
    *error = "unknown format";
    return false;
}
