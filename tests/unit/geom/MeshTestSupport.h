// Shared pieces of the primitive mesh tests: the shapes and vertex layouts they run over,
// and a writer that surrounds the mesh with sentinel values so that any write outside
// the promised vertices, indices and attribute slots shows.
//
// Shape arguments are the constructor's: sphere (slices, stacks), cylinder (slices,
// stacks, rings), torus (sides, rings, tube radius). Layout offsets and strides are in
// floats, a negative offset meaning the attribute is absent.
#ifndef MESH_TEST_SUPPORT_H
#define MESH_TEST_SUPPORT_H

#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

enum class Kind { Sphere, Cylinder, Torus };

struct Shape {
    Kind kind;
    int a;
    int b;
    int c; // cylinder rings; unused otherwise
    float tubeRadius; // torus only

    std::string Name() const
    {
        switch (kind) {
        case Kind::Sphere:
            return "sphere(" + std::to_string(a) + "," + std::to_string(b) + ")";
        case Kind::Cylinder:
            return "cylinder(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
        case Kind::Torus:
            return "torus(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(tubeRadius) + ")";
        }
        return "?";
    }
};

struct Layout {
    int pos;
    int normal;
    int tex;
    unsigned int stride;

    bool Textured() const { return tex >= 0; }
    std::string Name() const
    {
        return "layout(" + std::to_string(pos) + "," + std::to_string(normal) + "," + std::to_string(tex) + "/"
            + std::to_string(stride) + ")";
    }
};

// The four layouts the base chooses, and two with the position elsewhere and unused
// slots between the attributes.
inline const std::vector<Layout>& AllLayouts()
{
    static const std::vector<Layout> layouts = {
        {0, -1, -1, 3},
        {0, 3, -1, 6},
        {0, -1, 3, 5},
        {0, 3, 6, 8},
        {4, 0, 8, 11},
        {2, 6, -1, 10},
    };
    return layouts;
}

// Every resolution from 3 to 80 for each primitive, once with equal counts (as the
// application uses them) and once with the counts running against each other, which
// also reaches the cylinder's single stack and single ring.
inline std::vector<Shape> AllShapes()
{
    std::vector<Shape> shapes;
    for (int n = 3; n <= 80; n++) {
        shapes.push_back({Kind::Sphere, n, n, 0, 0.0f});
        shapes.push_back({Kind::Sphere, n, 83 - n, 0, 0.0f});
        shapes.push_back({Kind::Cylinder, n, n, n, 0.0f});
        shapes.push_back({Kind::Cylinder, n, n - 2, 81 - n, 0.0f});
        shapes.push_back({Kind::Torus, n, n, 0, 0.05f});
        shapes.push_back({Kind::Torus, n, 83 - n, 0, 0.4f});
    }
    return shapes;
}

// Builds the shape's primitive and hands it to use as a GlGeomBase.
template <class Use> void WithPrimitive(const Shape& shape, Use use)
{
    switch (shape.kind) {
    case Kind::Sphere: {
        GlGeomSphere sphere(shape.a, shape.b);
        use(static_cast<const GlGeomBase&>(sphere));
        break;
    }
    case Kind::Cylinder: {
        GlGeomCylinder cylinder(shape.a, shape.b, shape.c);
        use(static_cast<const GlGeomBase&>(cylinder));
        break;
    }
    case Kind::Torus: {
        GlGeomTorus torus(shape.a, shape.b, shape.tubeRadius);
        use(static_cast<const GlGeomBase&>(torus));
        break;
    }
    }
}

// A vertex and an index array of the promised sizes, with guard zones before and after,
// all filled with sentinels before the mesh is written.
struct GuardedMesh {
    static constexpr std::size_t guard = 16;
    static constexpr std::uint32_t floatSentinel = 0x7FC0DEADu; // a quiet NaN no computation yields
    static constexpr std::uint32_t indexSentinel = 0xDEADBEEFu;

    GuardedMesh(int vertexCount, int elementCount, unsigned int stride)
        : vertexCount(vertexCount)
        , elementCount(elementCount)
        , stride(stride)
        , vertexBits(guard * 2 + static_cast<std::size_t>(vertexCount) * stride, floatSentinel)
        , indices(guard * 2 + static_cast<std::size_t>(elementCount), indexSentinel)
    {
    }

    float* Vertices() { return reinterpret_cast<float*>(vertexBits.data() + guard); }
    unsigned int* Indices() { return indices.data() + guard; }

    // Float slot k of vertex v, as raw bits.
    std::uint32_t Bits(int v, int k) const { return vertexBits[guard + static_cast<std::size_t>(v) * stride + k]; }
    float At(int v, int k) const
    {
        float value;
        const std::uint32_t bits = Bits(v, k);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    unsigned int Index(int e) const { return indices[guard + e]; }

    int vertexCount;
    int elementCount;
    unsigned int stride;
    std::vector<std::uint32_t> vertexBits; // floats kept as bits so sentinels compare exactly
    std::vector<unsigned int> indices;
};

inline GuardedMesh WriteGuarded(const GlGeomBase& primitive, const Layout& layout)
{
    const int vertexCount
        = layout.Textured() ? primitive.GetVertexCountTextured() : primitive.GetVertexCountUntextured();
    GuardedMesh mesh(vertexCount, primitive.GetNumElements(), layout.stride);
    primitive.WriteMeshData(mesh.Vertices(), mesh.Indices(), layout.pos, layout.normal, layout.tex, layout.stride);
    return mesh;
}

#endif
