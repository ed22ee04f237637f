#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DefectModels.h"
#include "MathConstants.h"
#include "MeshCheck.h"
#include "MeshRepair.h"

using meshcheck::CheckMesh;
using meshcheck::CheckModel;
using meshcheck::MendableMesh;
using meshcheck::MendMesh;
using meshcheck::MendModel;
using meshcheck::MendOptions;
using meshcheck::MendPlacement;
using meshcheck::MendResult;
using meshcheck::MeshCounts;
using meshcheck::MeshPlacement;

namespace {

// A mesh whose arrays the mending changes.
struct Mesh : MeshArrays {
    MendableMesh Mendable() { return {positions.data(), positions.size() / 3, &normals, &indices}; }
};

Mesh FromDefect(const DefectModel& model)
{
    return {{model.positions, model.normals, model.indices}};
}

// A tetrahedron wound outward, with its four corners shared and outward unit normals.
Mesh Tetrahedron()
{
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const float s = 1.0f / std::sqrt(3.0f);
    mesh.normals = {-s, -s, -s, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    return mesh;
}

void Turn(Mesh* mesh, std::size_t triangle)
{
    std::swap(mesh->indices[3 * triangle + 1], mesh->indices[3 * triangle + 2]);
}

// The problems the mending takes away, all none.
void ExpectMended(const MeshCounts& counts)
{
    EXPECT_EQ(0u, counts.degenerateTriangles);
    EXPECT_EQ(0u, counts.duplicateTriangles);
    EXPECT_EQ(0u, counts.inconsistentEdges);
    EXPECT_EQ(0u, counts.insideOut);
    EXPECT_EQ(0u, counts.zeroNormals);
    EXPECT_EQ(0u, counts.nonUnitNormals);
    EXPECT_EQ(0u, counts.flippedNormals);
}

} // namespace

TEST(MeshRepair, RemovesDegenerateAndDuplicateTrianglesKeepingTheOrder)
{
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0};
    // A triangle, a degenerate one (a repeated corner), the first again in the other
    // winding, a collinear one, and a second good one.
    mesh.indices = {0, 1, 2, 0, 0, 1, 0, 2, 1, 0, 1, 4, 1, 3, 2};
    const MendResult result = MendMesh(mesh.Mendable());
    EXPECT_EQ(2u, result.changes.degenerateTrianglesRemoved);
    EXPECT_EQ(1u, result.changes.duplicateTrianglesRemoved);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 1, 3, 2}), mesh.indices);
    EXPECT_EQ((std::vector<bool> {false, true, true, true, false}), result.meshes[0].removed);
}

TEST(MeshRepair, TurnsTheFewerTrianglesOfAPatchAndKeepsTheLowestOnATie)
{
    // A strip of three triangles, the middle one wound backwards: it is turned.
    Mesh strip;
    strip.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
    strip.indices = {0, 1, 2, 1, 2, 3, 1, 4, 3};
    MendResult result = MendMesh(strip.Mendable());
    EXPECT_EQ(1u, result.changes.trianglesTurned);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 1, 3, 2, 1, 4, 3}), strip.indices);
    EXPECT_EQ(0u, CheckMesh(strip.View()).counts.inconsistentEdges);

    // Two triangles that disagree: the second follows the first.
    Mesh pair;
    pair.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    pair.indices = {0, 1, 2, 1, 2, 3};
    result = MendMesh(pair.Mendable());
    EXPECT_EQ(1u, result.changes.trianglesTurned);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 1, 3, 2}), pair.indices);
}

TEST(MeshRepair, TurnsAnInsideOutComponentWithItsSoundNormals)
{
    Mesh mesh = Tetrahedron();
    const double volume = CheckMesh(mesh.View()).counts.volume;
    for (std::size_t t = 0; t < 4; ++t)
        Turn(&mesh, t);
    for (float& n : mesh.normals)
        n = -n;
    ASSERT_EQ(1u, CheckMesh(mesh.View()).counts.insideOut);
    const MendResult result = MendMesh(mesh.Mendable());
    EXPECT_EQ(1u, result.changes.componentsTurnedOutward);
    EXPECT_EQ(4u, result.changes.trianglesTurnedOutward);
    EXPECT_EQ(0u, result.changes.trianglesTurned);
    EXPECT_EQ(4u, result.changes.normalsTurned);
    EXPECT_EQ(0u, result.changes.normalsReplaced);
    EXPECT_EQ(Tetrahedron().normals, mesh.normals);
    const MeshCounts counts = CheckMesh(mesh.View()).counts;
    ExpectMended(counts);
    EXPECT_EQ(volume, counts.volume);
}

TEST(MeshRepair, ReplacesZeroAndFlippedNormalsAndRenormalisesLongOnes)
{
    Mesh mesh = Tetrahedron();
    const std::vector<float> faces = meshcheck::ComputeFaceNormals(mesh.View());
    mesh.normals[0] = std::nanf("");
    mesh.normals[3] = -1; // vertex 1 flipped
    mesh.normals[7] = 0; // vertex 2 zero
    mesh.normals[11] = 3; // vertex 3 three long
    const MendResult result = MendMesh(mesh.Mendable());
    EXPECT_EQ(3u, result.changes.normalsReplaced);
    EXPECT_EQ(1u, result.changes.normalsRenormalised);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(faces[i], mesh.normals[i]) << i;
    EXPECT_EQ((std::vector<float> {0, 0, 1}), std::vector<float>(mesh.normals.begin() + 9, mesh.normals.end()));
    ExpectMended(CheckMesh(mesh.View()).counts);
}

TEST(MeshRepair, KeepsNormalsRightForAFaceWoundBackwards)
{
    // The backwards face's normals point out already: turning it makes them sound.
    DefectModel cube;
    for (const DefectModel& model : DefectModels()) {
        if (model.name == "cube_backward_face")
            cube = model;
    }
    ASSERT_FALSE(cube.positions.empty());
    Mesh mesh = FromDefect(cube);
    const MendResult result = MendMesh(mesh.Mendable());
    EXPECT_EQ(2u, result.changes.trianglesTurned);
    EXPECT_EQ(0u, result.changes.normalsTurned + result.changes.normalsReplaced);
    EXPECT_EQ(cube.normals, mesh.normals);
    ExpectMended(CheckMesh(mesh.View()).counts);
}

TEST(MeshRepair, MeshesWithoutNormalsGetThemOnlyWhenAsked)
{
    Mesh bare = Tetrahedron();
    bare.normals.clear();
    EXPECT_EQ(0u, MendMesh(bare.Mendable()).changes.normalsAdded);
    EXPECT_TRUE(bare.normals.empty());
    MendOptions options;
    options.addNormals = true;
    EXPECT_EQ(4u, MendMesh(bare.Mendable(), options).changes.normalsAdded);
    EXPECT_EQ(meshcheck::ComputeFaceNormals(bare.View()), bare.normals);

    Mesh zero = Tetrahedron();
    zero.normals.assign(12, 0.0f);
    EXPECT_FALSE(MendMesh(zero.Mendable()).changes.Any());
    EXPECT_EQ(std::vector<float>(12, 0.0f), zero.normals);
}

TEST(MeshRepair, LeavesAMoebiusStripAsItIsAndNamesIt)
{
    // A strip of 12 quads whose ends are joined with a half twist.
    const int quads = 12;
    Mesh strip;
    for (int i = 0; i < quads; ++i) {
        const double angle = vellora::twoPi * i / quads, twist = angle / 2;
        for (const int side : {-1, 1}) {
            const double r = 2.0 + 0.5 * side * std::cos(twist);
            strip.positions.push_back(static_cast<float>(r * std::cos(angle)));
            strip.positions.push_back(static_cast<float>(r * std::sin(angle)));
            strip.positions.push_back(static_cast<float>(0.5 * side * std::sin(twist)));
        }
    }
    for (int i = 0; i < quads; ++i) {
        const std::uint32_t a = 2 * i, b = a + 1;
        // The last quad joins the first with its sides swapped.
        const std::uint32_t c = i + 1 < quads ? a + 2 : 1, d = i + 1 < quads ? a + 3 : 0;
        strip.indices.insert(strip.indices.end(), {a, c, b, b, c, d});
    }
    const std::vector<std::uint32_t> before = strip.indices;
    ASSERT_NE(0u, CheckMesh(strip.View()).counts.inconsistentEdges);
    const MendResult result = MendMesh(strip.Mendable());
    EXPECT_EQ(before, strip.indices);
    ASSERT_EQ(1u, result.nonOrientable.size());
    EXPECT_EQ(0u, result.nonOrientable[0].triangle);
    EXPECT_FALSE(result.changes.Any());
}

TEST(MeshRepair, AMeshWhosePlacementsNeedDifferentWindingsIsLeft)
{
    // Mesh 0 a triangle; mesh 1 its neighbour wound against it, and placed once more
    // far away where nothing disagrees with it.
    Mesh first, second;
    first.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    first.indices = {0, 1, 2};
    second.positions = {1, 0, 0, 0, 1, 0, 1, 1, 0};
    second.indices = {0, 1, 2};
    const float away[16] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<MendableMesh> meshes {first.Mendable(), second.Mendable()};
    MendResult result = MendModel(meshes, {{0, nullptr}, {1, nullptr}, {1, away}});
    EXPECT_EQ((std::vector<std::size_t> {1}), result.conflictingMeshes);
    EXPECT_EQ(0u, result.changes.trianglesTurned);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), second.indices);

    // Placed once, it is turned; mirrored, its placement's winding is reversed
    // already and it stays.
    result = MendModel(meshes, {{0, nullptr}, {1, nullptr}});
    EXPECT_EQ(1u, result.changes.trianglesTurned);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 2, 1}), second.indices);
    second.indices = {0, 1, 2};
    const float mirror[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    result = MendModel(meshes, {{0, nullptr}, {1, mirror}});
    EXPECT_EQ(0u, result.changes.trianglesTurned);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), second.indices);
}

TEST(MeshRepair, TriangleRemovedOnlyWhereEveryPlacementHasItTwice)
{
    // One triangle placed twice at the same place: each placement's copy is a
    // duplicate of the other's, and removing it would remove both.
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.indices = {0, 1, 2};
    const MendResult result = MendModel({mesh.Mendable()}, {{0, nullptr}, {0, nullptr}});
    EXPECT_EQ(0u, result.changes.duplicateTrianglesRemoved);
    EXPECT_EQ(3u, mesh.indices.size());
}

// Spheres and tori of many sizes, with random triangles turned, the whole turned
// inside out, and random normals broken: the mended mesh has none of those problems,
// the same points, the same triangles, and the same volume.
TEST(MeshRepair, MendsTurnedTrianglesAndBrokenNormalsAtEverySize)
{
    std::mt19937 random(20);
    for (const DefectModel& shape :
        {MakeSphere(6, 4), MakeSphere(40, 20), MakeSphere(150, 75), MakeTorus(8, 5), MakeTorus(90, 30)}) {
        for (const bool insideOut : {false, true}) {
            SCOPED_TRACE(shape.name + (insideOut ? " inside out" : ""));
            Mesh mesh = FromDefect(shape);
            const MeshCounts sound = CheckMesh(mesh.View()).counts;
            const std::size_t triangles = mesh.indices.size() / 3;
            std::bernoulli_distribution turnOne(0.1);
            for (std::size_t t = 0; t < triangles; ++t) {
                if (turnOne(random) != insideOut)
                    Turn(&mesh, t);
            }
            std::uniform_int_distribution<std::size_t> vertex(0, mesh.positions.size() / 3 - 1);
            for (int i = 0; i < 5; ++i) {
                float* n = mesh.normals.data() + 3 * vertex(random);
                n[i % 3] = i == 0 ? std::nanf("") : n[i % 3] * (i % 2 == 0 ? -4.0f : 2.0f);
            }
            const MendResult result = MendMesh(mesh.Mendable());
            EXPECT_EQ(insideOut ? 1u : 0u, result.changes.componentsTurnedOutward);
            const MeshCounts mended = CheckMesh(mesh.View()).counts;
            ExpectMended(mended);
            EXPECT_EQ(sound.points, mended.points);
            EXPECT_EQ(triangles, mesh.indices.size() / 3);
            EXPECT_NEAR(sound.volume, mended.volume, 1e-9 * std::fabs(sound.volume));
        }
    }
}
