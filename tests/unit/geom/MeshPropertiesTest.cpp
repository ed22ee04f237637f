// Properties every primitive mesh must have at every resolution and in every layout:
// writes stay inside the promised vertices, slots and indices; indices address only
// written vertices and use all of them; triangles face outward, counter-clockwise.
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Minus(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Right-handed: x cross y gives z. For corners a, b, c in counter-clockwise order, the product of
// b - a and c - a points towards the viewer.
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The offset counts floats within the vertex and must not be negative, so callers check first that
// the attribute is present.
Vec3 Read3(const GuardedMesh& mesh, int v, int offset)
{
    return {mesh.At(v, offset), mesh.At(v, offset + 1), mesh.At(v, offset + 2)};
}

// A direction pointing out of the primitive's surface at position p, from the shape's
// geometry alone; the normal n only tells a cylinder's cap vertex from its side vertex
// where both share a position on the rim.
Vec3 OutwardAt(Kind kind, Vec3 p, Vec3 n)
{
    switch (kind) {
    case Kind::Sphere:
        return p;
    case Kind::Cylinder:
        // Relies on side normals having a y of exactly 0. On a cap the sign of p.y tells top from
        // bottom, which also works at the cap's centre, where x and z are 0 and the side formula
        // would give no direction.
        return n.y != 0.0f ? Vec3 {0.0f, p.y, 0.0f} : Vec3 {p.x, 0.0f, p.z};
    case Kind::Torus: {
        // The tube's centre line is the unit circle in the xz plane, and dividing by the distance
        // from the axis gives its nearest point. For p = (1.4, 0, 0) the result is (0.4, 0, 0);
        // for (0.6, 0, 0) it is (-0.4, 0, 0), towards the hole. The tube radii in use, 0.05 and
        // 0.4, keep the divisor above 0.
        const float horizontal = std::sqrt(p.x * p.x + p.z * p.z);
        return Minus(p, {p.x / horizontal, 0.0f, p.z / horizontal});
    }
    }
    return p;
}

// Runs check on every shape in every layout, stopping at the first failure so that one
// fault does not bury the output.
template <class Check> void ForEveryMesh(Check check)
{
    // 78 resolutions with six shapes each, in six layouts, make 2808 meshes per test.
    for (const Shape& shape : AllShapes()) {
        for (const Layout& layout : AllLayouts()) {
            WithPrimitive(shape, [&](const GlGeomBase& primitive) {
                const GuardedMesh mesh = WriteGuarded(primitive, layout);
                const ::testing::AssertionResult result = check(shape, layout, mesh);
                EXPECT_TRUE(result) << shape.Name() << " " << layout.Name();
            });
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

bool IsAttributeSlot(const Layout& layout, unsigned int k)
{
    // A negative offset is rejected before the cast, which would turn it into a huge number. In
    // layout {2, 6, -1, 10} slots 2 to 4 and 6 to 8 belong to attributes, while 0, 1, 5 and 9 do
    // not.
    auto inside = [k](int offset, int size) {
        return offset >= 0 && k >= static_cast<unsigned int>(offset) && k < static_cast<unsigned int>(offset + size);
    };
    return inside(layout.pos, 3) || inside(layout.normal, 3) || inside(layout.tex, 2);
}

TEST(PrimitiveMeshProperties, WritesExactlyThePromisedVerticesSlotsAndIndices)
{
    ForEveryMesh([](const Shape&, const Layout& layout, const GuardedMesh& mesh) -> ::testing::AssertionResult {
        const std::size_t guard = GuardedMesh::guard;
        // Each round checks one slot from the front and its mirror image from the back, covering
        // both guard zones of both arrays.
        for (std::size_t g = 0; g < guard; g++) {
            if (mesh.vertexBits[g] != GuardedMesh::floatSentinel
                || mesh.vertexBits[mesh.vertexBits.size() - 1 - g] != GuardedMesh::floatSentinel) {
                return ::testing::AssertionFailure() << "write outside the vertex array";
            }
            if (mesh.indices[g] != GuardedMesh::indexSentinel
                || mesh.indices[mesh.indices.size() - 1 - g] != GuardedMesh::indexSentinel) {
                return ::testing::AssertionFailure() << "write outside the index array";
            }
        }
        for (int v = 0; v < mesh.vertexCount; v++) {
            for (unsigned int k = 0; k < layout.stride; k++) {
                // Compared as bits, because the sentinel is a NaN and as a float would not even
                // equal itself. The test below works both ways: an attribute slot left alone
                // fails, and so does a gap that was written.
                const bool written = mesh.Bits(v, k) != GuardedMesh::floatSentinel;
                if (written != IsAttributeSlot(layout, k)) {
                    return ::testing::AssertionFailure()
                        << "vertex " << v << " slot " << k << (written ? " written" : " not written");
                }
            }
        }
        for (int e = 0; e < mesh.elementCount; e++) {
            if (mesh.Index(e) == GuardedMesh::indexSentinel) {
                return ::testing::AssertionFailure() << "index " << e << " not written";
            }
        }
        return ::testing::AssertionSuccess();
    });
}

TEST(PrimitiveMeshProperties, IndicesAddressEveryVertexAndNothingBeyond)
{
    ForEveryMesh([](const Shape&, const Layout&, const GuardedMesh& mesh) -> ::testing::AssertionResult {
        if (mesh.elementCount % 3 != 0) {
            return ::testing::AssertionFailure() << mesh.elementCount << " indices are not whole triangles";
        }
        std::vector<bool> used(mesh.vertexCount, false);
        for (int e = 0; e < mesh.elementCount; e++) {
            const unsigned int index = mesh.Index(e);
            // Has to come before used[index], which does not check its range.
            if (index >= static_cast<unsigned int>(mesh.vertexCount)) {
                return ::testing::AssertionFailure() << "index " << e << " is " << index;
            }
            used[index] = true;
        }
        // An unused vertex would mean that the promised vertex count is larger than the mesh
        // needs.
        for (int v = 0; v < mesh.vertexCount; v++) {
            if (!used[v]) {
                return ::testing::AssertionFailure() << "vertex " << v << " is in no triangle";
            }
        }
        return ::testing::AssertionSuccess();
    });
}

TEST(PrimitiveMeshProperties, TrianglesAreCounterClockwiseSeenFromOutsideWithUnitOutwardNormals)
{
    ForEveryMesh([](const Shape& shape, const Layout& layout, const GuardedMesh& mesh) -> ::testing::AssertionResult {
        // Without normals a cylinder's rim vertices cannot be assigned to cap or side, and there
        // is nothing to hold the winding against. The four layouts with normals cover every shape.
        if (layout.normal < 0) {
            return ::testing::AssertionSuccess();
        }
        for (int v = 0; v < mesh.vertexCount; v++) {
            const Vec3 n = Read3(mesh, v, layout.normal);
            // Compares the squared length and so needs no square root; 1e-5 here allows an error
            // of about 5e-6 in the length itself.
            if (std::fabs(Dot(n, n) - 1.0f) > 1e-5f) {
                return ::testing::AssertionFailure() << "normal of vertex " << v << " has squared length " << Dot(n, n);
            }
            if (Dot(n, OutwardAt(shape.kind, Read3(mesh, v, layout.pos), n)) <= 0.0f) {
                return ::testing::AssertionFailure() << "normal of vertex " << v << " points inward";
            }
        }
        // Reads three indices at a time and uses them unchecked; whole triangles and indices
        // within range are what the test before this one establishes.
        for (int e = 0; e < mesh.elementCount; e += 3) {
            const int corner[3] = {static_cast<int>(mesh.Index(e)), static_cast<int>(mesh.Index(e + 1)),
                static_cast<int>(mesh.Index(e + 2))};
            const Vec3 a = Read3(mesh, corner[0], layout.pos);
            const Vec3 facing
                = Cross(Minus(Read3(mesh, corner[1], layout.pos), a), Minus(Read3(mesh, corner[2], layout.pos), a));
            for (int v : corner) {
                // A triangle without area has a zero cross product and fails here too. Each corner
                // is tested against its own normal, as the normals differ across a curved face.
                if (Dot(facing, Read3(mesh, v, layout.normal)) <= 0.0f) {
                    return ::testing::AssertionFailure()
                        << "triangle " << e / 3 << " (" << corner[0] << ", " << corner[1] << ", " << corner[2]
                        << ") is clockwise seen from outside at vertex " << v;
                }
            }
        }
        return ::testing::AssertionSuccess();
    });
}

} // namespace
