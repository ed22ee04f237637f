// The search for self-intersecting pairs of triangles: a hierarchy of hashed uniform
// grids finds the pairs whose bounding boxes overlap, and TrianglesMeet decides each.
//
// Triangles are sorted into levels by size: level j has cells of c * 2^j, where c is
// twice the size that 99 in 100 triangles do not exceed (from a sample: cells of that
// size itself would cost more in entries than the larger ones cost in boxes compared),
// and a triangle goes to the lowest level whose cells are at least its size, into every
// cell its bounding box touches (usually 1 to 4). Each level has its own hash table of
// cells, whose buckets follow the cells' Morton order within blocks, so that buckets
// taken in order visit neighbouring cells together. A pair of one level is tested in
// the cell that holds the lowest corner of the overlap of their boxes, which both boxes
// touch; a pair of two levels is found by looking up one triangle's box in the other's
// level, again in the cell of that corner, so every pair is tested once. The grids are
// built, and the pairs tested, by several threads.
//
// Triangles of the same three points are one shape at one place: a pair of such groups
// meets for every pair of their members or for none. So only the lowest triangle of
// each group goes into the grids, and a pair found to meet counts the product of its
// groups' sizes; a model of many stacked copies costs about what one copy costs.
#include "PlacedModel.h"
#include "TriangleIntersection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <malloc.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace meshcheck {
namespace {

constexpr std::uint8_t kNotTested = 255;
// Level 0 is at least 2^-40 of the whole model's size, so cell coordinates stay small.
constexpr int kMaxLevels = 42;

struct Box {
    float low[3], high[3];
};

Box BoxOf(const float* a, const float* b, const float* c)
{
    Box box;
    for (int k = 0; k < 3; ++k) {
        box.low[k] = std::min(a[k], std::min(b[k], c[k]));
        box.high[k] = std::max(a[k], std::max(b[k], c[k]));
    }
    return box;
}

Box BoxOf(const PlacedModel& model, std::size_t triangle)
{
    return BoxOf(model.Corner(triangle, 0), model.Corner(triangle, 1), model.Corner(triangle, 2));
}

float SizeOf(const Box& box)
{
    return std::max(box.high[0] - box.low[0], std::max(box.high[1] - box.low[1], box.high[2] - box.low[2]));
}

bool Overlap(const Box& a, const Box& b)
{
    for (int k = 0; k < 3; ++k) {
        if (a.high[k] < b.low[k] || b.high[k] < a.low[k])
            return false;
    }
    return true;
}

bool Testable(const PlacedModel& model, std::size_t triangle)
{
    if (model.degenerate[triangle])
        return false;
    for (int i = 0; i < 3; ++i) {
        const float* p = model.Corner(triangle, i);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return false;
    }
    return true;
}

// The testable triangles grouped by their points (a triangle's group is the set of its
// three points, in any order or winding), found in a table of group representatives
// filled by all threads at once. Without duplicates every group is one triangle, and
// the table is not needed.
class SameTriangles {
public:
    SameTriangles(const PlacedModel& model, unsigned threads, bool anyDuplicates)
        : model_(model)
        , searched_(model.triangleCount, kNotTested)
    {
        const std::size_t testable = MarkTestable(threads);
        if (!anyDuplicates)
            return;
        std::size_t capacity = 16;
        while (capacity < testable + testable / 4)
            capacity *= 2;
        table_.assign(capacity, kEmpty);
        InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t t = from; t < to; ++t) {
                if (__atomic_load_n(&searched_[t], __ATOMIC_RELAXED) != kNotTested)
                    Insert(static_cast<std::uint32_t>(t));
            }
        });
        CollectGroups(threads);
        std::vector<std::uint32_t>().swap(table_);
    }

    // The lowest member and the others of a group, all ascending.
    struct Group {
        std::uint32_t first;
        const std::uint32_t* rest;
        std::size_t restCount;
        std::size_t Size() const { return 1 + restCount; }
        std::uint32_t Member(std::size_t i) const { return i == 0 ? first : rest[i - 1]; }
    };

    // The group of a representative.
    Group Of(std::uint32_t representative) const
    {
        const auto found = std::lower_bound(representatives_.begin(), representatives_.end(), representative);
        if (found == representatives_.end() || *found != representative)
            return {representative, nullptr, 0};
        const std::size_t group = static_cast<std::size_t>(found - representatives_.begin());
        return {representative, members_.data() + start_[group], start_[group + 1] - start_[group]};
    }

    // Per triangle: 0 for a representative, kNotTested for the others and the
    // triangles not tested.
    std::vector<std::uint8_t> TakeSearched() { return std::move(searched_); }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint8_t kGrouped = 1;

    struct Points {
        std::uint32_t p[3]; // ascending
        bool operator==(const Points& other) const
        {
            return p[0] == other.p[0] && p[1] == other.p[1] && p[2] == other.p[2];
        }
    };

    Points PointsOf(std::uint32_t triangle) const
    {
        Points points {{model_.Point(triangle, 0), model_.Point(triangle, 1), model_.Point(triangle, 2)}};
        std::sort(points.p, points.p + 3);
        return points;
    }

    static std::uint64_t HashOf(const Points& points)
    {
        std::uint64_t h = points.p[0];
        h = h * 0x9E3779B97F4A7C15ull ^ points.p[1];
        h = h * 0x9E3779B97F4A7C15ull ^ points.p[2];
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return h;
    }

    std::size_t MarkTestable(unsigned threads)
    {
        std::vector<std::size_t> counts(threads, 0);
        // Each thread counts on its own and writes its count once: the counts of all
        // share a cache line.
        InParallel(model_.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned thread) {
            std::size_t count = 0;
            for (std::size_t t = from; t < to; ++t) {
                if (Testable(model_, t)) {
                    searched_[t] = 0;
                    ++count;
                }
            }
            counts[thread] = count;
        });
        std::size_t testable = 0;
        for (std::size_t count : counts)
            testable += count;
        return testable;
    }

    // A slot, once taken, holds a member of one group for good: the group's lowest
    // member that has arrived so far. The members of a group of two or more are marked
    // kGrouped: each one that finds the group taken, and the first, by the second.
    void Insert(std::uint32_t triangle)
    {
        const Points points = PointsOf(triangle);
        const std::size_t mask = table_.size() - 1;
        for (std::size_t slot = HashOf(points) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t held = kEmpty;
            if (__atomic_compare_exchange_n(&table_[slot], &held, triangle, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return;
            if (!(PointsOf(held) == points))
                continue;
            __atomic_store_n(&searched_[triangle], kGrouped, __ATOMIC_RELAXED);
            __atomic_store_n(&searched_[held], kGrouped, __ATOMIC_RELAXED);
            while (triangle < held
                && !__atomic_compare_exchange_n(
                    &table_[slot], &held, triangle, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) { }
            return;
        }
    }

    std::uint32_t Representative(std::uint32_t triangle) const
    {
        const Points points = PointsOf(triangle);
        const std::size_t mask = table_.size() - 1;
        std::size_t slot = HashOf(points) & mask;
        while (!(PointsOf(table_[slot]) == points))
            slot = (slot + 1) & mask;
        return table_[slot];
    }

    // Takes the members other than the representatives out of the search and lists
    // them by group.
    void CollectGroups(unsigned threads)
    {
        std::vector<std::vector<std::uint64_t>> found(threads);
        InParallel(model_.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned thread) {
            for (std::size_t t = from; t < to; ++t) {
                if (searched_[t] != kGrouped)
                    continue;
                const std::uint32_t representative = Representative(static_cast<std::uint32_t>(t));
                searched_[t] = representative == t ? 0 : kNotTested;
                if (representative == t)
                    continue;
                found[thread].push_back(static_cast<std::uint64_t>(representative) << 32 | t);
            }
        });
        std::vector<std::uint64_t> members;
        for (std::vector<std::uint64_t>& part : found) {
            members.insert(members.end(), part.begin(), part.end());
            std::vector<std::uint64_t>().swap(part);
        }
        std::sort(members.begin(), members.end());
        for (const std::uint64_t member : members) {
            const auto representative = static_cast<std::uint32_t>(member >> 32);
            if (representatives_.empty() || representatives_.back() != representative) {
                representatives_.push_back(representative);
                start_.push_back(static_cast<std::uint32_t>(members_.size()));
            }
            members_.push_back(static_cast<std::uint32_t>(member));
        }
        start_.push_back(static_cast<std::uint32_t>(members_.size()));
    }

    const PlacedModel& model_;
    std::vector<std::uint8_t> searched_;
    std::vector<std::uint32_t> table_; // triangle numbers, kEmpty for a free slot
    std::vector<std::uint32_t> representatives_; // of the groups of two or more, ascending
    std::vector<std::uint32_t> start_; // per such group + 1, into members_
    std::vector<std::uint32_t> members_; // the members after the representatives
};

struct Cell {
    std::int64_t x, y, z;
    bool operator==(const Cell& other) const { return x == other.x && y == other.y && z == other.z; }
};

// The cell of the lowest corner of two boxes' overlap, from their lowest cells: the cell
// of a coordinate grows with it, so the cell of the larger coordinate is the larger.
Cell CornerCell(const Cell& a, const Cell& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// The low 10 bits of v, spread to every third bit.
constexpr std::uint32_t SpreadBits(std::uint32_t v)
{
    v = (v | v << 16) & 0x030000FF;
    v = (v | v << 8) & 0x0300F00F;
    v = (v | v << 4) & 0x030C30C3;
    return (v | v << 2) & 0x09249249;
}

struct SpreadTable {
    std::uint32_t of[1024];
    constexpr SpreadTable()
        : of()
    {
        for (std::uint32_t v = 0; v < 1024; ++v)
            of[v] = SpreadBits(v);
    }
};

constexpr SpreadTable kSpread;

std::uint64_t Spread(std::uint64_t v)
{
    return kSpread.of[v & 0x3FF];
}

struct Level {
    double cellSize = 0.0;
    double inverseSize = 0.0;
    std::size_t triangles = 0;
    std::uint64_t mask = 0;
    int blockBits = 0;
    ThreadFilled<std::uint32_t> start; // per bucket + 1
    // Triangle numbers; not set before they are placed, so that the threads that place
    // them, not one thread clearing them first, take the page faults.
    std::unique_ptr<std::uint32_t[]> entries;

    // Cells fall into blocks of 2^blockBits cells a side, whose cells take a run of
    // buckets in Morton order: buckets taken in order then visit the cells near each
    // other together, and their triangles too. The odd factors spread the blocks over
    // the table.
    std::uint32_t BucketOf(const Cell& cell) const
    {
        const auto x = static_cast<std::uint64_t>(cell.x), y = static_cast<std::uint64_t>(cell.y);
        const auto z = static_cast<std::uint64_t>(cell.z);
        const std::uint64_t within = Spread(x) | Spread(y) << 1 | Spread(z) << 2;
        const std::uint64_t block = (x >> blockBits) * 0x9E3779B97F4A7C15ull + (y >> blockBits) * 0xC2B2AE3D27D4EB4Full
            + (z >> blockBits) * 0x165667B19E3779F9ull;
        return static_cast<std::uint32_t>((within + block) & mask);
    }
};

PlacedTriangle Placed(const PlacedModel& model, std::uint32_t triangle)
{
    PlacedTriangle placed;
    for (int i = 0; i < 3; ++i) {
        placed.corner[i] = model.Corner(triangle, i);
        placed.point[i] = model.Point(triangle, i);
    }
    return placed;
}

Box BoxOf(const PlacedTriangle& placed)
{
    return BoxOf(placed.corner[0], placed.corner[1], placed.corner[2]);
}

// A bucket's triangle with its box, the cell of its box's lowest corner and that
// cell's bucket.
struct Entry {
    std::uint32_t triangle;
    Box box;
    Cell low;
    std::uint32_t lowBucket;
};

// A triangle's corners and plane, gathered once for the tests of all its pairs.
struct Shape {
    PlacedTriangle placed;
    FacePlane plane;
};

// A bucket's boxes by coordinate, for comparing one box with four at once. Past the
// last box come three that meet no box (low +inf, high -inf), so any four from a box
// on can be read.
class BoxColumns {
public:
    static constexpr std::size_t kWidth = 4;

    void Fill(const std::vector<Entry>& entries)
    {
        const std::size_t count = entries.size();
        for (int k = 0; k < 3; ++k) {
            low_[k].assign(count + kWidth - 1, std::numeric_limits<float>::infinity());
            high_[k].assign(count + kWidth - 1, -std::numeric_limits<float>::infinity());
            for (std::size_t i = 0; i < count; ++i) {
                low_[k][i] = entries[i].box.low[k];
                high_[k][i] = entries[i].box.high[k];
            }
        }
    }

    // Bit b set when box `from + b` overlaps `box` (all finite).
    unsigned OverlapMask(const Box& box, std::size_t from) const
    {
#if defined(__SSE2__)
        __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (int k = 0; k < 3; ++k) {
            const __m128 reaches = _mm_cmpge_ps(_mm_set1_ps(box.high[k]), _mm_loadu_ps(low_[k].data() + from));
            const __m128 reached = _mm_cmpge_ps(_mm_loadu_ps(high_[k].data() + from), _mm_set1_ps(box.low[k]));
            all = _mm_and_ps(all, _mm_and_ps(reaches, reached));
        }
        return static_cast<unsigned>(_mm_movemask_ps(all));
#else
        unsigned mask = 0;
        for (std::size_t b = 0; b < kWidth; ++b) {
            bool overlap = true;
            for (int k = 0; k < 3; ++k)
                overlap = overlap && box.high[k] >= low_[k][from + b] && high_[k][from + b] >= box.low[k];
            mask |= overlap ? 1u << b : 0u;
        }
        return mask;
#endif
    }

private:
    std::vector<float> low_[3], high_[3];
};

// What a thread keeps from bucket to bucket.
struct Scratch {
    std::vector<Entry> entries;
    std::vector<Shape> shapes;
    BoxColumns columns;
};

class Grid {
    static constexpr std::size_t kSweptFrom = 64;
    static constexpr std::size_t kShapesKeptUpTo = 4096;

public:
    // searched: per triangle, 0 for those to search, kNotTested for the others.
    Grid(const PlacedModel& model, unsigned threads, std::vector<std::uint8_t> searched)
        : model_(model)
        , threads_(threads)
        , level_(std::move(searched))
    {
        ChooseLevels();
        Fill();
        for (std::size_t own = 0; own < levels_.size(); ++own)
            looksUpAny_.push_back(LooksUpAny(own));
    }

    std::size_t BucketCount(std::size_t level) const { return levels_[level].start.size() - 1; }
    std::size_t LevelCount() const { return levels_.size(); }

    // Calls test(first, firstShape, second, secondShape) for every pair of the level
    // whose boxes overlap and whose overlap's corner falls in a cell of the given
    // buckets, but for the buckets searched in parts.
    template <typename Test>
    void PairsInBuckets(std::size_t level, std::size_t from, std::size_t to, Scratch* scratch, Test test) const
    {
        for (std::size_t bucket = from; bucket < to; ++bucket) {
            if (!SearchedInParts(EntriesIn(levels_[level], bucket)))
                PairsInBucket(levels_[level], bucket, 0, std::numeric_limits<std::size_t>::max(), scratch, test);
        }
    }

    // A bucket of more pairs than kPairsInPart is searched in parts that threads take
    // side by side, each a range of its entries (in the order of its sweep) paired with
    // the later ones: a fan of thousands of thin triangles round one point fills a cell.
    static constexpr std::size_t kPairsInPart = std::size_t(1) << 17;

    static bool SearchedInParts(std::size_t entries) { return entries * (entries - 1) / 2 > kPairsInPart; }

    static std::size_t EntriesIn(const Level& level, std::size_t bucket)
    {
        return level.start[bucket + 1] - level.start[bucket];
    }

    // The buckets of a level searched in parts, found by threads side by side.
    std::vector<std::size_t> BucketsInParts(std::size_t level) const
    {
        const Level& searched = levels_[level];
        std::vector<std::vector<std::size_t>> found(threads_);
        InParallel(BucketCount(level), threads_, [&](std::size_t from, std::size_t to, unsigned part) {
            for (std::size_t bucket = from; bucket < to; ++bucket) {
                if (SearchedInParts(EntriesIn(searched, bucket)))
                    found[part].push_back(bucket);
            }
        });
        std::vector<std::size_t> buckets;
        for (const std::vector<std::size_t>& part : found)
            buckets.insert(buckets.end(), part.begin(), part.end());
        return buckets;
    }

    // The first entry of each part of the bucket, and its entry count last: entry i has
    // up to entries - 1 - i pairs, so part k starts where the pairs before it make k
    // parts' worth.
    std::vector<std::size_t> PartsOf(std::size_t level, std::size_t bucket) const
    {
        const double entries = static_cast<double>(EntriesIn(levels_[level], bucket));
        const std::size_t parts
            = (static_cast<std::size_t>(entries * (entries - 1) / 2) + kPairsInPart - 1) / kPairsInPart;
        std::vector<std::size_t> firsts {0};
        for (std::size_t k = 1; k < parts; ++k) {
            const double left = 1.0 - static_cast<double>(k) / static_cast<double>(parts);
            firsts.push_back(std::max(firsts.back(), static_cast<std::size_t>(entries - entries * std::sqrt(left))));
        }
        firsts.push_back(static_cast<std::size_t>(entries));
        return firsts;
    }

    // Calls test for the pairs of the bucket's entries [from, to) in the order of its
    // sweep with the later entries (as PairsInBuckets for the whole bucket).
    template <typename Test>
    void PairsInBucketPart(
        std::size_t level, std::size_t bucket, std::size_t from, std::size_t to, Scratch* scratch, Test test) const
    {
        PairsInBucket(levels_[level], bucket, from, to, scratch, test);
    }

    // Calls test(first, firstShape, second, secondShape) for every pair of triangles of
    // two levels whose boxes overlap, one of them in [from, to).
    template <typename Test> void PairsAcrossLevels(std::size_t from, std::size_t to, Test test) const
    {
        for (std::size_t t = from; t < to; ++t) {
            if (level_[t] == kNotTested || !looksUpAny_[level_[t]])
                continue;
            const std::size_t own = level_[t];
            const Entry entry = EntryOf(static_cast<std::uint32_t>(t), levels_[own]);
            const Shape shape = ShapeOf(entry.triangle);
            for (std::size_t j = 0; j < levels_.size(); ++j) {
                if (j != own && levels_[j].triangles != 0 && LooksUp(own, j))
                    LookUp(entry, shape, levels_[j], test);
            }
        }
    }

    // Whether the triangles of some level look up others (PairsAcrossLevels has work).
    bool AnyLookUps() const
    {
        for (std::size_t own = 0; own < levels_.size(); ++own) {
            if (levels_[own].triangles != 0 && looksUpAny_[own])
                return true;
        }
        return false;
    }

private:
    // Whether the triangles of level `own` look up those of any other level.
    bool LooksUpAny(std::size_t own) const
    {
        for (std::size_t j = 0; j < levels_.size(); ++j) {
            if (j != own && levels_[j].triangles != 0 && LooksUp(own, j))
                return true;
        }
        return false;
    }

    // Whether the pairs of levels low and high (in either order) are found by looking
    // up the triangles of level `from` in the other's table: the small ones of low
    // touch about 8 cells of high, the large ones of high up to (2^(high - low) + 1)^3
    // of low, so the side with fewer lookups does it.
    bool LooksUp(std::size_t from, std::size_t to) const
    {
        const std::size_t low = std::min(from, to), high = std::max(from, to);
        const double span = std::ldexp(1.0, static_cast<int>(std::min<std::size_t>(high - low, 20))) + 1.0;
        const bool fromLow
            = 8.0 * double(levels_[low].triangles) <= span * span * span * double(levels_[high].triangles);
        return fromLow == (from == low);
    }

    // Coordinates are at least the origin, so truncation is the floor.
    Cell CellOf(const float* p, const Level& level) const
    {
        return {static_cast<std::int64_t>((double(p[0]) - origin_[0]) * level.inverseSize),
            static_cast<std::int64_t>((double(p[1]) - origin_[1]) * level.inverseSize),
            static_cast<std::int64_t>((double(p[2]) - origin_[2]) * level.inverseSize)};
    }

    template <typename Visit> void ForEachCell(const Box& box, const Level& level, Visit visit) const
    {
        const Cell low = CellOf(box.low, level), high = CellOf(box.high, level);
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z)
                    visit(Cell {x, y, z});
            }
        }
    }

    // Calls visit(bucket) once for each bucket of the cells the box touches.
    template <typename Visit> void ForEachBucket(const Box& box, const Level& level, Visit visit) const
    {
        std::uint32_t seen[27];
        std::size_t count = 0;
        ForEachCell(box, level, [&](const Cell& cell) {
            const auto bucket = level.BucketOf(cell);
            if (count < 27) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (seen[i] == bucket)
                        return;
                }
                seen[count++] = bucket;
                visit(bucket);
                return;
            }
            // A box of more than 27 cells (only at the top levels' rounding edges) is
            // deduplicated the slow way.
            for (std::size_t i = 0; i < 27; ++i) {
                if (seen[i] == bucket)
                    return;
            }
            bool earlier = false;
            ForEachCell(box, level, [&](const Cell& other) {
                if (!earlier && level.BucketOf(other) == bucket && !(other == cell))
                    earlier = EarlierCell(other, cell);
            });
            if (!earlier)
                visit(bucket);
        });
    }

    static bool EarlierCell(const Cell& a, const Cell& b)
    {
        return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.z < b.z)));
    }

    struct Bounds {
        double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
        double high[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};
        std::size_t searched = 0;
    };

    // Bounds the triangles searched (all at level 0 for now).
    Bounds BoundSearched()
    {
        std::vector<Bounds> parts(threads_);
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            Bounds part; // written once, as the parts share cache lines
            for (std::size_t t = from; t < to; ++t) {
                if (level_[t] == kNotTested)
                    continue;
                ++part.searched;
                const Box box = BoxOf(model_, t);
                for (int k = 0; k < 3; ++k) {
                    part.low[k] = std::min(part.low[k], double(box.low[k]));
                    part.high[k] = std::max(part.high[k], double(box.high[k]));
                }
            }
            parts[thread] = part;
        });
        Bounds all;
        for (const Bounds& part : parts) {
            all.searched += part.searched;
            for (int k = 0; k < 3; ++k) {
                all.low[k] = std::min(all.low[k], part.low[k]);
                all.high[k] = std::max(all.high[k], part.high[k]);
            }
        }
        return all;
    }

    void ChooseLevels()
    {
        const Bounds bounds = BoundSearched();
        if (bounds.searched == 0)
            return;
        double modelSize = 0.0;
        for (int k = 0; k < 3; ++k) {
            origin_[k] = bounds.low[k];
            modelSize = std::max(modelSize, bounds.high[k] - bounds.low[k]);
        }
        const double base = std::max(2.0 * SampledSize(), modelSize * std::ldexp(1.0, -(kMaxLevels - 2)));
        // Every triangle fits the top level, whose cell holds the whole model.
        levels_.resize(1);
        levels_[0].cellSize = base > 0.0 ? base : 1.0;
        while (levels_.back().cellSize < modelSize) {
            levels_.emplace_back();
            levels_.back().cellSize = 2.0 * levels_[levels_.size() - 2].cellSize;
        }
        std::vector<std::vector<std::size_t>> counts(threads_, std::vector<std::size_t>(levels_.size(), 0));
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            std::vector<std::size_t> count(levels_.size(), 0); // written once, as for the bounds
            for (std::size_t t = from; t < to; ++t) {
                if (level_[t] == kNotTested)
                    continue;
                const double size = SizeOf(BoxOf(model_, t));
                std::size_t j = 0;
                while (j + 1 < levels_.size() && size > levels_[j].cellSize)
                    ++j;
                level_[t] = static_cast<std::uint8_t>(j);
                ++count[j];
            }
            counts[thread] = std::move(count);
        });
        for (const std::vector<std::size_t>& part : counts) {
            for (std::size_t j = 0; j < levels_.size(); ++j)
                levels_[j].triangles += part[j];
        }
    }

    // The size that 99 in 100 of about 4096 evenly spread searched triangles do not
    // exceed: nearly all triangles share level 0. At least one triangle is searched.
    double SampledSize() const
    {
        std::vector<float> sizes = SizesOfSearched(std::max<std::size_t>(1, model_.triangleCount / 4096));
        if (sizes.empty())
            sizes = SizesOfSearched(1);
        const std::size_t nth = sizes.size() * 99 / 100;
        std::nth_element(sizes.begin(), sizes.begin() + nth, sizes.end());
        return sizes[nth];
    }

    // The sizes of the searched triangles among every step-th.
    std::vector<float> SizesOfSearched(std::size_t step) const
    {
        std::vector<float> sizes;
        for (std::size_t t = 0; t < model_.triangleCount; t += step) {
            if (level_[t] != kNotTested)
                sizes.push_back(SizeOf(BoxOf(model_, t)));
        }
        return sizes;
    }

    // Counts the entries of each bucket, then places them, from all threads at once:
    // the order within a bucket is then arbitrary, which changes no pair.
    void Fill()
    {
        for (Level& level : levels_) {
            level.inverseSize = 1.0 / level.cellSize;
            std::size_t buckets = 1;
            while (buckets < level.triangles)
                buckets *= 2;
            level.mask = buckets - 1;
            while (level.blockBits < 10 && std::size_t(8) << (3 * level.blockBits) <= buckets)
                ++level.blockBits;
            level.start = FillOnThreads<std::uint32_t>(buckets + 1, threads_, [](std::size_t) { return 0u; });
        }
        ForEachSearched([&](std::size_t, Level& level, const Box& box) {
            ForEachBucket(box, level,
                [&](std::uint32_t bucket) { __atomic_fetch_add(&level.start[bucket], 1u, __ATOMIC_RELAXED); });
        });
        for (Level& level : levels_) {
            const std::uint32_t total = RunningSums(level.start.data(), level.start.size(), threads_);
            level.entries.reset(new std::uint32_t[total]);
        }
        ForEachSearched([&](std::size_t t, Level& level, const Box& box) {
            ForEachBucket(box, level, [&](std::uint32_t bucket) {
                const std::uint32_t slot = __atomic_sub_fetch(&level.start[bucket], 1u, __ATOMIC_RELAXED);
                level.entries[slot] = static_cast<std::uint32_t>(t);
            });
        });
    }

    template <typename Visit> void ForEachSearched(Visit visit)
    {
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t t = from; t < to; ++t) {
                if (level_[t] != kNotTested)
                    visit(t, levels_[level_[t]], BoxOf(model_, t));
            }
        });
    }

    // The pairs of the bucket whose first entry (in the order of the sweep, when it is
    // swept) is in [from, to).
    template <typename Test>
    void PairsInBucket(
        const Level& level, std::size_t bucket, std::size_t from, std::size_t to, Scratch* scratch, Test test) const
    {
        const std::uint32_t first = level.start[bucket], last = level.start[bucket + 1];
        if (last - first < 2)
            return;
        const std::size_t count = last - first;
        // A crowded bucket (large faces of a building, a fan of thin triangles) is swept
        // along x, so that each box is compared with those that reach it along x only;
        // in one of very many triangles, the shapes are found pair by pair, not kept for
        // all, so that the scratch stays small.
        const bool swept = count > kSweptFrom, kept = count <= kShapesKeptUpTo;
        std::vector<Entry>& entries = scratch->entries;
        std::vector<Shape>& shapes = scratch->shapes;
        entries.resize(count);
        shapes.resize(kept ? count : 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t triangle = level.entries[first + i];
            const PlacedTriangle placed = Placed(model_, triangle);
            entries[i] = EntryOf(triangle, BoxOf(placed), level);
            if (kept && !swept)
                shapes[i] = ShapeOf(placed);
        }
        if (swept) {
            std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.box.low[0] < b.box.low[0]; });
            for (std::size_t i = 0; i < shapes.size(); ++i)
                shapes[i] = ShapeOf(entries[i].triangle);
        }
        if (!swept && kept) {
            PairsOfFewEntries(level, bucket, scratch, test);
            return;
        }
        for (std::size_t i = from; i < std::min(to, count); ++i) {
            const Entry& a = entries[i];
            Shape own;
            const Shape& shape = kept ? shapes[i] : (own = ShapeOf(a.triangle));
            for (std::size_t j = i + 1; j < count; ++j) {
                const Entry& b = entries[j];
                if (swept && b.box.low[0] > a.box.high[0])
                    break;
                if (!Overlap(a.box, b.box) || CornerBucket(a, b, level) != bucket)
                    continue;
                if (kept)
                    test(a.triangle, shape, b.triangle, shapes[j]);
                else
                    test(a.triangle, shape, b.triangle, ShapeOf(b.triangle));
            }
        }
    }

    // The pairs of a bucket of few entries, whose shapes are kept: each box compared
    // with the later ones four at a time.
    template <typename Test>
    static void PairsOfFewEntries(const Level& level, std::size_t bucket, Scratch* scratch, Test test)
    {
        const std::vector<Entry>& entries = scratch->entries;
        const std::vector<Shape>& shapes = scratch->shapes;
        scratch->columns.Fill(entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& a = entries[i];
            for (std::size_t from = i + 1; from < entries.size(); from += BoxColumns::kWidth) {
                for (unsigned mask = scratch->columns.OverlapMask(a.box, from); mask != 0; mask &= mask - 1) {
                    const std::size_t j = from + static_cast<std::size_t>(__builtin_ctz(mask));
                    if (CornerBucket(a, entries[j], level) == bucket)
                        test(a.triangle, shapes[i], entries[j].triangle, shapes[j]);
                }
            }
        }
    }

    // The bucket of the corner cell of two entries' boxes, which is often one of their
    // lowest cells.
    static std::uint32_t CornerBucket(const Entry& a, const Entry& b, const Level& level)
    {
        const Cell corner = CornerCell(a.low, b.low);
        if (corner == a.low)
            return a.lowBucket;
        if (corner == b.low)
            return b.lowBucket;
        return level.BucketOf(corner);
    }

    template <typename Test> void LookUp(const Entry& entry, const Shape& shape, const Level& level, Test test) const
    {
        const Cell low = CellOf(entry.box.low, level);
        ForEachCell(entry.box, level, [&](const Cell& cell) {
            const std::size_t bucket = level.BucketOf(cell);
            for (std::uint32_t i = level.start[bucket]; i < level.start[bucket + 1]; ++i) {
                const Entry other = EntryOf(level.entries[i], level);
                if (Overlap(entry.box, other.box) && CornerCell(low, other.low) == cell)
                    test(entry.triangle, shape, other.triangle, ShapeOf(other.triangle));
            }
        });
    }

    Entry EntryOf(std::uint32_t triangle, const Box& box, const Level& level) const
    {
        const Cell low = CellOf(box.low, level);
        return {triangle, box, low, level.BucketOf(low)};
    }
    Entry EntryOf(std::uint32_t triangle, const Level& level) const
    {
        return EntryOf(triangle, BoxOf(model_, triangle), level);
    }

    static Shape ShapeOf(const PlacedTriangle& placed) { return {placed, PlaneOf(placed)}; }
    Shape ShapeOf(std::uint32_t triangle) const { return ShapeOf(Placed(model_, triangle)); }

    const PlacedModel& model_;
    unsigned threads_;
    std::vector<std::uint8_t> level_; // per triangle, kNotTested for the ones not tested
    std::vector<Level> levels_;
    std::vector<bool> looksUpAny_; // per level: LooksUpAny
    double origin_[3] = {0.0, 0.0, 0.0};
};

bool PairLess(const TrianglePair& a, const TrianglePair& b)
{
    return a < b;
}

// Offers the pairs of a member of each of two groups in ascending order, until one is
// not kept (then no later one would be).
template <typename Offenders>
void OfferPairs(const SameTriangles::Group& a, const SameTriangles::Group& b, Offenders* offenders)
{
    std::size_t i = 0, j = 0;
    while (i < a.Size() && j < b.Size()) {
        // The lower of the two next members pairs with the other group's members from
        // the other's next on, which are all higher.
        const bool fromA = a.Member(i) < b.Member(j);
        const SameTriangles::Group& other = fromA ? b : a;
        const std::uint32_t low = fromA ? a.Member(i) : b.Member(j);
        for (std::size_t k = fromA ? j : i; k < other.Size(); ++k) {
            if (!offenders->Offer({low, other.Member(k)}))
                return;
        }
        ++(fromA ? i : j);
    }
}

// What one thread finds.
struct Findings {
    std::size_t count = 0;
    std::vector<TrianglePair> pairs; // the smallest, at most the limit
};

// Shares the work among threads: each takes the next chunk of the buckets of each
// level, then of the triangles, until none is left.
class Search {
public:
    Search(const PlacedModel& model, const SameTriangles& same, const Grid& grid, std::size_t limit)
        : same_(same)
        , grid_(grid)
        , limit_(limit)
    {
        // The parts of crowded buckets come first, the largest first, so that no thread
        // is left with one of them when the others are done.
        std::vector<Chunk> parts;
        for (std::size_t level = 0; level < grid.LevelCount(); ++level) {
            for (const std::size_t bucket : grid.BucketsInParts(level)) {
                const std::vector<std::size_t> firsts = grid.PartsOf(level, bucket);
                for (std::size_t k = 0; k + 1 < firsts.size(); ++k)
                    parts.push_back({level, firsts[k], firsts[k + 1], bucket, firsts.back()});
            }
        }
        std::stable_sort(parts.begin(), parts.end(), [](const Chunk& a, const Chunk& b) { return a.size > b.size; });
        chunks_ = std::move(parts);
        for (std::size_t level = 0; level < grid.LevelCount(); ++level)
            AddChunks(level, grid.BucketCount(level));
        if (grid.AnyLookUps())
            AddChunks(kAcrossLevels, model.triangleCount);
    }

    void Run(Findings* findings)
    {
        SmallestOffenders<TrianglePair, bool (*)(const TrianglePair&, const TrianglePair&)> offenders(
            &findings->pairs, limit_, PairLess);
        const auto test
            = [&](std::uint32_t first, const Shape& firstShape, std::uint32_t second, const Shape& secondShape) {
                  if (!TrianglesMeet(firstShape.placed, firstShape.plane, secondShape.placed, secondShape.plane))
                      return;
                  const SameTriangles::Group a = same_.Of(first), b = same_.Of(second);
                  findings->count += a.Size() * b.Size();
                  OfferPairs(a, b, &offenders);
              };
        Scratch scratch;
        for (std::size_t c = next_++; c < chunks_.size(); c = next_++) {
            const Chunk& chunk = chunks_[c];
            if (chunk.level == kAcrossLevels)
                grid_.PairsAcrossLevels(chunk.from, chunk.to, test);
            else if (chunk.bucket != kWholeBuckets)
                grid_.PairsInBucketPart(chunk.level, chunk.bucket, chunk.from, chunk.to, &scratch, test);
            else
                grid_.PairsInBuckets(chunk.level, chunk.from, chunk.to, &scratch, test);
        }
        offenders.Finish();
    }

private:
    static constexpr std::size_t kAcrossLevels = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kChunk = 4096;

    static constexpr std::size_t kWholeBuckets = std::numeric_limits<std::size_t>::max();

    // Buckets [from, to) of a level, a bucket's entries [from, to) of `size`, or
    // triangles [from, to) to look up across levels.
    struct Chunk {
        std::size_t level, from, to;
        std::size_t bucket = kWholeBuckets;
        std::size_t size = 0;
    };

    void AddChunks(std::size_t level, std::size_t count)
    {
        for (std::size_t from = 0; from < count; from += kChunk)
            chunks_.push_back({level, from, std::min(count, from + kChunk)});
    }

    const SameTriangles& same_;
    const Grid& grid_;
    std::size_t limit_;
    std::vector<Chunk> chunks_;
    std::atomic<std::size_t> next_ {0};
};

// The passes before the search free tens of megabytes that glibc keeps in its heap
// (once freeing a large block has raised its threshold for mapping blocks of their own,
// or where the program keeps freed blocks). The grid's arrays take their share of them,
// which spares those pages a fault each; the rest is handed back, so that it does not
// add to what the search's threads take anew.
void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void FindSelfIntersections(const PlacedModel& model, const CheckOptions& options, MeshReport* report)
{
    const unsigned threads = ThreadCount(options, model.triangleCount);
    SameTriangles same(model, threads, report->counts.duplicateTriangles != 0);
    const Grid grid(model, threads, same.TakeSearched());
    ReturnFreedMemory();
    Search search(model, same, grid, options.offenderLimit);
    std::vector<Findings> findings(threads);
    // The threads take chunks until none is left, whichever thread a part runs on.
    InParallel(findings.size(), threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t i = from; i < to; ++i)
            search.Run(&findings[i]);
    });
    std::vector<TrianglePair>& pairs = report->offenders.selfIntersections;
    for (const Findings& found : findings) {
        report->counts.selfIntersections += found.count;
        pairs.insert(pairs.end(), found.pairs.begin(), found.pairs.end());
    }
    std::sort(pairs.begin(), pairs.end());
    if (pairs.size() > options.offenderLimit)
        pairs.resize(options.offenderLimit);
}

} // namespace meshcheck
