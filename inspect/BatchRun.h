// BatchRun: checks a list of model files, each in a child process of its own
// (IsolatedRun), several at once, and hands back one result a file.
//
// Contract:
// - The check runs in the child and returns the file's result; the parent receives it
//   as a JSON file object (BatchReport's form), so that what crosses the pipe is
//   checked like any input. Its file and relative path are the listed ones whatever
//   the check says; its time is the child's, fork to end.
// - A child that ends without a readable result (crashed, aborted, overflowed its
//   stack, timed out, ran out of memory, exited, wrote a result cut short or not
//   readable) gives status 2 and the reason IsolatedRun names.
// - At most `jobs` children run at once (0 counts as 1), started in the list's order.
//   `finished` is called as each file ends, in the order they end (for JSON lines
//   written as they come); `inOrder` in the list's order, as soon as every earlier
//   file has ended (for text lines); `progress` after each start and end, and about
//   once a second in between (so that the elapsed time shown goes on during a long
//   file), with the files ended so far and the file started last. The results come back in the
//   list's order. Any callback may be empty.
// - With largestFirst the files start by decreasing size (FileBytes; the list's
//   order among equals) instead: a long import started last would hold up the end of
//   the run while the other jobs idle. The callbacks' orders hold as above.
#ifndef BATCH_RUN_H
#define BATCH_RUN_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "BatchReport.h"
#include "FileList.h"
#include "IsolatedRun.h"

using FileCheck = std::function<FileResult(const ListedFile&)>;

struct BatchCallbacks {
    std::function<void(const FileResult&)> finished;
    std::function<void(const FileResult&)> inOrder;
    std::function<void(std::size_t done, std::size_t total, const ListedFile& current)> progress;
};

struct BatchOptions {
    std::size_t jobs = 1;
    // The limits of each file's child; empty: ImportIsolationLimits.
    std::function<IsolationLimits(const ListedFile&)> limits;
    bool largestFirst = false;
};

// The time and memory ImportLimits allows for the file's size.
IsolationLimits ImportIsolationLimits(const ListedFile& file);

// The number of processors online, at least 1: the default number of jobs.
std::size_t ProcessorCount();

std::vector<FileResult> CheckFiles(const std::vector<ListedFile>& files, const FileCheck& check,
    const BatchOptions& options, const BatchCallbacks& callbacks);

#endif
