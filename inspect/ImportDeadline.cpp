#include "ImportDeadline.h"
#include "SanitizerBuild.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What the loading thread and the waiting one share; the loading thread may outlive
// the wait when the process gives up.
struct Shared {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    LoadedModel model;
    std::string reason;
};

long long FileBytes(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// Lowers the soft limit of address space for its lifetime; the soft limit may be
// raised again up to the hard one, so the rest of the program is not bound by it.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(unsigned long long bytes)
    {
#ifndef VELLORA_UNDER_ASAN
        if (getrlimit(RLIMIT_AS, &previous) != 0)
            return;
        rlimit lowered = previous;
        if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > bytes)
            lowered.rlim_cur = static_cast<rlim_t>(bytes);
        active = setrlimit(RLIMIT_AS, &lowered) == 0;
#else
        (void)bytes;
#endif
    }
    ~AddressSpaceLimit()
    {
        if (active)
            setrlimit(RLIMIT_AS, &previous);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit previous {};
    bool active = false;
};

} // namespace

unsigned long long ImportAddressSpaceLimit(long long fileBytes)
{
    // Importers keep a file's contents in several forms at once (text, a parsed
    // document, the scene) and the steps copy the scene again; the base covers the
    // libraries, threads and allocator arenas.
    return (1ull << 30) + 64ull * static_cast<unsigned long long>(fileBytes);
}

double ImportTimeLimit(long long fileBytes)
{
    // Assimp reads tens of megabytes a second; a second per megabyte leaves room for
    // slow formats, sanitizer builds and busy machines.
    return 10.0 + static_cast<double>(fileBytes) / 1e6;
}

bool LoadModelOrGiveUp(const std::string& path, LoadedModel* model, std::string* reason)
{
    const long long fileBytes = FileBytes(path);
    const AddressSpaceLimit memoryLimit(ImportAddressSpaceLimit(fileBytes));
    const auto shared = std::make_shared<Shared>();
    std::thread loader([shared, path] {
        LoadedModel loaded;
        std::string why;
        const bool ok = LoadModel(path, &loaded, &why);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ok = ok;
        shared->model = std::move(loaded);
        shared->reason = std::move(why);
        shared->done = true;
        shared->finished.notify_one();
    });
    const auto limit = std::chrono::duration<double>(ImportTimeLimit(fileBytes));
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->finished.wait_for(lock, limit, [&] { return shared->done; })) {
        std::fprintf(
            stderr, "%s: error: the importer did not finish within %.0f seconds\n", path.c_str(), limit.count());
        std::fflush(stderr);
        std::_Exit(2);
    }
    lock.unlock();
    loader.join();
    *model = std::move(shared->model);
    *reason = std::move(shared->reason);
    return shared->ok;
}
