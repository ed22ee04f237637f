// The checks of how a model's triangles fit together: edges, points, components and
// their volumes, boundary loops and duplicates (definitions in MeshCheck.h).
//
// Every side of a non-degenerate triangle is a half-edge, numbered 3 * triangle +
// corner (from that corner to the next). The half-edges are bucketed by their lower
// point and sorted by their higher one, so the uses of one edge lie together; one pass
// over these edges classifies them, joins the triangles into components, the boundary
// edges into loops, and pairs the half-edges of edges that exactly two triangles use.
// Those pairs then lead around each point from triangle to triangle.
#include "PlacedModel.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace meshcheck {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Disjoint sets whose every parent is at most its child (the lower root wins a union),
// so the root of a set is its lowest member. Members are added with Add. Threads may
// add and unite side by side: a root is linked below a lower one only by an atomic
// exchange that finds it still a root, and halving a path only ever stores a lower
// ancestor, so the sets come out the same in any order.
class LowestRootSets {
public:
    LowestRootSets(std::size_t size, bool allMembers, unsigned threads)
        : parent_(FillOnThreads<std::uint32_t>(
            size, threads, [allMembers](std::size_t i) { return allMembers ? static_cast<std::uint32_t>(i) : kNone; }))
    {
    }
    void Add(std::uint32_t x)
    {
        std::uint32_t none = kNone;
        if (Load(x) == kNone)
            __atomic_compare_exchange_n(&parent_[x], &none, x, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
    std::uint32_t Find(std::uint32_t x)
    {
        for (std::uint32_t up = Load(x); up != x; up = Load(x)) {
            const std::uint32_t above = Load(up);
            if (above != up)
                __atomic_store_n(&parent_[x], above, __ATOMIC_RELAXED);
            x = above;
        }
        return x;
    }
    void Union(std::uint32_t a, std::uint32_t b)
    {
        for (;;) {
            a = Find(a);
            b = Find(b);
            if (a == b)
                return;
            if (b < a)
                std::swap(a, b);
            std::uint32_t root = b;
            if (!shared_) {
                parent_[b] = a;
                return;
            }
            if (__atomic_compare_exchange_n(&parent_[b], &root, a, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return;
        }
    }
    bool IsRoot(std::uint32_t x) const { return parent_[x] == x; }
    // Whether threads unite side by side (one thread links without atomic exchanges).
    void Share(bool shared) { shared_ = shared; }
    ThreadFilled<std::uint32_t>& Parents() { return parent_; }

private:
    std::uint32_t Load(std::uint32_t x) const { return __atomic_load_n(&parent_[x], __ATOMIC_RELAXED); }

    ThreadFilled<std::uint32_t> parent_;
    bool shared_ = true;
};

// Adds one to *counter; on several threads as an atomic operation.
inline std::uint32_t FetchAdd(std::uint32_t* counter, bool shared)
{
    return shared ? __atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED) : (*counter)++;
}

std::uint32_t From(const PlacedModel& model, std::uint32_t halfEdge)
{
    return model.Point(halfEdge / 3, static_cast<int>(halfEdge % 3));
}

std::uint32_t To(const PlacedModel& model, std::uint32_t halfEdge)
{
    return model.Point(halfEdge / 3, static_cast<int>((halfEdge + 1) % 3));
}

std::uint32_t Apex(const PlacedModel& model, std::uint32_t halfEdge)
{
    return model.Point(halfEdge / 3, static_cast<int>((halfEdge + 2) % 3));
}

std::uint32_t Higher(const PlacedModel& model, std::uint32_t halfEdge)
{
    return std::max(From(model, halfEdge), To(model, halfEdge));
}

// Calls visit(halfEdge, lower point) for the half-edges of the non-degenerate
// triangles in [from, to).
template <typename Visit> void ForEachHalfEdge(const PlacedModel& model, std::size_t from, std::size_t to, Visit visit)
{
    for (std::size_t t = from; t < to; ++t) {
        if (model.degenerate[t])
            continue;
        const std::uint32_t* corner = model.indices + 3 * t;
        const std::uint32_t p[3] = {model.pointOf[corner[0]], model.pointOf[corner[1]], model.pointOf[corner[2]]};
        const auto first = static_cast<std::uint32_t>(3 * t);
        visit(first, std::min(p[0], p[1]));
        visit(first + 1, std::min(p[1], p[2]));
        visit(first + 2, std::min(p[2], p[0]));
    }
}

// Half-edges of the non-degenerate triangles grouped by edge: start[p] .. start[p + 1]
// are the numbers of those whose lower point is p, sorted by higher point, then by
// number. To spare memory the table holds the buckets of one range of points at a
// time, [fromPoint, toPoint), from halfEdges[0] on.
struct EdgeTable {
    ThreadFilled<std::uint32_t> start; // per point and one more
    std::size_t fromPoint = 0;
    std::size_t toPoint = 0;
    ThreadFilled<std::uint32_t> halfEdges; // every slot of the range written by FillBuckets

    const std::uint32_t* Begin(std::size_t point) const { return halfEdges.data() + (start[point] - start[fromPoint]); }
    const std::uint32_t* End(std::size_t point) const { return Begin(point + 1); }
};

// Sizes the buckets: start[p] becomes the number of half-edges of the points before p.
void CountBuckets(const PlacedModel& model, unsigned threads, EdgeTable* table)
{
    table->start = FillOnThreads<std::uint32_t>(model.PointSlots() + 1, threads, [](std::size_t) { return 0u; });
    std::uint32_t* count = table->start.data() + 1;
    InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
        ForEachHalfEdge(
            model, from, to, [&](std::uint32_t, std::uint32_t lower) { FetchAdd(count + lower, threads > 1); });
    });
    RunningSums(table->start.data(), table->start.size(), threads);
}

// Consecutive ranges of points whose buckets hold about equal shares of the
// half-edges, so that the table of one range is half the whole (one range for a small
// model): each range's filling scans every triangle, and with two the table is no
// larger than the twins beside it.
std::vector<std::size_t> PointRanges(const ThreadFilled<std::uint32_t>& start)
{
    const std::size_t total = start.back(), ranges = total >= (std::size_t(1) << 20) ? 2 : 1;
    std::vector<std::size_t> bounds {0};
    for (std::size_t k = 1; k < ranges; ++k) {
        const std::size_t share = total * k / ranges;
        const auto at = std::lower_bound(start.begin() + static_cast<std::ptrdiff_t>(bounds.back()), start.end() - 1,
            static_cast<std::uint32_t>(share));
        bounds.push_back(static_cast<std::size_t>(at - start.begin()));
    }
    bounds.push_back(start.size() - 1);
    return bounds;
}

// Sorts one bucket by (higher point, number); most hold a handful of half-edges, a
// point shared by many triangles (a fan's centre) thousands.
void SortBucket(const PlacedModel& model, std::uint32_t* first, std::uint32_t* last, std::vector<std::uint64_t>* keys)
{
    keys->clear();
    for (const std::uint32_t* h = first; h != last; ++h)
        keys->push_back(static_cast<std::uint64_t>(Higher(model, *h)) << 32 | *h);
    if (keys->size() > 16) {
        std::sort(keys->begin(), keys->end());
    } else {
        for (std::size_t i = 1; i < keys->size(); ++i) {
            const std::uint64_t value = (*keys)[i];
            std::size_t j = i;
            for (; j != 0 && (*keys)[j - 1] > value; --j)
                (*keys)[j] = (*keys)[j - 1];
            (*keys)[j] = value;
        }
    }
    for (std::size_t i = 0; i < keys->size(); ++i)
        first[i] = static_cast<std::uint32_t>((*keys)[i]);
}

// Fills and sorts the buckets of the points in [fromPoint, toPoint). Threads fill
// side by side in any order, which the sorting undoes.
void FillBuckets(
    const PlacedModel& model, unsigned threads, std::size_t fromPoint, std::size_t toPoint, EdgeTable* table)
{
    table->fromPoint = fromPoint;
    table->toPoint = toPoint;
    const std::uint32_t base = table->start[fromPoint];
    table->halfEdges.resize(table->start[toPoint] - base);
    ThreadFilled<std::uint32_t> filled
        = FillOnThreads<std::uint32_t>(toPoint - fromPoint, threads, [](std::size_t) { return 0u; });
    InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
        ForEachHalfEdge(model, from, to, [&](std::uint32_t halfEdge, std::uint32_t lower) {
            if (lower < fromPoint || lower >= toPoint)
                return;
            const std::uint32_t slot = FetchAdd(&filled[lower - fromPoint], threads > 1);
            table->halfEdges[table->start[lower] - base + slot] = halfEdge;
        });
    });
    // The buckets are apart, so threads sort them side by side.
    InParallel(toPoint - fromPoint, threads, [&](std::size_t from, std::size_t to, unsigned) {
        std::vector<std::uint64_t> keys;
        std::uint32_t* halfEdges = table->halfEdges.data();
        for (std::size_t p = fromPoint + from; p < fromPoint + to; ++p)
            SortBucket(model, halfEdges + (table->start[p] - base), halfEdges + (table->start[p + 1] - base), &keys);
    });
}

// Calls visit(lower, higher, first, last) for every edge of the points in [fromPoint,
// toPoint), which the table holds, with its half-edges in [first, last).
template <typename Visit>
void ForEachEdge(
    const PlacedModel& model, const EdgeTable& table, std::size_t fromPoint, std::size_t toPoint, Visit visit)
{
    for (std::size_t lower = fromPoint; lower < toPoint; ++lower) {
        const std::uint32_t* first = table.Begin(lower);
        const std::uint32_t* last = table.End(lower);
        std::uint32_t higher = first != last ? Higher(model, *first) : 0;
        while (first != last) {
            // The higher point that ends an edge's run starts the next one.
            const std::uint32_t* end = first + 1;
            std::uint32_t next = higher;
            while (end != last && (next = Higher(model, *end)) == higher)
                ++end;
            visit(static_cast<std::uint32_t>(lower), higher, first, end);
            first = end;
            higher = next;
        }
    }
}

enum TriangleFlag : std::uint8_t {
    OnOpenEdge = 1, // a boundary or non-manifold edge
    OnInconsistentEdge = 2,
};

// What one thread's share of the edges adds to the report, in the order of its edges.
struct EdgeFindings {
    std::size_t boundaryEdges = 0;
    std::size_t nonManifoldEdges = 0;
    std::size_t inconsistentEdges = 0;
    std::size_t duplicateTriangles = 0;
    std::vector<EdgeOffender> boundary;
    std::vector<EdgeOffender> nonManifold;
    std::vector<EdgeOffender> inconsistent;
    std::vector<TrianglePair> duplicates; // the smallest, as SmallestOffenders keeps them
    // The first boundary edge of each point's bucket that has one, as points.
    std::vector<EdgeOffender> firstBoundaries;
    std::vector<std::uint64_t> apexes; // scratch
};

bool LaterFirst(const TrianglePair& a, const TrianglePair& b)
{
    return a.second < b.second || (a.second == b.second && a.first < b.first);
}

using Duplicates = SmallestOffenders<TrianglePair, bool (*)(const TrianglePair&, const TrianglePair&)>;

// What the pass over the edges finds besides the counts. Threads take consecutive
// ranges of points, each into findings of its own that are joined in the order of the
// ranges; what they share per triangle or point they write atomically, and each
// half-edge's twin is written by the one edge it lies on.
class EdgePass {
public:
    EdgePass(const PlacedModel& model, const CheckOptions& options, MeshReport* report, unsigned threads)
        : model_(model)
        , options_(options)
        , report_(report)
        , triangles_(model.triangleCount, true, threads)
        , loops_(model.PointSlots(), false, threads)
        , twin_(FillOnThreads<std::uint32_t>(3 * model.triangleCount, threads, [](std::size_t) { return kNone; }))
        , flags_(FillOnThreads<std::uint8_t>(model.triangleCount, threads, [](std::size_t) { return 0; }))
        , nonManifoldEnd_(FillOnThreads<std::uint8_t>(model.PointSlots(), threads, [](std::size_t) { return 0; }))
        , duplicates_(&report->offenders.duplicateTriangles, options.offenderLimit, LaterFirst)
    {
    }

    // Takes the edges of the table's points; the tables of all the points in
    // ascending order, then UniteTwins and Finish.
    void Run(const EdgeTable& table, unsigned threads)
    {
        std::vector<EdgeFindings> findings(threads);
        triangles_.Share(threads > 1);
        loops_.Share(threads > 1);
        InParallel(table.toPoint - table.fromPoint, threads, [&](std::size_t from, std::size_t to, unsigned thread) {
            EdgeFindings& found = findings[thread];
            Duplicates duplicates(&found.duplicates, options_.offenderLimit, LaterFirst);
            ForEachEdge(model_, table, table.fromPoint + from, table.fromPoint + to,
                [&](std::uint32_t lower, std::uint32_t higher, const std::uint32_t* first, const std::uint32_t* last) {
                    Edge(lower, higher, first, last, &found, &duplicates);
                });
        });
        for (const EdgeFindings& found : findings)
            Join(found);
    }
    // Unites the triangles of every edge that exactly two use, found by their twins
    // once all the edges are passed: threads take ranges of triangles, so that they
    // mostly link triangles of their own range, whose parents other threads seldom
    // touch; from the edges, they would all link across the whole array.
    void UniteTwins(unsigned threads)
    {
        triangles_.Share(threads > 1);
        InParallel(model_.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t t = from; t < to; ++t) {
                for (int i = 0; i < 3; ++i) {
                    const std::uint32_t other = twin_[3 * t + i];
                    if (other != kNone && other / 3 < t)
                        triangles_.Union(other / 3, static_cast<std::uint32_t>(t));
                }
            }
        });
    }
    void Finish()
    {
        duplicates_.Finish();
        ListLoops();
    }

    LowestRootSets& Triangles() { return triangles_; }
    const ThreadFilled<std::uint32_t>& Twins() const { return twin_; }
    const ThreadFilled<std::uint8_t>& Flags() const { return flags_; }
    const ThreadFilled<std::uint8_t>& NonManifoldEnds() const { return nonManifoldEnd_; }
    void ReleaseTwins() { ThreadFilled<std::uint32_t>().swap(twin_); }
    ThreadFilled<std::uint32_t> TakeTwins() { return std::move(twin_); }

private:
    void Mark(std::uint32_t triangle, std::uint8_t flag)
    {
        if ((__atomic_load_n(&flags_[triangle], __ATOMIC_RELAXED) & flag) == 0)
            __atomic_fetch_or(&flags_[triangle], flag, __ATOMIC_RELAXED);
    }

    void Edge(std::uint32_t lower, std::uint32_t higher, const std::uint32_t* first, const std::uint32_t* last,
        EdgeFindings* found, Duplicates* duplicates)
    {
        const auto uses = static_cast<std::size_t>(last - first);
        std::size_t forwardUses = 0;
        for (const std::uint32_t* h = first; h != last; ++h) {
            forwardUses += From(model_, *h) == lower ? 1 : 0;
            // The two triangles of an edge of two uses are united by UniteTwins.
            if (h != first && uses >= 3)
                triangles_.Union(*first / 3, *h / 3);
        }
        const EdgeOffender edge {model_.VertexOfPoint(lower), model_.VertexOfPoint(higher)};
        const std::size_t limit = options_.offenderLimit;
        if (uses == 1) {
            ++found->boundaryEdges;
            Offer(&found->boundary, edge, limit);
            if (found->firstBoundaries.empty() || found->firstBoundaries.back().first != lower)
                found->firstBoundaries.push_back({lower, higher});
            Mark(*first / 3, OnOpenEdge);
            loops_.Add(lower);
            loops_.Add(higher);
            loops_.Union(lower, higher);
        } else if (uses >= 3) {
            ++found->nonManifoldEdges;
            Offer(&found->nonManifold, edge, limit);
            for (const std::uint32_t* h = first; h != last; ++h)
                Mark(*h / 3, OnOpenEdge);
            __atomic_store_n(&nonManifoldEnd_[lower], std::uint8_t(1), __ATOMIC_RELAXED);
            __atomic_store_n(&nonManifoldEnd_[higher], std::uint8_t(1), __ATOMIC_RELAXED);
        } else {
            twin_[first[0]] = first[1];
            twin_[first[1]] = first[0];
            if (forwardUses != 1) {
                ++found->inconsistentEdges;
                Offer(&found->inconsistent, edge, limit);
                Mark(first[0] / 3, OnInconsistentEdge);
                Mark(first[1] / 3, OnInconsistentEdge);
            }
        }
        if (uses >= 2)
            FindDuplicates(higher, first, last, found, duplicates);
    }

    // A triangle whose points are p0 < p1 < p2 is found here at its edge p0, p1 only,
    // with every other triangle of those points.
    void FindDuplicates(std::uint32_t higher, const std::uint32_t* first, const std::uint32_t* last,
        EdgeFindings* found, Duplicates* duplicates)
    {
        if (last - first == 2) {
            // Most edges: two triangles, the earlier one first.
            const std::uint32_t apex = Apex(model_, first[0]);
            if (apex > higher && apex == Apex(model_, first[1])) {
                ++found->duplicateTriangles;
                duplicates->Offer({first[0] / 3, first[1] / 3});
            }
            return;
        }
        std::vector<std::uint64_t>& apexes = found->apexes;
        apexes.clear();
        for (const std::uint32_t* h = first; h != last; ++h) {
            const std::uint32_t apex = Apex(model_, *h);
            if (apex > higher)
                apexes.push_back(static_cast<std::uint64_t>(apex) << 32 | (*h / 3));
        }
        if (apexes.size() < 2)
            return;
        std::sort(apexes.begin(), apexes.end());
        std::size_t earliest = 0;
        for (std::size_t i = 1; i < apexes.size(); ++i) {
            if (apexes[i] >> 32 != apexes[earliest] >> 32) {
                earliest = i;
                continue;
            }
            ++found->duplicateTriangles;
            duplicates->Offer({static_cast<std::uint32_t>(apexes[earliest]), static_cast<std::uint32_t>(apexes[i])});
        }
    }

    void Join(const EdgeFindings& found)
    {
        MeshCounts& counts = report_->counts;
        MeshOffenders& offenders = report_->offenders;
        const std::size_t limit = options_.offenderLimit;
        counts.boundaryEdges += found.boundaryEdges;
        counts.nonManifoldEdges += found.nonManifoldEdges;
        counts.inconsistentEdges += found.inconsistentEdges;
        counts.duplicateTriangles += found.duplicateTriangles;
        AppendOffenders(&offenders.boundaryEdges, found.boundary, limit);
        AppendOffenders(&offenders.nonManifoldEdges, found.nonManifold, limit);
        AppendOffenders(&offenders.inconsistentEdges, found.inconsistent, limit);
        for (const TrianglePair& pair : found.duplicates)
            duplicates_.Offer(pair);
        firstBoundaries_.insert(firstBoundaries_.end(), found.firstBoundaries.begin(), found.firstBoundaries.end());
    }

    // A loop's lowest point is its root, and its first edge the first boundary edge of
    // that point's bucket (the lower point of every edge of the loop).
    void ListLoops()
    {
        std::size_t next = 0;
        for (std::size_t p = 0; p < loops_.Parents().size(); ++p) {
            const auto point = static_cast<std::uint32_t>(p);
            if (!loops_.IsRoot(point))
                continue;
            ++report_->counts.boundaryLoops;
            if (report_->offenders.boundaryLoops.size() >= options_.offenderLimit)
                continue;
            while (next < firstBoundaries_.size() && firstBoundaries_[next].first < point)
                ++next;
            if (next == firstBoundaries_.size() || firstBoundaries_[next].first != point)
                continue;
            const EdgeOffender& edge = firstBoundaries_[next];
            report_->offenders.boundaryLoops.push_back(
                {model_.VertexOfPoint(edge.first), model_.VertexOfPoint(edge.second)});
        }
        std::vector<EdgeOffender>().swap(firstBoundaries_);
    }

    const PlacedModel& model_;
    const CheckOptions& options_;
    MeshReport* report_;
    LowestRootSets triangles_;
    LowestRootSets loops_;
    ThreadFilled<std::uint32_t> twin_;
    ThreadFilled<std::uint8_t> flags_;
    ThreadFilled<std::uint8_t> nonManifoldEnd_;
    // The first boundary edge of each point's bucket that has one, as points, in the
    // order of the points.
    std::vector<EdgeOffender> firstBoundaries_;
    Duplicates duplicates_;
};

int CornerOf(const PlacedModel& model, std::uint32_t triangle, std::uint32_t point)
{
    for (int i = 0; i < 3; ++i) {
        if (model.Point(triangle, i) == point)
            return i;
    }
    assert(false);
    return 0;
}

// The corners of the non-degenerate triangles at each point, counted, and one of them
// (whichever a thread stored last), by threads side by side over the triangles.
struct PointCorners {
    ThreadFilled<std::uint32_t> count;
    ThreadFilled<std::uint32_t> any; // set where count is not 0
};

PointCorners CountCorners(const PlacedModel& model, unsigned threads)
{
    PointCorners corners {FillOnThreads<std::uint32_t>(model.PointSlots(), threads, [](std::size_t) { return 0u; }),
        ThreadFilled<std::uint32_t>(model.PointSlots())};
    InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t t = from; t < to; ++t) {
            if (model.degenerate[t])
                continue;
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t point = model.Point(t, i);
                FetchAdd(&corners.count[point], threads > 1);
                __atomic_store_n(&corners.any[point], static_cast<std::uint32_t>(3 * t + i), __ATOMIC_RELAXED);
            }
        }
    });
    return corners;
}

// Walks around `point` from the corner `start` across its half-edge `side`, from twin
// to twin, and counts the corners it reaches before it comes back to `start` (then
// *closed is set) or finds a side without a twin. Each corner has two sides and each
// side at most one twin, so the corners joined by twins form paths and cycles; `limit`
// (the point's corners) only guards against twins that would not.
std::uint32_t WalkAround(const PlacedModel& model, const ThreadFilled<std::uint32_t>& twin, std::uint32_t point,
    std::uint32_t start, std::uint32_t side, std::uint32_t limit, bool* closed)
{
    std::uint32_t reached = 0;
    for (std::uint32_t across = twin[side]; across != kNone && reached < limit;) {
        const std::uint32_t triangle = across / 3;
        const auto corner = static_cast<std::uint32_t>(CornerOf(model, triangle, point));
        const std::uint32_t leaving = 3 * triangle + corner;
        if (leaving == start) {
            *closed = true;
            return reached;
        }
        ++reached;
        // The corner's sides are the half-edges leaving and entering it; go on across
        // the one not just crossed.
        const std::uint32_t entering = 3 * triangle + (corner + 2) % 3;
        across = twin[across == leaving ? entering : leaving];
    }
    return reached;
}

// A point is non-manifold when its corners fall into two or more fans (corners joined
// across shared edges): when the one fan walked from any of its corners, both ways,
// does not reach them all. Threads take ranges of points.
void FindNonManifoldVertices(
    const PlacedModel& model, const EdgePass& pass, unsigned threads, const CheckOptions& options, MeshReport* report)
{
    const ThreadFilled<std::uint32_t>& twin = pass.Twins();
    const PointCorners corners = CountCorners(model, threads);
    ThreadFilled<std::uint8_t> fans(model.PointSlots()); // 2 means two or more
    InParallel(fans.size(), threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t p = from; p < to; ++p) {
            const std::uint32_t count = corners.count[p];
            fans[p] = 0;
            if (count == 0)
                continue;
            const auto point = static_cast<std::uint32_t>(p);
            const std::uint32_t start = corners.any[p], triangle = start / 3, corner = start % 3;
            bool closed = false;
            std::uint32_t reached = 1 + WalkAround(model, twin, point, start, start, count, &closed);
            if (!closed)
                reached += WalkAround(model, twin, point, start, 3 * triangle + (corner + 2) % 3, count, &closed);
            fans[p] = reached >= count ? 1 : 2;
        }
    });
    const ThreadFilled<std::uint8_t>& nonManifoldEnd = pass.NonManifoldEnds();
    for (std::size_t p = 0; p < fans.size(); ++p) {
        if (fans[p] < 2 || nonManifoldEnd[p])
            continue;
        ++report->counts.nonManifoldVertices;
        Offer(&report->offenders.nonManifoldVertices, model.VertexOfPoint(static_cast<std::uint32_t>(p)),
            options.offenderLimit);
    }
}

// Marks the points that corners use, threads side by side over the corners (a byte
// per point, so their marks never share a word being written), then counts them.
void CountPoints(const PlacedModel& model, unsigned threads, MeshReport* report)
{
    ThreadFilled<std::uint8_t> used
        = FillOnThreads<std::uint8_t>(model.PointSlots(), threads, [](std::size_t) { return 0; });
    InParallel(3 * model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t c = from; c < to; ++c)
            __atomic_store_n(&used[model.pointOf[model.indices[c]]], std::uint8_t(1), __ATOMIC_RELAXED);
    });
    std::vector<std::size_t> counts(threads, 0);
    InParallel(used.size(), threads, [&](std::size_t from, std::size_t to, unsigned thread) {
        std::size_t count = 0;
        for (std::size_t p = from; p < to; ++p)
            count += used[p];
        counts[thread] = count;
    });
    for (const std::size_t count : counts)
        report->counts.points += count;
}

struct Component {
    std::uint32_t firstTriangle = 0;
    std::uint8_t flags = 0;
    std::size_t triangles = 0;
    double volume = 0.0; // six times the signed volume
    double magnitude = 0.0; // the sum of the terms' permanents, for the error bound
    bool insideOut = false;
};

constexpr std::uint32_t kComponentBit = 1u << 31;

// A run of triangles' share of one component's counts and sums.
struct ComponentShare {
    std::uint32_t component = 0;
    std::uint8_t flags = 0;
    std::size_t triangles = 0;
    double volume = 0.0;
    double magnitude = 0.0;
};

// Triangles are summed in blocks of this many, whose shares are added in the order of
// the blocks: the sums come out the same for any number of threads, and a model of one
// block is summed triangle by triangle.
constexpr std::size_t kSummedBlock = 65536;

// Adds the triangle's a . (b x c), relative to origin, to the share.
void AddVolumeTerm(const PlacedModel& model, std::size_t t, const float* origin, ComponentShare* share)
{
    double d[3][3];
    for (int i = 0; i < 3; ++i) {
        const float* p = model.Corner(t, i);
        for (int k = 0; k < 3; ++k)
            d[i][k] = double(p[k]) - origin[k];
    }
    const double t0 = d[1][1] * d[2][2], t1 = d[1][2] * d[2][1];
    const double t2 = d[1][2] * d[2][0], t3 = d[1][0] * d[2][2];
    const double t4 = d[1][0] * d[2][1], t5 = d[1][1] * d[2][0];
    share->volume += d[0][0] * (t0 - t1) + d[0][1] * (t2 - t3) + d[0][2] * (t4 - t5);
    share->magnitude += std::fabs(d[0][0]) * (std::fabs(t0) + std::fabs(t1))
        + std::fabs(d[0][1]) * (std::fabs(t2) + std::fabs(t3)) + std::fabs(d[0][2]) * (std::fabs(t4) + std::fabs(t5));
}

// Links every triangle straight to its set's root and counts the roots of each
// thread's range of triangles.
std::vector<std::uint32_t> RootAll(const PlacedModel& model, LowestRootSets* sets, unsigned threads)
{
    ThreadFilled<std::uint32_t>& parent = sets->Parents();
    std::vector<std::uint32_t> roots(threads + 1, 0);
    InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned thread) {
        std::uint32_t count = 0;
        for (std::size_t t = from; t < to; ++t) {
            if (model.degenerate[t])
                continue;
            const std::uint32_t root = sets->Find(static_cast<std::uint32_t>(t));
            __atomic_store_n(&parent[t], root, __ATOMIC_RELAXED);
            count += root == t ? 1 : 0;
        }
        roots[thread + 1] = count;
    });
    for (unsigned thread = 0; thread < threads; ++thread)
        roots[thread + 1] += roots[thread];
    return roots;
}

// The shares of one block's components, in the order the block first meets them.
std::vector<ComponentShare> ShareBlock(const PlacedModel& model, ThreadFilled<std::uint32_t>* parent,
    const ThreadFilled<std::uint8_t>& flags, const std::vector<Component>& components, std::size_t from, std::size_t to)
{
    std::vector<ComponentShare> shares;
    std::unordered_map<std::uint32_t, std::size_t> shareOf;
    std::size_t last = 0;
    for (std::size_t t = from; t < to; ++t) {
        if (model.degenerate[t])
            continue;
        std::uint32_t& own = (*parent)[t];
        if ((own & kComponentBit) == 0)
            own = (*parent)[own];
        const std::uint32_t component = own & ~kComponentBit;
        if (shares.empty() || shares[last].component != component) {
            const auto found = shareOf.emplace(component, shares.size());
            if (found.second) {
                shares.emplace_back();
                shares.back().component = component;
            }
            last = found.first->second;
        }
        ComponentShare& share = shares[last];
        share.flags |= flags[t];
        ++share.triangles;
        AddVolumeTerm(model, t, model.Corner(components[component].firstTriangle, 0), &share);
    }
    return shares;
}

// Numbers the components in the order of their lowest triangles, writing each
// triangle's component into the sets' parents (flagged with kComponentBit), and sums
// their triangles, flags and volumes (each triangle's a . (b x c) relative to the first
// corner of its component's lowest triangle). Threads first link every triangle to its
// root, then number the roots of their ranges from the counts before theirs, then
// share out the blocks; a root's parent is only written by the thread of its range.
std::vector<Component> NumberComponents(const PlacedModel& model, EdgePass* pass, unsigned threads)
{
    ThreadFilled<std::uint32_t>& parent = pass->Triangles().Parents();
    const std::vector<std::uint32_t> firstRoot = RootAll(model, &pass->Triangles(), threads);
    std::vector<Component> components(firstRoot[threads]);
    InParallel(model.triangleCount, threads, [&](std::size_t from, std::size_t to, unsigned thread) {
        std::uint32_t next = firstRoot[thread];
        for (std::size_t t = from; t < to; ++t) {
            if (model.degenerate[t] || parent[t] != t)
                continue;
            components[next].firstTriangle = static_cast<std::uint32_t>(t);
            parent[t] = kComponentBit | next++;
        }
    });
    const std::size_t blocks = (model.triangleCount + kSummedBlock - 1) / kSummedBlock;
    std::vector<std::vector<ComponentShare>> shares(blocks);
    InParallel(blocks, std::min<std::size_t>(threads, blocks), [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t b = from; b < to; ++b) {
            shares[b] = ShareBlock(model, &parent, pass->Flags(), components, b * kSummedBlock,
                std::min(model.triangleCount, (b + 1) * kSummedBlock));
        }
    });
    for (const std::vector<ComponentShare>& block : shares) {
        for (const ComponentShare& share : block) {
            Component& component = components[share.component];
            component.flags |= share.flags;
            component.triangles += share.triangles;
            component.volume += share.volume;
            component.magnitude += share.magnitude;
        }
    }
    return components;
}

void JudgeComponents(std::vector<Component>* components, const CheckOptions& options, MeshReport* report)
{
    const double epsilon = std::numeric_limits<double>::epsilon() / 2;
    report->counts.components = components->size();
    for (Component& component : *components) {
        if (component.flags & OnOpenEdge)
            continue;
        ++report->counts.closedComponents;
        if (!std::isfinite(component.volume))
            continue;
        report->counts.volume += component.volume / 6.0;
        // Each term is off by at most about 8 epsilon of its permanent, and the sum adds
        // at most an epsilon of the magnitude per term.
        const double bound = (static_cast<double>(component.triangles) + 16.0) * epsilon * component.magnitude;
        if (!(component.flags & OnInconsistentEdge) && component.volume < -bound) {
            ++report->counts.insideOut;
            component.insideOut = true;
            Offer(&report->offenders.insideOut, component.firstTriangle, options.offenderLimit);
        }
    }
}

// The component of each triangle and whether each component is closed.
void KeepComponents(const PlacedModel& model, const ThreadFilled<std::uint32_t>& componentOf,
    const std::vector<Component>& components, ModelTopology* keep)
{
    keep->component.assign(model.triangleCount, kNoNumber);
    for (std::size_t t = 0; t < model.triangleCount; ++t) {
        if (!model.degenerate[t])
            keep->component[t] = componentOf[t] & ~kComponentBit;
    }
    keep->closed.clear();
    for (const Component& component : components)
        keep->closed.push_back(!(component.flags & OnOpenEdge));
}

// Which triangles belong to an inside-out component, for the window to mark.
void MarkInsideOutTriangles(const PlacedModel& model, const ThreadFilled<std::uint32_t>& componentOf,
    const std::vector<Component>& components, MeshReport* report)
{
    report->insideOutTriangles.assign(model.triangleCount, false);
    for (std::size_t t = 0; t < model.triangleCount; ++t) {
        if (!model.degenerate[t] && components[componentOf[t] & ~kComponentBit].insideOut)
            report->insideOutTriangles[t] = true;
    }
}

} // namespace

void CheckTopology(const PlacedModel& model, const CheckOptions& options, MeshReport* report, ModelTopology* keep)
{
    assert(model.vertexCount < (std::size_t(1) << 31));
    assert(model.triangleCount * 3 <= std::numeric_limits<std::uint32_t>::max());
    const unsigned threads = ThreadCount(options, model.triangleCount);
    CountPoints(model, threads, report);
    EdgePass pass(model, options, report, threads);
    {
        EdgeTable table;
        CountBuckets(model, threads, &table);
        const std::vector<std::size_t> ranges = PointRanges(table.start);
        std::size_t largest = 0;
        for (std::size_t r = 0; r + 1 < ranges.size(); ++r)
            largest = std::max<std::size_t>(largest, table.start[ranges[r + 1]] - table.start[ranges[r]]);
        table.halfEdges.reserve(largest);
        for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
            FillBuckets(model, threads, ranges[r], ranges[r + 1], &table);
            pass.Run(table, threads);
        }
    }
    pass.UniteTwins(threads);
    pass.Finish();
    FindNonManifoldVertices(model, pass, threads, options, report);
    if (keep != nullptr)
        keep->twin = pass.TakeTwins();
    else
        pass.ReleaseTwins();
    std::vector<Component> components = NumberComponents(model, &pass, threads);
    JudgeComponents(&components, options, report);
    if (keep != nullptr)
        KeepComponents(model, pass.Triangles().Parents(), components, keep);
    if (options.wantInsideOutTriangles)
        MarkInsideOutTriangles(model, pass.Triangles().Parents(), components, report);
}

} // namespace meshcheck
