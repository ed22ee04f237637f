// The direct readers against assimp's import with triangulation alone, file by file:
// every PLY and STL file of Debian's assimp-testmodels, generated models in every
// encoding (a million triangles among them) and the benchmarks' large models. Where
// the direct reader reads a file, it must give what assimp gives: the same meshes,
// names, vertex positions and normals (bit for bit) and triangles, and so the same
// counts of the analysis.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DefectModels.h"
#include "DirectRead.h"
#include "MeshCheck.h"
#include "ModelFiles.h"
#include "PlyBytes.h"
#include "TempDir.h"

namespace {

void CopyVectors(const aiVector3D* source, unsigned count, std::vector<float>* target)
{
    for (unsigned v = 0; v < count; ++v)
        target->insert(target->end(), {source[v].x, source[v].y, source[v].z});
}

// assimp's scene as the loader's arrays, faces of three corners as triangles.
bool AssimpModel(const std::string& path, LoadedModel* model, std::string* reason)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (scene == nullptr) {
        *reason = importer.GetErrorString();
        return false;
    }
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& source = *scene->mMeshes[m];
        LoadedMesh mesh;
        mesh.name = source.mName.C_Str();
        CopyVectors(source.mVertices, source.mNumVertices, &mesh.positions);
        if (source.mNormals != nullptr)
            CopyVectors(source.mNormals, source.mNumVertices, &mesh.normals);
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            if (face.mNumIndices == 3)
                mesh.indices.insert(mesh.indices.end(), face.mIndices, face.mIndices + 3);
            else
                (face.mNumIndices == 1 ? mesh.pointCount : mesh.lineCount) += 1;
        }
        if (source.mNumFaces == 0)
            mesh.pointCount = source.mNumVertices;
        model->meshes.push_back(std::move(mesh));
    }
    return true;
}

// How far apart two floats are in units in the last place; NaNs of any sign are
// taken as equal.
std::int64_t UlpDistance(float a, float b)
{
    if (std::isnan(a) && std::isnan(b))
        return 0;
    const auto ordered = [](float value) {
        std::int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : static_cast<std::int64_t>(bits);
    };
    return std::abs(ordered(a) - ordered(b));
}

// assimp reads numbers in text with its own fast parser, which can be a unit in the
// last place off the correctly rounded value that the direct readers give.
constexpr std::int64_t kTextUlps = 1;

// The first place where the arrays differ by more than maxUlps (indices: at all);
// empty when they do not.
std::string Difference(
    const char* what, const std::vector<float>& expected, const std::vector<float>& actual, std::int64_t maxUlps)
{
    if (expected.size() != actual.size())
        return std::string(what) + ": " + std::to_string(expected.size()) + " values from assimp, "
            + std::to_string(actual.size()) + " read directly";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (UlpDistance(expected[i], actual[i]) > maxUlps) {
            char text[160];
            std::snprintf(text, sizeof text, " differ first at %zu: %.9g from assimp, %.9g read directly", i,
                static_cast<double>(expected[i]), static_cast<double>(actual[i]));
            return what + std::string(text);
        }
    }
    return "";
}

std::string Difference(const std::vector<std::uint32_t>& expected, const std::vector<std::uint32_t>& actual)
{
    if (expected == actual)
        return "";
    return "the indices differ (" + std::to_string(expected.size()) + " from assimp, " + std::to_string(actual.size())
        + " read directly)";
}

// Each vertex's position numbered by its first occurrence: two meshes weld alike when
// the numbers are the same.
std::vector<std::uint32_t> WeldedIds(const std::vector<float>& positions)
{
    std::map<std::array<std::uint32_t, 3>, std::uint32_t> ids;
    std::vector<std::uint32_t> welded;
    for (std::size_t v = 0; v + 2 < positions.size(); v += 3) {
        std::array<std::uint32_t, 3> key;
        std::memcpy(key.data(), &positions[v], sizeof key);
        welded.push_back(ids.emplace(key, static_cast<std::uint32_t>(ids.size())).first->second);
    }
    return welded;
}

void ExpectSameModel(const LoadedModel& expected, const LoadedModel& actual, bool text)
{
    ASSERT_EQ(expected.meshes.size(), actual.meshes.size());
    const std::int64_t maxUlps = text ? kTextUlps : 0;
    for (std::size_t m = 0; m < expected.meshes.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const LoadedMesh &a = expected.meshes[m], &b = actual.meshes[m];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ("", Difference("positions", a.positions, b.positions, maxUlps));
        EXPECT_EQ("", Difference("normals", a.normals, b.normals, maxUlps));
        EXPECT_EQ("", Difference(a.indices, b.indices));
        if (text) {
            EXPECT_TRUE(WeldedIds(a.positions) == WeldedIds(b.positions)) << "the positions weld differently";
        }
        EXPECT_EQ(a.pointCount, b.pointCount);
        EXPECT_EQ(a.lineCount, b.lineCount);
    }
}

// Every count of the analysis of each mesh alike; the volume, a sum of products of
// coordinates, within a relative 1e-6 for text, whose numbers may be an ulp apart.
meshcheck::MeshCounts CountsOf(const LoadedMesh& mesh)
{
    meshcheck::MeshView view;
    view.positions = mesh.positions.data();
    view.normals = mesh.HasNormals() ? mesh.normals.data() : nullptr;
    view.vertexCount = mesh.VertexCount();
    view.indices = mesh.indices.data();
    view.triangleCount = mesh.TriangleCount();
    meshcheck::CheckOptions options;
    options.offenderLimit = 0;
    return meshcheck::CheckMesh(view, options).counts;
}

void ExpectSameCounts(const LoadedModel& expected, const LoadedModel& actual, bool text)
{
    ASSERT_EQ(expected.meshes.size(), actual.meshes.size());
    for (std::size_t m = 0; m < expected.meshes.size(); ++m) {
        SCOPED_TRACE("counts of mesh " + std::to_string(m));
        const meshcheck::MeshCounts a = CountsOf(expected.meshes[m]);
        const meshcheck::MeshCounts b = CountsOf(actual.meshes[m]);
        using Count = std::size_t meshcheck::MeshCounts::*;
        for (Count count : {&meshcheck::MeshCounts::vertices, &meshcheck::MeshCounts::degenerateTriangles,
                 &meshcheck::MeshCounts::zeroNormals, &meshcheck::MeshCounts::nonUnitNormals,
                 &meshcheck::MeshCounts::flippedNormals, &meshcheck::MeshCounts::boundaryEdges,
                 &meshcheck::MeshCounts::nonManifoldEdges, &meshcheck::MeshCounts::inconsistentEdges,
                 &meshcheck::MeshCounts::boundaryLoops, &meshcheck::MeshCounts::nonManifoldVertices,
                 &meshcheck::MeshCounts::duplicateTriangles, &meshcheck::MeshCounts::selfIntersections,
                 &meshcheck::MeshCounts::insideOut, &meshcheck::MeshCounts::points, &meshcheck::MeshCounts::components,
                 &meshcheck::MeshCounts::closedComponents})
            EXPECT_EQ(a.*count, b.*count);
        if (text)
            EXPECT_NEAR(a.volume, b.volume, 1e-6 * std::fabs(a.volume));
        else
            EXPECT_EQ(std::isnan(a.volume) ? 0.0 : a.volume, std::isnan(b.volume) ? 0.0 : b.volume);
    }
}

// Whether the file holds its numbers as text: an ASCII PLY header, or an STL file not
// of the binary size.
bool IsTextFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char start[84] = {};
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    if (DirectFormatOfPath(path) == DirectFormat::Ply)
        return std::string(start, got).find("format ascii") != std::string::npos;
    std::uint32_t facets = 0;
    std::memcpy(&facets, start + 80, sizeof facets);
    return got < sizeof start || 84 + 50ull * facets != std::filesystem::file_size(path);
}

// Reads the file both ways; returns how the direct reader took it. The counts are
// compared too unless asked not to.
enum class Counts { Compare, Skip };
DirectReadStatus CrossCheck(const std::string& path, Counts counts = Counts::Compare)
{
    SCOPED_TRACE(path);
    LoadedModel direct;
    std::string directReason;
    const DirectReadStatus status = ReadModelDirectly(path, DirectFormatOfPath(path), &direct, &directReason);
    LoadedModel assimp;
    std::string assimpReason;
    const bool assimpRead = AssimpModel(path, &assimp, &assimpReason);
    if (status == DirectReadStatus::Read) {
        EXPECT_TRUE(assimpRead) << "read directly, but assimp says: " << assimpReason;
        if (assimpRead) {
            ExpectSameModel(assimp, direct, IsTextFile(path));
            if (counts == Counts::Compare)
                ExpectSameCounts(assimp, direct, IsTextFile(path));
        }
    }
    if (status == DirectReadStatus::Failed && assimpRead)
        std::printf("%s: assimp reads what the direct reader fails on: %s\n", path.c_str(), directReason.c_str());
    if (status == DirectReadStatus::NotHandled)
        std::printf("%s: left to assimp: %s\n", path.c_str(), directReason.c_str());
    return status;
}

std::vector<std::string> AssimpTestModels()
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELLORA_ASSIMP_MODELS_DIR, error)) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && DirectFormatOfPath(path) != DirectFormat::None)
            paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(DirectReadersAgainstAssimp, ReadEveryPlyAndStlFileOfAssimpsTestModelsAlike)
{
    const std::vector<std::string> paths = AssimpTestModels();
    if (paths.empty())
        GTEST_SKIP() << "no PLY or STL files in " << VELLORA_ASSIMP_MODELS_DIR;
    int read = 0;
    for (const std::string& path : paths) {
        const DirectReadStatus status = CrossCheck(path);
        read += status == DirectReadStatus::Read ? 1 : 0;
        // The one file assimp cannot read is an empty one, which fails here too; and
        // pond.0.ply is 69 bytes short of its last three vertices, which assimp reads
        // from beyond the end of the file's buffer.
        const bool broken = std::filesystem::file_size(path) == 0 || path.find("/pond.0.ply") != std::string::npos;
        EXPECT_EQ(broken ? DirectReadStatus::Failed : DirectReadStatus::Read, status) << path;
    }
    EXPECT_EQ(read, 15);
}

// The fuzz target's seeds, small files of every layout the readers know, under the
// sanitizers too when the suite is built with them.
TEST(DirectReadersAgainstAssimp, ReadTheFuzzSeedsAlike)
{
    int seeds = 0;
    for (const auto& entry :
        std::filesystem::directory_iterator(VELLORA_SOURCE_DIR "/tests/fuzz/corpus/model_readers")) {
        EXPECT_EQ(DirectReadStatus::Read, CrossCheck(entry.path().string())) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 6);
}

class GeneratedModels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Writes the mesh in every format and cross-checks each file; the direct reader
    // must read them all.
    void CrossCheckEveryFormat(const std::string& name, const std::vector<float>& positions,
        const std::vector<float>& normals, const std::vector<std::uint32_t>& indices)
    {
        for (ModelFileFormat format : {ModelFileFormat::PlyAscii, ModelFileFormat::PlyLittleEndian,
                 ModelFileFormat::PlyBigEndian, ModelFileFormat::StlAscii, ModelFileFormat::StlBinary}) {
            const std::string path = dir.File(name + ModelFileSuffix(format));
            std::string error;
            ASSERT_TRUE(WriteModelFile(path, format, positions, normals, indices, &error)) << error;
            EXPECT_EQ(DirectReadStatus::Read, CrossCheck(path));
        }
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, file);
        if (file != nullptr) {
            EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
        }
        return path;
    }

    TempDir dir;
};

TEST_F(GeneratedModels, ReadAlikeInEveryFormat)
{
    const DefectModel sphere = MakeSphere(24, 12);
    CrossCheckEveryFormat("sphere", sphere.positions, sphere.normals, sphere.indices);
    const DefectModel sheet = MakeSheet(5, 4, false);
    CrossCheckEveryFormat("sheet", sheet.positions, sheet.normals, sheet.indices);
    for (const DefectModel& defect : DefectModels())
        CrossCheckEveryFormat(defect.name, defect.positions, defect.normals, defect.indices);
}

TEST_F(GeneratedModels, ReadAlikeAtAMillionTriangles)
{
    const DefectModel sphere = MakeSphere(1000, 501);
    ASSERT_EQ(1000000u, sphere.TriangleCount());
    CrossCheckEveryFormat("sphere_1m", sphere.positions, sphere.normals, sphere.indices);
}

// The benchmarks' models beyond a million triangles (those of a million are the
// sphere above), as the benchmarks write them.
TEST_F(GeneratedModels, ReadTheBenchmarksLargerModelsAlike)
{
    for (const LargeModelFile& model : LargeModelFiles()) {
        const DefectModel sphere = MakeSphere(model.slices, model.stacks);
        if (sphere.TriangleCount() <= 1000000u)
            continue;
        const std::string path = dir.File(std::string(model.name) + ModelFileSuffix(model.format));
        std::string error;
        ASSERT_TRUE(WriteModelFile(path, model.format, sphere.positions, sphere.normals, sphere.indices, &error))
            << error;
        EXPECT_EQ(DirectReadStatus::Read, CrossCheck(path));
        std::filesystem::remove(path);
    }
}

// Triangles and quadrilaterals of random shape on a few shared vertices: convex and
// concave, some with corners in a line or on each other, many starting from the same
// corner as the face before. Split from the same corner as assimp splits them, and
// their corners turned round as assimp turns them to keep polygons apart.
TEST_F(GeneratedModels, SplitQuadrilateralsAsAssimpDoes)
{
    std::mt19937 random(22);
    std::uniform_int_distribution<int> coordinate(-3, 3), corner(0, 11), corners(3, 4);
    const int vertices = 12, faces = 4000;
    for (PlyBytesFormat format : {PlyBytesFormat::Ascii, PlyBytesFormat::LittleEndian}) {
        std::string file = std::string("ply\n") + PlyFormatLine(format) + "element vertex " + std::to_string(vertices)
            + "\nproperty short x\nproperty short y\nproperty short z\nelement face " + std::to_string(faces)
            + "\nproperty list uchar int vertex_indices\nend_header\n";
        for (int v = 0; v < vertices; ++v) {
            for (int c = 0; c < 3; ++c)
                AppendValue(&file, "short", c == 2 && v % 3 != 0 ? 0 : coordinate(random), format);
            EndInstance(&file, format);
        }
        for (int f = 0; f < faces; ++f) {
            const int count = corners(random);
            AppendValue(&file, "uchar", count, format);
            for (int k = 0; k < count; ++k)
                AppendValue(&file, "int", k == 0 ? corner(random) % 3 : corner(random), format);
            EndInstance(&file, format);
        }
        // Thousands of faces on a dozen points meet everywhere: analysing them would take
        // a minute, and the arrays are compared bit for bit.
        EXPECT_EQ(DirectReadStatus::Read, CrossCheck(WriteBytes("quads.ply", file), Counts::Skip));
    }
}

// Positions and normals of every type: assimp converts integers to floats as they
// are, without scaling them.
TEST_F(GeneratedModels, ConvertValuesOfEveryTypeAsAssimpDoes)
{
    for (PlyBytesFormat format : {PlyBytesFormat::Ascii, PlyBytesFormat::LittleEndian, PlyBytesFormat::BigEndian}) {
        for (const std::string type : {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"}) {
            SCOPED_TRACE(type);
            std::string file = std::string("ply\n") + PlyFormatLine(format) + "element vertex 3\n";
            for (const char* name : {"x", "y", "z", "nx", "ny", "nz"})
                file += "property " + type + " " + name + "\n";
            file += "element face 1\nproperty list uchar ushort vertex_indices\nend_header\n";
            const double values[3][6] = {{1, 2, 3, 0, 0, 1}, {100, 0, 7, 1, 0, 0}, {0, 120, 9, 0, 1, 0}};
            for (const auto& vertex : values) {
                for (double value : vertex)
                    AppendValue(&file, type, value, format);
                EndInstance(&file, format);
            }
            AppendValue(&file, "uchar", 3, format);
            for (int i : {0, 1, 2})
                AppendValue(&file, "ushort", i, format);
            EndInstance(&file, format);
            EXPECT_EQ(DirectReadStatus::Read, CrossCheck(WriteBytes("typed.ply", file)));
        }
    }
}

} // namespace
