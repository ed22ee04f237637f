#include "ImportDeadline.h"
#include "ImportLimits.h"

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

} // namespace

bool LoadModelOrGiveUp(const std::string& path, LoadedModel* model, std::string* reason)
{
    const long long fileBytes = FileBytes(path);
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
