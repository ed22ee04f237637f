// WorkerPool: the helper threads that the checks' parallel passes share. A check runs
// some tens of passes over its arrays; starting threads for each would cost more than
// the shorter passes themselves.
#ifndef WORKER_POOL_H
#define WORKER_POOL_H

#include <cstddef>

namespace meshcheck {

// One part of a pass: the range [from, to) as part `part` of the pass's `parts`.
using PartWork = void (*)(void* context, std::size_t from, std::size_t to, unsigned part);

// Runs work(context, from, to, part) for each part of [0, count) split in `parts`
// consecutive ranges of equal size (the last ones shorter or empty), part 0 on the
// calling thread, the others on the pool's helpers; returns when all have run. While
// the pool is busy (a pass started within a pass, or from another thread), or where a
// helper cannot be started, the parts left run on threads of their own or on the
// calling thread.
void RunParts(std::size_t count, unsigned parts, PartWork work, void* context);

} // namespace meshcheck

#endif
