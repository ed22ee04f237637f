// PlacedModel: the model as the checks of its shape see it, all placements in one set
// of world positions and triangles, with the points of the welded positions and which
// triangles are degenerate; and the offender lists those checks fill.
#ifndef PLACED_MODEL_H
#define PLACED_MODEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshCheck.h"
#include "ThreadFilled.h"
#include "WorkerPool.h"

namespace meshcheck {

// Runs work(from, to, thread) on `threads` threads over consecutive ranges of [0, count)
// (WorkerPool). A thread that cannot be started leaves its range to the calling thread.
template <typename Work> void InParallel(std::size_t count, unsigned threads, Work work)
{
    RunParts(
        count, threads,
        [](void* context, std::size_t from, std::size_t to, unsigned part) {
            (*static_cast<Work*>(context))(from, to, part);
        },
        &work);
}

// count elements, element i set to valueOf(i), by `threads` threads.
template <typename T, typename ValueOf>
ThreadFilled<T> FillOnThreads(std::size_t count, unsigned threads, ValueOf valueOf)
{
    ThreadFilled<T> values(count);
    InParallel(count, threads, [&](std::size_t from, std::size_t to, unsigned) {
        for (std::size_t i = from; i < to; ++i)
            values[i] = valueOf(i);
    });
    return values;
}

// Replaces each of values[0, count) by the sum of it and those before it, by `threads`
// threads: each adds up its range, then adds its range's running sums onto the total
// of the ranges before it. Returns the total.
template <typename T> T RunningSums(T* values, std::size_t count, unsigned threads)
{
    std::vector<T> before(threads + 1, 0);
    InParallel(count, threads, [&](std::size_t from, std::size_t to, unsigned part) {
        T sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += values[i];
        before[part + 1] = sum;
    });
    for (unsigned part = 0; part < threads; ++part)
        before[part + 1] += before[part];
    InParallel(count, threads, [&](std::size_t from, std::size_t to, unsigned part) {
        T sum = before[part];
        for (std::size_t i = from; i < to; ++i) {
            sum += values[i];
            values[i] = sum;
        }
    });
    return before[threads];
}

struct PlacedModel {
    const float* positions = nullptr; // 3 per vertex
    const std::uint32_t* indices = nullptr; // 3 per triangle
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    ThreadFilled<std::uint32_t> pointOf; // per vertex: its point
    // Per point: its lowest vertex, when the points are numbered 0, 1, ... in the order
    // of their lowest vertices (NumberPoints); empty while a point is named by its
    // lowest vertex.
    std::vector<std::uint32_t> pointVertex;
    std::vector<bool> degenerate; // per triangle

    std::uint32_t Point(std::size_t triangle, int corner) const { return pointOf[indices[3 * triangle + corner]]; }
    // The size of an array indexed by point.
    std::size_t PointSlots() const { return pointVertex.empty() ? vertexCount : pointVertex.size(); }
    std::uint32_t VertexOfPoint(std::uint32_t point) const { return pointVertex.empty() ? point : pointVertex[point]; }
    const float* Corner(std::size_t triangle, int corner) const
    {
        return positions + 3 * static_cast<std::size_t>(indices[3 * triangle + corner]);
    }
};

// The world copy of a model that is more than one mesh as it is.
struct WorldCopy {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
};

// Places the model's meshes in world space (MeshCheck.h says how), into *copy unless
// it is one mesh without a transform; pointOf and degenerate are left empty.
PlacedModel PlaceModel(const std::vector<MeshPlacement>& placements, WorldCopy* copy);
// Fills model->degenerate, on up to `threads` threads.
void MarkDegenerates(PlacedModel* model, unsigned threads = 1);
// Welds model->positions into model->pointOf, each point named by its lowest vertex,
// on up to `threads` threads.
void WeldModel(PlacedModel* model, unsigned threads);
// Numbers the points apart from the vertices (model->pointVertex) where that makes the
// arrays per point clearly smaller, as for a mesh stored with a vertex per corner, on
// up to `threads` threads.
void NumberPoints(PlacedModel* model, unsigned threads = 1);

// How a vertex is used: by any triangle, and by a non-degenerate one.
enum VertexUse : std::uint8_t {
    UsedByTriangle = 1,
    UsedByFace = 2,
};
// The sums of the face vectors of the non-degenerate triangles at each vertex of a
// mesh in its own coordinates (3 per vertex) and how each vertex is used.
void SumFaces(const MeshView& mesh, std::vector<double>* sums, std::vector<std::uint8_t>* use,
    const ThreadFilled<std::uint32_t>* joinedOf = nullptr);
// Whether the mesh stores normals that are all exactly zero (mesh.normals not null).
bool AllNormalsZero(const MeshView& mesh);
// The NormalFlag combination of normal n at a vertex whose face sum is faceSum.
std::uint8_t ClassifyNormal(const float* n, const double* faceSum);

constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;

// What the checks of the shape learn about how the triangles join, kept for the
// mending when asked for.
struct ModelTopology {
    // Per half-edge (3 * triangle + corner, from that corner to the next): the other
    // half-edge of an edge that exactly two triangles use, else kNoNumber.
    ThreadFilled<std::uint32_t> twin;
    // Per triangle: its component's number (components numbered in the order of their
    // lowest triangles), kNoNumber for a degenerate one.
    std::vector<std::uint32_t> component;
    // Per component: whether it is closed.
    std::vector<bool> closed;
};

// Finds the edges, points, components, holes and duplicates (CheckTopology.cpp); with
// keep, also fills it.
void CheckTopology(
    const PlacedModel& model, const CheckOptions& options, MeshReport* report, ModelTopology* keep = nullptr);
// Finds the pairs of self-intersecting triangles (SelfIntersections.cpp). Runs after
// CheckTopology into the same report: its count of duplicates tells whether triangles
// of the same points have to be grouped.
void FindSelfIntersections(const PlacedModel& model, const CheckOptions& options, MeshReport* report);

// The threads a check of a model of that many triangles uses: one for a small model,
// else CheckOptions::threads, or as many as the machine has, at most 16.
unsigned ThreadCount(const CheckOptions& options, std::size_t triangles);

template <typename T> void Offer(std::vector<T>* list, const T& offender, std::size_t limit)
{
    if (list->size() < limit)
        list->push_back(offender);
}

// Appends from's offenders to *to, up to limit in all: lists of consecutive ranges
// joined in order.
template <typename T> void AppendOffenders(std::vector<T>* to, const std::vector<T>& from, std::size_t limit)
{
    const std::size_t room = limit - std::min(limit, to->size());
    to->insert(to->end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(room, from.size())));
}

inline bool operator<(const TrianglePair& a, const TrianglePair& b)
{
    return a.first < b.first || (a.first == b.first && a.second < b.second);
}

// Keeps the `limit` smallest of offenders that arrive in any order: a max-heap while
// collecting, sorted ascending by Finish.
template <typename T, typename Less> class SmallestOffenders {
public:
    SmallestOffenders(std::vector<T>* list, std::size_t limit, Less less)
        : list_(list)
        , limit_(limit)
        , less_(less)
    {
    }
    // Whether the offender is kept (for now): offenders offered in ascending order can
    // stop at the first that is not.
    bool Offer(const T& offender)
    {
        if (limit_ == 0)
            return false;
        if (list_->size() < limit_) {
            list_->push_back(offender);
            std::push_heap(list_->begin(), list_->end(), less_);
        } else if (less_(offender, list_->front())) {
            std::pop_heap(list_->begin(), list_->end(), less_);
            list_->back() = offender;
            std::push_heap(list_->begin(), list_->end(), less_);
        } else {
            return false;
        }
        return true;
    }
    void Finish() { std::sort_heap(list_->begin(), list_->end(), less_); }

private:
    std::vector<T>* list_;
    std::size_t limit_;
    Less less_;
};

} // namespace meshcheck

#endif
