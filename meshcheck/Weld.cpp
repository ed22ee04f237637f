#include "Weld.h"

#include "PlacedModel.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace meshcheck {
namespace {

// The bits of a coordinate for hashing and welding; -0 and +0 are one value.
std::uint32_t CoordinateBits(float value)
{
    if (value == 0.0f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t HashPosition(const float* p)
{
    std::uint64_t h = CoordinateBits(p[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ CoordinateBits(p[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ CoordinateBits(p[2]);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

bool SamePosition(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Two normals are one when their difference is shorter than 1e-5, computed in float
// as importers that join vertices compare them.
bool CloseNormals(const float* a, const float* b)
{
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z <= 1e-5f * 1e-5f;
}

// A point with more distinct normals than this comes from a damaged file; a vertex
// there is compared with the first ones only, which keeps the joining linear.
constexpr std::size_t kNormalsCompared = 64;

// Joins vertex v into the distinct normals of its point so far (JoinVertices).
void Join(const std::vector<std::uint32_t>& pointOf, const float* normals, std::uint32_t vertex,
    std::vector<std::uint32_t>* nextOf, std::vector<std::uint32_t>* joinedOf)
{
    std::vector<std::uint32_t>& next = *nextOf;
    std::vector<std::uint32_t>& joined = *joinedOf;
    const std::size_t v = vertex;
    joined[v] = vertex;
    std::uint32_t u = pointOf[v];
    if (u == vertex)
        return;
    const float* n = normals + 3 * v;
    for (std::size_t compared = 1;; ++compared) {
        if (CloseNormals(normals + 3 * static_cast<std::size_t>(u), n)) {
            joined[v] = u;
            break;
        }
        if (next[u] == kNoNumber) {
            next[u] = vertex;
            break;
        }
        if (compared == kNormalsCompared)
            break;
        u = next[u];
    }
}

} // namespace

// An open-addressing table of vertex indices, at most 80% full, finds earlier vertices
// at the same position.
std::vector<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount)
{
    std::vector<std::uint32_t> pointOf(vertexCount);
    std::size_t capacity = 16;
    while (capacity < vertexCount + vertexCount / 4)
        capacity *= 2;
    const std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> table(capacity, empty);
    const std::size_t mask = capacity - 1;
    // The table outgrows the caches of a large mesh and each lookup lands at random:
    // asking for the slot of a vertex some steps ahead overlaps those memory waits.
    const std::size_t ahead = 16;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (v + ahead < vertexCount)
            __builtin_prefetch(table.data() + (HashPosition(positions + 3 * (v + ahead)) & mask));
        const float* p = positions + 3 * v;
        pointOf[v] = static_cast<std::uint32_t>(v);
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        for (std::size_t slot = HashPosition(p) & mask;; slot = (slot + 1) & mask) {
            if (table[slot] == empty) {
                table[slot] = static_cast<std::uint32_t>(v);
                break;
            }
            if (SamePosition(positions + 3 * static_cast<std::size_t>(table[slot]), p)) {
                pointOf[v] = table[slot];
                break;
            }
        }
    }
    return pointOf;
}

// Within one point, the distinct normals so far in the order they came, each as the
// vertex that first had it, are chained from the point's own vertex (its first); a
// vertex joins the first of them its normal is close to, or is added at the end. A NaN
// normal is close to nothing. The points are apart, so threads take ranges of them
// side by side, each scanning every vertex for those of its points.
std::vector<std::uint32_t> JoinVertices(
    const std::vector<std::uint32_t>& pointOf, const float* normals, std::size_t vertexCount, unsigned threads)
{
    std::vector<std::uint32_t> next(vertexCount, kNoNumber);
    std::vector<std::uint32_t> joined(vertexCount);
    InParallel(vertexCount, threads, [&](std::size_t fromPoint, std::size_t toPoint, unsigned) {
        for (std::size_t v = 0; v < vertexCount; ++v) {
            if (pointOf[v] >= fromPoint && pointOf[v] < toPoint)
                Join(pointOf, normals, static_cast<std::uint32_t>(v), &next, &joined);
        }
    });
    return joined;
}

} // namespace meshcheck
