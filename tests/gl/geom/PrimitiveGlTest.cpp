// The primitives' GL side with a real context: the vertex array and buffers that
// InitializeAttribLocations builds, when Draw rebuilds, what happens when a buffer
// cannot be mapped, and the release of the GL objects. Every case runs on the sphere,
// the cylinder and the torus.
#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"
#include "GlTestContext.h"
#include "OutputCapture.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Change = std::function<void()>;

// How each primitive is made, remeshed and expected to rebuild.
template <class P> struct Traits;

template <> struct Traits<GlGeomSphere> {
    static constexpr const char* name = "GlGeomSphere";
    // The sphere remembers the counts of its last rebuild by Draw only.
    static constexpr bool firstDrawRebuilds = true;
    // Its out-of-date test compares the stored, clamped counts.
    static constexpr bool repeatedOutOfRangeRemeshRebuilds = false;
    // The meshes are small, so the tests can read both buffers back whole and compare every word.
    static GlGeomSphere Make() { return GlGeomSphere(5, 4); }
    static void RemeshUnchanged(GlGeomSphere& p) { p.Remesh(p.GetSliceCount(), p.GetStackCount()); }
    static void RemeshOutOfRange(GlGeomSphere& p) { p.Remesh(2, 300); }
    // Each closure holds p by reference and reads the counts when it is called, not when the list
    // is built. Run in order, the changes therefore add up: from s slices and t stacks, the first
    // leaves s+1 and t, the second s+1 and t+1. The list must not outlive p.
    static std::vector<Change> Changes(GlGeomSphere& p)
    {
        return {[&p] { p.Remesh(p.GetSliceCount() + 1, p.GetStackCount()); },
            [&p] { p.Remesh(p.GetSliceCount(), p.GetStackCount() + 1); }};
    }
};

template <> struct Traits<GlGeomCylinder> {
    static constexpr const char* name = "GlGeomCylinder";
    // The fill done by InitializeAttribLocations counts as the current build, so the first Draw is
    // expected to leave the buffers alone.
    static constexpr bool firstDrawRebuilds = false;
    // Remesh compares its arguments before clamping them.
    static constexpr bool repeatedOutOfRangeRemeshRebuilds = true;
    static GlGeomCylinder Make() { return GlGeomCylinder(5, 2, 3); }
    static void RemeshUnchanged(GlGeomCylinder& p)
    {
        p.Remesh(p.GetSliceCount(), p.GetStackCount(), p.GetCapRingCount());
    }
    // The raw 2, 0 and 300 are compared with stored counts that were clamped, so they differ again
    // on a repeat of the same call, and the next Draw rebuilds although the mesh stays the same.
    static void RemeshOutOfRange(GlGeomCylinder& p) { p.Remesh(2, 0, 300); }
    static std::vector<Change> Changes(GlGeomCylinder& p)
    {
        return {[&p] { p.Remesh(p.GetSliceCount() + 1, p.GetStackCount(), p.GetCapRingCount()); },
            [&p] { p.Remesh(p.GetSliceCount(), p.GetStackCount() + 1, p.GetCapRingCount()); },
            [&p] { p.Remesh(p.GetSliceCount(), p.GetStackCount(), p.GetCapRingCount() + 1); }};
    }
};

template <> struct Traits<GlGeomTorus> {
    static constexpr const char* name = "GlGeomTorus";
    static constexpr bool firstDrawRebuilds = false;
    static constexpr bool repeatedOutOfRangeRemeshRebuilds = true;
    static GlGeomTorus Make() { return GlGeomTorus(5, 4, 0.25f); }
    static void RemeshUnchanged(GlGeomTorus& p) { p.Remesh(p.GetSideCount(), p.GetRingCount(), p.GetTubeRadius()); }
    // The radius is passed back unchanged, so only the two counts can make the primitive out of
    // date.
    static void RemeshOutOfRange(GlGeomTorus& p) { p.Remesh(2, 300, p.GetTubeRadius()); }
    // A new radius alone keeps the buffer sizes, so only the refill shows the rebuild.
    static std::vector<Change> Changes(GlGeomTorus& p)
    {
        // When the third closure runs after the other two, both counts are already raised by one
        // and stay so; only the radius changes, from 0.25 to 0.5.
        return {[&p] { p.Remesh(p.GetSideCount() + 1, p.GetRingCount(), p.GetTubeRadius()); },
            [&p] { p.Remesh(p.GetSideCount(), p.GetRingCount() + 1, p.GetTubeRadius()); },
            [&p] { p.Remesh(p.GetSideCount(), p.GetRingCount(), p.GetTubeRadius() * 2.0f); }};
    }
};

// The four location combinations and the layout each must produce: byte stride and byte
// offsets given to GL, float offsets and stride handed to WriteMeshData.
struct LocationCase {
    // A location of -1 means that the attribute is not wanted. The position has a location in each
    // row.
    int posLoc;
    int normalLoc;
    int texCoordLoc;
    GLint byteStride;
    // In bytes, four times vertNormalOffset when there is a normal: 3 floats give 12. Without a
    // normal it is 0 and is not checked.
    std::uintptr_t normalByteOffset;
    std::uintptr_t texCoordByteOffset;
    // In floats from the start of a vertex; -1 tells WriteMeshData to leave the normal out.
    int vertNormalOffset;
    int vertTexCoordOffset;
    // In floats, so byteStride is four times this: 3 for the position, 3 for the normal and 2 for
    // the texture coordinates make 8 floats, or 32 bytes.
    unsigned int stride;
};

// Tests pick rows by index: [1] is position and normal, [3] has all three attributes, so a new row
// belongs at the end. Normals use location 2, texture coordinates 3, and no row uses 1; the checks
// for disabled attributes rely on these numbers.
const LocationCase locationCases[] = {
    {0, -1, -1, 12, 0, 0, -1, -1, 3},
    {0, 2, -1, 24, 12, 0, 3, -1, 6},
    {0, -1, 3, 20, 0, 12, -1, 3, 5},
    {0, 2, 3, 32, 12, 24, 3, 6, 8},
};

std::string Describe(const LocationCase& c)
{
    return "locations " + std::to_string(c.posLoc) + "," + std::to_string(c.normalLoc) + ","
        + std::to_string(c.texCoordLoc);
}

// Binding to the copy-read target leaves GL_ARRAY_BUFFER and the element binding of the current
// vertex array untouched, so this can be called between checks of those. If the query fails, as it
// does for buffer 0, the result stays -1.
GLint BufferParameter(GLuint buffer, GLenum parameter)
{
    GLint value = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, parameter, &value);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return value;
}

// The whole buffer's contents as 32-bit words (floats kept as bits).
std::vector<std::uint32_t> ReadBuffer(GLuint buffer)
{
    // A failed size query gives -1, and -1 / 4 is 0, so the result is then an empty vector.
    std::vector<std::uint32_t> words(BufferParameter(buffer, GL_BUFFER_SIZE) / 4);
    // BufferParameter has set the target back to 0, so the buffer must be bound again before the
    // read.
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(words.size() * 4), words.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return words;
}

// Both members hold raw words, so comparisons are bit for bit: 0.0 and -0.0 count as different.
struct PlainMesh {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> indices;
};

// The mesh written into plain memory with the layout the locations call for.
PlainMesh WriteToMemory(const GlGeomBase& p, const LocationCase& c)
{
    // The count depends on whether there are texture coordinates. This must be the same choice as
    // InitializeAttribLocations makes, or the sizes would already differ.
    const int vertexCount = c.texCoordLoc >= 0 ? p.GetVertexCountTextured() : p.GetVertexCountUntextured();
    std::vector<float> vertices(static_cast<std::size_t>(vertexCount) * c.stride);
    std::vector<unsigned int> indices(p.GetNumElements());
    p.WriteMeshData(vertices.data(), indices.data(), 0, c.vertNormalOffset, c.vertTexCoordOffset, c.stride);
    PlainMesh mesh {
        std::vector<std::uint32_t>(vertices.size()), std::vector<std::uint32_t>(indices.begin(), indices.end())};
    // Copies the bits. Assigning element by element would convert the values, turning 1.0f into
    // the integer 1 instead of 0x3f800000.
    std::memcpy(mesh.vertices.data(), vertices.data(), vertices.size() * sizeof(float));
    return mesh;
}

// The expected mesh comes from the primitive's present settings, the buffers from those at the
// last fill. Call this only when no Remesh is waiting for a Draw and no marker is left in the
// vertex buffer.
void ExpectBuffersHold(const GlGeomBase& p, const LocationCase& c)
{
    const PlainMesh expected = WriteToMemory(p, c);
    EXPECT_TRUE(ReadBuffer(p.GetVbo()) == expected.vertices) << Describe(c) << ": vertex buffer";
    EXPECT_TRUE(ReadBuffer(p.GetEbo()) == expected.indices) << Describe(c) << ": element buffer";
}

// Reads the state of whichever vertex array is bound, so the caller binds the primitive's first.
// The initial -1 keeps a failed query from passing as GL_FALSE, which is 0.
GLint Attrib(GLuint index, GLenum parameter)
{
    GLint value = -1;
    glGetVertexAttribiv(index, parameter, &value);
    return value;
}

// GL keeps the offset into the buffer in the form of a pointer, so the value is compared as a
// number and is not an address to read from.
std::uintptr_t AttribOffset(GLuint index)
{
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// With the primitive's vertex array bound: attribute index is an enabled float array of
// the vertex buffer with this size, stride and offset.
void ExpectArray(const GlGeomBase& p, GLuint index, GLint size, GLint byteStride, std::uintptr_t offset)
{
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE) << "attribute " << index;
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_SIZE), size) << "attribute " << index;
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT) << "attribute " << index;
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE) << "attribute " << index;
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE), byteStride) << "attribute " << index;
    // Each attribute remembers the buffer that was bound when its pointer was set, so this holds
    // even though GL_ARRAY_BUFFER itself is 0 by now.
    EXPECT_EQ(Attrib(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), static_cast<GLint>(p.GetVbo()))
        << "attribute " << index;
    EXPECT_EQ(AttribOffset(index), offset) << "attribute " << index;
}

// Detecting a rebuild relies on no mesh having exactly this position as its first vertex.
constexpr float marker[3] = {123.0f, 456.0f, 789.0f};

// Overwrites the first vertex's position, so that a refill of the buffer shows.
void PlantMarker(const GlGeomBase& p)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, p.GetVbo());
    // Writes 12 bytes at offset 0, where each layout has the position, so the buffer must already
    // have storage for at least one vertex.
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, sizeof marker, marker);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

bool HoldsMarker(const GlGeomBase& p)
{
    const std::vector<std::uint32_t> words = ReadBuffer(p.GetVbo());
    // The size test comes first so that memcmp does not read past the end of an empty or short
    // buffer.
    return words.size() >= 3 && std::memcmp(words.data(), marker, sizeof marker) == 0;
}

// Needs a primitive whose buffers InitializeAttribLocations has made. When Draw does not rebuild,
// the marker stays in the vertex buffer, and the contents cannot be compared with the mesh until
// the next refill.
template <class P> bool DrawRebuilds(P& p)
{
    PlantMarker(p);
    p.Draw();
    return !HoldsMarker(p);
}

// The number of triangles a Draw sends down the pipeline.
template <class P> GLuint TrianglesDrawn(P& p)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    // This query counts primitives before clipping and culling, so the result does not depend on
    // what is visible.
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    p.Draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint count = 0;
    // Asking for GL_QUERY_RESULT waits until the GPU has finished, so count is final here.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    return count;
}

// Replaces GLEW's glMapBuffer entry point while alive.
PFNGLMAPBUFFERPROC realMapBuffer = nullptr;

// A null pointer is what glMapBuffer returns on failure; unlike a real failure, the stub sets no
// GL error.
void* GLAPIENTRY MapNothing(GLenum, GLenum)
{
    return nullptr;
}
// The vertex buffer really is mapped by the driver, so the code under test has something to unmap
// when the element buffer then fails.
void* GLAPIENTRY MapOnlyVertexBuffer(GLenum target, GLenum access)
{
    return target == GL_ARRAY_BUFFER ? realMapBuffer(target, access) : nullptr;
}

// Only one may be alive at a time, because the real entry point is kept in a single global. A
// second one would save the first stub as the real function, and MapOnlyVertexBuffer would then
// call itself without end.
class MapBufferReplaced {
public:
    explicit MapBufferReplaced(PFNGLMAPBUFFERPROC stub)
    {
        // With GLEW, glMapBuffer is a macro for this pointer, so replacing the pointer redirects
        // calls in the library code too. It must be saved before the next line overwrites it.
        realMapBuffer = __glewMapBuffer;
        __glewMapBuffer = stub;
    }
    ~MapBufferReplaced() { __glewMapBuffer = realMapBuffer; }
    MapBufferReplaced(const MapBufferReplaced&) = delete;
    MapBufferReplaced& operator=(const MapBufferReplaced&) = delete;
};

// Makes every glDeleteBuffers and glDeleteVertexArrays a test failure while alive, for
// code that must not call GL (a destructor that may run without a context).
void GLAPIENTRY ForbiddenDeleteBuffers(GLsizei, const GLuint*)
{
    ADD_FAILURE() << "glDeleteBuffers called";
}
void GLAPIENTRY ForbiddenDeleteVertexArrays(GLsizei, const GLuint*)
{
    ADD_FAILURE() << "glDeleteVertexArrays called";
}

// The stubs do not pass calls on, so nothing is deleted while this is alive. The destructor puts
// the real functions back for the cleanup that follows.
class DeletionForbidden {
public:
    DeletionForbidden()
        : realDeleteBuffers(__glewDeleteBuffers)
        , realDeleteVertexArrays(__glewDeleteVertexArrays)
    {
        __glewDeleteBuffers = ForbiddenDeleteBuffers;
        __glewDeleteVertexArrays = ForbiddenDeleteVertexArrays;
    }
    ~DeletionForbidden()
    {
        __glewDeleteBuffers = realDeleteBuffers;
        __glewDeleteVertexArrays = realDeleteVertexArrays;
    }
    DeletionForbidden(const DeletionForbidden&) = delete;
    DeletionForbidden& operator=(const DeletionForbidden&) = delete;

private:
    PFNGLDELETEBUFFERSPROC realDeleteBuffers;
    PFNGLDELETEVERTEXARRAYSPROC realDeleteVertexArrays;
};

template <class P> class PrimitiveGlTest : public GlTest {
};

// Puts the class name into the test names in place of the type's index.
struct PrimitiveNames {
    template <class P> static std::string GetName(int) { return Traits<P>::name; }
};

using Primitives = ::testing::Types<GlGeomSphere, GlGeomCylinder, GlGeomTorus>;
TYPED_TEST_SUITE(PrimitiveGlTest, Primitives, PrimitiveNames);

TYPED_TEST(PrimitiveGlTest, VertexArrayAndBuffersFollowTheLocations)
{
    for (const LocationCase& c : locationCases) {
        SCOPED_TRACE(Describe(c));
        // A fresh primitive for each row, so that attributes enabled for one row cannot show up in
        // the next.
        TypeParam p = Traits<TypeParam>::Make();
        p.InitializeAttribLocations(c.posLoc, c.normalLoc, c.texCoordLoc);
        ASSERT_NE(p.GetVao(), 0u);

        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);

        const int vertexCount = c.texCoordLoc >= 0 ? p.GetVertexCountTextured() : p.GetVertexCountUntextured();
        EXPECT_EQ(BufferParameter(p.GetVbo(), GL_BUFFER_SIZE), vertexCount * c.byteStride);
        EXPECT_EQ(BufferParameter(p.GetEbo(), GL_BUFFER_SIZE), p.GetNumElements() * 4);

        glBindVertexArray(p.GetVao());
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, static_cast<GLint>(p.GetEbo()));
        ExpectArray(p, 0, 3, c.byteStride, 0);
        if (c.normalLoc >= 0) {
            ExpectArray(p, c.normalLoc, 3, c.byteStride, c.normalByteOffset);
        } else {
            // c.normalLoc is -1 here and cannot be queried, so the check uses 2, the location that
            // the other rows give the normal.
            EXPECT_EQ(Attrib(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
        }
        if (c.texCoordLoc >= 0) {
            ExpectArray(p, c.texCoordLoc, 2, c.byteStride, c.texCoordByteOffset);
        } else {
            EXPECT_EQ(Attrib(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
        }
        EXPECT_EQ(Attrib(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
        glBindVertexArray(0);
    }
}

TYPED_TEST(PrimitiveGlTest, BuffersHoldWhatWriteMeshDataWritesToMemory)
{
    for (const LocationCase& c : locationCases) {
        TypeParam p = Traits<TypeParam>::Make();
        p.InitializeAttribLocations(c.posLoc, c.normalLoc, c.texCoordLoc);
        ExpectBuffersHold(p, c);
    }
}

TYPED_TEST(PrimitiveGlTest, SecondInitializationReusesTheNames)
{
    TypeParam p = Traits<TypeParam>::Make();
    p.InitializeAttribLocations(0, 2, -1);
    const GLuint names[3] = {p.GetVao(), p.GetVbo(), p.GetEbo()};
    // The change makes the second initialization fill a different mesh, besides widening the
    // vertex from 6 floats to 8. The temporary list lives until the end of this statement, long
    // enough for the call.
    Traits<TypeParam>::Changes(p).front()();
    p.InitializeAttribLocations(0, 2, 3);
    EXPECT_EQ(p.GetVao(), names[0]);
    EXPECT_EQ(p.GetVbo(), names[1]);
    EXPECT_EQ(p.GetEbo(), names[2]);
    ExpectBuffersHold(p, locationCases[3]);
}

TYPED_TEST(PrimitiveGlTest, DrawRebuildsOnlyAfterAChange)
{
    TypeParam p = Traits<TypeParam>::Make();
    p.InitializeAttribLocations(0, 2, -1);
    EXPECT_EQ(DrawRebuilds(p), Traits<TypeParam>::firstDrawRebuilds) << "first Draw";
    EXPECT_FALSE(DrawRebuilds(p)) << "second Draw";

    Traits<TypeParam>::RemeshUnchanged(p);
    EXPECT_FALSE(p.IsOutOfDate());
    EXPECT_FALSE(DrawRebuilds(p)) << "Draw after an unchanged Remesh";

    int change = 0;
    for (const Change& remesh : Traits<TypeParam>::Changes(p)) {
        SCOPED_TRACE("change " + std::to_string(change++));
        // The marker is planted before the Remesh, so that the checks below can tell a refill by
        // Remesh from one by Draw.
        PlantMarker(p);
        const GLint sizeBefore = BufferParameter(p.GetVbo(), GL_BUFFER_SIZE);
        remesh();
        EXPECT_TRUE(p.IsOutOfDate());
        EXPECT_TRUE(HoldsMarker(p)) << "Remesh touched the buffer";
        EXPECT_EQ(BufferParameter(p.GetVbo(), GL_BUFFER_SIZE), sizeBefore) << "Remesh touched the buffer";

        p.Draw();
        EXPECT_FALSE(HoldsMarker(p)) << "Draw after a change did not rebuild";
        EXPECT_FALSE(p.IsOutOfDate());
        // 24 bytes are the six floats of position and normal; without texture coordinates the
        // untextured count applies.
        EXPECT_EQ(BufferParameter(p.GetVbo(), GL_BUFFER_SIZE), p.GetVertexCountUntextured() * 24);
        EXPECT_EQ(BufferParameter(p.GetEbo(), GL_BUFFER_SIZE), p.GetNumElements() * 4);
        // Must come before the DrawRebuilds below, which leaves its marker in the buffer.
        ExpectBuffersHold(p, locationCases[1]);
        EXPECT_FALSE(DrawRebuilds(p)) << "the next Draw rebuilt again";
    }
}

TYPED_TEST(PrimitiveGlTest, RepeatedOutOfRangeRemesh)
{
    TypeParam p = Traits<TypeParam>::Make();
    p.InitializeAttribLocations(0, 2, -1);
    Traits<TypeParam>::RemeshOutOfRange(p);
    EXPECT_TRUE(DrawRebuilds(p));
    Traits<TypeParam>::RemeshOutOfRange(p);
    // The same arguments a second time: the sphere finds its clamped counts unchanged and keeps
    // the buffers, while the cylinder and the torus rebuild.
    EXPECT_EQ(DrawRebuilds(p), Traits<TypeParam>::repeatedOutOfRangeRemeshRebuilds);
}

TYPED_TEST(PrimitiveGlTest, FailedMappingWritesNothingAndTheNextDrawTriesAgain)
{
    const PFNGLMAPBUFFERPROC stubs[] = {MapNothing, MapOnlyVertexBuffer};
    for (PFNGLMAPBUFFERPROC stub : stubs) {
        SCOPED_TRACE(stub == MapNothing ? "no buffer mapped" : "only the vertex buffer mapped");
        TypeParam p = Traits<TypeParam>::Make();
        {
            // The stub lasts until the end of this block, so both the initialization and the first
            // Draw fail to map.
            MapBufferReplaced failing(stub);
            OutputCapture errors(stderr);
            p.InitializeAttribLocations(0, 2, -1);
            EXPECT_NE(errors.Finish().find(Traits<TypeParam>::name), std::string::npos);
            // With MapOnlyVertexBuffer this buffer was mapped successfully, so the check shows
            // that it is unmapped again when the other mapping fails.
            EXPECT_EQ(BufferParameter(p.GetVbo(), GL_BUFFER_MAPPED), GL_FALSE);
            EXPECT_EQ(BufferParameter(p.GetEbo(), GL_BUFFER_MAPPED), GL_FALSE);
            EXPECT_TRUE(p.IsOutOfDate());

            OutputCapture againErrors(stderr);
            EXPECT_EQ(TrianglesDrawn(p), 0u) << "a Draw of unfilled buffers drew";
            EXPECT_NE(againErrors.Finish().find(Traits<TypeParam>::name), std::string::npos);
            EXPECT_TRUE(p.IsOutOfDate());
        }
        // The real glMapBuffer is back, so this Draw can fill the buffers without a new Remesh or
        // initialization. Three elements make one triangle.
        EXPECT_EQ(TrianglesDrawn(p), static_cast<GLuint>(p.GetNumElements() / 3));
        EXPECT_FALSE(p.IsOutOfDate());
        ExpectBuffersHold(p, locationCases[1]);
    }
}

TYPED_TEST(PrimitiveGlTest, ReleaseDeletesTheObjectsAndLeavesNothingForTheDestructor)
{
    // Held by pointer so that the destructor can be run at a chosen point, below.
    std::unique_ptr<TypeParam> p(new TypeParam(Traits<TypeParam>::Make()));
    p->InitializeAttribLocations(0, 2, -1);
    p->Draw();
    // The names are saved first because the getters return 0 after the release.
    const GLuint vao = p->GetVao();
    const GLuint vbo = p->GetVbo();
    const GLuint ebo = p->GetEbo();
    p->ReleaseGlObjects();
    EXPECT_EQ(p->GetVao(), 0u);
    EXPECT_EQ(p->GetVbo(), 0u);
    EXPECT_EQ(p->GetEbo(), 0u);
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_FALSE(glIsBuffer(vbo));
    EXPECT_FALSE(glIsBuffer(ebo));

    // Must come after ReleaseGlObjects, which has to reach the real delete functions, and before
    // the reset that runs the destructor.
    const DeletionForbidden forbidden;
    p.reset();
}

} // namespace
