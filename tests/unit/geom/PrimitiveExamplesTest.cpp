// The smallest meshes worked out by hand, the counts at several resolutions and the
// clamping of Remesh.
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Expected values below are rounded to three or four decimals; the largest rounding error is about
// 0.000025 (0.866 for 0.8660254), well inside this.
constexpr float tolerance = 1e-4f;
constexpr int normalsOnly = 1; // AllLayouts()[1]: position 0, normal 3, stride 6
constexpr int textured = 3; // AllLayouts()[3]: position 0, normal 3, texture 6, stride 8

// The list keeps the order of the index buffer, so comparing it with a literal also checks the
// winding and where each triangle starts, not just which vertices are used.
std::vector<unsigned int> IndexList(const GuardedMesh& mesh)
{
    std::vector<unsigned int> list;
    for (int e = 0; e < mesh.elementCount; e++) {
        list.push_back(mesh.Index(e));
    }
    return list;
}

// Checks three consecutive floats from offset on: 0 for the position, 3 for the normal. A near
// comparison takes -0 for +0, so signed zeros go through ExpectExactly instead.
void ExpectNear3(const GuardedMesh& mesh, int v, int offset, float x, float y, float z)
{
    EXPECT_NEAR(mesh.At(v, offset), x, tolerance) << "vertex " << v << " slot " << offset;
    EXPECT_NEAR(mesh.At(v, offset + 1), y, tolerance) << "vertex " << v << " slot " << offset + 1;
    EXPECT_NEAR(mesh.At(v, offset + 2), z, tolerance) << "vertex " << v << " slot " << offset + 2;
}

// Slots 6 and 7 exist only in the textured layout. With a stride of 6 they would belong to the
// next vertex.
void ExpectTex(const GuardedMesh& mesh, int v, float s, float t)
{
    EXPECT_NEAR(mesh.At(v, 6), s, tolerance) << "vertex " << v;
    EXPECT_NEAR(mesh.At(v, 7), t, tolerance) << "vertex " << v;
}

// Exact float with its sign, so that -0 and +0 differ.
void ExpectExactly(const GuardedMesh& mesh, int v, int k, float expected)
{
    // memcpy gets at the bit pattern without breaking the aliasing rules; == on the floats would
    // accept -0 for +0.
    std::uint32_t bits;
    std::memcpy(&bits, &expected, sizeof bits);
    EXPECT_EQ(mesh.Bits(v, k), bits) << "vertex " << v << " slot " << k << ": " << mesh.At(v, k) << " expected "
                                     << expected;
}

// Vertex b repeats vertex a's position and normal bit for bit.
void ExpectSamePlace(const GuardedMesh& mesh, int a, int b)
{
    // Stops before slots 6 and 7, because vertices repeated at a seam differ in their texture
    // coordinates.
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(mesh.Bits(b, k), mesh.Bits(a, k)) << "vertices " << a << " and " << b << " slot " << k;
    }
}

// The sine of 120 degrees. Three slices stand at 0, 120 and 240 degrees, so the hand-worked
// coordinates are built from this, 0.5 and 1.
const float sqrt3Half = std::sqrt(3.0f) / 2.0f;

// Two poles and three slices with two inner rings give 2 + 3 * 2 = 8 vertices. Vertex 0 is the
// south pole, 1 the north pole, and slice i owns 2 + 2i (lower ring) and 3 + 2i (upper ring).
TEST(SphereExample, ThreeByThreeWithNormals)
{
    GlGeomSphere sphere(3, 3);
    const GuardedMesh mesh = WriteGuarded(sphere, AllLayouts()[normalsOnly]);
    ASSERT_EQ(mesh.vertexCount, 8);
    // Twelve indices per slice. The last slice closes the sphere by going back to vertices 2 and 3
    // of the first.
    EXPECT_EQ(IndexList(mesh),
        (std::vector<unsigned int> {0, 4, 2, 2, 4, 5, 2, 5, 3, 3, 5, 1, 0, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 1, 0, 2, 6, 6,
            2, 3, 6, 3, 7, 7, 3, 1}));

    // The lower ring lies 60 degrees from the south pole: y = -cos 60 = -0.5 and its radius is sin
    // 60 = 0.866. Vertex 4, a third of the way round, gets x = -0.866 * 0.866 = -0.75 and z =
    // 0.866 * 0.5 = 0.433.
    ExpectNear3(mesh, 2, 0, 0.0f, -0.5f, -sqrt3Half);
    ExpectNear3(mesh, 4, 0, -0.75f, -0.5f, sqrt3Half / 2.0f);
    ExpectNear3(mesh, 6, 0, 0.75f, -0.5f, sqrt3Half / 2.0f);
    ExpectNear3(mesh, 3, 0, 0.0f, 0.5f, -sqrt3Half);
    ExpectNear3(mesh, 5, 0, -0.75f, 0.5f, sqrt3Half / 2.0f);
    ExpectNear3(mesh, 7, 0, 0.75f, 0.5f, sqrt3Half / 2.0f);
    ExpectExactly(mesh, 2, 0, -0.0f);
    for (int v : {2, 4, 6}) {
        // The floats just below and just above 0.5: the angles are rounded, so the two rings are
        // not exact mirror images.
        ExpectExactly(mesh, v, 1, -0.49999997f);
    }
    for (int v : {3, 5, 7}) {
        ExpectExactly(mesh, v, 1, 0.50000006f);
    }
    // The zeros at the poles are negative and exact. A sine taken of the rounded pi would leave a
    // tiny nonzero x or z at the north pole.
    const float south[] = {-0.0f, -1.0f, -0.0f};
    const float north[] = {-0.0f, 1.0f, -0.0f};
    for (int k = 0; k < 3; k++) {
        ExpectExactly(mesh, 0, k, south[k]);
        ExpectExactly(mesh, 1, k, north[k]);
    }
    // On a unit sphere around the origin the normal is the position itself, here down to the last
    // bit.
    for (int v = 0; v < mesh.vertexCount; v++) {
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(mesh.Bits(v, 3 + k), mesh.Bits(v, k)) << "normal differs from position at vertex " << v;
        }
    }
}

// Texturing adds a seam column: vertices 8 and 9 repeat 2 and 3 with s = 1 instead of 0, which
// makes 10. The poles stay single vertices.
TEST(SphereExample, ThreeByThreeTextured)
{
    GlGeomSphere sphere(3, 3);
    const GuardedMesh plain = WriteGuarded(sphere, AllLayouts()[normalsOnly]);
    const GuardedMesh mesh = WriteGuarded(sphere, AllLayouts()[textured]);
    ASSERT_EQ(mesh.vertexCount, 10);
    std::vector<unsigned int> expected = IndexList(plain);
    const std::vector<unsigned int> lastColumn {0, 8, 6, 6, 8, 9, 6, 9, 7, 7, 9, 1};
    // Only the last slice's twelve indices change: where the plain mesh returns to 2 and 3, this
    // one uses 8 and 9.
    std::copy(lastColumn.begin(), lastColumn.end(), expected.end() - lastColumn.size());
    EXPECT_EQ(IndexList(mesh), expected);

    ExpectSamePlace(mesh, 2, 8);
    ExpectSamePlace(mesh, 3, 9);
    ExpectTex(mesh, 8, 1.0f, 1.0f / 3.0f);
    ExpectTex(mesh, 9, 1.0f, 2.0f / 3.0f);
    // A pole is shared by every slice, so it has no s of its own and takes the middle, 0.5.
    ExpectTex(mesh, 0, 0.5f, 0.0f);
    ExpectTex(mesh, 1, 0.5f, 1.0f);
    ExpectTex(mesh, 2, 0.0f, 1.0f / 3.0f);
    ExpectTex(mesh, 4, 1.0f / 3.0f, 1.0f / 3.0f);
}

// Each cap has a centre and three rim vertices, and the side has three columns of two: 2 * 4 + 3 *
// 2 = 14. Rim points appear in both cap and side because their normals differ.
TEST(CylinderExample, ThreeSlicesOneStackOneRingWithNormals)
{
    GlGeomCylinder cylinder(3, 1, 1);
    const GuardedMesh mesh = WriteGuarded(cylinder, AllLayouts()[normalsOnly]);
    ASSERT_EQ(mesh.vertexCount, 14);
    // The bottom cap's triangles run 0, 2, 1 and the top's 4, 5, 6: opposite directions round the
    // axis, so that both face outwards.
    EXPECT_EQ(IndexList(mesh),
        (std::vector<unsigned int> {0, 2, 1, 0, 3, 2, 0, 1, 3, 4, 5, 6, 4, 6, 7, 4, 7, 5, 10, 9, 8, 10, 11, 9, 12, 11,
            10, 12, 13, 11, 8, 13, 12, 8, 9, 13}));

    ExpectNear3(mesh, 0, 0, 0.0f, -1.0f, 0.0f);
    ExpectNear3(mesh, 4, 0, 0.0f, 1.0f, 0.0f);
    ExpectExactly(mesh, 1, 0, -0.0f);
    ExpectExactly(mesh, 1, 1, -1.0f);
    ExpectExactly(mesh, 1, 2, -1.0f);
    ExpectNear3(mesh, 2, 0, -sqrt3Half, -1.0f, 0.5f);
    ExpectNear3(mesh, 3, 0, sqrt3Half, -1.0f, 0.5f);
    ExpectNear3(mesh, 6, 0, -sqrt3Half, 1.0f, 0.5f);
    ExpectNear3(mesh, 8, 0, 0.0f, -1.0f, -1.0f);
    ExpectNear3(mesh, 9, 0, 0.0f, 1.0f, -1.0f);
    ExpectNear3(mesh, 11, 0, -sqrt3Half, 1.0f, 0.5f);
    // A side normal points straight away from the axis: the vertex's x and z, with y = 0.
    ExpectNear3(mesh, 10, 3, -sqrt3Half, 0.0f, 0.5f);
    // Vertices 0 to 3 are the bottom cap and 4 to 7 the top; the zeros of their normals must be
    // positive.
    for (int v = 0; v < 8; v++) {
        const float y = v < 4 ? -1.0f : 1.0f;
        ExpectExactly(mesh, v, 3, 0.0f);
        ExpectExactly(mesh, v, 4, y);
        ExpectExactly(mesh, v, 5, 0.0f);
    }
    for (int v = 8; v < 14; v++) {
        ExpectExactly(mesh, v, 4, 0.0f);
    }
}

// Only the side gets a seam column, vertices 14 and 15, giving 16; the caps keep their vertices
// and indices.
TEST(CylinderExample, ThreeSlicesOneStackOneRingTextured)
{
    GlGeomCylinder cylinder(3, 1, 1);
    const GuardedMesh plain = WriteGuarded(cylinder, AllLayouts()[normalsOnly]);
    const GuardedMesh mesh = WriteGuarded(cylinder, AllLayouts()[textured]);
    ASSERT_EQ(mesh.vertexCount, 16);
    std::vector<unsigned int> expected = IndexList(plain);
    const std::vector<unsigned int> lastSideColumn {14, 13, 12, 14, 15, 13};
    std::copy(lastSideColumn.begin(), lastSideColumn.end(), expected.end() - lastSideColumn.size());
    EXPECT_EQ(IndexList(mesh), expected);

    ExpectSamePlace(mesh, 8, 14);
    ExpectSamePlace(mesh, 9, 15);
    ExpectTex(mesh, 14, 1.0f, 0.0f);
    ExpectTex(mesh, 15, 1.0f, 1.0f);
    // Cap coordinates come from x and z. Vertex 2 has x = -0.866 and z = 0.5, so t = (1 - 0.5) / 2
    // = 0.25 and s = 1 - (1 - 0.866) / 2 = 0.933. The top cap does not flip s, hence 0.067 for
    // vertex 6.
    ExpectTex(mesh, 2, 0.933f, 0.25f);
    ExpectTex(mesh, 6, 0.067f, 0.25f);
    ExpectTex(mesh, 1, 0.5f, 1.0f);
    ExpectTex(mesh, 5, 0.5f, 1.0f);
    ExpectTex(mesh, 0, 0.5f, 0.5f);
    ExpectTex(mesh, 4, 0.5f, 0.5f);
}

// Vertex 3i + j is side j of ring i. Both directions wrap, so nine vertices serve all 18
// triangles.
TEST(TorusExample, ThreeByThreeWithNormals)
{
    GlGeomTorus torus(3, 3, 0.25f);
    const GuardedMesh mesh = WriteGuarded(torus, AllLayouts()[normalsOnly]);
    ASSERT_EQ(mesh.vertexCount, 9);
    EXPECT_EQ(IndexList(mesh),
        (std::vector<unsigned int> {3, 1, 0, 3, 4, 1, 4, 2, 1, 4, 5, 2, 5, 0, 2, 5, 3, 0, 6, 4, 3, 6, 7, 4, 7, 5, 4, 7,
            8, 5, 8, 3, 5, 8, 6, 3, 0, 7, 6, 0, 1, 7, 1, 8, 7, 1, 2, 8, 2, 6, 8, 2, 0, 6}));

    // Side 0 is on the inside of the tube, at 1 - 0.25 = 0.75 from the axis, so its normal points
    // back towards the centre: +1 in z at z = -0.75.
    const float vertex0[] = {-0.0f, -0.0f, -0.75f, 0.0f, -0.0f, 1.0f};
    for (int k = 0; k < 6; k++) {
        ExpectExactly(mesh, 0, k, vertex0[k]);
    }
    // Side 1 is 120 degrees round the tube: distance 1 + 0.25 * 0.5 = 1.125 from the axis, height
    // -0.25 * 0.866 = -0.2165.
    ExpectNear3(mesh, 1, 0, 0.0f, -0.2165f, -1.125f);
    ExpectNear3(mesh, 1, 3, 0.0f, -0.866f, -0.5f);
    ExpectExactly(mesh, 1, 0, -0.0f);
    ExpectExactly(mesh, 1, 3, -0.0f);
    ExpectNear3(mesh, 3, 0, -0.6495f, 0.0f, 0.375f);
    ExpectExactly(mesh, 3, 1, -0.0f);
}

// Both directions have a seam here, so the grid is 4 by 4 and vertex 4i + j is side j of ring i.
// Vertices 3 and 12 each repeat vertex 0 across one seam.
TEST(TorusExample, ThreeByThreeTextured)
{
    GlGeomTorus torus(3, 3, 0.25f);
    const GuardedMesh mesh = WriteGuarded(torus, AllLayouts()[textured]);
    ASSERT_EQ(mesh.vertexCount, 16);
    const std::vector<unsigned int> list = IndexList(mesh);
    ASSERT_EQ(list.size(), 54u);
    EXPECT_EQ(std::vector<unsigned int>(list.begin(), list.begin() + 18),
        (std::vector<unsigned int> {4, 1, 0, 4, 5, 1, 5, 2, 1, 5, 6, 2, 6, 3, 2, 6, 7, 3}));
    EXPECT_EQ(
        std::vector<unsigned int>(list.end() - 6, list.end()), (std::vector<unsigned int> {14, 11, 10, 14, 15, 11}));

    ExpectSamePlace(mesh, 0, 3);
    ExpectSamePlace(mesh, 0, 12);
    ExpectTex(mesh, 0, 0.0f, 0.0f);
    ExpectTex(mesh, 3, 0.0f, 1.0f);
    ExpectTex(mesh, 12, 1.0f, 0.0f);
    ExpectTex(mesh, 15, 1.0f, 1.0f);
}

// The elements are indices, three per triangle. For the 5 by 7 sphere: 6 * 5 * 6 = 180 indices, 5
// * 6 + 2 = 32 vertices, and 6 * 6 + 2 = 38 with the seam column.
struct CountCase {
    Shape shape;
    int elements;
    int untextured;
    int textured;
};

// Triangles and vertices counted from the meshes' structure by hand.
const CountCase countCases[] = {
    {{Kind::Sphere, 3, 3, 0, 0.0f}, 36, 8, 10},
    {{Kind::Sphere, 4, 4, 0, 0.0f}, 72, 14, 17},
    {{Kind::Sphere, 5, 7, 0, 0.0f}, 180, 32, 38},
    {{Kind::Sphere, 80, 80, 0, 0.0f}, 37920, 6322, 6401},
    {{Kind::Cylinder, 3, 1, 1, 0.0f}, 36, 14, 16},
    {{Kind::Cylinder, 4, 4, 4, 0.0f}, 264, 54, 59},
    {{Kind::Cylinder, 5, 2, 3, 0.0f}, 210, 47, 50},
    {{Kind::Cylinder, 80, 80, 80, 0.0f}, 114720, 19282, 19363},
    {{Kind::Torus, 3, 3, 0, 0.25f}, 54, 9, 16},
    {{Kind::Torus, 4, 4, 0, 0.25f}, 96, 16, 25},
    {{Kind::Torus, 5, 7, 0, 0.25f}, 210, 35, 48},
    {{Kind::Torus, 80, 80, 0, 0.05f}, 38400, 6400, 6561},
};

TEST(PrimitiveCounts, MatchTheMeshStructure)
{
    for (const CountCase& c : countCases) {
        WithPrimitive(c.shape, [&](const GlGeomBase& primitive) {
            EXPECT_EQ(primitive.GetNumElements(), c.elements) << c.shape.Name();
            EXPECT_EQ(primitive.GetVertexCountUntextured(), c.untextured) << c.shape.Name();
            EXPECT_EQ(primitive.GetVertexCountTextured(), c.textured) << c.shape.Name();
        });
    }
}

// Arguments for Remesh and the counts expected back. Only the cylinder reads c and expectC; the
// other tests leave them 0.
struct RemeshCase {
    int a;
    int b;
    int c;
    int expectA;
    int expectB;
    int expectC;
};

TEST(PrimitiveRemesh, ClampsSphereCounts)
{
    const RemeshCase cases[] = {
        {2, 300, 0, 3, 255, 0},
        {0, -5, 0, 3, 3, 0},
        {256, 4, 0, 255, 4, 0},
        {3, 255, 0, 3, 255, 0},
        {17, 9, 0, 17, 9, 0},
    };
    for (const RemeshCase& c : cases) {
        // Starts from counts that no row expects, so a Remesh that did nothing would fail every
        // row.
        GlGeomSphere sphere(6, 6);
        sphere.Remesh(c.a, c.b);
        EXPECT_EQ(sphere.GetSliceCount(), c.expectA) << c.a << "," << c.b;
        EXPECT_EQ(sphere.GetStackCount(), c.expectB) << c.a << "," << c.b;
    }
}

// Slices need at least 3, but stacks and cap rings may go down to 1; the upper limit is 255 for
// all three.
TEST(PrimitiveRemesh, ClampsCylinderCounts)
{
    const RemeshCase cases[] = {
        {2, 0, 300, 3, 1, 255},
        {-1, 1, 0, 3, 1, 1},
        {300, 256, 2, 255, 255, 2},
        {3, 255, 1, 3, 255, 1},
        {9, 4, 7, 9, 4, 7},
    };
    for (const RemeshCase& c : cases) {
        GlGeomCylinder cylinder(3, 1, 1);
        cylinder.Remesh(c.a, c.b, c.c);
        EXPECT_EQ(cylinder.GetSliceCount(), c.expectA) << c.a << "," << c.b << "," << c.c;
        EXPECT_EQ(cylinder.GetStackCount(), c.expectB) << c.a << "," << c.b << "," << c.c;
        EXPECT_EQ(cylinder.GetCapRingCount(), c.expectC) << c.a << "," << c.b << "," << c.c;
    }
}

TEST(PrimitiveRemesh, ClampsTorusCountsButNotTheRadius)
{
    const RemeshCase cases[] = {
        {2, 300, 0, 3, 255, 0},
        {256, -3, 0, 255, 3, 0},
        {3, 255, 0, 3, 255, 0},
        {11, 5, 0, 11, 5, 0},
    };
    for (const RemeshCase& c : cases) {
        GlGeomTorus torus(6, 6, 0.05f);
        // A negative radius must come back as given; -2.5 is exact in float, so equality is a fair
        // test.
        torus.Remesh(c.a, c.b, -2.5f);
        EXPECT_EQ(torus.GetSideCount(), c.expectA) << c.a << "," << c.b;
        EXPECT_EQ(torus.GetRingCount(), c.expectB) << c.a << "," << c.b;
        EXPECT_EQ(torus.GetTubeRadius(), -2.5f);
    }
}

// The constructors keep what they are given; only Remesh clamps.
TEST(PrimitiveRemesh, ConstructorsStoreCountsUnchanged)
{
    // Every count passed here lies outside the range Remesh enforces, so clamping in a constructor
    // would show.
    GlGeomSphere sphere(2, 300);
    EXPECT_EQ(sphere.GetSliceCount(), 2);
    EXPECT_EQ(sphere.GetStackCount(), 300);
    GlGeomCylinder cylinder(2, 0, 300);
    EXPECT_EQ(cylinder.GetSliceCount(), 2);
    EXPECT_EQ(cylinder.GetStackCount(), 0);
    EXPECT_EQ(cylinder.GetCapRingCount(), 300);
    GlGeomTorus torus(1, 400, 7.0f);
    EXPECT_EQ(torus.GetSideCount(), 1);
    EXPECT_EQ(torus.GetRingCount(), 400);
    EXPECT_EQ(torus.GetTubeRadius(), 7.0f);
}

} // namespace
