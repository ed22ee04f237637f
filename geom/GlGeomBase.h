// GlGeomBase: the abstract base of the resizable indexed-triangle meshes (sphere,
// cylinder, torus).
//
// A concrete primitive only counts and generates: how many vertices and indices its
// current resolution needs, and what they are. The base owns the primitive's three GL
// objects (one vertex array object, one GL_ARRAY_BUFFER, one GL_ELEMENT_ARRAY_BUFFER),
// sizes them, chooses the vertex layout from the attribute locations, fills the buffers
// by mapping them and drawing happens as GL_TRIANGLES with GL_UNSIGNED_INT indices.
//
// Vertex layout in floats: position (3) at 0; normal (3) at 3 when present; texture
// coordinates (2) after them (at 6 with normals, at 3 without). A location or float
// offset of -1 means the attribute is absent. Generated meshes are wound
// counter-clockwise seen from outside.
//
// GL use: InitializeAttribLocations, Draw and ReleaseGlObjects need the context that
// owns the objects to be current. Counting and WriteMeshData need no context and fill
// plain memory as well as mapped buffers. The destructor deletes only names that are
// still non-zero, so after ReleaseGlObjects it makes no GL call at all.
#ifndef GL_GEOM_BASE_H
#define GL_GEOM_BASE_H

#include <GL/glew.h>

class GlGeomBase {
public:
    GlGeomBase(const GlGeomBase&) = delete;
    GlGeomBase& operator=(const GlGeomBase&) = delete;

    // Number of element indices of the current mesh, three per triangle.
    virtual int GetNumElements() const = 0;
    // Number of vertices when texture coordinates are generated (seam vertices doubled).
    virtual int GetVertexCountTextured() const = 0;
    // Number of vertices without texture coordinates (no vertex doubled).
    virtual int GetVertexCountUntextured() const = 0;

    // Writes the current mesh: vertex v starts at VBOdataBuffer[v * stride] and has its
    // attributes at the given float offsets (negative: absent); a non-negative
    // vertTexCoordOffset selects the textured vertex set. Exactly GetNumElements()
    // indices go to the start of EBOdataBuffer. Nothing else is written.
    // Precondition: vertPosOffset >= 0 and stride > 0.
    virtual void WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset,
        int vertNormalOffset, int vertTexCoordOffset, unsigned int stride) const = 0;

    // Stores the locations, creates the GL objects on the first call (later calls reuse
    // the same names), gives both buffers fresh storage of the current size, records the
    // layout in the vertex array object and fills the buffers. Leaves the vertex array,
    // the array buffer and the element buffer bindings at 0.
    // If a buffer cannot be mapped, nothing is written, a message naming the primitive
    // goes to standard error and MeshDataWritten() is false until a later call succeeds.
    virtual void InitializeAttribLocations(int posLoc, int normalLoc, int texCoordLoc);

    // Deletes the three GL objects and sets their names to 0. InitializeAttribLocations
    // must be called again before the next Draw.
    void ReleaseGlObjects();

    GLuint GetVao() const { return vao; }
    GLuint GetVbo() const { return vbo; }
    GLuint GetEbo() const { return ebo; }

    // Whether the buffers hold the mesh of the last InitializeAttribLocations.
    bool MeshDataWritten() const { return meshDataWritten; }

protected:
    // primitiveName names the primitive in console messages; it must outlive the object.
    explicit GlGeomBase(const char* primitiveName);
    ~GlGeomBase();

    // A resolution count limited to minCount..255, the range every primitive keeps.
    static int ClampCount(int count, int minCount);

    // Sine and cosine of a float angle, evaluated in double and rounded to float.
    static float SinOf(float angle);
    static float CosOf(float angle);

    // Stores three or two floats from offset on in one vertex.
    static void PutVec3(float* vertex, int offset, float x, float y, float z)
    {
        vertex[offset] = x;
        vertex[offset + 1] = y;
        vertex[offset + 2] = z;
    }
    static void PutVec2(float* vertex, int offset, float s, float t)
    {
        vertex[offset] = s;
        vertex[offset + 1] = t;
    }

    // The first steps of every Draw: the GL objects must exist, and buffers the concrete
    // class finds out of date are refilled at the current counts with the stored
    // locations. Returns whether a refill was made and succeeded.
    bool PrepareDraw(bool outOfDate);
    // The last step of every Draw: one indexed draw call of the whole mesh, made only
    // when the buffers hold a mesh.
    void DrawElements() const;

    // The out-of-date mark of the primitives that keep one instead of comparing counts:
    // every InitializeAttribLocations sets it when it fills the buffers, MarkOutOfDate
    // clears it until the next filling.
    bool BuffersReady() const { return buffersReady; }
    void MarkOutOfDate() { buffersReady = false; }

    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ebo = 0;
    int posLoc = 0;
    int normalLoc = -1;
    int texCoordLoc = -1;

private:
    // Maps both buffers, writes the mesh and unmaps; returns whether the data arrived.
    bool FillBuffers(int vertNormalOffset, int vertTexCoordOffset, unsigned int stride);

    const char* primitiveName;
    bool meshDataWritten = false;
    bool buffersReady = false;
};

#endif
