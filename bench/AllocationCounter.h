// Counts the program's heap allocations through operator new: linking this file
// replaces the global (not over-aligned) operator new and delete forms by ones that
// count and then use malloc and free. The GL driver allocates with malloc, so only C++
// code shows up here.
#ifndef ALLOCATION_COUNTER_H
#define ALLOCATION_COUNTER_H

#include <cstdint>

// operator new calls since the process started.
std::uint64_t AllocationCount();

#endif
