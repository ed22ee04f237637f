// ModelReload: the window follows its model file. When the file's content has
// settled into something new (a modelling program exporting again, whichever way it
// saves), the model is loaded, analysed and laid out for the GL again on a thread of
// its own, while the window's loop goes on; the import itself runs in a process of its
// own (SpawnedLoad), so that an importer's crash or hang ends only that load; its text report is printed as the first
// one was, and the new geometry is handed to the window. A file that cannot be read or
// loaded prints "FILE: error: REASON" on standard error, and the model shown stays:
// it is then stale until the next load succeeds. A change that comes while a load runs
// is loaded after it.
//
// ModelLoad is the background step alone (start, poll, result), so that the window's
// loop never waits on it. Both are used from the window's thread only.
#ifndef MODEL_RELOAD_H
#define MODEL_RELOAD_H

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "FileWatcher.h"
#include "InspectGeometry.h"
#include "SpawnedLoad.h"

struct LoadedGeometry {
    bool ok = false;
    std::string reason; // when not ok, one line
    std::string reportText; // when ok, the text report
    InspectGeometry geometry;
};

class ModelLoad {
public:
    ModelLoad() = default;
    ~ModelLoad();
    ModelLoad(const ModelLoad&) = delete;
    ModelLoad& operator=(const ModelLoad&) = delete;

    // Starts loading path; not while Busy().
    void Start(const std::string& path, std::size_t details);
    // Whether a load was started and its result not yet taken.
    bool Busy() const { return worker.joinable(); }
    // True once, when the load has ended: its result is then in *result.
    bool Poll(LoadedGeometry* result);

private:
    SpawnedLoad spawned;
    std::thread worker;
    std::atomic<bool> done {false};
    LoadedGeometry outcome; // written by the worker until done
};

class ModelReload {
public:
    enum class Shown { Current, Loading, Stale };

    // Watches path; what it holds now counts as the model shown. That content is read
    // on a thread of its own, which the first Follow waits for, so that a large file
    // does not hold up the window's start.
    ModelReload(std::string path, std::size_t details);
    ~ModelReload();
    ModelReload(const ModelReload&) = delete;
    ModelReload& operator=(const ModelReload&) = delete;

    // Between frames: starts a load on a settled change, prints what an ended one
    // says. True when *geometry holds a new model to show.
    bool Follow(InspectGeometry* geometry);

    Shown State() const;

private:
    std::string path;
    std::size_t details;
    filewatch::FileWatcher watcher;
    ModelLoad load;
    bool loadAgain = false;
    bool stale = false;
    std::thread firstRead; // of the watcher, until the first Follow
};

// The window's title for the state of what it shows.
std::string TitleFor(const std::string& baseTitle, ModelReload::Shown shown);

#endif
