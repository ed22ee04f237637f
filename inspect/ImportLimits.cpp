#include "ImportLimits.h"
#include "SanitizerBuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#ifndef VELLORA_UNDER_ASAN
namespace {

// The process's address space now, from /proc; 0 when it cannot be read.
unsigned long long AddressSpaceInUse()
{
    unsigned long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pageSize > 0 ? pages * static_cast<unsigned long long>(pageSize) : 0;
}

} // namespace
#endif

long long FileBytes(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    const long long size = static_cast<long long>(info.st_size);
    const long long allocated = static_cast<long long>(info.st_blocks) * 512;
    return std::min(size, allocated);
}

double ImportTimeLimit(long long fileBytes)
{
    // Assimp reads tens of megabytes a second; a second per megabyte leaves room for
    // slow formats, sanitizer builds and busy machines.
    return 10.0 + static_cast<double>(fileBytes) / 1e6;
}

unsigned long long ImportAddressSpaceLimit(long long fileBytes)
{
    // Importers keep a file's contents in several forms at once (text, a parsed
    // document, the scene) and the steps copy the scene again; the base covers
    // threads and allocator arenas.
    const unsigned long long budget = (1ull << 30) + 64ull * static_cast<unsigned long long>(fileBytes);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return budget;
    return std::min(budget, static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize));
}

AddressSpaceLimit::AddressSpaceLimit(unsigned long long bytes)
{
#ifndef VELLORA_UNDER_ASAN
    if (getrlimit(RLIMIT_AS, &previous) != 0)
        return;
    // On top of what is mapped already (a GL driver, say), so that the import is what
    // the budget bounds.
    const unsigned long long limit = AddressSpaceInUse() + bytes;
    rlimit lowered = previous;
    if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > limit)
        lowered.rlim_cur = static_cast<rlim_t>(limit);
    // The soft limit may be raised again up to the hard one, which stays as it was.
    active = setrlimit(RLIMIT_AS, &lowered) == 0;
#else
    (void)bytes;
#endif
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    if (active)
        setrlimit(RLIMIT_AS, &previous);
}
