/*
 * Turns meshes into one vertex array that shows their normals, bad edges and bad points. The array
 * holds four consecutive ranges: sound normals, broken normals, edges, points. A first pass counts
 * each range and a second pass fills them through one cursor per range. Both passes sort vertices
 * with the same test, so the meshes must stay unchanged between them, and the output must have
 * room for the counted total.
 */
#include "NormalLines.h"

#include <cmath>

const std::uint8_t soundNormalColor[3] = {0, 255, 255};
const std::uint8_t derivedNormalColor[3] = {150, 150, 150};
const std::uint8_t brokenNormalColor[3] = {255, 30, 30};
const std::uint8_t badEdgeColor[3] = {255, 230, 0};
const std::uint8_t badPointColor[3] = {255, 230, 0};

namespace {

struct Direction {
    double v[3];
    bool usable;
};

// Working in double keeps the squares of large float components finite: 1e30 squared is 1e60,
// beyond float's range. A zero vector, or one with a NaN or infinite component, comes back as
// unusable zeros instead of being divided.
template <typename T> Direction UnitDirection(const T* d)
{
    const double x = d[0];
    const double y = d[1];
    const double z = d[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || length == 0.0) {
        return {{0.0, 0.0, 0.0}, false};
    }
    return {{x / length, y / length, z / length}, true};
}

bool IsBroken(const NormalLinesInput& mesh, std::size_t v)
{
    // The flags are read only when the mesh has normals, and must then cover every vertex; a mesh
    // without normals has no broken ones.
    constexpr std::uint8_t brokenFlags = meshcheck::ZeroNormal | meshcheck::FlippedNormal;
    return mesh.normals != nullptr && (mesh.normalFlags[v] & brokenFlags) != 0;
}

// A vertex's own normal when it has a usable one, else the direction of its faces.
Direction LineDirection(const NormalLinesInput& mesh, std::size_t v)
{
    if (mesh.normals != nullptr) {
        // A flipped normal is still usable and keeps its stored direction; a zero one falls
        // through to the faces' direction.
        const Direction own = UnitDirection(mesh.normals + 3 * v);
        if (own.usable) {
            return own;
        }
    }
    if (mesh.faceNormals == nullptr) {
        return {{0.0, 0.0, 0.0}, false};
    }
    return UnitDirection(mesh.faceNormals + 3 * v);
}

void Put(LineVertex& out, const float* position, const double* direction, const std::uint8_t* color, bool tip)
{
    for (int k = 0; k < 3; k++) {
        out.position[k] = position[k];
        out.direction[k] = static_cast<float>(direction[k]);
        out.color[k] = color[k];
    }
    // Both vertices of a normal's pair share position, direction and color, so this fourth byte
    // alone tells tip from base.
    out.color[3] = tip ? 255 : 0;
}

void PutNormal(LineVertex* pair, const NormalLinesInput& mesh, std::size_t v, const std::uint8_t* color)
{
    const float* position = mesh.positions + 3 * v;
    const Direction direction = LineDirection(mesh, v);
    Put(pair[0], position, direction.v, color, false);
    Put(pair[1], position, direction.v, color, true);
}

} // namespace

NormalLines CountNormalLines(const std::vector<NormalLinesInput>& meshes)
{
    NormalLines lines;
    for (const NormalLinesInput& mesh : meshes) {
        // Every vertex adds a pair, even one without a usable direction, because the writing pass
        // skips none.
        for (std::size_t v = 0; v < mesh.vertexCount; v++) {
            (IsBroken(mesh, v) ? lines.brokenCount : lines.soundCount) += 2;
        }
        for (const EdgeList& list : mesh.badEdges) {
            lines.edgeCount += 2 * list.count;
        }
        lines.pointCount += mesh.badPointCount;
    }
    return lines;
}

std::size_t NormalLinesVertexCount(const NormalLines& counts)
{
    return counts.soundCount + counts.brokenCount + counts.edgeCount + counts.pointCount;
}

void WriteNormalLines(const std::vector<NormalLinesInput>& meshes, const NormalLines& counts, LineVertex* out)
{
    // With counts of 6 sound, 2 broken, 6 edge and 2 point vertices, the ranges start at 0, 6, 8
    // and 14.
    LineVertex* sound = out;
    LineVertex* broken = sound + counts.soundCount;
    LineVertex* edge = broken + counts.brokenCount;
    LineVertex* point = edge + counts.edgeCount;
    for (const NormalLinesInput& mesh : meshes) {
        const std::uint8_t* soundColor = mesh.normals != nullptr ? soundNormalColor : derivedNormalColor;
        for (std::size_t v = 0; v < mesh.vertexCount; v++) {
            if (IsBroken(mesh, v)) {
                PutNormal(broken, mesh, v, brokenNormalColor);
                broken += 2;
            } else {
                PutNormal(sound, mesh, v, soundColor);
                sound += 2;
            }
        }
        // Edge ends and points are drawn at their own positions, so they carry no direction.
        static const double along[3] = {0.0, 0.0, 0.0};
        for (const EdgeList& list : mesh.badEdges) {
            for (std::size_t e = 0; e < list.count; e++) {
                Put(*edge++, mesh.positions + 3 * list.edges[e].first, along, badEdgeColor, false);
                Put(*edge++, mesh.positions + 3 * list.edges[e].second, along, badEdgeColor, false);
            }
        }
        for (std::size_t p = 0; p < mesh.badPointCount; p++) {
            Put(*point++, mesh.positions + 3 * static_cast<std::size_t>(mesh.badPoints[p]), along, badPointColor,
                false);
        }
    }
}

NormalLines BuildNormalLines(const std::vector<NormalLinesInput>& meshes)
{
    NormalLines lines = CountNormalLines(meshes);
    lines.vertices.resize(NormalLinesVertexCount(lines));
    WriteNormalLines(meshes, lines, lines.vertices.data());
    return lines;
}
