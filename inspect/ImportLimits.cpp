#include "ImportLimits.h"
#include "SanitizerBuild.h"

#include <sys/stat.h>
#include <unistd.h>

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
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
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
    return (1ull << 30) + 64ull * static_cast<unsigned long long>(fileBytes);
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
