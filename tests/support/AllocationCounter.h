// Counts the heap calls made by the code linked into this test executable (the
// project's libraries and the tests), not those made inside shared libraries such as
// libGL or libstdc++. The link routes every malloc-family call and every operator new
// and delete through wrappers (the linker's --wrap, set up in tests/CMakeLists.txt);
// they count while counting is on and then pass the call on unchanged.
#ifndef ALLOCATION_COUNTER_H
#define ALLOCATION_COUNTER_H

struct AllocationCounts {
    long allocations = 0; // malloc, calloc, realloc, aligned allocations, operator new
    long releases = 0; // free, operator delete
};

void StartCountingAllocations();
AllocationCounts StopCountingAllocations();

#endif
