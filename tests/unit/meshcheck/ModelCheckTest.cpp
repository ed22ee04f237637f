#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DefectModels.h"
#include "MathConstants.h"
#include "MeshCheck.h"
#include "TriangleIntersection.h"

using meshcheck::CheckMesh;
using meshcheck::CheckModel;
using meshcheck::CheckOptions;
using meshcheck::MeshCounts;
using meshcheck::MeshPlacement;
using meshcheck::MeshReport;
using meshcheck::TrianglePair;
using vellora::pi;

namespace {

// Row-major 4 x 4 transforms as assimp stores them.
struct Transform {
    float m[16];
};

Transform Translation(float x, float y, float z)
{
    return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}};
}

Transform MirrorX()
{
    return {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

DefectModel Reversed(DefectModel model)
{
    for (std::size_t t = 0; t < model.TriangleCount(); ++t)
        std::swap(model.indices[3 * t + 1], model.indices[3 * t + 2]);
    model.normals.clear();
    return model;
}

// The model's triangles from first to last as a mesh of their own (same vertices).
DefectModel Piece(const DefectModel& model, std::size_t first, std::size_t last)
{
    DefectModel piece = model;
    piece.indices.assign(model.indices.begin() + 3 * first, model.indices.begin() + 3 * last);
    return piece;
}

const DefectModel& Model(const std::string& name)
{
    static const std::vector<DefectModel> models = DefectModels();
    const auto found = std::find_if(models.begin(), models.end(), [&](const DefectModel& m) { return m.name == name; });
    EXPECT_NE(models.end(), found) << name;
    return *found;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Pairs(const std::vector<TrianglePair>& pairs)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> result;
    for (const TrianglePair& pair : pairs)
        result.emplace_back(pair.first, pair.second);
    return result;
}

} // namespace

// One small case per kind, each with the count the definition gives.
TEST(ModelCheckKinds, OneExactCasePerKind)
{
    struct Case {
        const char* what;
        std::vector<float> positions;
        std::vector<std::uint32_t> indices;
        std::size_t MeshCounts::*count;
        std::size_t expected;
    };
    // A corner tetrahedron, wound outward.
    const std::vector<float> tetrahedron {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<std::uint32_t> outward {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    const std::vector<std::uint32_t> inward {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    const Case cases[] = {
        {"tetrahedron: one closed component", tetrahedron, outward, &MeshCounts::closedComponents, 1},
        {"tetrahedron: four points", tetrahedron, outward, &MeshCounts::points, 4},
        {"tetrahedron wound inward", tetrahedron, inward, &MeshCounts::insideOut, 1},
        {"tetrahedron wound outward", tetrahedron, outward, &MeshCounts::insideOut, 0},
        {"open tetrahedron: one loop", tetrahedron, {0, 2, 1, 0, 1, 3, 0, 3, 2}, &MeshCounts::boundaryLoops, 1},
        {"open tetrahedron wound inward is not inside out", tetrahedron, {0, 1, 2, 0, 3, 1, 0, 2, 3},
            &MeshCounts::insideOut, 0},
        {"two triangles apart", {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0}, {0, 1, 2, 3, 4, 5},
            &MeshCounts::components, 2},
        {"triangle stored twice", tetrahedron, {0, 1, 2, 0, 1, 2}, &MeshCounts::duplicateTriangles, 1},
        {"triangle stored twice, once reversed", tetrahedron, {0, 1, 2, 2, 1, 0}, &MeshCounts::duplicateTriangles, 1},
        {"triangle stored three times", tetrahedron, {0, 1, 2, 1, 2, 0, 0, 2, 1}, &MeshCounts::duplicateTriangles, 2},
        {"triangles sharing two points are no duplicates", tetrahedron, {0, 1, 2, 0, 1, 3},
            &MeshCounts::duplicateTriangles, 0},
        {"triangle stored twice is no self-intersection", tetrahedron, {0, 1, 2, 2, 1, 0},
            &MeshCounts::selfIntersections, 0},
        {"bowtie", {0, 0, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, -1, -1, 0}, {0, 1, 2, 0, 3, 4},
            &MeshCounts::nonManifoldVertices, 1},
        {"fan around a point", {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0}, {0, 1, 2, 0, 2, 3},
            &MeshCounts::nonManifoldVertices, 0},
        {"crossing triangles", {0, 0, 0, 2, 0, 0, 1, 2, 0, 1, 0.5f, -1, 1, 1, -1, 1, 0.75f, 1}, {0, 1, 2, 3, 4, 5},
            &MeshCounts::selfIntersections, 1},
        {"degenerate triangles have no edges", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 1, 2}, &MeshCounts::components, 0},
        {"degenerate triangles still use points", {0, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 1, 2}, &MeshCounts::points, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meshcheck::MeshView view;
        view.positions = c.positions.data();
        view.vertexCount = c.positions.size() / 3;
        view.indices = c.indices.data();
        view.triangleCount = c.indices.size() / 3;
        EXPECT_EQ(c.expected, CheckMesh(view).counts.*(c.count));
    }
}

// Closed spheres and tori of several resolutions: one closed component, no boundary,
// a volume just below the analytic one (the inscribed faceting loses a little, less
// the finer it is), nothing else; wound the other way, inside out.
TEST(ModelCheckProperties, ClosedShapesAcrossSizes)
{
    struct Case {
        const char* what;
        DefectModel model;
        double volume;
        double tolerance; // relative
    };
    const double sphere = 4.0 / 3.0 * pi, torus = 2.0 * pi * pi * 0.4 * 0.4;
    const Case cases[] = {
        {"sphere 8 x 4", MakeSphere(8, 4), sphere, 0.35},
        {"sphere 32 x 16", MakeSphere(32, 16), sphere, 0.03},
        {"sphere 128 x 64", MakeSphere(128, 64), sphere, 0.002},
        {"torus 12 x 6", MakeTorus(12, 6), torus, 0.25},
        {"torus 200 x 60", MakeTorus(200, 60), torus, 0.003},
        {"torus 400 x 200", MakeTorus(400, 200), torus, 0.0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeshCounts counts = CheckMesh(c.model.View()).counts;
        EXPECT_EQ(1u, counts.components);
        EXPECT_EQ(1u, counts.closedComponents);
        EXPECT_EQ(c.model.VertexCount(), counts.points);
        EXPECT_EQ(0u,
            counts.boundaryEdges + counts.boundaryLoops + counts.nonManifoldEdges + counts.inconsistentEdges
                + counts.nonManifoldVertices + counts.duplicateTriangles + counts.selfIntersections + counts.insideOut
                + counts.degenerateTriangles + counts.flippedNormals + counts.zeroNormals + counts.nonUnitNormals);
        EXPECT_LT(counts.volume, c.volume);
        EXPECT_GT(counts.volume, c.volume * (1.0 - c.tolerance));
        const MeshCounts reversed = CheckMesh(Reversed(c.model).View()).counts;
        EXPECT_EQ(1u, reversed.insideOut);
        EXPECT_EQ(0u, reversed.inconsistentEdges);
        EXPECT_NEAR(-counts.volume, reversed.volume, 1e-12 * counts.volume);
    }
}

TEST(ModelCheckPlacements, PiecesAreWeldedIntoOneModel)
{
    const DefectModel& cube = Model("cube_pieces");
    std::vector<DefectModel> faces;
    for (std::size_t f = 0; f < 6; ++f)
        faces.push_back(Piece(cube, 2 * f, 2 * f + 2));
    std::vector<MeshPlacement> placements;
    for (const DefectModel& face : faces) {
        placements.push_back({face.View(), nullptr});
        // Alone, a face is a square of four boundary edges.
        EXPECT_EQ(4u, CheckMesh(face.View()).counts.boundaryEdges);
    }
    const MeshCounts counts = CheckModel(placements).counts;
    EXPECT_EQ(0u, counts.boundaryEdges);
    EXPECT_EQ(8u, counts.points);
    EXPECT_EQ(1u, counts.closedComponents);
    EXPECT_DOUBLE_EQ(8.0, counts.volume);
}

TEST(ModelCheckPlacements, DefectsBetweenPieces)
{
    // The fin of sheet_fin alone, and the sheet alone, are sound but for their borders;
    // together the fin's foot is a non-manifold edge.
    const DefectModel& fin = Model("sheet_fin");
    const DefectModel sheet = Piece(fin, 0, fin.pieces[0]), finAlone = Piece(fin, fin.pieces[0], fin.TriangleCount());
    EXPECT_EQ(0u, CheckMesh(sheet.View()).counts.nonManifoldEdges);
    EXPECT_EQ(0u, CheckMesh(finAlone.View()).counts.nonManifoldEdges);
    const MeshCounts counts = CheckModel({{sheet.View(), nullptr}, {finAlone.View(), nullptr}}).counts;
    EXPECT_EQ(1u, counts.nonManifoldEdges);
    EXPECT_EQ(fin.expected.boundaryLoops, counts.boundaryLoops);
}

TEST(ModelCheckPlacements, TransformsPlaceAndMirrorsReverse)
{
    const DefectModel tetrahedra = Model("tetrahedra_touching");
    const Transform apart = Translation(10, 0, 0), mirror = MirrorX();
    const DefectModel inward = Reversed(tetrahedra);
    struct Case {
        const char* what;
        std::vector<MeshPlacement> placements;
        std::size_t components, insideOut, selfIntersections;
        double volume;
    };
    const Case cases[] = {
        {"used twice, apart", {{tetrahedra.View(), nullptr}, {tetrahedra.View(), apart.m}}, 4, 0, 0, 2.0 / 3.0},
        {"mirrored: still outward", {{tetrahedra.View(), mirror.m}}, 2, 0, 0, 1.0 / 3.0},
        {"inward", {{inward.View(), nullptr}}, 2, 2, 0, -1.0 / 3.0},
        // A mirror turns the winding and the shape alike: inward stays inward.
        {"inward, mirrored: still inward", {{inward.View(), mirror.m}}, 2, 2, 0, -1.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MeshCounts counts = CheckModel(c.placements).counts;
        EXPECT_EQ(c.components, counts.components);
        EXPECT_EQ(c.components, counts.closedComponents);
        EXPECT_EQ(c.insideOut, counts.insideOut);
        EXPECT_EQ(c.selfIntersections, counts.selfIntersections);
        EXPECT_NEAR(c.volume, counts.volume, 1e-12);
        EXPECT_EQ(0u, counts.inconsistentEdges);
    }
}

TEST(ModelCheckPlacements, NumbersRunAcrossPlacements)
{
    const DefectModel& crossing = Model("triangles_crossing");
    const DefectModel first = Piece(crossing, 0, 1), second = Piece(crossing, 1, 2);
    const Transform lift = Translation(0, 0, 0.5f);
    const std::vector<MeshPlacement> placements {{first.View(), nullptr}, {second.View(), lift.m}};
    const MeshReport report = CheckModel(placements);
    // Lifted by a half, the second triangle still crosses the first.
    ASSERT_EQ(1u, report.counts.selfIntersections);
    // The second placement's triangle 0 is model triangle 1.
    EXPECT_EQ(
        (std::vector<std::pair<std::uint32_t, std::uint32_t>> {{0, 1}}), Pairs(report.offenders.selfIntersections));
    const meshcheck::Location triangle = meshcheck::LocateTriangle(placements, 1);
    EXPECT_EQ(1u, triangle.placement);
    EXPECT_EQ(0u, triangle.index);
    const meshcheck::Location vertex = meshcheck::LocateVertex(placements, 6 + 5);
    EXPECT_EQ(1u, vertex.placement);
    EXPECT_EQ(5u, vertex.index);
    float at[3];
    meshcheck::PlacedPosition(placements, 6 + 5, at);
    EXPECT_EQ(1.0f, at[0]);
    EXPECT_EQ(0.75f, at[1]);
    EXPECT_EQ(1.5f, at[2]);
    // Each placement's triangle uses three of its six vertices.
    EXPECT_EQ(6u, report.counts.points);
    EXPECT_EQ((std::vector<bool> {false, false}), report.zeroNormalsStored);
}

TEST(ModelCheckOffenders, EachKindNamesItsOffenders)
{
    const MeshReport bowtie = CheckMesh(Model("bowtie").View());
    EXPECT_EQ(std::vector<std::uint32_t> {0}, bowtie.offenders.nonManifoldVertices);
    ASSERT_EQ(1u, bowtie.offenders.boundaryLoops.size());
    // The loop's first edge: from its lowest point, 0, to that point's lowest neighbour.
    EXPECT_EQ(0u, bowtie.offenders.boundaryLoops[0].first);
    EXPECT_EQ(1u, bowtie.offenders.boundaryLoops[0].second);
    const MeshReport duplicate = CheckMesh(Model("cube_duplicate_triangle").View());
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>> {{0, 12}}),
        Pairs(duplicate.offenders.duplicateTriangles));
    const MeshReport pierced = CheckMesh(Model("cube_pierced").View());
    // Triangle 10 is the cube's top triangle (0,0,4) (4,0,4) (4,4,4); 13 to 15 the
    // tetrahedron's sides.
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, std::uint32_t>> {{10, 13}, {10, 14}, {10, 15}}),
        Pairs(pierced.offenders.selfIntersections));
    const MeshReport inside = CheckMesh(Model("sphere_inside_out").View());
    EXPECT_EQ(std::vector<std::uint32_t> {0}, inside.offenders.insideOut);
    const MeshReport hole = CheckMesh(Model("sheet_hole").View());
    ASSERT_EQ(2u, hole.offenders.boundaryLoops.size());
    EXPECT_LT(hole.offenders.boundaryLoops[0].first, hole.offenders.boundaryLoops[1].first);
}

// Many crossing pairs, found by several threads: the same count and the same first
// offenders (the lowest pairs) as one thread finds, however the work was shared.
TEST(ModelCheckOffenders, ThreadsFindTheSamePairs)
{
    const DefectModel torus = MakeTorus(200, 200); // 80000 triangles, enough to share out
    const Transform moved = Translation(0.05f, 0.0f, 0.01f);
    const std::vector<MeshPlacement> placements {{torus.View(), nullptr}, {torus.View(), moved.m}};
    CheckOptions one;
    one.threads = 1;
    one.offenderLimit = 20;
    CheckOptions many = one;
    many.threads = 8;
    const MeshReport alone = CheckModel(placements, one), shared = CheckModel(placements, many);
    EXPECT_GT(alone.counts.selfIntersections, 1000u);
    EXPECT_EQ(alone.counts.selfIntersections, shared.counts.selfIntersections);
    EXPECT_EQ(Pairs(alone.offenders.selfIntersections), Pairs(shared.offenders.selfIntersections));
    ASSERT_EQ(20u, alone.offenders.selfIntersections.size());
    EXPECT_TRUE(std::is_sorted(alone.offenders.selfIntersections.begin(), alone.offenders.selfIntersections.end(),
        [](const TrianglePair& a, const TrianglePair& b) {
            return a.first < b.first || (a.first == b.first && a.second < b.second);
        }));
    for (const TrianglePair& pair : alone.offenders.selfIntersections) {
        EXPECT_LT(pair.first, torus.TriangleCount());
        EXPECT_GE(pair.second, torus.TriangleCount());
    }
}

// A jittered torus, then small jittered tetrahedra beside it, every seventh wound
// inward: many components, and one over several of the blocks that components are
// summed in, which holds nearly all of the volume.
DefectModel TorusAndTetrahedra(std::size_t tetrahedra)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
    DefectModel field = MakeTorus(400, 200);
    for (float& coordinate : field.positions)
        coordinate += jitter(random);
    field.normals.clear();
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::uint32_t outward[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (std::size_t i = 0; i < tetrahedra; ++i) {
        const auto first = static_cast<std::uint32_t>(field.VertexCount());
        const float at[3] = {2.0f * static_cast<float>(i % 300), 2.0f * static_cast<float>(i / 300), 5.0f};
        for (const auto& corner : corners) {
            for (int k = 0; k < 3; ++k)
                field.positions.push_back(at[k] + 0.1f * corner[k] + 2 * jitter(random));
        }
        const bool inward = i % 7 == 3;
        for (const auto& face : outward) {
            field.indices.insert(field.indices.end(),
                {first + face[0], first + (inward ? face[2] : face[1]), first + (inward ? face[1] : face[2])});
        }
    }
    return field;
}

// Components are numbered, counted and summed the same by one thread and by eight,
// whichever thread a part of the triangles fell to.
TEST(ModelCheckComponents, ThreadsNumberAndSumThemAlike)
{
    const std::size_t tetrahedra = 5000;
    const DefectModel field = TorusAndTetrahedra(tetrahedra); // 180000 triangles
    const auto torusTriangles = static_cast<std::uint32_t>(field.TriangleCount() - 4 * tetrahedra);
    CheckOptions one;
    one.threads = 1;
    one.offenderLimit = 30;
    CheckOptions many = one;
    many.threads = 8;
    const MeshReport alone = CheckMesh(field.View(), one), shared = CheckMesh(field.View(), many);
    EXPECT_EQ(tetrahedra + 1, alone.counts.components);
    EXPECT_EQ(tetrahedra + 1, alone.counts.closedComponents);
    std::vector<std::uint32_t> firstInward;
    for (std::uint32_t i = 3; firstInward.size() < 30; i += 7)
        firstInward.push_back(torusTriangles + 4 * i);
    EXPECT_EQ((tetrahedra + 3) / 7, alone.counts.insideOut);
    EXPECT_EQ(firstInward, alone.offenders.insideOut);
    EXPECT_GT(alone.counts.volume, 0.0);
    EXPECT_EQ(alone.counts.components, shared.counts.components);
    EXPECT_EQ(alone.offenders.insideOut, shared.offenders.insideOut);
    EXPECT_EQ(alone.counts.volume, shared.counts.volume); // bit for bit
}

TEST(ModelCheckNormals, JudgedOnlyWhereTheyMeanSomething)
{
    const MeshReport zero = CheckMesh(Model("sheet_zero_normals").View());
    EXPECT_EQ(std::vector<bool> {true}, zero.zeroNormalsStored);
    EXPECT_EQ(0u, zero.counts.zeroNormals);
    // A vertex whose only triangle is degenerate has no facing: its zero normal is not
    // judged; a vertex used by no triangle still is.
    const DefectModel& facet = Model("sheet_degenerate_facet");
    EXPECT_EQ(0u, CheckMesh(facet.View()).counts.zeroNormals);
    DefectModel unused = facet;
    unused.indices.resize(unused.indices.size() - 3);
    EXPECT_EQ(3u, CheckMesh(unused.View()).counts.zeroNormals);
    // One normal that is not zero makes the zeros count.
    DefectModel almost = Model("sheet_zero_normals");
    almost.normals[2] = 1.0f;
    const MeshReport judged = CheckMesh(almost.View());
    EXPECT_EQ(std::vector<bool> {false}, judged.zeroNormalsStored);
    EXPECT_EQ(almost.VertexCount() - 1, judged.counts.zeroNormals);
}

namespace {

// Whether two triangles of a soup meet, their points numbered by equal coordinates.
bool SoupPairMeets(
    const std::vector<float>& positions, const std::vector<std::uint32_t>& indices, std::size_t s, std::size_t t)
{
    meshcheck::PlacedTriangle a, b;
    for (int i = 0; i < 3; ++i) {
        a.corner[i] = positions.data() + 3 * indices[3 * s + i];
        b.corner[i] = positions.data() + 3 * indices[3 * t + i];
    }
    const auto number = [&](const float* p) {
        for (std::size_t v = 0; v < positions.size() / 3; ++v) {
            if (std::equal(p, p + 3, positions.data() + 3 * v))
                return static_cast<std::uint32_t>(v);
        }
        return std::uint32_t(0);
    };
    for (int i = 0; i < 3; ++i) {
        a.point[i] = number(a.corner[i]);
        b.point[i] = number(b.corner[i]);
    }
    return meshcheck::TrianglesMeet(a, b);
}

// A sheet of side x side unit squares whose points are raised by up to 0.3 at random.
DefectModel JitteredSheet(int side, std::mt19937* random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DefectModel sheet = MakeSheet(side, side, false);
    for (std::size_t v = 0; v < sheet.VertexCount(); ++v)
        sheet.positions[3 * v + 2] = 0.3f * unit(*random);
    return sheet;
}

} // namespace

// The grids must hand every touching pair to the exact test exactly once: a jittered
// sheet whose triangles share points, crossed by random triangles of sizes from a
// hundredth of the sheet to all of it, counted against all pairs.
TEST(ModelCheckSelfIntersections, GridFindsWhatAllPairsFind)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DefectModel soup = JitteredSheet(12, &random);
    for (int t = 0; t < 150; ++t) {
        const float size = t < 5 ? 12.0f : (t < 40 ? 3.0f : 0.3f);
        const float x = 12 * unit(random), y = 12 * unit(random), z = unit(random) - 0.3f;
        const auto first = static_cast<std::uint32_t>(soup.VertexCount());
        for (int i = 0; i < 3; ++i) {
            soup.positions.insert(soup.positions.end(),
                {x + size * (unit(random) - 0.5f), y + size * (unit(random) - 0.5f), z + size * (unit(random) - 0.5f)});
        }
        soup.indices.insert(soup.indices.end(), {first, first + 1, first + 2});
    }
    std::size_t expected = 0;
    for (std::size_t s = 0; s < soup.TriangleCount(); ++s) {
        for (std::size_t t = s + 1; t < soup.TriangleCount(); ++t)
            expected += SoupPairMeets(soup.positions, soup.indices, s, t) ? 1 : 0;
    }
    EXPECT_GT(expected, 100u);
    EXPECT_EQ(expected, CheckMesh(soup.View()).counts.selfIntersections);
}

namespace {

// The pairs of a soup's triangles that meet, tried one by one.
std::size_t AllPairsMeeting(const DefectModel& soup)
{
    std::map<std::array<float, 3>, std::uint32_t> points;
    std::vector<meshcheck::PlacedTriangle> placed(soup.TriangleCount());
    for (std::size_t t = 0; t < placed.size(); ++t) {
        for (int i = 0; i < 3; ++i) {
            const float* p = soup.positions.data() + 3 * soup.indices[3 * t + i];
            placed[t].corner[i] = p;
            placed[t].point[i] = points.emplace(std::array<float, 3> {p[0], p[1], p[2]}, points.size()).first->second;
        }
    }
    std::vector<meshcheck::FacePlane> planes;
    for (const meshcheck::PlacedTriangle& triangle : placed)
        planes.push_back(meshcheck::PlaneOf(triangle));
    std::size_t meeting = 0;
    for (std::size_t s = 0; s < placed.size(); ++s) {
        for (std::size_t t = s + 1; t < placed.size(); ++t)
            meeting += meshcheck::TrianglesMeet(placed[s], planes[s], placed[t], planes[t]) ? 1 : 0;
    }
    return meeting;
}

} // namespace

// The same over many cells of about the size of the triangles, some crowded, some not:
// two jittered sheets of small triangles standing across each other.
TEST(ModelCheckSelfIntersections, GridFindsWhatAllPairsFindOverManyCells)
{
    std::mt19937 random(11);
    DefectModel soup = JitteredSheet(24, &random);
    const DefectModel standing = JitteredSheet(24, &random);
    const auto first = static_cast<std::uint32_t>(soup.VertexCount());
    for (std::size_t v = 0; v < standing.VertexCount(); ++v) {
        const float* p = standing.positions.data() + 3 * v;
        soup.positions.insert(soup.positions.end(), {p[0], p[2] + 9.0f, p[1] - 12.0f});
    }
    for (const std::uint32_t index : standing.indices)
        soup.indices.push_back(first + index);
    const std::size_t expected = AllPairsMeeting(soup);
    EXPECT_GT(expected, 50u);
    EXPECT_EQ(expected, CheckMesh(soup.View()).counts.selfIntersections);
}

// A fan of thin triangles around one point, its rim jittered up and down, crossed by
// triangles standing through it: its cell holds every blade.
DefectModel CrossedFan(int blades, std::mt19937* random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DefectModel fan;
    fan.positions = {0, 0, 0};
    for (int i = 0; i < blades; ++i) {
        const double angle = 2.0 * pi * i / blades;
        fan.positions.insert(
            fan.positions.end(), {float(std::cos(angle)), float(std::sin(angle)), 0.2f * (unit(*random) - 0.5f)});
        fan.indices.insert(fan.indices.end(),
            {0, static_cast<std::uint32_t>(1 + i), static_cast<std::uint32_t>(1 + (i + 1) % blades)});
    }
    for (int t = 0; t < 20; ++t) {
        const float x = 1.2f * (unit(*random) - 0.5f), y = 1.2f * (unit(*random) - 0.5f);
        const auto first = static_cast<std::uint32_t>(fan.VertexCount());
        fan.positions.insert(fan.positions.end(), {x, y, -0.5f, x + 0.3f, y, 0.5f, x, y + 0.3f, 0.5f});
        fan.indices.insert(fan.indices.end(), {first, first + 1, first + 2});
    }
    return fan;
}

// The same in a crowded cell: a fan of a thousand blades (a bucket searched in parts,
// with its shapes kept), and one of 4,200 (shapes found pair by pair) beside a
// flat sheet far away that makes the model large enough for several threads, which
// then take the bucket's parts side by side and find the pairs one thread finds.
TEST(ModelCheckSelfIntersections, GridFindsWhatAllPairsFindInACrowdedCell)
{
    for (const int blades : {1000, 4200}) {
        SCOPED_TRACE(blades);
        std::mt19937 random(13);
        const DefectModel fan = CrossedFan(blades, &random);
        const std::size_t expected = AllPairsMeeting(fan);
        EXPECT_GT(expected, 20u);
        DefectModel model = fan;
        if (blades > 1000) {
            const DefectModel sheet = MakeSheet(256, 130, false); // blades' size, few in a cell
            const auto first = static_cast<std::uint32_t>(model.VertexCount());
            for (std::size_t v = 0; v < sheet.VertexCount(); ++v) {
                const float* p = sheet.positions.data() + 3 * v;
                model.positions.insert(model.positions.end(), {p[0] + 1000.0f, p[1], p[2]});
            }
            for (const std::uint32_t index : sheet.indices)
                model.indices.push_back(first + index);
        }
        CheckOptions one;
        one.threads = 1;
        one.offenderLimit = 100000;
        CheckOptions many = one;
        many.threads = 8;
        const MeshReport alone = CheckMesh(model.View(), one), shared = CheckMesh(model.View(), many);
        EXPECT_EQ(expected, alone.counts.selfIntersections);
        EXPECT_EQ(expected, shared.counts.selfIntersections);
        EXPECT_EQ(Pairs(alone.offenders.selfIntersections), Pairs(shared.offenders.selfIntersections));
    }
}

namespace {

// A triangle in the plane z = 0 and one standing through it: they cross, sharing no
// point.
const std::vector<float> kCrossingPair {0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 1, -1, 1, 1, 1, 3, 3, 0};

// `copies` stacked copies of the crossing pair, each with vertices of its own, every
// other copy wound the other way: triangle 2 * i is the flat one of copy i, 2 * i + 1
// the standing one.
DefectModel StackedCrossingPairs(std::size_t copies)
{
    DefectModel stack;
    for (std::size_t c = 0; c < copies; ++c) {
        const auto base = static_cast<std::uint32_t>(stack.VertexCount());
        stack.positions.insert(stack.positions.end(), kCrossingPair.begin(), kCrossingPair.end());
        if (c % 2 == 0)
            stack.indices.insert(stack.indices.end(), {base, base + 1, base + 2, base + 3, base + 4, base + 5});
        else
            stack.indices.insert(stack.indices.end(), {base + 1, base, base + 2, base + 5, base + 4, base + 3});
    }
    return stack;
}

// The first `limit` pairs of a flat and a standing triangle of the stack, in order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> FirstCrossingPairs(std::size_t copies, std::size_t limit)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t s = 0; s < 2 * copies && pairs.size() < limit; ++s) {
        for (std::uint32_t t = s + 1; t < 2 * copies && pairs.size() < limit; ++t) {
            if (s % 2 != t % 2)
                pairs.emplace_back(s, t);
        }
    }
    return pairs;
}

} // namespace

// Copies of one triangle are one shape: every copy of the flat triangle crosses every
// copy of the standing one, and each copy after the first is a duplicate, however
// many copies crowd the same cells.
TEST(ModelCheckSelfIntersections, StackedCopiesCountEveryPair)
{
    for (const std::size_t copies : {1u, 2u, 5u, 33000u}) {
        const DefectModel stack = StackedCrossingPairs(copies);
        CheckOptions options;
        options.offenderLimit = 25;
        for (const unsigned threads : {1u, 8u}) {
            options.threads = threads;
            const MeshReport report = CheckMesh(stack.View(), options);
            EXPECT_EQ(copies * copies, report.counts.selfIntersections) << copies;
            EXPECT_EQ(2 * (copies - 1), report.counts.duplicateTriangles) << copies;
            EXPECT_EQ(FirstCrossingPairs(copies, 25), Pairs(report.offenders.selfIntersections)) << copies;
        }
    }
}

// Stacked copies of a soup of crossing and touching triangles, some copies wound the
// other way and some sharing the first copy's vertices, counted against all pairs.
TEST(ModelCheckSelfIntersections, StackedSoupMatchesAllPairs)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    DefectModel soup = JitteredSheet(5, &random);
    for (int t = 0; t < 30; ++t) {
        const auto first = static_cast<std::uint32_t>(soup.VertexCount());
        for (int i = 0; i < 3; ++i)
            soup.positions.insert(soup.positions.end(), {5 * unit(random), 5 * unit(random), unit(random) - 0.3f});
        soup.indices.insert(soup.indices.end(), {first, first + 1, first + 2});
    }
    const std::vector<std::uint32_t> once = soup.indices;
    const auto vertices = static_cast<std::uint32_t>(soup.VertexCount());
    soup.positions.insert(soup.positions.end(), soup.positions.begin(), soup.positions.end());
    for (int copy = 1; copy < 4; ++copy) {
        for (std::size_t t = 0; t < once.size(); t += 3) {
            const std::uint32_t base = copy == 2 ? vertices : 0;
            if (copy == 1)
                soup.indices.insert(soup.indices.end(), {once[t + 1], once[t + 2], once[t]});
            else
                soup.indices.insert(soup.indices.end(), {base + once[t], base + once[t + 2], base + once[t + 1]});
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t s = 0; s < soup.TriangleCount(); ++s) {
        for (std::uint32_t t = s + 1; t < soup.TriangleCount(); ++t) {
            if (SoupPairMeets(soup.positions, soup.indices, s, t))
                expected.emplace_back(s, t);
        }
    }
    ASSERT_GT(expected.size(), 16u * 20u);
    CheckOptions options;
    options.offenderLimit = 300;
    const MeshReport report = CheckMesh(soup.View(), options);
    EXPECT_EQ(expected.size(), report.counts.selfIntersections);
    EXPECT_EQ(3 * (once.size() / 3), report.counts.duplicateTriangles);
    expected.resize(300);
    EXPECT_EQ(expected, Pairs(report.offenders.selfIntersections));
}
