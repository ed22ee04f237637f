// The search for self-intersecting pairs of triangles: a hierarchy of hashed uniform
// grids finds the pairs whose bounding boxes overlap, and TrianglesMeet decides each.
//
// Triangles are sorted into levels by size: level j has cells of c * 2^j, where c is
// the size that 99 in 100 triangles do not exceed (from a sample), and a triangle goes
// to the lowest level whose cells are at least its size, into every cell its bounding
// box touches (usually 1 to 8). Each level has its own hash table of cells. A pair of
// one level is tested in the cell that holds the lowest corner of the overlap of their
// boxes, which both boxes touch; a pair of two levels is found by looking up one
// triangle's box in the other's level, again in the cell of that corner, so every pair
// is tested once. The grids are built, and the pairs tested, by several threads.
#include "PlacedModel.h"
#include "TriangleIntersection.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace meshcheck {
namespace {

constexpr std::uint8_t kNotTested = 255;
// Level 0 is at least 2^-40 of the whole model's size, so cell coordinates stay small.
constexpr int kMaxLevels = 42;

struct Box {
    float low[3], high[3];
};

Box BoxOf(const PlacedModel& model, std::size_t triangle)
{
    Box box;
    const float* a = model.Corner(triangle, 0);
    const float* b = model.Corner(triangle, 1);
    const float* c = model.Corner(triangle, 2);
    for (int k = 0; k < 3; ++k) {
        box.low[k] = std::min(a[k], std::min(b[k], c[k]));
        box.high[k] = std::max(a[k], std::max(b[k], c[k]));
    }
    return box;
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

// Neighbouring cells along x land in neighbouring buckets, so that a run of buckets
// holds triangles near each other (and, in most files, near each other in memory too);
// the odd factors spread y and z over the table.
std::uint64_t Hash(const Cell& cell)
{
    return static_cast<std::uint64_t>(cell.x) + static_cast<std::uint64_t>(cell.y) * 0x9E3779B97F4A7C15ull
        + static_cast<std::uint64_t>(cell.z) * 0xC2B2AE3D27D4EB4Full;
}

struct Level {
    double cellSize = 0.0;
    double inverseSize = 0.0;
    std::size_t triangles = 0;
    std::uint64_t mask = 0;
    std::vector<std::uint32_t> start; // per bucket + 1
    std::vector<std::uint32_t> entries; // triangle numbers
};

// A bucket's triangle with its box and the cell of its box's lowest corner.
struct Entry {
    std::uint32_t triangle;
    Box box;
    Cell low;
};

class Grid {
public:
    Grid(const PlacedModel& model, unsigned threads)
        : model_(model)
        , threads_(threads)
        , level_(model.triangleCount, kNotTested)
    {
        ChooseLevels();
        Fill();
    }

    std::size_t BucketCount(std::size_t level) const { return levels_[level].start.size() - 1; }
    std::size_t LevelCount() const { return levels_.size(); }

    // Calls test(first, second) for every pair of the level whose boxes overlap and
    // whose overlap's corner falls in a cell of the given buckets.
    template <typename Test>
    void PairsInBuckets(
        std::size_t level, std::size_t from, std::size_t to, std::vector<Entry>* scratch, Test test) const
    {
        for (std::size_t bucket = from; bucket < to; ++bucket)
            PairsInBucket(levels_[level], bucket, scratch, test);
    }

    // Calls test(first, second) for every pair of triangles of two levels whose boxes
    // overlap, one of them in [from, to).
    template <typename Test> void PairsAcrossLevels(std::size_t from, std::size_t to, Test test) const
    {
        for (std::size_t t = from; t < to; ++t) {
            if (level_[t] == kNotTested)
                continue;
            const std::size_t own = level_[t];
            const Box box = BoxOf(model_, t);
            for (std::size_t j = 0; j < levels_.size(); ++j) {
                if (j != own && levels_[j].triangles != 0 && LooksUp(own, j))
                    LookUp(static_cast<std::uint32_t>(t), box, levels_[j], test);
            }
        }
    }

private:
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
            const auto bucket = static_cast<std::uint32_t>(Hash(cell) & level.mask);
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
                if (!earlier && (Hash(other) & level.mask) == bucket && !(other == cell))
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
        std::size_t testable = 0;
    };

    // Marks the testable triangles (level 0 for now) and bounds them.
    Bounds BoundTestable()
    {
        std::vector<Bounds> parts(threads_);
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            Bounds& part = parts[thread];
            for (std::size_t t = from; t < to; ++t) {
                if (!Testable(model_, t))
                    continue;
                level_[t] = 0;
                ++part.testable;
                const Box box = BoxOf(model_, t);
                for (int k = 0; k < 3; ++k) {
                    part.low[k] = std::min(part.low[k], double(box.low[k]));
                    part.high[k] = std::max(part.high[k], double(box.high[k]));
                }
            }
        });
        Bounds all;
        for (const Bounds& part : parts) {
            all.testable += part.testable;
            for (int k = 0; k < 3; ++k) {
                all.low[k] = std::min(all.low[k], part.low[k]);
                all.high[k] = std::max(all.high[k], part.high[k]);
            }
        }
        return all;
    }

    void ChooseLevels()
    {
        const Bounds bounds = BoundTestable();
        if (bounds.testable == 0)
            return;
        double modelSize = 0.0;
        for (int k = 0; k < 3; ++k) {
            origin_[k] = bounds.low[k];
            modelSize = std::max(modelSize, bounds.high[k] - bounds.low[k]);
        }
        const double base = std::max(SampledSize(bounds.testable), modelSize * std::ldexp(1.0, -(kMaxLevels - 2)));
        // Every triangle fits the top level, whose cell holds the whole model.
        levels_.resize(1);
        levels_[0].cellSize = base > 0.0 ? base : 1.0;
        while (levels_.back().cellSize < modelSize) {
            levels_.emplace_back();
            levels_.back().cellSize = 2.0 * levels_[levels_.size() - 2].cellSize;
        }
        std::vector<std::vector<std::size_t>> counts(threads_, std::vector<std::size_t>(levels_.size(), 0));
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned thread) {
            for (std::size_t t = from; t < to; ++t) {
                if (level_[t] == kNotTested)
                    continue;
                const double size = SizeOf(BoxOf(model_, t));
                std::size_t j = 0;
                while (j + 1 < levels_.size() && size > levels_[j].cellSize)
                    ++j;
                level_[t] = static_cast<std::uint8_t>(j);
                ++counts[thread][j];
            }
        });
        for (const std::vector<std::size_t>& part : counts) {
            for (std::size_t j = 0; j < levels_.size(); ++j)
                levels_[j].triangles += part[j];
        }
    }

    // The size that 99 in 100 of up to 4096 evenly spread testable triangles do not
    // exceed: nearly all triangles share level 0.
    double SampledSize(std::size_t testable) const
    {
        const std::size_t step = std::max<std::size_t>(1, testable / 4096);
        std::vector<float> sizes;
        std::size_t seen = 0;
        for (std::size_t t = 0; t < model_.triangleCount; ++t) {
            if (level_[t] == kNotTested)
                continue;
            if (seen++ % step == 0)
                sizes.push_back(SizeOf(BoxOf(model_, t)));
        }
        const std::size_t nth = sizes.size() * 99 / 100;
        std::nth_element(sizes.begin(), sizes.begin() + nth, sizes.end());
        return sizes[nth];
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
            level.start.assign(buckets + 1, 0);
        }
        ForEachTestable([&](std::size_t, Level& level, const Box& box) {
            ForEachBucket(box, level,
                [&](std::uint32_t bucket) { __atomic_fetch_add(&level.start[bucket], 1u, __ATOMIC_RELAXED); });
        });
        for (Level& level : levels_) {
            std::uint32_t total = 0;
            for (std::uint32_t& end : level.start) {
                total += end;
                end = total;
            }
            level.entries.resize(total);
        }
        ForEachTestable([&](std::size_t t, Level& level, const Box& box) {
            ForEachBucket(box, level, [&](std::uint32_t bucket) {
                const std::uint32_t slot = __atomic_sub_fetch(&level.start[bucket], 1u, __ATOMIC_RELAXED);
                level.entries[slot] = static_cast<std::uint32_t>(t);
            });
        });
    }

    template <typename Visit> void ForEachTestable(Visit visit)
    {
        InParallel(model_.triangleCount, threads_, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t t = from; t < to; ++t) {
                if (level_[t] != kNotTested)
                    visit(t, levels_[level_[t]], BoxOf(model_, t));
            }
        });
    }

    template <typename Test>
    void PairsInBucket(const Level& level, std::size_t bucket, std::vector<Entry>* scratch, Test test) const
    {
        const std::uint32_t first = level.start[bucket], last = level.start[bucket + 1];
        if (last - first < 2)
            return;
        scratch->clear();
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t t = level.entries[i];
            const Box box = BoxOf(model_, t);
            scratch->push_back({t, box, CellOf(box.low, level)});
        }
        const std::size_t count = scratch->size();
        for (std::size_t i = 0; i < count; ++i) {
            const Entry& a = (*scratch)[i];
            for (std::size_t j = i + 1; j < count; ++j) {
                const Entry& b = (*scratch)[j];
                if (Overlap(a.box, b.box) && (Hash(CornerCell(a.low, b.low)) & level.mask) == bucket)
                    test(a.triangle, b.triangle);
            }
        }
    }

    template <typename Test> void LookUp(std::uint32_t triangle, const Box& box, const Level& level, Test test) const
    {
        const Cell low = CellOf(box.low, level);
        ForEachCell(box, level, [&](const Cell& cell) {
            const std::size_t bucket = Hash(cell) & level.mask;
            for (std::uint32_t i = level.start[bucket]; i < level.start[bucket + 1]; ++i) {
                const std::uint32_t other = level.entries[i];
                const Box otherBox = BoxOf(model_, other);
                if (Overlap(box, otherBox) && CornerCell(low, CellOf(otherBox.low, level)) == cell)
                    test(triangle, other);
            }
        });
    }

    const PlacedModel& model_;
    unsigned threads_;
    std::vector<std::uint8_t> level_; // per triangle, kNotTested for the ones not tested
    std::vector<Level> levels_;
    double origin_[3] = {0.0, 0.0, 0.0};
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

bool PairLess(const TrianglePair& a, const TrianglePair& b)
{
    return a < b;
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
    Search(const PlacedModel& model, const Grid& grid, std::size_t limit)
        : model_(model)
        , grid_(grid)
        , limit_(limit)
    {
        for (std::size_t level = 0; level < grid.LevelCount(); ++level)
            AddChunks(level, grid.BucketCount(level));
        AddChunks(kAcrossLevels, model.triangleCount);
    }

    void Run(Findings* findings)
    {
        SmallestOffenders<TrianglePair, bool (*)(const TrianglePair&, const TrianglePair&)> offenders(
            &findings->pairs, limit_, PairLess);
        const auto test = [&](std::uint32_t first, std::uint32_t second) {
            if (!TrianglesMeet(Placed(model_, first), Placed(model_, second)))
                return;
            ++findings->count;
            offenders.Offer({std::min(first, second), std::max(first, second)});
        };
        std::vector<Entry> scratch;
        for (std::size_t c = next_++; c < chunks_.size(); c = next_++) {
            const Chunk& chunk = chunks_[c];
            if (chunk.level == kAcrossLevels)
                grid_.PairsAcrossLevels(chunk.from, chunk.to, test);
            else
                grid_.PairsInBuckets(chunk.level, chunk.from, chunk.to, &scratch, test);
        }
        offenders.Finish();
    }

private:
    static constexpr std::size_t kAcrossLevels = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kChunk = 16384;

    struct Chunk {
        std::size_t level, from, to;
    };

    void AddChunks(std::size_t level, std::size_t count)
    {
        for (std::size_t from = 0; from < count; from += kChunk)
            chunks_.push_back({level, from, std::min(count, from + kChunk)});
    }

    const PlacedModel& model_;
    const Grid& grid_;
    std::size_t limit_;
    std::vector<Chunk> chunks_;
    std::atomic<std::size_t> next_ {0};
};

} // namespace

void FindSelfIntersections(const PlacedModel& model, const CheckOptions& options, MeshReport* report)
{
    const unsigned threads = ThreadCount(options, model.triangleCount);
    const Grid grid(model, threads);
    Search search(model, grid, options.offenderLimit);
    std::vector<Findings> findings(threads);
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < findings.size(); ++i) {
        // Without the helper, the calling thread takes its chunks too.
        try {
            helpers.emplace_back([&search, &findings, i] { search.Run(&findings[i]); });
        } catch (const std::system_error&) {
            break;
        }
    }
    search.Run(&findings[0]);
    for (std::thread& helper : helpers)
        helper.join();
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
