/*
 * Loads, analyses and lays out a changed model in the background and hands the result to the
 * window between frames. Follow drives it: it polls the watcher, takes a finished load, and starts
 * the next. The worker writes outcome, then sets done; Poll reads outcome after seeing done and
 * joining, so the two threads need no lock. A change during a load is remembered in one flag.
 */
#include "ModelReload.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ImportDeadline.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "SpawnedLoad.h"

namespace {

LoadedGeometry LoadGeometry(SpawnedLoad* spawned, const std::string& path, std::size_t details)
{
    LoadedGeometry result;
    LoadedModel model;
    std::string reason;
    // Runs on the worker thread. A failed load leaves ok false with a one-line reason, which
    // Follow prints in its error line.
    if (!spawned->Load(path, &model, &reason)) {
        result.reason = OneLineReason(reason);
        return result;
    }
    const ModelReport report = AnalyseModel(model, InspectCheckOptions());
    result.reportText = TextReport(path, model, report, details);
    result.geometry = BuildInspectGeometry(model, report);
    result.ok = true;
    return result;
}

} // namespace

ModelLoad::~ModelLoad()
{
    // A window closed during a load does not wait for the import.
    spawned.Stop();
    // A std::thread destroyed while joinable ends the program, and the worker still uses this
    // object's members.
    if (worker.joinable()) {
        worker.join();
    }
}

void ModelLoad::Start(const std::string& path, std::size_t details)
{
    // Cleared before the thread exists, or a true left by the previous load would make Poll join a
    // running worker.
    done = false;
    worker = std::thread([this, path, details] {
        outcome = LoadGeometry(&spawned, path, details);
        done = true;
    });
}

bool ModelLoad::Poll(LoadedGeometry* result)
{
    if (!worker.joinable() || !done) {
        return false;
    }
    worker.join();
    *result = std::move(outcome);
    // The join has made Busy() false, so Start may be called again.
    outcome = LoadedGeometry();
    return true;
}

ModelReload::ModelReload(std::string path, std::size_t details)
    : path(std::move(path))
    , details(details)
    , watcher(this->path, filewatch::WatchClock::now())
    // The first poll reads the file as it is: the content of the model shown. The
    // watch is set already, so a save during the read is seen at the next poll.
    , firstRead([this] { watcher.Poll(filewatch::WatchClock::now()); })
{
}

ModelReload::~ModelReload()
{
    if (firstRead.joinable()) {
        firstRead.join();
    }
}

bool ModelReload::Follow(InspectGeometry* geometry)
{
    if (firstRead.joinable()) {
        firstRead.join();
    }
    const filewatch::PollResult news = watcher.Poll(filewatch::WatchClock::now());
    if (news.change == filewatch::FileChange::Unreadable) {
        std::fprintf(stderr, "%s: error: %s\n", path.c_str(), news.reason.c_str());
        std::fflush(stderr);
        stale = true;
    } else if (news.change == filewatch::FileChange::Changed) {
        loadAgain = true;
    }
    bool shown = false;
    LoadedGeometry loaded;
    // Taken before the start below, so a change that waited for this load starts its own in the
    // same call.
    if (load.Poll(&loaded)) {
        if (loaded.ok) {
            std::fwrite(loaded.reportText.data(), 1, loaded.reportText.size(), stdout);
            std::fflush(stdout);
            *geometry = std::move(loaded.geometry);
            shown = true;
        } else {
            std::fprintf(stderr, "%s: error: %s\n", path.c_str(), loaded.reason.c_str());
            std::fflush(stderr);
        }
        stale = !loaded.ok;
    }
    if (loadAgain && !load.Busy()) {
        loadAgain = false;
        load.Start(path, details);
    }
    return shown;
}

ModelReload::Shown ModelReload::State() const
{
    if (load.Busy()) {
        return Shown::Loading;
    }
    return stale ? Shown::Stale : Shown::Current;
}

std::string TitleFor(const std::string& baseTitle, ModelReload::Shown shown)
{
    switch (shown) {
    case ModelReload::Shown::Current:
        break;
    case ModelReload::Shown::Loading:
        return baseTitle + " (loading)";
    case ModelReload::Shown::Stale:
        return baseTitle + " (stale: the file could not be loaded)";
    }
    return baseTitle;
}
