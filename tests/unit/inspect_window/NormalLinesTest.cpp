// The normal and edge lines built for the defect models, analysed by the real mesh
// check: which run each line lands in, its colour, its base and its direction.
#include "InspectTestModels.h"
#include "InspectGeometry.h"
#include "NormalLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

InspectGeometry GeometryOf(const std::vector<DefectModel>& defects)
{
    LoadedModel model;
    for (const DefectModel& defect : defects) {
        model.meshes.push_back(AsLoadedMesh(defect));
    }
    return BuildInspectGeometry(model, AnalyseModel(model, InspectCheckOptions()));
}

bool SameColor(const LineVertex& vertex, const std::uint8_t* color)
{
    return std::memcmp(vertex.color, color, 3) == 0;
}

// The sphere models are centred at the origin: outward is along the position.
double Outward(const LineVertex& tip)
{
    return tip.position[0] * tip.direction[0] + tip.position[1] * tip.direction[1] + tip.position[2] * tip.direction[2];
}

double Length(const float* d)
{
    return std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
}

// Both ends of a normal's line share position, direction and colour and differ in
// the tip mark; the direction is unit (or, for a vertex with no direction at all,
// zero). Edges have no direction and no tip, and nor have the points after them.
void ExpectWellFormed(const NormalLines& lines)
{
    const std::size_t lineVertices = lines.soundCount + lines.brokenCount + lines.edgeCount;
    ASSERT_EQ(lines.vertices.size(), lineVertices + lines.pointCount);
    ASSERT_EQ(lineVertices % 2, 0u);
    const std::size_t normalVertices = lines.soundCount + lines.brokenCount;
    for (std::size_t i = lineVertices; i < lines.vertices.size(); i++) {
        EXPECT_EQ(Length(lines.vertices[i].direction), 0.0) << "points have no direction";
        EXPECT_EQ(lines.vertices[i].color[3], 0) << i;
    }
    for (std::size_t i = 0; i < lineVertices; i += 2) {
        const LineVertex& base = lines.vertices[i];
        const LineVertex& tip = lines.vertices[i + 1];
        EXPECT_EQ(std::memcmp(base.color, tip.color, 3), 0) << i;
        EXPECT_EQ(base.color[3], 0) << i;
        const double length = Length(tip.direction);
        if (i < normalVertices) {
            EXPECT_TRUE(std::fabs(length - 1.0) < 1e-6 || length == 0.0) << i << " length " << length;
            EXPECT_EQ(std::memcmp(base.position, tip.position, sizeof base.position), 0) << i;
            EXPECT_EQ(std::memcmp(base.direction, tip.direction, sizeof base.direction), 0) << i;
            EXPECT_EQ(tip.color[3], 255) << i;
        } else {
            EXPECT_EQ(length, 0.0) << "edges have no direction";
            EXPECT_EQ(tip.color[3], 0) << i;
        }
    }
}

TEST(NormalLinesTest, FlippedNormalsAreRedAndPointInward)
{
    const DefectModel sphere = DefectNamed("sphere_inward_normals");
    const InspectGeometry geometry = GeometryOf({sphere});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    EXPECT_EQ(lines.brokenCount, 2 * sphere.expected.flippedNormals);
    EXPECT_EQ(lines.soundCount, 2 * (sphere.VertexCount() - sphere.expected.flippedNormals));
    EXPECT_EQ(lines.edgeCount, 0u);
    for (std::size_t i = 0; i < lines.vertices.size(); i += 2) {
        const LineVertex& tip = lines.vertices[i + 1];
        const bool broken = i >= lines.soundCount;
        EXPECT_TRUE(SameColor(tip, broken ? brokenNormalColor : soundNormalColor)) << i;
        EXPECT_EQ(Outward(tip) < 0.0, broken) << i;
    }
}

TEST(NormalLinesTest, BadEdgesAreYellowBetweenTheirEndPoints)
{
    const DefectModel cube = DefectNamed("cube_backward_face");
    const InspectGeometry geometry = GeometryOf({cube});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    // The backward face's corners keep the outward normals, which its winding flips.
    EXPECT_EQ(lines.brokenCount, 2 * cube.expected.flippedNormals);
    EXPECT_EQ(lines.edgeCount, 2 * (cube.expected.inconsistentEdges + cube.expected.nonManifoldEdges));
    ASSERT_GT(lines.edgeCount, 0u);
    const std::size_t firstEdge = lines.soundCount + lines.brokenCount;
    for (std::size_t i = firstEdge; i < lines.vertices.size(); i++) {
        const LineVertex& end = lines.vertices[i];
        EXPECT_TRUE(SameColor(end, badEdgeColor)) << i;
        // The backward face is the +x face: its sides all lie in x = 1.
        EXPECT_EQ(end.position[0], 1.0f) << i;
    }
    for (std::size_t i = firstEdge; i < lines.vertices.size(); i += 2) {
        EXPECT_NE(std::memcmp(lines.vertices[i].position, lines.vertices[i + 1].position, 12), 0) << i;
    }
}

// The whole model's non-manifold vertices are yellow points at their vertices, after
// the lines; the bowtie has one, at its shared corner, and no bad edges.
TEST(NormalLinesTest, NonManifoldVerticesAreYellowPoints)
{
    const DefectModel bowtie = DefectNamed("bowtie");
    const InspectGeometry geometry = GeometryOf({bowtie});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    ASSERT_EQ(lines.pointCount, bowtie.expected.nonManifoldVertices);
    ASSERT_EQ(lines.edgeCount, 0u);
    const LineVertex& point = lines.vertices.back();
    EXPECT_TRUE(SameColor(point, badPointColor));
    // At the corner: the one vertex both triangles use.
    std::size_t users = 0;
    for (std::size_t i = 0; i < bowtie.indices.size(); i++) {
        const float* p = &bowtie.positions[3 * bowtie.indices[i]];
        users += std::memcmp(p, point.position, sizeof point.position) == 0 ? 1 : 0;
    }
    EXPECT_EQ(users, 2u);
}

// A fin stored as a mesh of its own makes a non-manifold edge only with the sheet it
// stands on: the window marks what the whole model has, not each mesh alone.
TEST(NormalLinesTest, EdgesBetweenMeshesAreMarked)
{
    const DefectModel sheet = MakeSheet(1, 1, true);
    DefectModel fin;
    fin.positions = {0, 0, 0, 1, 1, 0, 0.5f, 0.5f, 1};
    fin.indices = {0, 1, 2};
    const InspectGeometry geometry = GeometryOf({sheet, fin});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    ASSERT_EQ(lines.edgeCount, 2u);
    const LineVertex* edge = &lines.vertices[lines.soundCount + lines.brokenCount];
    EXPECT_TRUE(SameColor(edge[0], badEdgeColor));
    // The sheet's diagonal, from (0, 0, 0) to (1, 1, 0).
    EXPECT_EQ(edge[0].position[0] + edge[1].position[0], 1.0f);
    EXPECT_EQ(edge[0].position[1] + edge[1].position[1], 1.0f);
    EXPECT_EQ(edge[0].position[2] + edge[1].position[2], 0.0f);
}

TEST(NormalLinesTest, AMeshWithoutNormalsShowsGreyFaceNormals)
{
    const DefectModel sheet = DefectNamed("sheet_without_normals");
    ASSERT_TRUE(sheet.normals.empty());
    const InspectGeometry geometry = GeometryOf({sheet});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    EXPECT_EQ(lines.soundCount, 2 * sheet.VertexCount());
    EXPECT_EQ(lines.brokenCount, 0u);
    for (std::size_t i = 1; i < lines.soundCount; i += 2) {
        EXPECT_TRUE(SameColor(lines.vertices[i], derivedNormalColor)) << i;
        // The flat sheet lies in z = 0, wound counter-clockwise from +z.
        EXPECT_FLOAT_EQ(lines.vertices[i].direction[2], 1.0f) << i;
    }
}

// A NaN, infinite or zero normal has no direction of its own; its red line follows the
// faces around it instead, so that it can be seen; nothing not finite reaches the GL.
TEST(NormalLinesTest, ZeroAndNonFiniteNormalsAreRedAlongTheirFaces)
{
    const DefectModel sphere = DefectNamed("sphere_nan_normals");
    const InspectGeometry geometry = GeometryOf({sphere});
    const NormalLines& lines = geometry.lines;
    ExpectWellFormed(lines);
    EXPECT_EQ(lines.brokenCount, 2 * sphere.expected.zeroNormals);
    for (std::size_t i = lines.soundCount; i < lines.soundCount + lines.brokenCount; i += 2) {
        const LineVertex& tip = lines.vertices[i + 1];
        EXPECT_TRUE(SameColor(tip, brokenNormalColor)) << i;
        for (float d : tip.direction) {
            EXPECT_TRUE(std::isfinite(d)) << i;
        }
        EXPECT_GT(Outward(tip), 0.5) << i;
    }
}

TEST(InspectGeometryTest, MeshesFollowOneAnotherWithTheirIndicesMoved)
{
    const DefectModel cube = DefectNamed("cube_backward_face");
    DefectModel far = DefectNamed("sphere_inward_normals");
    for (std::size_t k = 0; k < far.positions.size(); k += 3) {
        far.positions[k] += 10.0f;
    }
    const InspectGeometry geometry = GeometryOf({cube, far});
    ASSERT_EQ(geometry.positions.size(), cube.positions.size() + far.positions.size());
    ASSERT_EQ(geometry.triangles.size(), cube.indices.size() + far.indices.size());
    const std::uint32_t base = static_cast<std::uint32_t>(cube.VertexCount());
    for (std::size_t k = 0; k < far.indices.size(); k++) {
        EXPECT_EQ(geometry.triangles[cube.indices.size() + k], base + far.indices[k]) << k;
    }
    // From the cube's x = -1 to the sphere's x = 11.
    EXPECT_DOUBLE_EQ(geometry.sphere.center[0], 5.0);
    EXPECT_GE(geometry.sphere.radius, 6.0);
    EXPECT_EQ(geometry.lines.brokenCount, 2 * (cube.expected.flippedNormals + far.expected.flippedNormals));
    EXPECT_EQ(geometry.lines.edgeCount, 2 * (cube.expected.inconsistentEdges + cube.expected.nonManifoldEdges));
}

} // namespace
