/*
 * Runs the check of each listed file as an isolated task and turns what comes back into one
 * FileResult a file. Tasks are numbered by start position, which CheckFiles maps to the file's
 * index in the list, so that results land in list order however the files start or end. The task
 * factory and the finish handler share the counters that feed the callbacks.
 */
#include "BatchRun.h"
#include "ImportLimits.h"
#include "ReportMerge.h"

#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

FileResult ResultOf(const ListedFile& file, IsolatedOutcome&& outcome)
{
    FileResult result;
    std::string why;
    if (outcome.ok && !ReadFileObject(outcome.result, &result, &why)) {
        // Drops whatever an unsuccessful read stored before it stopped, so that only the status
        // and the reason are reported.
        result = FileResult();
        result.status = 2;
        result.error = "import's result is not readable: " + why;
    } else if (!outcome.ok) {
        result.status = 2;
        result.error = std::move(outcome.reason);
    }
    // Assigned after the read, which could otherwise overwrite them.
    result.file = file.path;
    result.relative = file.relative;
    result.seconds = outcome.seconds;
    return result;
}

// The files' indices in the order they start.
std::vector<std::size_t> StartOrder(const std::vector<ListedFile>& files, bool largestFirst)
{
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    if (largestFirst) {
        // Sizes are taken once before the sort, since a file that changed size between comparisons
        // would make the order inconsistent.
        std::vector<long long> bytes(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            bytes[i] = FileBytes(files[i].path);
        std::stable_sort(
            order.begin(), order.end(), [&bytes](std::size_t a, std::size_t b) { return bytes[a] > bytes[b]; });
    }
    return order;
}

} // namespace

IsolationLimits ImportIsolationLimits(const ListedFile& file)
{
    const long long bytes = FileBytes(file.path);
    IsolationLimits limits;
    limits.seconds = ImportTimeLimit(bytes);
    limits.addressSpaceBytes = ImportAddressSpaceLimit(bytes);
    return limits;
}

std::size_t ProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

std::vector<FileResult> CheckFiles(const std::vector<ListedFile>& files, const FileCheck& check,
    const BatchOptions& options, const BatchCallbacks& callbacks)
{
    std::vector<std::optional<FileResult>> results(files.size());
    std::size_t done = 0;
    std::size_t delivered = 0;
    std::size_t lastStarted = 0;
    const std::vector<std::size_t> order = StartOrder(files, options.largestFirst);
    const auto makeTask = [&](std::size_t position) {
        const std::size_t i = order[position];
        IsolatedTask task;
        task.limits = options.limits ? options.limits(files[i]) : ImportIsolationLimits(files[i]);
        // The task keeps references to check and to the list's element, so both must outlive the
        // run.
        task.check = [&check, &file = files[i]] { return JsonFileObject(check(file)); };
        lastStarted = i;
        if (callbacks.progress)
            callbacks.progress(done, files.size(), files[i]);
        return task;
    };
    const auto finished = [&](std::size_t position, IsolatedOutcome&& outcome) {
        const std::size_t i = order[position];
        results[i] = ResultOf(files[i], std::move(outcome));
        ++done;
        if (callbacks.finished)
            callbacks.finished(*results[i]);
        // With files 0, 1 and 2, if 1 ends first nothing is delivered; when 0 ends, 0 and 1 go out
        // together and delivered becomes 2.
        for (; delivered < files.size() && results[delivered]; ++delivered) {
            if (callbacks.inOrder)
                callbacks.inOrder(*results[delivered]);
        }
        if (callbacks.progress)
            callbacks.progress(done, files.size(), files[lastStarted]);
    };
    // Calls progress without testing it, so it is passed on only when that callback is set.
    const auto tick = [&] { callbacks.progress(done, files.size(), files[lastStarted]); };
    RunIsolatedTasks(files.size(), options.jobs, makeTask, finished,
        callbacks.progress ? std::function<void()>(tick) : std::function<void()>());
    std::vector<FileResult> ordered;
    ordered.reserve(files.size());
    // Dereferencing needs every slot filled, so the finish handler must have run for each
    // position.
    for (std::optional<FileResult>& result : results)
        ordered.push_back(std::move(*result));
    return ordered;
}
