/*
 * Tallies heap calls made between a start and a stop call. Each allocating wrapper adds to one
 * shared counter and each releasing wrapper to the other, but only while a shared flag is set;
 * then it forwards its arguments to the real function. The flag and both counters are
 * process-wide, so all threads add to the same totals and two measurements cannot overlap.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {

// Constant initialization matters here: wrappers can run during the start-up of other static
// objects, before any dynamic initializer in this file would have.
std::atomic<bool> counting {false};
std::atomic<long> allocations {0};
std::atomic<long> releases {0};

// Must not allocate: a heap call from here would come back through a wrapper and recurse. Relaxed
// order is enough because the counters guard no other data, and fetch_add loses no concurrent
// increments.
void CountAllocation()
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void CountRelease()
{
    if (counting.load(std::memory_order_relaxed)) {
        releases.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void StartCountingAllocations()
{
    allocations = 0;
    releases = 0;
    // Switched on last, since a call counted before the zeroing would be wiped out.
    counting = true;
}

// Leaves the counters as they are, so a second stop without a new start returns the same totals.
AllocationCounts StopCountingAllocations()
{
    counting = false;
    AllocationCounts counts;
    counts.allocations = allocations;
    counts.releases = releases;
    return counts;
}

// The wrappers carry the linker's names: __wrap_X receives the calls to X, and
// __real_X is X itself. Operator names are the mangled Itanium names.
extern "C" {

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* old, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void** out, std::size_t alignment, std::size_t size);
void __real_free(void* p);

void* __wrap_malloc(std::size_t size)
{
    // Counted before the outcome is known, so a request that fails still counts.
    CountAllocation();
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    CountAllocation();
    return __real_calloc(count, size);
}

// One allocation and no release, even if the block moves: malloc, realloc, free gives 2
// allocations and 1 release, so the difference is not the number of live blocks.
void* __wrap_realloc(void* old, std::size_t size)
{
    CountAllocation();
    return __real_realloc(old, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    CountAllocation();
    return __real_aligned_alloc(alignment, size);
}

int __wrap_posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    CountAllocation();
    return __real_posix_memalign(out, alignment, size);
}

void __wrap_free(void* p)
{
    // Null is not filtered out, so free(nullptr) counts as a release.
    CountRelease();
    __real_free(p);
}

// operator new(size_t), new[](size_t), and their nothrow and aligned forms.
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag);
void* __real__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment);
void* __real__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment);

// The m in these names is size_t as unsigned long; where size_t is another type, the mangled names
// differ and these wrappers would not be reached.
void* __wrap__Znwm(std::size_t size)
{
    CountAllocation();
    return __real__Znwm(size);
}

void* __wrap__Znam(std::size_t size)
{
    CountAllocation();
    return __real__Znam(size);
}

void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag)
{
    CountAllocation();
    return __real__ZnwmRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag)
{
    CountAllocation();
    return __real__ZnamRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment)
{
    CountAllocation();
    return __real__ZnwmSt11align_val_t(size, alignment);
}

void* __wrap__ZnamSt11align_val_t(std::size_t size, std::align_val_t alignment)
{
    CountAllocation();
    return __real__ZnamSt11align_val_t(size, alignment);
}

// operator delete and delete[]: plain, sized, aligned, sized and aligned.
void __real__ZdlPv(void* p);
void __real__ZdaPv(void* p);
void __real__ZdlPvm(void* p, std::size_t size);
void __real__ZdaPvm(void* p, std::size_t size);
void __real__ZdlPvSt11align_val_t(void* p, std::align_val_t alignment);
void __real__ZdaPvSt11align_val_t(void* p, std::align_val_t alignment);
void __real__ZdlPvmSt11align_val_t(void* p, std::size_t size, std::align_val_t alignment);
void __real__ZdaPvmSt11align_val_t(void* p, std::size_t size, std::align_val_t alignment);

void __wrap__ZdlPv(void* p)
{
    CountRelease();
    __real__ZdlPv(p);
}

void __wrap__ZdaPv(void* p)
{
    CountRelease();
    __real__ZdaPv(p);
}

// The compiler chooses between the sized and plain forms, so both need a wrapper or some releases
// would go uncounted.
void __wrap__ZdlPvm(void* p, std::size_t size)
{
    CountRelease();
    __real__ZdlPvm(p, size);
}

void __wrap__ZdaPvm(void* p, std::size_t size)
{
    CountRelease();
    __real__ZdaPvm(p, size);
}

void __wrap__ZdlPvSt11align_val_t(void* p, std::align_val_t alignment)
{
    CountRelease();
    __real__ZdlPvSt11align_val_t(p, alignment);
}

void __wrap__ZdaPvSt11align_val_t(void* p, std::align_val_t alignment)
{
    CountRelease();
    __real__ZdaPvSt11align_val_t(p, alignment);
}

void __wrap__ZdlPvmSt11align_val_t(void* p, std::size_t size, std::align_val_t alignment)
{
    CountRelease();
    __real__ZdlPvmSt11align_val_t(p, size, alignment);
}

void __wrap__ZdaPvmSt11align_val_t(void* p, std::size_t size, std::align_val_t alignment)
{
    CountRelease();
    __real__ZdaPvmSt11align_val_t(p, size, alignment);
}

} // extern "C"
