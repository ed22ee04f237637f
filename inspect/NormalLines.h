// The lines the inspector draws over a model: each vertex normal as a line from its
// vertex, the edges whose triangles disagree (wound against each other, or more than
// two on one edge), and the points where separate sheets touch (non-manifold vertices).
//
// All lines of all meshes go into one array of GL_LINES vertex pairs, built once.
// A line's far end is not stored: both ends of a normal's line carry the vertex's
// position, the unit direction (zero along edges) and the colour, whose fourth byte is
// 0 at the base and 255 at the tip; the line shader places the tip at position +
// lineLength * direction, so the length changes without a rebuild, and can leave out
// a whole line by its direction. The array holds four runs, in this order: the sound
// normals (cyan, or grey where a mesh has no normals and the face-derived ones are
// shown), the broken ones (red: flipped, zero or not finite), the edges (yellow), then
// the points (yellow, one vertex each, drawn as GL_POINTS). Positions and directions
// are in each mesh's own coordinates.
#ifndef NORMAL_LINES_H
#define NORMAL_LINES_H

#include "MeshCheck.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct EdgeList {
    const meshcheck::EdgeOffender* edges = nullptr; // vertex indices into the mesh
    std::size_t count = 0;
};

// One mesh as the line builder reads it; the arrays belong to the caller.
struct NormalLinesInput {
    const float* positions = nullptr; // 3 per vertex
    // 3 per vertex, or null when the mesh has none.
    const float* normals = nullptr;
    // 3 per vertex, any length, zero where there is none: the area-weighted direction
    // of the faces around each vertex. Drawn (grey) when the mesh has no normals; gives
    // a broken normal without a direction of its own (zero or not finite) one to be
    // seen by. May be null when the mesh has normals and none of them is zero.
    const float* faceNormals = nullptr;
    // meshcheck::NormalFlag bits, 1 byte per vertex; read only when normals is not
    // null. A normal is broken when it is flipped or zero (zero including not finite).
    const std::uint8_t* normalFlags = nullptr;
    std::size_t vertexCount = 0;
    // The inconsistent and the non-manifold edges.
    EdgeList badEdges[2];
    // The non-manifold vertices, vertex indices into the mesh.
    const std::uint32_t* badPoints = nullptr;
    std::size_t badPointCount = 0;
};

struct LineVertex {
    float position[3];
    float direction[3];
    std::uint8_t color[4]; // red, green, blue, then 0 at a base or an edge's end, 255 at a tip
};

struct NormalLines {
    std::vector<LineVertex> vertices;
    // Vertex counts of the four runs; they follow one another in the array.
    std::size_t soundCount = 0;
    std::size_t brokenCount = 0;
    std::size_t edgeCount = 0;
    std::size_t pointCount = 0;
};

// Red, green and blue of each kind of line.
extern const std::uint8_t soundNormalColor[3];
extern const std::uint8_t derivedNormalColor[3];
extern const std::uint8_t brokenNormalColor[3];
extern const std::uint8_t badEdgeColor[3];
extern const std::uint8_t badPointColor[3];

// A vertex without any usable direction (no finite normal and no faces around it)
// still gets its line, of length zero.
NormalLines BuildNormalLines(const std::vector<NormalLinesInput>& meshes);

// BuildNormalLines in two steps, for lines written straight into memory of the
// caller's (a GL buffer): the four runs' counts, with no vertices, then the vertices of
// those counts written to out, which holds all of them.
NormalLines CountNormalLines(const std::vector<NormalLinesInput>& meshes);
std::size_t NormalLinesVertexCount(const NormalLines& counts);
void WriteNormalLines(const std::vector<NormalLinesInput>& meshes, const NormalLines& counts, LineVertex* out);

#endif
