#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DefectModels.h"
#include "MathConstants.h"
#include "MeshCheck.h"

using vellora::twoPi;

using meshcheck::CheckMesh;
using meshcheck::CheckOptions;
using meshcheck::EdgeOffender;
using meshcheck::MeshCounts;
using meshcheck::MeshReport;

namespace {

// A mesh written out by hand for a test.
using Mesh = MeshArrays;

void ExpectCounts(const MeshCounts& expected, const MeshCounts& actual)
{
    EXPECT_EQ(expected.degenerateTriangles, actual.degenerateTriangles);
    EXPECT_EQ(expected.zeroNormals, actual.zeroNormals);
    EXPECT_EQ(expected.nonUnitNormals, actual.nonUnitNormals);
    EXPECT_EQ(expected.flippedNormals, actual.flippedNormals);
    EXPECT_EQ(expected.boundaryEdges, actual.boundaryEdges);
    EXPECT_EQ(expected.nonManifoldEdges, actual.nonManifoldEdges);
    EXPECT_EQ(expected.inconsistentEdges, actual.inconsistentEdges);
}

// Every count, and the volume unless the expectation leaves it open (NaN).
void ExpectAllCounts(const MeshCounts& expected, const MeshCounts& actual)
{
    ExpectCounts(expected, actual);
    EXPECT_EQ(expected.boundaryLoops, actual.boundaryLoops);
    EXPECT_EQ(expected.nonManifoldVertices, actual.nonManifoldVertices);
    EXPECT_EQ(expected.duplicateTriangles, actual.duplicateTriangles);
    EXPECT_EQ(expected.selfIntersections, actual.selfIntersections);
    EXPECT_EQ(expected.insideOut, actual.insideOut);
    EXPECT_EQ(expected.points, actual.points);
    EXPECT_EQ(expected.components, actual.components);
    EXPECT_EQ(expected.closedComponents, actual.closedComponents);
    if (!std::isnan(expected.volume)) {
        EXPECT_NEAR(expected.volume, actual.volume, 1e-12 * std::max(1.0, std::fabs(expected.volume)));
    }
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Pairs(const std::vector<EdgeOffender>& edges)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const EdgeOffender& edge : edges)
        pairs.emplace_back(edge.first, edge.second);
    return pairs;
}

// Two triangles forming the unit square in z = 0, sharing the diagonal from 0 to 2.
// The second triangle's copies of the diagonal's corners are vertices 3 and 4, so the
// square only closes when positions are welded.
Mesh SplitSquare(float zeroOfSecondCopy)
{
    Mesh mesh {{0, 0, 0, 1, 0, 0, 1, 1, 0, zeroOfSecondCopy, 0, 0, 1, 1, 0, 0, 1, 0}, {}, {0, 1, 2, 3, 4, 5}};
    mesh.normals.assign(18, 0.0f);
    for (int v = 0; v < 6; ++v)
        mesh.normals[3 * v + 2] = v < 3 ? 1.0f : 0.99999f;
    return mesh;
}

} // namespace

TEST(MeshCheckDefectModels, CountsFollowFromHowEachModelWasMade)
{
    for (const DefectModel& model : DefectModels()) {
        SCOPED_TRACE(model.name);
        const MeshReport report = CheckMesh(model.View());
        ExpectAllCounts(model.expected, report.counts);
        EXPECT_EQ(std::vector<bool> {model.storesZeroNormals}, report.zeroNormalsStored);
    }
}

TEST(MeshCheckDefectModels, SoundShapesHaveNoProblems)
{
    for (const DefectModel& model : {MakeSphere(7, 5), MakeSphere(40, 20), MakeSheet(1, 1, true)}) {
        const MeshCounts counts = CheckMesh(model.View()).counts;
        EXPECT_FALSE(counts.HasSevereProblems());
        ExpectCounts(model.expected, counts);
    }
}

TEST(MeshCheckDefectModels, BackwardCubeFaceNamesItsVerticesAndEdges)
{
    const std::vector<DefectModel> models = DefectModels();
    const DefectModel& cube = models[1];
    ASSERT_EQ("cube_backward_face", cube.name);
    const MeshReport report = CheckMesh(cube.View());
    // The +x face is the second face written, vertices 4 to 7, the first at their positions.
    EXPECT_EQ((std::vector<std::uint32_t> {4, 5, 6, 7}), report.offenders.flippedNormals);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sides {{4, 5}, {4, 7}, {5, 6}, {6, 7}};
    EXPECT_EQ(sides, Pairs(report.offenders.inconsistentEdges));
}

// A torus large enough to be judged by threads, its vertices' normals spoiled by
// their number: every vertex is flagged for its own normal alone, by one thread and by
// eight alike.
TEST(MeshCheckNormals, ThreadsFlagEveryVertexAsOneThreadDoes)
{
    DefectModel torus = MakeTorus(400, 200); // 80000 vertices, 160000 triangles
    std::vector<std::uint8_t> expected(torus.VertexCount(), 0);
    for (std::size_t v = 0; v < torus.VertexCount(); ++v) {
        float* n = torus.normals.data() + 3 * v;
        const std::size_t kind = v % 11;
        for (int k = 0; k < 3; ++k)
            n[k] *= kind == 1 ? -1.0f : kind == 5 ? 0.0f : kind == 8 ? 2.0f : 1.0f;
        expected[v] = kind == 1 ? meshcheck::FlippedNormal
            : kind == 5         ? meshcheck::ZeroNormal
            : kind == 8         ? meshcheck::NonUnitNormal
                                : 0;
    }
    CheckOptions options;
    options.wantNormalFlags = true;
    options.findSelfIntersections = false;
    options.offenderLimit = 5;
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        const MeshReport report = CheckMesh(torus.View(), options);
        EXPECT_EQ(expected, report.normalFlags);
        EXPECT_EQ((torus.VertexCount() + 9) / 11, report.counts.flippedNormals);
        EXPECT_EQ((std::vector<std::uint32_t> {1, 12, 23, 34, 45}), report.offenders.flippedNormals);
        EXPECT_EQ((std::vector<std::uint32_t> {5, 16, 27, 38, 49}), report.offenders.zeroNormals);
        EXPECT_EQ((std::vector<std::uint32_t> {8, 19, 30, 41, 52}), report.offenders.nonUnitNormals);
        EXPECT_EQ(torus.VertexCount(), report.counts.vertices);
    }
}

TEST(MeshCheckDefectModels, NormalFlagsMarkEachBadVertex)
{
    const std::vector<DefectModel> models = DefectModels();
    const DefectModel& sphere = models[5];
    ASSERT_EQ("sphere_nan_normals", sphere.name);
    CheckOptions options;
    options.wantNormalFlags = true;
    const MeshReport report = CheckMesh(sphere.View(), options);
    ASSERT_EQ(sphere.VertexCount(), report.normalFlags.size());
    for (std::size_t v = 0; v < sphere.VertexCount(); ++v) {
        std::uint8_t expected = 0;
        if (v == 3 || v == 17 || v == 29 || v == 30 || v == 41)
            expected = meshcheck::ZeroNormal;
        else if (v == 7 || v == 50)
            expected = meshcheck::NonUnitNormal;
        EXPECT_EQ(expected, report.normalFlags[v]) << "vertex " << v;
    }
    EXPECT_EQ((std::vector<std::uint32_t> {3, 17, 29, 30, 41}), report.offenders.zeroNormals);
    EXPECT_TRUE(CheckMesh(sphere.View()).normalFlags.empty());
}

TEST(MeshCheckOffenders, ListsStopAtTheLimitWhileCountsStayWhole)
{
    const DefectModel sphere = DefectModels()[0];
    CheckOptions options;
    options.offenderLimit = 3;
    const MeshReport report = CheckMesh(sphere.View(), options);
    EXPECT_EQ(sphere.expected.flippedNormals, report.counts.flippedNormals);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 10, 20}), report.offenders.flippedNormals);
    options.offenderLimit = 0;
    EXPECT_TRUE(CheckMesh(sphere.View(), options).offenders.flippedNormals.empty());
}

TEST(MeshCheckNormals, LengthThresholds)
{
    struct Case {
        float length;
        std::size_t zero, nonUnit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 0, 0}, {1.0009f, 0, 0}, {0.9991f, 0, 0}, {1.0011f, 0, 1}, {0.9989f, 0, 1}, {1e-5f, 0, 1}, {1e-7f, 1, 0},
        {0.0f, 1, 0}, {nan, 1, 0}, {infinity, 1, 0}, {1e30f, 0, 1}, // squared in double: no overflow to infinity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Mesh mesh {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, c.length, 0, 0, 1, 0, 0, 1}, {0, 1, 2}};
        // Vertex 0's normal has the length under test; it points along +z as the face does.
        const MeshCounts counts = CheckMesh(mesh.View()).counts;
        EXPECT_EQ(c.zero, counts.zeroNormals);
        EXPECT_EQ(c.nonUnit, counts.nonUnitNormals);
        EXPECT_EQ(0u, counts.flippedNormals);
    }
}

TEST(MeshCheckNormals, FlippedOnlyAgainstANonZeroFaceSum)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> indices;
        float normalZ;
        std::size_t flipped;
    };
    const Case cases[] = {
        {"normal against the face", {0, 1, 2}, -1.0f, 3},
        {"normal with the face", {0, 1, 2}, 1.0f, 0},
        // The same triangle both ways round: each vertex's face sum is zero.
        {"opposite faces cancel", {0, 1, 2, 0, 2, 1}, -1.0f, 0},
        // A vertex used by no triangle, or only by a degenerate one, has no facing.
        {"unused vertices", {0, 1, 2, 3, 3, 4}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mesh mesh {{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 6, 6},
            {0, 0, c.normalZ, 0, 0, c.normalZ, 0, 0, c.normalZ, 0, 0, -1, 0, 0, -1}, c.indices};
        EXPECT_EQ(c.flipped, CheckMesh(mesh.View()).counts.flippedNormals);
    }
}

TEST(MeshCheckNormals, FlippedIndependentOfLength)
{
    const Mesh mesh {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, -3, 0, 0, -1, 0, 0, 1}, {0, 1, 2}};
    const MeshReport report = CheckMesh(mesh.View());
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1}), report.offenders.flippedNormals);
    EXPECT_EQ((std::vector<std::uint32_t> {0}), report.offenders.nonUnitNormals);
}

TEST(MeshCheckTriangles, DegenerateMeansAnExactlyZeroFaceVector)
{
    struct Case {
        const char* what;
        std::vector<float> positions;
        std::size_t degenerate;
    };
    const Case cases[] = {
        {"repeated corner", {0, 0, 0, 0, 0, 0, 1, 2, 3}, 1},
        {"collinear corners", {0, 0, 0, 1, 1, 1, 2, 2, 2}, 1},
        {"one point", {4, 4, 4, 4, 4, 4, 4, 4, 4}, 1},
        // The face vector is 1e-60, zero in float arithmetic but not in double.
        {"tiny but not zero", {0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0}, 0},
        {"nearly collinear", {0, 0, 0, 1, 0, 0, 2, 1e-7f, 0}, 0},
        // A NaN corner makes the face vector NaN, not zero.
        {"not a number", {0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mesh mesh {c.positions, {}, {0, 1, 2}};
        const MeshReport report = CheckMesh(mesh.View());
        EXPECT_EQ(c.degenerate, report.counts.degenerateTriangles);
        // A degenerate triangle has no edges.
        EXPECT_EQ(c.degenerate == 1 ? 0u : 3u, report.counts.boundaryEdges);
    }
}

TEST(MeshCheckEdges, PositionsAreWeldedByExactEquality)
{
    struct Case {
        const char* what;
        float zero;
        std::size_t boundary;
    };
    const Case cases[] = {
        {"same coordinates", 0.0f, 4},
        {"negative zero equals zero", -0.0f, 4},
        {"a coordinate one step off", 1e-40f, 6},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mesh mesh = SplitSquare(c.zero);
        const MeshCounts counts = CheckMesh(mesh.View()).counts;
        EXPECT_EQ(c.boundary, counts.boundaryEdges);
        EXPECT_EQ(0u, counts.inconsistentEdges);
        EXPECT_EQ(0u, counts.nonManifoldEdges);
    }
}

TEST(MeshCheckEdges, UsesAndDirectionsOfOneSide)
{
    // Triangles on the side from point 0 (0,0,0) to point 1 (1,0,0), each with its own
    // third corner; "+" runs along the side from 0 to 1, "-" from 1 to 0.
    struct Case {
        const char* directions;
        std::size_t boundary, nonManifold, inconsistent;
    };
    const Case cases[] = {
        {"+", 3, 0, 0},
        {"+-", 4, 0, 0},
        {"++", 4, 0, 1},
        {"--", 4, 0, 1},
        {"+--", 6, 1, 0},
        {"+++-", 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directions);
        Mesh mesh {{0, 0, 0, 1, 0, 0}, {}, {}};
        for (const char* d = c.directions; *d != '\0'; ++d) {
            const auto apex = static_cast<std::uint32_t>(mesh.positions.size() / 3);
            const float angle = static_cast<float>(d - c.directions);
            mesh.positions.insert(mesh.positions.end(), {0.5f, std::cos(angle), std::sin(angle)});
            if (*d == '+')
                mesh.indices.insert(mesh.indices.end(), {0, 1, apex});
            else
                mesh.indices.insert(mesh.indices.end(), {1, 0, apex});
        }
        const MeshReport report = CheckMesh(mesh.View());
        EXPECT_EQ(c.boundary, report.counts.boundaryEdges);
        EXPECT_EQ(c.nonManifold, report.counts.nonManifoldEdges);
        EXPECT_EQ(c.inconsistent, report.counts.inconsistentEdges);
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> side {{0, 1}};
        if (c.inconsistent != 0) {
            EXPECT_EQ(side, Pairs(report.offenders.inconsistentEdges));
        }
        if (c.nonManifold != 0) {
            EXPECT_EQ(side, Pairs(report.offenders.nonManifoldEdges));
        }
    }
}

TEST(MeshCheckEdges, WeldedPointsAreNamedByTheirLowestVertex)
{
    // The square again, but the shared side turned the same way in both triangles, so
    // the diagonal is inconsistent; its corners are vertices 0/3 and 2/4.
    Mesh mesh = SplitSquare(0.0f);
    mesh.indices = {0, 1, 2, 3, 5, 4};
    const MeshReport report = CheckMesh(mesh.View());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> diagonal {{0, 2}};
    EXPECT_EQ(diagonal, Pairs(report.offenders.inconsistentEdges));
    EXPECT_EQ(1u, report.counts.inconsistentEdges);
}

TEST(MeshCheckEdges, EdgeListsAreOrderedByVertex)
{
    const DefectModel sheet = MakeSheet(3, 2, true);
    const MeshReport report = CheckMesh(sheet.View());
    ASSERT_EQ(10u, report.offenders.boundaryEdges.size());
    for (std::size_t i = 1; i < report.offenders.boundaryEdges.size(); ++i) {
        const EdgeOffender& a = report.offenders.boundaryEdges[i - 1];
        const EdgeOffender& b = report.offenders.boundaryEdges[i];
        EXPECT_LT(a.first, a.second);
        EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second < b.second));
    }
}

TEST(MeshCheckEdges, EmptyMeshes)
{
    const Mesh noTriangles {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 1}, {}};
    const MeshCounts counts = CheckMesh(noTriangles.View()).counts;
    EXPECT_EQ(1u, counts.zeroNormals);
    EXPECT_EQ(0u, counts.boundaryEdges);
    ExpectCounts(MeshCounts(), CheckMesh(Mesh().View()).counts);
}

TEST(MeshCheckFaceNormals, AreaWeightedAndNormalised)
{
    // A right-angled fold along the x axis: a triangle of area 1/2 facing +z, and two of
    // area 1 in the plane y = 0 facing +y. Face vectors are twice the areas.
    const Mesh fold {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 2}, {}, {0, 1, 2, 0, 4, 3, 0, 3, 1}};
    const std::vector<float> normals = meshcheck::ComputeFaceNormals(fold.View());
    ASSERT_EQ(15u, normals.size());
    // Vertex 2 is only in the +z triangle, vertex 4 only in a +y one.
    const auto expectNormal = [&](std::uint32_t v, double x, double y, double z) {
        const double length = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(x / length, normals[3 * v], 1e-6) << "vertex " << v;
        EXPECT_NEAR(y / length, normals[3 * v + 1], 1e-6) << "vertex " << v;
        EXPECT_NEAR(z / length, normals[3 * v + 2], 1e-6) << "vertex " << v;
    };
    expectNormal(2, 0, 0, 1);
    expectNormal(4, 0, 1, 0);
    // Vertex 1: face vectors (0,0,1) and (0,2,0).
    expectNormal(1, 0, 2, 1);
    // Vertex 0: all three triangles.
    expectNormal(0, 0, 4, 1);
}

TEST(MeshCheckFaceNormals, VerticesWithoutFacingGetZero)
{
    const Mesh mesh {{0, 0, 0, 1, 0, 0, 2, 0, 0, 7, 7, 7}, {}, {0, 1, 2}};
    const std::vector<float> normals = meshcheck::ComputeFaceNormals(mesh.View());
    EXPECT_EQ(std::vector<float>(12, 0.0f), normals);
}

TEST(MeshCheckFaceNormals, SphereNormalsPointOutward)
{
    DefectModel sphere = MakeSphere(24, 12);
    const std::vector<float> normals = meshcheck::ComputeFaceNormals(sphere.View());
    for (std::size_t v = 0; v < sphere.VertexCount(); ++v) {
        double dot = 0;
        for (int k = 0; k < 3; ++k)
            dot += double(normals[3 * v + k]) * sphere.positions[3 * v + k];
        EXPECT_GT(dot, 0.99) << "vertex " << v;
    }
}

TEST(MeshCheckEdges, ManyTrianglesAroundOnePoint)
{
    // A disc of 40 triangles around its centre, vertex 0, with triangle 7 wound the
    // other way: its two spokes are inconsistent, the rim is the boundary.
    const int spokes = 40;
    Mesh disc {{0, 0, 0}, {}, {}};
    for (int i = 0; i < spokes; ++i) {
        const double angle = twoPi * i / spokes;
        disc.positions.insert(disc.positions.end(), {float(std::cos(angle)), float(std::sin(angle)), 0.0f});
    }
    for (int i = 0; i < spokes; ++i) {
        const auto a = static_cast<std::uint32_t>(1 + i), b = static_cast<std::uint32_t>(1 + (i + 1) % spokes);
        if (i == 7)
            disc.indices.insert(disc.indices.end(), {0, b, a});
        else
            disc.indices.insert(disc.indices.end(), {0, a, b});
    }
    const MeshReport report = CheckMesh(disc.View());
    EXPECT_EQ(std::size_t(spokes), report.counts.boundaryEdges);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> spokesOfTriangle7 {{0, 8}, {0, 9}};
    EXPECT_EQ(spokesOfTriangle7, Pairs(report.offenders.inconsistentEdges));
    EXPECT_EQ(0u, report.counts.nonManifoldEdges);
}

// A vertex per corner, as STL stores them: a large triangle facing +z and a small one
// facing -z that meet at the origin, every normal (0, 0, 1) unless the case moves the
// small triangle's normals. Vertices at one position whose normals are within 1e-5
// are one vertex, judged with the faces of all its copies, so the origin is not
// flipped (its large face wins) when its two copies are joined.
TEST(MeshCheckNormals, JoinedByPositionAndNormalsWithinATolerance)
{
    struct Case {
        const char* what;
        float smallNormalY; // of the small triangle's normals
        bool nanAtTheOrigin; // the small triangle's copy of the origin
        std::size_t vertices, flipped, zero;
        std::vector<std::uint32_t> flippedOffenders;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"equal normals", 0.0f, false, 5, 2, 0, {4, 5}},
        {"normals within 1e-5", 5e-6f, false, 5, 2, 0, {4, 5}},
        {"normals 1e-4 apart", 1e-4f, false, 6, 3, 0, {3, 4, 5}},
        {"a NaN normal joins nothing", 0.0f, true, 6, 2, 1, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh {{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, -1, 0, -1, 0, 0}, {}, {0, 1, 2, 3, 4, 5}};
        for (int v = 0; v < 6; ++v)
            mesh.normals.insert(mesh.normals.end(), {0.0f, v < 3 ? 0.0f : c.smallNormalY, 1.0f});
        if (c.nanAtTheOrigin)
            mesh.normals[9] = nan;
        CheckOptions options;
        options.wantNormalFlags = true;
        const MeshReport report = CheckMesh(mesh.View(), options);
        EXPECT_EQ(c.vertices, report.counts.vertices);
        EXPECT_EQ(c.flipped, report.counts.flippedNormals);
        EXPECT_EQ(c.zero, report.counts.zeroNormals);
        EXPECT_EQ(c.flippedOffenders, report.offenders.flippedNormals);
        // Every copy carries its joined vertex's state.
        EXPECT_EQ(report.normalFlags[0], c.vertices == 5 ? report.normalFlags[3] : std::uint8_t(0));
        EXPECT_EQ(meshcheck::FlippedNormal, report.normalFlags[4]);
    }
}

// A fan of triangles around the origin, a vertex per corner, each copy of the origin
// with a normal of its own choosing: a copy joins the first earlier distinct normal it
// is within 1e-5 of, however far along its point's list that is; a point with more
// distinct normals than a sound file has (64) compares new copies with the first 64.
std::vector<int> SeventyDistinctThen(int again)
{
    std::vector<int> normals(70);
    for (int i = 0; i < 70; ++i)
        normals[i] = i;
    normals.push_back(again);
    return normals;
}

TEST(MeshCheckNormals, ACopyJoinsTheEarlierDistinctNormalItIsCloseTo)
{
    struct Case {
        const char* what;
        std::vector<int> normalOfCopy; // per triangle, the origin copy's normal, numbered
        std::size_t originVertices;
    };
    const Case cases[] = {
        {"all distinct", {0, 1, 2, 3}, 4},
        {"the last joins the third", {0, 1, 2, 2}, 3},
        {"joins the first across others", {0, 1, 2, 0, 1}, 3},
        {"70 distinct, then the 10th again", SeventyDistinctThen(9), 70},
        {"70 distinct, then the 66th again: compared with the first 64 only", SeventyDistinctThen(65), 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        const std::size_t triangles = c.normalOfCopy.size();
        for (std::size_t t = 0; t < triangles; ++t) {
            // The outer corners at radii of their own, so that only the origin is shared.
            const double angle = twoPi * double(t) / double(triangles), radius = 1.0 + 0.01 * double(t);
            mesh.positions.insert(mesh.positions.end(),
                {0, 0, 0, float(radius * std::cos(angle)), float(radius * std::sin(angle)), 0,
                    float(radius * std::cos(angle + 0.05)), float(radius * std::sin(angle + 0.05)), 0});
            // Unit normals far apart from each other, numbered by the case.
            const double tilt = 0.02 * c.normalOfCopy[t];
            mesh.normals.insert(mesh.normals.end(), {float(std::sin(tilt)), 0, float(std::cos(tilt))});
            mesh.normals.insert(mesh.normals.end(), {0, 0, 1, 0, 0, 1});
            for (int i = 0; i < 3; ++i)
                mesh.indices.push_back(static_cast<std::uint32_t>(3 * t + i));
        }
        const MeshReport report = CheckMesh(mesh.View());
        EXPECT_EQ(c.originVertices + 2 * triangles, report.counts.vertices);
    }
}

// Without normals the vertex count is that of the positions the triangles use.
TEST(MeshCheckNormals, VerticesWithoutNormalsArePositions)
{
    Mesh mesh {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, 0, 0, 9, 9, 9}, {}, {0, 1, 2, 3, 4, 5}};
    EXPECT_EQ(4u, CheckMesh(mesh.View()).counts.vertices);
}
