#include "Weld.h"

#include "PlacedModel.h"

#include <algorithm>
#include <cassert>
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

// While the vertices are joined, a vertex that has a distinct normal of its point
// holds, instead of its own number, the next such vertex of its point (kChainEnd for
// none) with kChainLink set: vertex numbers stay below 2^31, so the chain needs no
// array of its own. Each is set to its own number when all are joined.
constexpr std::uint32_t kChainLink = 1u << 31;
constexpr std::uint32_t kChainEnd = kChainLink - 1;

// Joins vertex v into the distinct normals of its point so far (JoinVertices).
void Join(const ThreadFilled<std::uint32_t>& pointOf, const float* normals, std::uint32_t vertex,
    ThreadFilled<std::uint32_t>* joinedOf)
{
    ThreadFilled<std::uint32_t>& joined = *joinedOf;
    const std::size_t v = vertex;
    joined[v] = kChainLink | kChainEnd;
    std::uint32_t u = pointOf[v];
    if (u == vertex)
        return;
    const float* n = normals + 3 * v;
    for (std::size_t compared = 1;; ++compared) {
        if (CloseNormals(normals + 3 * static_cast<std::size_t>(u), n)) {
            joined[v] = u;
            break;
        }
        const std::uint32_t next = joined[u] & ~kChainLink;
        if (next == kChainEnd) {
            joined[u] = kChainLink | vertex;
            break;
        }
        if (compared == kNormalsCompared)
            break;
        u = next;
    }
}

} // namespace

namespace {

bool HasNaN(const float* p)
{
    return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
}

// An open-addressing table of vertex indices, at most 80% full, finds earlier vertices
// at the same position. The table outgrows the caches of a large mesh and each lookup
// lands at random: asking for the slot of a vertex some steps ahead overlaps those
// memory waits.
class PositionTable {
public:
    // Threads empty the slots side by side: a fresh table's pages are first touched there.
    PositionTable(const float* positions, std::size_t vertexCount, unsigned threads)
        : positions_(positions)
        , vertexCount_(vertexCount)
    {
        std::size_t capacity = 16;
        while (capacity < vertexCount + vertexCount / 4)
            capacity *= 2;
        slots_ = FillOnThreads<std::uint32_t>(capacity, threads, [](std::size_t) { return kEmpty; });
        mask_ = capacity - 1;
        // Slot numbers stand in for vertices while welding: kEmpty must name none.
        assert(mask_ < kEmpty);
    }

    // One thread: each vertex finds the lowest vertex at its position or enters the
    // table as it.
    void Weld(std::uint32_t* pointOf)
    {
        for (std::size_t v = 0; v < vertexCount_; ++v) {
            Prefetch(v);
            const float* p = positions_ + 3 * v;
            pointOf[v] = static_cast<std::uint32_t>(v);
            if (HasNaN(p))
                continue;
            for (std::size_t slot = Slot(p);; slot = (slot + 1) & mask_) {
                if (slots_[slot] == kEmpty) {
                    slots_[slot] = static_cast<std::uint32_t>(v);
                    break;
                }
                if (SamePosition(positions_ + 3 * static_cast<std::size_t>(slots_[slot]), p)) {
                    pointOf[v] = slots_[slot];
                    break;
                }
            }
        }
    }

    // Threads side by side, in two passes: each vertex enters the table or lowers the
    // vertex of its position's slot to itself (atomically), keeping the slot in
    // pointOf; then each takes its slot's vertex. A position keeps its slot, so the
    // second pass needs no hashing or comparing.
    void Weld(std::uint32_t* pointOf, unsigned threads)
    {
        InParallel(vertexCount_, threads, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t v = from; v < to; ++v) {
                Prefetch(v);
                pointOf[v] = Enter(static_cast<std::uint32_t>(v));
            }
        });
        InParallel(vertexCount_, threads, [&](std::size_t from, std::size_t to, unsigned) {
            const std::size_t ahead = 16;
            for (std::size_t v = from; v < to; ++v) {
                if (v + ahead < to && pointOf[v + ahead] != kEmpty)
                    __builtin_prefetch(slots_.data() + pointOf[v + ahead]);
                pointOf[v] = pointOf[v] == kEmpty ? static_cast<std::uint32_t>(v) : slots_[pointOf[v]];
            }
        });
    }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    std::size_t Slot(const float* p) const { return HashPosition(p) & mask_; }
    void Prefetch(std::size_t v) const
    {
        const std::size_t ahead = 16;
        if (v + ahead < vertexCount_)
            __builtin_prefetch(slots_.data() + Slot(positions_ + 3 * (v + ahead)));
    }
    const float* Position(std::uint32_t v) const { return positions_ + 3 * static_cast<std::size_t>(v); }

    // The slot of v's position, or kEmpty for a position with a NaN, which is in no slot.
    std::uint32_t Enter(std::uint32_t v)
    {
        const float* p = Position(v);
        if (HasNaN(p))
            return kEmpty;
        for (std::size_t slot = Slot(p);; slot = (slot + 1) & mask_) {
            std::uint32_t* entry = &slots_[slot];
            std::uint32_t held = __atomic_load_n(entry, __ATOMIC_RELAXED);
            if (held == kEmpty
                && __atomic_compare_exchange_n(entry, &held, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return static_cast<std::uint32_t>(slot);
            // Held now names a vertex: only one at the same position replaces it.
            if (!SamePosition(Position(held), p))
                continue;
            while (v < held
                && !__atomic_compare_exchange_n(entry, &held, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) { }
            return static_cast<std::uint32_t>(slot);
        }
    }

    const float* positions_;
    std::size_t vertexCount_;
    ThreadFilled<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

} // namespace

// Every vertex's point is written by the welding, by the threads that weld it.
ThreadFilled<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount, unsigned threads)
{
    ThreadFilled<std::uint32_t> pointOf(vertexCount);
    PositionTable table(positions, vertexCount, threads);
    if (threads > 1)
        table.Weld(pointOf.data(), threads);
    else
        table.Weld(pointOf.data());
    return pointOf;
}

// Within one point, the distinct normals so far in the order they came, each as the
// vertex that first had it, are chained from the point's own vertex (its first); a
// vertex joins the first of them its normal is close to, or is added at the end. A NaN
// normal is close to nothing. The points are apart, so threads take ranges of them
// side by side, each scanning every vertex for those of its points.
ThreadFilled<std::uint32_t> JoinVertices(
    const ThreadFilled<std::uint32_t>& pointOf, const float* normals, std::size_t vertexCount, unsigned threads)
{
    ThreadFilled<std::uint32_t> joined(vertexCount); // every vertex is joined first thing
    InParallel(vertexCount, threads, [&](std::size_t fromPoint, std::size_t toPoint, unsigned) {
        for (std::size_t v = 0; v < vertexCount; ++v) {
            if (pointOf[v] >= fromPoint && pointOf[v] < toPoint)
                Join(pointOf, normals, static_cast<std::uint32_t>(v), &joined);
        }
    });
    InParallel(vertexCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t v = from; v < to; ++v) {
            if ((joined[v] & kChainLink) != 0)
                joined[v] = static_cast<std::uint32_t>(v);
        }
    });
    return joined;
}

} // namespace meshcheck
