// ImportLimits: the time and memory an import of a model file may take. Some of
// assimp's importers loop forever on damaged files (a PLY header cut short, for one)
// or believe a vertex count in the header and allocate gigabytes. Both limits grow
// with the file's size, far beyond what a sound file of that size needs.
//
// The memory limit is one of address space (the soft RLIMIT_AS, for the whole
// process, set to what it has mapped plus the import's budget), lowered while the
// importer runs and raised again after; an allocation
// beyond it fails, and the importer reports that as its reason. Builds with
// AddressSanitizer, which reserves terabytes of address space, set no limit.
#ifndef IMPORT_LIMITS_H
#define IMPORT_LIMITS_H

#include <sys/resource.h>

#include <string>

// The bytes the file holds, on which the limits are based: its size, but no more
// than the blocks it occupies, so that the holes of a sparse file (which read as
// zeros at no cost to make) grow neither limit. 0 when it cannot be told.
long long FileBytes(const std::string& path);

// Seconds allowed for loading a file of the given size.
double ImportTimeLimit(long long fileBytes);

// Bytes of address space an import of such a file may add to the process: never more
// than the machine's memory, since a budget beyond it does not bind (the machine
// would swap or kill processes first).
unsigned long long ImportAddressSpaceLimit(long long fileBytes);

// Lowers the soft address-space limit for its lifetime, to at most the given bytes
// more than the process has mapped when it is made.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(unsigned long long bytes);
    ~AddressSpaceLimit();
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit previous {};
    bool active = false;
};

#endif
