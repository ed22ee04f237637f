// The search for self-intersecting pairs of triangles: a hierarchy of hashed uniform
// grids finds the pairs whose bounding boxes overlap, and TrianglesMeet decides each.
//
// Triangles are sorted into levels by size: level j has cells of c * 2^j, where c is
// the size that nine in ten triangles do not exceed (from a sample), and a triangle
// goes to the lowest level whose cells are at least its size, into every cell its
// bounding box touches (usually 1 to 8). Each level has its own hash table of cells.
// A pair of one level is tested in the cell that holds the lowest corner of the
// overlap of their boxes, which both boxes touch; a pair of two levels is found by
// looking up the smaller triangle's box in the larger one's level, again in the cell
// of that corner, so every pair is tested once.
#include "PlacedModel.h"
#include "TriangleIntersection.h"

#include <cmath>
#include <limits>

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

struct Level {
    double cellSize = 0.0;
    std::size_t triangles = 0;
    std::uint64_t mask = 0;
    std::vector<std::uint32_t> start; // per bucket + 1
    std::vector<std::uint32_t> entries; // triangle numbers
};

class Grid {
public:
    explicit Grid(const PlacedModel& model) : model_(model), level_(model.triangleCount, kNotTested)
    {
        ChooseLevels();
        Fill();
    }

    // Calls test(first, second) once for every pair of triangles whose boxes overlap.
    template <typename Test> void ForEachCandidatePair(Test test)
    {
        std::vector<Box> boxes;
        for (std::size_t j = 0; j < levels_.size(); ++j) {
            const Level& level = levels_[j];
            for (std::size_t bucket = 0; bucket + 1 < level.start.size(); ++bucket)
                PairsInBucket(level, bucket, &boxes, test);
        }
        for (std::size_t t = 0; t < model_.triangleCount; ++t) {
            if (level_[t] == kNotTested)
                continue;
            const Box box = BoxOf(model_, t);
            for (std::size_t j = level_[t] + 1; j < levels_.size(); ++j) {
                if (levels_[j].triangles != 0)
                    PairsAcrossLevels(static_cast<std::uint32_t>(t), box, levels_[j], test);
            }
        }
    }

private:
    Cell CellOf(const float* p, double cellSize) const
    {
        return {static_cast<std::int64_t>(std::floor((double(p[0]) - origin_[0]) / cellSize)),
            static_cast<std::int64_t>(std::floor((double(p[1]) - origin_[1]) / cellSize)),
            static_cast<std::int64_t>(std::floor((double(p[2]) - origin_[2]) / cellSize))};
    }

    static std::uint64_t Hash(const Cell& cell)
    {
        std::uint64_t h = static_cast<std::uint64_t>(cell.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(cell.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint64_t>(cell.z) * 0x165667B19E3779F9ull;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        return h;
    }

    // The buckets of the distinct cells the box touches at the level, into *buckets.
    template <typename Visit> void ForEachCell(const Box& box, double cellSize, Visit visit) const
    {
        const Cell low = CellOf(box.low, cellSize), high = CellOf(box.high, cellSize);
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z)
                    visit(Cell {x, y, z});
            }
        }
    }

    void BucketsOf(const Box& box, const Level& level, std::vector<std::uint32_t>* buckets) const
    {
        buckets->clear();
        ForEachCell(box, level.cellSize,
            [&](const Cell& cell) { buckets->push_back(static_cast<std::uint32_t>(Hash(cell) & level.mask)); });
        std::sort(buckets->begin(), buckets->end());
        buckets->erase(std::unique(buckets->begin(), buckets->end()), buckets->end());
    }

    void ChooseLevels()
    {
        double low[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
        double high[3] = {-low[0], -low[1], -low[2]};
        std::size_t testable = 0;
        for (std::size_t t = 0; t < model_.triangleCount; ++t) {
            if (!Testable(model_, t))
                continue;
            level_[t] = 0;
            ++testable;
            const Box box = BoxOf(model_, t);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], double(box.low[k]));
                high[k] = std::max(high[k], double(box.high[k]));
            }
        }
        if (testable == 0)
            return;
        double modelSize = 0.0;
        for (int k = 0; k < 3; ++k) {
            origin_[k] = low[k];
            modelSize = std::max(modelSize, high[k] - low[k]);
        }
        const double base = std::max(SampledSize(testable), modelSize * std::ldexp(1.0, -(kMaxLevels - 2)));
        // Every triangle fits the top level, whose cell holds the whole model.
        levels_.resize(1);
        levels_[0].cellSize = base > 0.0 ? base : 1.0;
        while (levels_.back().cellSize < modelSize) {
            levels_.emplace_back();
            levels_.back().cellSize = 2.0 * levels_[levels_.size() - 2].cellSize;
        }
        for (std::size_t t = 0; t < model_.triangleCount; ++t) {
            if (level_[t] == kNotTested)
                continue;
            const double size = SizeOf(BoxOf(model_, t));
            std::size_t j = 0;
            while (j + 1 < levels_.size() && size > levels_[j].cellSize)
                ++j;
            level_[t] = static_cast<std::uint8_t>(j);
            ++levels_[j].triangles;
        }
    }

    // The size that nine in ten of up to 4096 evenly spread testable triangles do not exceed.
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
        const std::size_t nth = sizes.size() * 9 / 10;
        std::nth_element(sizes.begin(), sizes.begin() + nth, sizes.end());
        return sizes[nth];
    }

    void Fill()
    {
        for (Level& level : levels_) {
            std::size_t buckets = 1;
            while (buckets < level.triangles)
                buckets *= 2;
            level.mask = buckets - 1;
            level.start.assign(buckets + 1, 0);
        }
        std::vector<std::uint32_t> buckets;
        ForEachTestable([&](std::size_t, Level& level, const Box& box) {
            BucketsOf(box, level, &buckets);
            for (std::uint32_t b : buckets)
                ++level.start[b];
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
            BucketsOf(box, level, &buckets);
            for (std::uint32_t b : buckets)
                level.entries[--level.start[b]] = static_cast<std::uint32_t>(t);
        });
    }

    template <typename Visit> void ForEachTestable(Visit visit)
    {
        for (std::size_t t = 0; t < model_.triangleCount; ++t) {
            if (level_[t] != kNotTested)
                visit(t, levels_[level_[t]], BoxOf(model_, t));
        }
    }

    static const float* OverlapCorner(const Box& a, const Box& b, float* corner)
    {
        for (int k = 0; k < 3; ++k)
            corner[k] = std::max(a.low[k], b.low[k]);
        return corner;
    }

    template <typename Test>
    void PairsInBucket(const Level& level, std::size_t bucket, std::vector<Box>* boxes, Test test) const
    {
        const std::uint32_t* first = level.entries.data() + level.start[bucket];
        const std::uint32_t* last = level.entries.data() + level.start[bucket + 1];
        if (last - first < 2)
            return;
        boxes->clear();
        for (const std::uint32_t* t = first; t != last; ++t)
            boxes->push_back(BoxOf(model_, *t));
        const std::size_t count = static_cast<std::size_t>(last - first);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j) {
                const Box& a = (*boxes)[i];
                const Box& b = (*boxes)[j];
                if (!Overlap(a, b))
                    continue;
                float corner[3];
                if ((Hash(CellOf(OverlapCorner(a, b, corner), level.cellSize)) & level.mask) == bucket)
                    test(first[i], first[j]);
            }
        }
    }

    template <typename Test> void PairsAcrossLevels(std::uint32_t triangle, const Box& box, const Level& level, Test test)
    {
        ForEachCell(box, level.cellSize, [&](const Cell& cell) {
            const std::size_t bucket = Hash(cell) & level.mask;
            for (std::uint32_t i = level.start[bucket]; i < level.start[bucket + 1]; ++i) {
                const std::uint32_t other = level.entries[i];
                const Box otherBox = BoxOf(model_, other);
                float corner[3];
                if (Overlap(box, otherBox) && CellOf(OverlapCorner(box, otherBox, corner), level.cellSize) == cell)
                    test(triangle, other);
            }
        });
    }

    const PlacedModel& model_;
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

} // namespace

void FindSelfIntersections(const PlacedModel& model, const CheckOptions& options, MeshReport* report)
{
    SmallestOffenders<TrianglePair, bool (*)(const TrianglePair&, const TrianglePair&)> offenders(
        &report->offenders.selfIntersections, options.offenderLimit,
        [](const TrianglePair& a, const TrianglePair& b) { return a < b; });
    Grid grid(model);
    grid.ForEachCandidatePair([&](std::uint32_t first, std::uint32_t second) {
        if (!TrianglesMeet(Placed(model, first), Placed(model, second)))
            return;
        ++report->counts.selfIntersections;
        offenders.Offer({std::min(first, second), std::max(first, second)});
    });
    offenders.Finish();
}

} // namespace meshcheck
