#include "ImportDeadline.h"
#include "ImportLimits.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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

// The import with its allocation failures turned into a reason: the address space is
// limited while it runs, so running out of memory is an outcome of the file, not a
// fault of the program.
bool ImportCatchingOutOfMemory(const ModelImport& import, const std::string& path, LoadedModel* model, std::string* why)
{
    try {
        return import(path, model, why);
    } catch (const std::bad_alloc&) {
        *model = LoadedModel();
        *why = "out of memory while importing the file";
        return false;
    }
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
}

} // namespace

ImportOutcome ImportWithin(const std::string& path, double seconds, LoadedModel* model, const ModelImport& import)
{
    *model = LoadedModel();
    const auto shared = std::make_shared<Shared>();
    std::thread loader;
    try {
        loader = std::thread([shared, path, import] {
            LoadedModel loaded;
            std::string why;
            const bool ok = ImportCatchingOutOfMemory(import, path, &loaded, &why);
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->ok = ok;
            shared->model = std::move(loaded);
            shared->reason = std::move(why);
            shared->done = true;
            shared->finished.notify_one();
        });
    } catch (const std::system_error& error) {
        return {ImportOutcome::Status::Failed, std::string("cannot start the import: ") + error.what()};
    }
    const auto limit = std::chrono::duration<double>(seconds);
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->finished.wait_for(lock, limit, [&] { return shared->done; })) {
        loader.detach();
        return {ImportOutcome::Status::TimedOut, "the importer did not finish within " + Seconds(seconds) + " seconds"};
    }
    lock.unlock();
    loader.join();
    if (!shared->ok) {
        return {ImportOutcome::Status::Failed, std::move(shared->reason)};
    }
    *model = std::move(shared->model);
    return {ImportOutcome::Status::Loaded, ""};
}

ImportOutcome LoadModelWithinDeadline(const std::string& path, LoadedModel* model)
{
    return ImportWithin(path, ImportTimeLimit(FileBytes(path)), model, LoadModel);
}

std::string OneLineReason(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}
