// Weld: the point of every vertex, welding positions by exact equality of their
// coordinates (-0 equals +0; a vertex with a NaN coordinate is a point of its own);
// and the joining of vertices by their position and normal together.
#ifndef WELD_H
#define WELD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ThreadFilled.h"

namespace meshcheck {

// The point of every vertex, named by the lowest vertex index at its position; on up
// to `threads` threads.
ThreadFilled<std::uint32_t> WeldPositions(const float* positions, std::size_t vertexCount, unsigned threads = 1);

// The joined vertex of every vertex, given the point of every vertex (pointOf, as
// WeldPositions gives it), on up to `threads` threads: vertices at one point whose normals (3 floats each) differ by
// less than 1e-5 in length are one, as importers join vertices; each joins the earliest distinct normal of its point it
// is that close to, named by the lowest index that has it. A vertex with a NaN in its normal stays a vertex of its own.
ThreadFilled<std::uint32_t> JoinVertices(
    const ThreadFilled<std::uint32_t>& pointOf, const float* normals, std::size_t vertexCount, unsigned threads = 1);

} // namespace meshcheck

#endif
