#include "Weld.h"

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

std::uint64_t Mix(std::uint64_t h, float value)
{
    return h * 0x9E3779B97F4A7C15ull ^ CoordinateBits(value);
}

std::uint64_t Finish(std::uint64_t h)
{
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

bool HasNan(const float* p)
{
    return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
}

bool SameTriple(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Vertices keyed by their position alone.
struct PositionKey {
    const float* positions;

    const float* At(std::size_t v) const { return positions + 3 * v; }
    std::uint64_t Hash(std::size_t v) const { return Finish(Mix(Mix(CoordinateBits(At(v)[0]), At(v)[1]), At(v)[2])); }
    bool Same(std::size_t a, std::size_t b) const { return SameTriple(At(a), At(b)); }
    bool Alone(std::size_t v) const { return HasNan(At(v)); }
};

// Vertices keyed by their position and normal together.
struct VertexKey {
    PositionKey position;
    PositionKey normal;

    std::uint64_t Hash(std::size_t v) const
    {
        const float* n = normal.At(v);
        return Finish(Mix(Mix(Mix(position.Hash(v), n[0]), n[1]), n[2]));
    }
    bool Same(std::size_t a, std::size_t b) const { return position.Same(a, b) && normal.Same(a, b); }
    bool Alone(std::size_t v) const { return position.Alone(v) || normal.Alone(v); }
};

// An open-addressing table of vertex indices, at most 80% full, finds earlier vertices
// of the same key.
template <typename Key> std::vector<std::uint32_t> Join(const Key& key, std::size_t vertexCount)
{
    std::vector<std::uint32_t> joined(vertexCount);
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
            __builtin_prefetch(table.data() + (key.Hash(v + ahead) & mask));
        joined[v] = static_cast<std::uint32_t>(v);
        if (key.Alone(v))
            continue;
        for (std::size_t slot = key.Hash(v) & mask;; slot = (slot + 1) & mask) {
            if (table[slot] == empty) {
                table[slot] = static_cast<std::uint32_t>(v);
                break;
            }
            if (key.Same(table[slot], v)) {
                joined[v] = table[slot];
                break;
            }
        }
    }
    return joined;
}

} // namespace

std::vector<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount)
{
    return Join(PositionKey {positions}, vertexCount);
}

std::vector<std::uint32_t> JoinVertices(const float* positions, const float* normals, std::size_t vertexCount)
{
    return Join(VertexKey {{positions}, {normals}}, vertexCount);
}

} // namespace meshcheck
