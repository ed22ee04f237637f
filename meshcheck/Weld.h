// Weld: the point of every vertex, welding positions by exact equality of their
// coordinates (-0 equals +0; a vertex with a NaN coordinate is a point of its own).
#ifndef WELD_H
#define WELD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace meshcheck {

// The point of every vertex, named by the lowest vertex index at its position.
std::vector<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount);

} // namespace meshcheck

#endif
