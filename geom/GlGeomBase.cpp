/*
 * Keeps one mesh in GL buffers and refills them when the derived class says they are out of date.
 * InitializeAttribLocations sizes the stores from the derived class's counts, records the layout
 * and lets FillBuffers map both buffers for WriteMeshData; PrepareDraw runs that whole path again
 * with the stored locations. meshDataWritten carries the outcome to DrawElements, so a failed
 * filling skips the draw. InitializeAttribLocations has to come before PrepareDraw, which asserts
 * it.
 */
#include "GlGeomBase.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Byte offsets and sizes of the attributes inside one vertex.
constexpr int positionBytes = 12;
constexpr int normalBytes = 12;
constexpr int texCoordBytes = 8;
constexpr int indexBytes = 4;

// While a buffer is bound to GL_ARRAY_BUFFER, glVertexAttribPointer takes its pointer argument as
// a byte offset into that buffer.
const void* ByteOffset(int bytes)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

} // namespace

// With minCount 3, a count of 0 becomes 3 and 400 becomes 255. The upper limit is applied last, so
// it wins over a larger minCount.
int GlGeomBase::ClampCount(int count, int minCount)
{
    constexpr int maxCount = 255;
    return std::min(std::max(count, minCount), maxCount);
}

float GlGeomBase::SinOf(float angle)
{
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

float GlGeomBase::CosOf(float angle)
{
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}

GlGeomBase::GlGeomBase(const char* primitiveName)
    : primitiveName(primitiveName)
{
}

GlGeomBase::~GlGeomBase()
{
    ReleaseGlObjects();
}

void GlGeomBase::ReleaseGlObjects()
{
    // Only live names are deleted, so that a released primitive can be destroyed
    // after its context is gone.
    if (vao != 0) {
        glDeleteVertexArrays(1, &vao);
        vao = 0;
    }
    if (vbo != 0) {
        glDeleteBuffers(1, &vbo);
        vbo = 0;
    }
    if (ebo != 0) {
        glDeleteBuffers(1, &ebo);
        ebo = 0;
    }
    meshDataWritten = false;
}

void GlGeomBase::InitializeAttribLocations(int posLoc, int normalLoc, int texCoordLoc)
{
    this->posLoc = posLoc;
    this->normalLoc = normalLoc;
    this->texCoordLoc = texCoordLoc;
    const bool hasNormals = normalLoc >= 0;
    const bool hasTexCoords = texCoordLoc >= 0;

    // The three names are made and released together, so vao alone tells whether they exist.
    if (vao == 0) {
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glGenBuffers(1, &ebo);
    }
    // The vertex array comes first, because it records the element buffer binding and the
    // attribute pointers set after it.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);

    const int vertexCount = hasTexCoords ? GetVertexCountTextured() : GetVertexCountUntextured();
    const int bytesPerVertex = positionBytes + (hasNormals ? normalBytes : 0) + (hasTexCoords ? texCoordBytes : 0);
    // A null pointer allocates the store without contents; FillBuffers writes them later. Calling
    // this again replaces the old store, so a changed count needs no new names.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * bytesPerVertex, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(
        GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(GetNumElements()) * indexBytes, nullptr, GL_STATIC_DRAW);

    glVertexAttribPointer(posLoc, 3, GL_FLOAT, GL_FALSE, bytesPerVertex, ByteOffset(0));
    glEnableVertexAttribArray(posLoc);
    if (hasNormals) {
        glVertexAttribPointer(normalLoc, 3, GL_FLOAT, GL_FALSE, bytesPerVertex, ByteOffset(positionBytes));
        glEnableVertexAttribArray(normalLoc);
    }
    if (hasTexCoords) {
        const int texCoordOffset = positionBytes + (hasNormals ? normalBytes : 0);
        glVertexAttribPointer(texCoordLoc, 2, GL_FLOAT, GL_FALSE, bytesPerVertex, ByteOffset(texCoordOffset));
        glEnableVertexAttribArray(texCoordLoc);
    }

    // vao, vbo and ebo are still bound from above: the buffers are mapped through them.
    const int vertNormalOffset = hasNormals ? 3 : -1;
    const int vertTexCoordOffset = hasTexCoords ? (hasNormals ? 6 : 3) : -1;
    // Counted in floats, this must agree with bytesPerVertex: with normals and texture
    // coordinates, 8 floats are the 32 bytes of 12 + 12 + 8.
    const unsigned int stride = (hasNormals ? 6u : 3u) + (hasTexCoords ? 2u : 0u);
    meshDataWritten = FillBuffers(vertNormalOffset, vertTexCoordOffset, stride);
    buffersReady = meshDataWritten;

    // The vertex array object is unbound first so that it keeps ebo as its element buffer.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

bool GlGeomBase::FillBuffers(int vertNormalOffset, int vertTexCoordOffset, unsigned int stride)
{
    float* vertexData = static_cast<float*>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    if (vertexData == nullptr) {
        std::fprintf(stderr,
            "%s: glMapBuffer failed on the vertex buffer; no mesh data written, the next Draw tries again.\n",
            primitiveName);
        return false;
    }
    unsigned int* elementData = static_cast<unsigned int*>(glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY));
    if (elementData == nullptr) {
        // The vertex buffer is already mapped here and must not stay so, or the next attempt to
        // map it would fail.
        glUnmapBuffer(GL_ARRAY_BUFFER);
        std::fprintf(stderr,
            "%s: glMapBuffer failed on the element buffer; no mesh data written, the next Draw tries again.\n",
            primitiveName);
        return false;
    }

    WriteMeshData(vertexData, elementData, 0, vertNormalOffset, vertTexCoordOffset, stride);

    // GL_FALSE from glUnmapBuffer means the store was corrupted while mapped (a mode
    // switch, say): what was written is gone, so the mesh counts as not written.
    const bool vertexDataKept = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE;
    // Both buffers are unmapped before either result is tested, so a loss in one does not leave
    // the other mapped.
    const bool elementDataKept = glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE;
    if (!vertexDataKept || !elementDataKept) {
        std::fprintf(
            stderr, "%s: glUnmapBuffer reported lost buffer contents; the next Draw tries again.\n", primitiveName);
        return false;
    }
    return true;
}

bool GlGeomBase::PrepareDraw(bool outOfDate)
{
    assert(vao != 0 && "InitializeAttribLocations must be called before rendering!");
    if (!outOfDate) {
        return false;
    }
    // The call is virtual, so an override in the derived class runs on a refill too.
    InitializeAttribLocations(posLoc, normalLoc, texCoordLoc);
    return meshDataWritten;
}

void GlGeomBase::DrawElements() const
{
    // Buffers whose filling failed hold undefined data; drawing them would show garbage.
    if (!meshDataWritten) {
        return;
    }
    glBindVertexArray(vao);
    // The null pointer is offset 0 in the element buffer that the vertex array recorded. The count
    // is the current one, so a changed resolution must go through PrepareDraw first.
    glDrawElements(GL_TRIANGLES, GetNumElements(), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}
