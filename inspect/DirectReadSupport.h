// DirectReadSupport: what the direct readers share: their outcomes and the bounds
// the analysis puts on a mesh's size.
#ifndef DIRECT_READ_SUPPORT_H
#define DIRECT_READ_SUPPORT_H

#include <cstdint>
#include <limits>
#include <string>

#include "DirectRead.h"

inline DirectReadStatus NotHandledBecause(std::string* reason, std::string why)
{
    *reason = std::move(why);
    return DirectReadStatus::NotHandled;
}

inline DirectReadStatus FailedBecause(std::string* reason, std::string why)
{
    *reason = std::move(why);
    return DirectReadStatus::Failed;
}

// The analysis names welded points by 31-bit vertex indices and counts the sides of
// the triangles in 32 bits.
constexpr std::uint64_t kMaxVertices = (1ull << 31) - 1;
constexpr std::uint64_t kMaxTriangles = std::numeric_limits<std::uint32_t>::max() / 3;

#endif
