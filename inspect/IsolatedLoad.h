// IsolatedLoad: loads one model file in a child process (IsolatedRun) and brings its
// arrays back to the caller, so that an importer that crashes, aborts, overflows its
// stack, hangs or exhausts memory ends with a one-line reason instead of ending the
// program, and the caller (a report, a window) carries on with plain arrays.
//
// Contract:
// - The child calls LoadModel directly (on its own main thread, where a stack
//   overflow is told apart), within ImportIsolationLimits of the file: the time from
//   the fork, and the address space the child may add, for the child's whole life.
// - The arrays cross as SerialisedModel writes them: a tag, then each mesh's name,
//   counts and arrays, every length a 64-bit count in the machine's order (the same
//   program reads what it wrote). ReadSerialisedModel checks every length against the
//   bytes left and the indices against the vertex count, so that a damaged transfer
//   is an error, never a crash or a huge allocation. The child writes them into an
//   anonymous shared file (memfd) the parent made before the fork, and only a record
//   of their size crosses the pipe, so that tens of megabytes are not copied through
//   the pipe and fresh buffers on both sides; where no such file can be made or
//   sized, they cross the pipe themselves.
// - With showProgress the child writes the import's progress ("[P%] ELAPSED s FILE",
//   ProgressLine's form) to a copy of the caller's standard error, at most ten times
//   a second, and erases it when done; the caller's line is erased again after the
//   child's end, whatever that was.
// - UseModelIsolated runs use(model) in the child on the model it loaded and brings
//   back only the bytes use returns (a report, say): the arrays never leave the
//   child, and what use does is bounded by the same limits and isolated like the
//   import.
// - On failure *model is empty and *reason is one line: the importer's reason or the
//   child's end as IsolatedRun names it.
#ifndef ISOLATED_LOAD_H
#define ISOLATED_LOAD_H

#include <functional>
#include <string>

#include "IsolatedRun.h"
#include "ModelLoader.h"

std::string SerialisedModel(const LoadedModel& model);
bool ReadSerialisedModel(const std::string& bytes, LoadedModel* model, std::string* why);

bool LoadModelIsolated(const std::string& path, LoadedModel* model, std::string* reason, bool showProgress = false);

using ModelUse = std::function<std::string(const LoadedModel&)>;
// True with use's bytes in *result; false with *result empty and the one-line reason.
bool UseModelIsolated(
    const std::string& path, const ModelUse& use, std::string* result, std::string* reason, bool showProgress = false);
bool UseModelIsolatedWithin(const std::string& path, const IsolationLimits& limits, const ModelUse& use,
    std::string* result, std::string* reason, bool showProgress = false);

// LoadModelIsolated in two steps: the child is started at once (from a single-threaded
// process, StartedIsolatedRun), and Finish, from any thread, waits for it and brings the
// arrays back. Finish once.
class StartedModelLoad {
public:
    StartedModelLoad(const std::string& path, bool showProgress = false);
    ~StartedModelLoad();
    StartedModelLoad(const StartedModelLoad&) = delete;
    StartedModelLoad& operator=(const StartedModelLoad&) = delete;

    bool Finish(LoadedModel* model, std::string* reason);

private:
    StartedModelLoad(const std::string& path, const IsolationLimits& limits, bool showProgress);
    friend bool LoadModelIsolatedWithin(const std::string&, const IsolationLimits&, LoadedModel*, std::string*, bool);

    std::string path;
    int progressFd = -1;
    int sharedFd = -1; // the file the child leaves the arrays in; -1 when there is none
    StartedIsolatedRun run;
};

// LoadModelIsolated with the given limits, for tests.
bool LoadModelIsolatedWithin(const std::string& path, const IsolationLimits& limits, LoadedModel* model,
    std::string* reason, bool showProgress = false);

#endif
