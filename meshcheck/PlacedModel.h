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

namespace meshcheck {

struct PlacedModel {
    const float* positions = nullptr; // 3 per vertex
    const std::uint32_t* indices = nullptr; // 3 per triangle
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    std::vector<std::uint32_t> pointOf; // per vertex
    std::vector<bool> degenerate; // per triangle

    std::uint32_t Point(std::size_t triangle, int corner) const { return pointOf[indices[3 * triangle + corner]]; }
    const float* Corner(std::size_t triangle, int corner) const
    {
        return positions + 3 * static_cast<std::size_t>(indices[3 * triangle + corner]);
    }
};

// Finds the edges, points, components, holes and duplicates (CheckTopology.cpp).
void CheckTopology(const PlacedModel& model, const CheckOptions& options, MeshReport* report);
// Finds the pairs of self-intersecting triangles (SelfIntersections.cpp).
void FindSelfIntersections(const PlacedModel& model, const CheckOptions& options, MeshReport* report);

template <typename T> void Offer(std::vector<T>* list, const T& offender, std::size_t limit)
{
    if (list->size() < limit)
        list->push_back(offender);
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
    void Offer(const T& offender)
    {
        if (limit_ == 0)
            return;
        if (list_->size() < limit_) {
            list_->push_back(offender);
            std::push_heap(list_->begin(), list_->end(), less_);
        } else if (less_(offender, list_->front())) {
            std::pop_heap(list_->begin(), list_->end(), less_);
            list_->back() = offender;
            std::push_heap(list_->begin(), list_->end(), less_);
        }
    }
    void Finish() { std::sort_heap(list_->begin(), list_->end(), less_); }

private:
    std::vector<T>* list_;
    std::size_t limit_;
    Less less_;
};

} // namespace meshcheck

#endif
