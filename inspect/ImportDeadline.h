// ImportDeadline: loads a model within the time ImportLimits allows for its size,
// because some of assimp's importers loop forever on damaged files.
#ifndef IMPORT_DEADLINE_H
#define IMPORT_DEADLINE_H

#include <functional>
#include <string>

#include "ModelLoader.h"

struct ImportOutcome {
    enum class Status {
        Loaded,
        Failed, // the file cannot be read, or the import ran out of memory
        TimedOut // the import still runs: it cannot be stopped, only left behind
    };
    Status status = Status::Failed;
    std::string reason; // why it failed or timed out, empty when loaded
};

// What reads the file; LoadModel, or a stand-in for tests.
using ModelImport = std::function<bool(const std::string& path, LoadedModel* model, std::string* reason)>;

// Runs import on a thread of its own and waits for it at most seconds. On Loaded the
// model is in *model; otherwise *model is empty. On TimedOut the thread is still busy
// with data of its own, and only ending the process stops it: the caller must not
// return from main (static destructors would run under it), and ends the process.
ImportOutcome ImportWithin(const std::string& path, double seconds, LoadedModel* model, const ModelImport& import);

// An importer's reason, which may span lines, as one line.
std::string OneLineReason(std::string text);

// ImportWithin with LoadModel and ImportTimeLimit of the file's size.
ImportOutcome LoadModelWithinDeadline(const std::string& path, LoadedModel* model);

#endif
