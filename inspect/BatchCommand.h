// BatchCommand: vellora-inspect over many model files (or the merge of shards'
// reports): the file list and its shard, each file checked in a child process of its
// own, the report in the asked format on standard output or in a file, a progress
// line on a terminal, and the exit status of the worst file.
//
// Each file's check is the one command's check: LoadModel, AnalyseModel, the report's
// exit status and its JSON form, embedded in the file's object.
#ifndef BATCH_COMMAND_H
#define BATCH_COMMAND_H

#include "CommandLine.h"

// Whether the command line asks for the batch command rather than the report (or
// window) of one file: several PATHs, a folder, --merge or any option of the batch.
bool UsesBatchCommand(const InspectOptions& options);

// Runs it; the exit status.
int RunBatchCommand(const InspectOptions& options);

#endif
