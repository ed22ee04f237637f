// Weld: the point of every vertex, welding positions by exact equality of their
// coordinates (-0 equals +0; a vertex with a NaN coordinate is a point of its own);
// and the same joining of vertices by their position and normal together.
#ifndef WELD_H
#define WELD_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace meshcheck {

// The point of every vertex, named by the lowest vertex index at its position.
std::vector<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount);

// The joined vertex of every vertex: vertices whose positions and normals (3 floats
// each) are both exactly equal are one, named by the lowest index among them. A vertex
// with a NaN coordinate in either stays a vertex of its own.
std::vector<std::uint32_t> JoinVertices(const float* positions, const float* normals, std::size_t vertexCount);

} // namespace meshcheck

#endif
