// BenchModelFiles: the benchmarks' large models (LargeModelFiles) as files in a
// folder, each written on first use, with the generator's memory handed back to the
// system afterwards so that it is not counted in the resident set the benchmarks
// measure.
#ifndef BENCH_MODEL_FILES_H
#define BENCH_MODEL_FILES_H

#include <string>

#include "ModelFiles.h"
#include "TempDir.h"

// The model's file in dir; a file that cannot be written ends the program with a
// message (a benchmark without its model has nothing to measure).
const std::string& BenchModelPath(const LargeModelFile& model, const TempDir& dir);

// The file's size in bytes, 0 when it cannot be told.
long long BenchFileBytes(const std::string& path);

#endif
