// SpawnedLoad: loads one model file in isolation from a process that must not fork,
// such as the window's, whose GL driver runs threads of its own (a forked copy of it
// may find a driver lock held forever). The program starts itself again
// (/proc/self/exe, by posix_spawn, which does not copy the caller) in a hidden mode
// that runs LoadModelIsolated on the file, so the import runs in a grandchild within
// the same limits (ImportLimits) and ends with the same one-line reasons as every
// other isolated load; the result crosses a pipe as SerialisedModel writes it.
//
// Contract:
// - The hidden mode is the command line `PROGRAM ARGUMENT FILE` with exactly the
//   argument kSpawnedLoadArgument, which no user types and --help never names;
//   main checks for it before anything else. Its standard output is the record: 'L'
//   and the serialised model, or 'F' and the reason of one line.
// - The spawned process leads a process group of its own, which the grandchild
//   joins; Stop() (and the destructor) kill that group, so that no load outlives
//   its owner.
// - Wait() ends at the latest a few seconds after the import's time limit: past it
//   the group is killed and the load reported timed out.
#ifndef SPAWNED_LOAD_H
#define SPAWNED_LOAD_H

#include <sys/types.h>

#include <mutex>
#include <string>

#include "ModelLoader.h"

extern const char kSpawnedLoadArgument[];

// Whether the command line asks for the hidden mode.
bool IsSpawnedLoadCall(int argc, char** argv);

// The hidden mode: loads path in isolation and writes the record to standard output.
// The exit status (0 when the record was written).
int RunSpawnedLoad(const std::string& path);

class SpawnedLoad {
public:
    SpawnedLoad() = default;
    ~SpawnedLoad();
    SpawnedLoad(const SpawnedLoad&) = delete;
    SpawnedLoad& operator=(const SpawnedLoad&) = delete;

    // Loads path in a spawned process and waits for its end; from any thread. On
    // failure *model is empty and *reason is one line.
    bool Load(const std::string& path, LoadedModel* model, std::string* reason);

    // Kills a load under way (from another thread than Load's); Load then fails.
    void Stop();

private:
    std::mutex guard; // over group and stopped
    pid_t group = -1;
    bool stopped = false;
};

#endif
