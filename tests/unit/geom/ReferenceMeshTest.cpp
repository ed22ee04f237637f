// Each primitive's mesh, bit for bit, against a plain transcription of its construction:
// one vertex at a time with its own sines and cosines, the index loops written out as
// formulas. The primitives hoist and reuse work for speed; this pins down that they
// still produce exactly the same floats and indices, and nothing else.
#include "MathConstants.h"
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using vellora::piFloat;
using vellora::twoPiFloat;

namespace {

// Angles are computed in float from these; a constant of another precision could round differently
// and change the last bits of the mesh.
constexpr float twoPi = twoPiFloat;
constexpr float pi = piFloat;

// The sine is taken in double and rounded once to float. The float overload may differ in the last
// bit, which this comparison would report.
float Sin(float angle)
{
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}
float Cos(float angle)
{
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}
// Both are converted first, since integer division would turn 1 / 3 into 0.
float Ratio(int a, int b)
{
    return static_cast<float>(a) / static_cast<float>(b);
}

// Writes one vertex's attributes that the layout has.
struct VertexWriter {
    // References, so writes land in the caller's mesh; mesh and layout must outlive the writer.
    GuardedMesh& mesh;
    const Layout& layout;

    // Stores the float's bit pattern behind the leading guard. With stride 8, offset 6 of vertex 2
    // goes to slot guard + 22.
    void Put(int v, int offset, float x)
    {
        std::memcpy(
            &mesh.vertexBits[GuardedMesh::guard + static_cast<std::size_t>(v) * mesh.stride + offset], &x, sizeof x);
    }
    // A negative offset marks an attribute the layout lacks. Its floats are not written here and
    // stay as the mesh was constructed.
    void operator()(int v, const float position[3], const float normal[3], float s, float t)
    {
        for (int k = 0; k < 3; k++) {
            Put(v, layout.pos + k, position[k]);
        }
        if (layout.normal >= 0) {
            for (int k = 0; k < 3; k++) {
                Put(v, layout.normal + k, normal[k]);
            }
        }
        if (layout.tex >= 0) {
            Put(v, layout.tex, s);
            Put(v, layout.tex + 1, t);
        }
    }
};

// Appends triangles after the leading guard. The order of the calls is the order of the index
// buffer, so the loops below must run in the primitives' order.
struct IndexWriter {
    GuardedMesh& mesh;
    int next = 0;

    void operator()(int a, int b, int c)
    {
        for (int index : {a, b, c}) {
            mesh.indices[GuardedMesh::guard + next++] = static_cast<unsigned int>(index);
        }
    }
};

GuardedMesh ReferenceSphere(int s, int t, const Layout& layout)
{
    const bool textured = layout.Textured();
    GuardedMesh mesh((t - 1) * (textured ? s + 1 : s) + 2, 6 * s * (t - 1), layout.stride);
    VertexWriter vertex {mesh, layout};
    // Column i holds its t - 1 inner vertices in a row after the two poles. Callers pass i = s for
    // the closing column: for s = t = 3 and j = 1 that is vertex 8 when textured, and vertex 2,
    // the first column again, when not.
    auto vertexIndex = [&](int i, int j) {
        if (j == 0) {
            return 0;
        }
        if (j == t) {
            return 1;
        }
        return 1 + j + (t - 1) * (textured ? i : i % s);
    };
    // In an untextured mesh column s lands on column 0 and rewrites the same positions.
    for (int i = 0; i <= s; i++) {
        for (int j = 0; j <= t; j++) {
            const bool pole = j == 0 || j == t;
            if (pole && i != 0) {
                continue;
            }
            // i % s makes the seam column's angle exactly 0 instead of twoPi, whose sine is not
            // exactly 0 in float, so both ends of the seam agree in every bit.
            const float theta = static_cast<float>(i % s) * twoPi / static_cast<float>(s);
            const float tj = Ratio(j, t);
            const float phi = tj * pi;
            // The rounded pi has a small nonzero sine; forcing 0 puts the north pole exactly on
            // the axis.
            const float sinPhi = j < t ? Sin(phi) : 0.0f;
            const float position[3] = {-(sinPhi * Sin(theta)), -Cos(phi), -(sinPhi * Cos(theta))};
            vertex(vertexIndex(i, j), position, position, pole ? 0.5f : Ratio(i, s), tj);
        }
    }
    IndexWriter triangle {mesh};
    // At j = 1 the first triangle touches the south pole, and at j = t - 1 the second touches the
    // north pole, so no triangle is degenerate. For s = t = 3 the first two are 0, 4, 2 and 2, 4,
    // 5.
    for (int i = 0; i < s; i++) {
        for (int j = 1; j < t; j++) {
            triangle(vertexIndex(i, j - 1), vertexIndex(i + 1, j), vertexIndex(i, j));
            triangle(vertexIndex(i, j), vertexIndex(i + 1, j), vertexIndex(i + 1, j + 1));
        }
    }
    return mesh;
}

GuardedMesh ReferenceCylinder(int s, int t, int r, const Layout& layout)
{
    const bool textured = layout.Textured();
    // Vertices per cap: the centre and r rings of s. The buffer holds the bottom cap, the top cap,
    // then the side columns.
    const int b = s * r + 1;
    const int sideColumns = textured ? s + 1 : s;
    GuardedMesh mesh(2 * b + (t + 1) * sideColumns, 6 * s * (t + 2 * r - 1), layout.stride);
    VertexWriter vertex {mesh, layout};
    // In bot and top k counts from 1. The centres are addressed directly as 0 and b, since k = 0
    // would give the previous slice's outermost vertex for i > 0.
    auto bot = [&](int i, int k) { return r * i + k; };
    auto top = [&](int i, int k) { return b + r * i + k; };
    auto side = [&](int i, int j) { return 2 * b + (t + 1) * i + j; };
    // Writes a bottom vertex and its twin b places later. The bottom's s is mirrored, because that
    // cap is seen from below.
    auto capPair = [&](int bottomVertex, float x, float z) {
        const float a = (x + 1.0f) * 0.5f;
        const float bb = (1.0f - z) * 0.5f;
        const float down[3] = {0.0f, -1.0f, 0.0f};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        const float bottomPosition[3] = {x, -1.0f, z};
        const float topPosition[3] = {x, 1.0f, z};
        vertex(bottomVertex, bottomPosition, down, 1.0f - a, bb);
        vertex(bottomVertex + b, topPosition, up, a, bb);
    };

    capPair(0, 0.0f, 0.0f);
    for (int i = 0; i < s; i++) {
        for (int k = 1; k <= r; k++) {
            const float theta = static_cast<float>(i % s) * twoPi / static_cast<float>(s);
            const float rho = Ratio(k, r);
            capPair(bot(i, k), rho * -Sin(theta), rho * -Cos(theta));
        }
    }
    for (int i = 0; i < sideColumns; i++) {
        for (int j = 0; j <= t; j++) {
            const float theta = static_cast<float>(i % s) * twoPi / static_cast<float>(s);
            const float u = -Sin(theta);
            const float w = -Cos(theta);
            const float tj = Ratio(j, t);
            // Gives exactly -1 at j = 0 and exactly 1 at j = t, so the side's ends match the
            // heights of the caps.
            const float position[3] = {u, tj + tj - 1.0f, w};
            const float normal[3] = {u, 0.0f, w};
            vertex(side(i, j), position, normal, Ratio(i, s), tj);
        }
    }

    IndexWriter triangle {mesh};
    for (int i = 0; i < s; i++) {
        // Caps wrap even when textured: their coordinates depend on position alone, so they need
        // no seam. Each slice has one triangle at the centre and two for each further ring.
        const int ip = (i + 1) % s;
        triangle(0, bot(ip, 1), bot(i, 1));
        for (int k = 1; k < r; k++) {
            triangle(bot(i, k), bot(ip, k), bot(ip, k + 1));
            triangle(bot(i, k), bot(ip, k + 1), bot(i, k + 1));
        }
    }
    for (int i = 0; i < s; i++) {
        const int ip = (i + 1) % s;
        triangle(b, top(i, 1), top(ip, 1));
        for (int k = 1; k < r; k++) {
            // Slices i and ip swap roles compared with the bottom cap, which turns the winding
            // round so that the top faces up.
            triangle(top(ip, k), top(i, k), top(i, k + 1));
            triangle(top(ip, k), top(i, k + 1), top(ip, k + 1));
        }
    }
    for (int i = 0; i < s; i++) {
        // The textured side goes on to the repeated column s; the untextured one returns to column
        // 0.
        const int n = textured ? i + 1 : (i + 1) % s;
        for (int j = 0; j < t; j++) {
            triangle(side(n, j), side(i, j + 1), side(i, j));
            triangle(side(n, j), side(n, j + 1), side(i, j + 1));
        }
    }
    return mesh;
}

// n counts the sides round the tube and m the rings round the axis. Texturing adds a vertex to
// each row and a whole extra ring, so 3 by 3 grows from 9 to 16 vertices.
GuardedMesh ReferenceTorus(int n, int m, float radius, const Layout& layout)
{
    const bool textured = layout.Textured();
    const int rowLength = textured ? n + 1 : n;
    const int rings = textured ? m + 1 : m;
    GuardedMesh mesh(rings * rowLength, 6 * m * n, layout.stride);
    VertexWriter vertex {mesh, layout};
    for (int i = 0; i < rings; i++) {
        for (int j = 0; j < rowLength; j++) {
            const float theta = static_cast<float>(i % m) * twoPi / static_cast<float>(m);
            const float phi = static_cast<float>(j % n) * twoPi / static_cast<float>(n);
            const float u = -Sin(theta);
            const float v = -Cos(theta);
            // With phi = 0, p is -1 and w is 1 - radius, so side 0 faces the hole of the torus.
            const float p = -Cos(phi);
            const float q = -Sin(phi);
            const float w = radius * p + 1.0f;
            const float position[3] = {w * u, radius * q, w * v};
            const float normal[3] = {p * u, q, p * v};
            vertex(i * rowLength + j, position, normal, Ratio(i, m), Ratio(j, n));
        }
    }
    IndexWriter triangle {mesh};
    for (int i = 0; i < m; i++) {
        const int ip = textured ? i + 1 : (i + 1) % m;
        for (int k = 0; k < n; k++) {
            const int kp = textured ? k + 1 : (k + 1) % n;
            const int a = i * rowLength + k;
            const int aNext = i * rowLength + kp;
            const int b = ip * rowLength + k;
            const int bNext = ip * rowLength + kp;
            triangle(b, aNext, a);
            triangle(b, bNext, aNext);
        }
    }
    return mesh;
}

// Where two meshes of equal size first differ, for the failure message.
std::string FirstDifference(const GuardedMesh& actual, const GuardedMesh& expected)
{
    for (std::size_t k = 0; k < actual.vertexBits.size(); k++) {
        if (actual.vertexBits[k] != expected.vertexBits[k]) {
            // The scan covers the guards too, so the slot is signed: a write just before the first
            // vertex is reported as float -1 of vertex 0.
            const long slot = static_cast<long>(k) - static_cast<long>(GuardedMesh::guard);
            return "float " + std::to_string(slot % static_cast<long>(actual.stride)) + " of vertex "
                + std::to_string(slot / static_cast<long>(actual.stride));
        }
    }
    for (std::size_t e = 0; e < actual.indices.size(); e++) {
        if (actual.indices[e] != expected.indices[e]) {
            return "index " + std::to_string(static_cast<long>(e) - static_cast<long>(GuardedMesh::guard)) + ": "
                + std::to_string(actual.indices[e]) + " instead of " + std::to_string(expected.indices[e]);
        }
    }
    return "nothing";
}

GuardedMesh Reference(const Shape& shape, const Layout& layout)
{
    switch (shape.kind) {
    case Kind::Sphere:
        return ReferenceSphere(shape.a, shape.b, layout);
    case Kind::Cylinder:
        return ReferenceCylinder(shape.a, shape.b, shape.c, layout);
    case Kind::Torus:
        return ReferenceTorus(shape.a, shape.b, shape.tubeRadius, layout);
    }
    return ReferenceSphere(shape.a, shape.b, layout);
}

TEST(PrimitiveMeshReference, EveryMeshEqualsThePlainConstructionBitForBit)
{
    for (const Shape& shape : AllShapes()) {
        for (const Layout& layout : AllLayouts()) {
            const GuardedMesh expected = Reference(shape, layout);
            WithPrimitive(shape, [&](const GlGeomBase& primitive) {
                // The layout is the one the reference was built with. The counts are asserted
                // before the contents because FirstDifference indexes both meshes by the size of
                // the first.
                const GuardedMesh actual = WriteGuarded(primitive, layout);
                ASSERT_EQ(actual.vertexCount, expected.vertexCount) << shape.Name() << " " << layout.Name();
                ASSERT_EQ(actual.elementCount, expected.elementCount) << shape.Name() << " " << layout.Name();
                EXPECT_TRUE(actual.vertexBits == expected.vertexBits && actual.indices == expected.indices)
                    << shape.Name() << " " << layout.Name() << " differs at " << FirstDifference(actual, expected);
            });
            // A failed ASSERT leaves only the lambda, so the loops are stopped here, after the
            // first mesh that differs.
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
