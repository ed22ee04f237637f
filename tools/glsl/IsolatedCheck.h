// Runs the check of one file in a child process, so that no input can take the checker
// down or hold it for good: glslang recurses as deep as the code nests and has no
// bound of its own on memory or time. The child runs the check on a thread with a
// fixed stack of checkStackBytes, with its address space bounded to checkMemoryBytes
// and its processor time to checkCpuSeconds (each lowered to the limit the checker
// itself runs under, if that is lower; sanitizer builds, which reserve vast address
// space, leave the memory bound out). A check that passes a bound or crashes, such
// as on a stack overflow, ends in one error that says so and what the check was doing,
// and the file counts as one the checker could not check.
//
// The child forwards what its report is given to the parent through a pipe, as it is
// found; the parent's report prints it, so the output is the same as that of a check
// run in the checker itself.
#ifndef ISOLATED_CHECK_H
#define ISOLATED_CHECK_H

#include "FileReport.h"

#include <cstddef>
#include <functional>

constexpr std::size_t checkMemoryBytes = std::size_t(1) << 30;
constexpr unsigned long checkCpuSeconds = 60;
constexpr std::size_t checkStackBytes = std::size_t(64) << 20;

// Runs check in a child process with a report that forwards to report.
void RunIsolated(FileReport& report, const std::function<void(FileReport&)>& check);

#endif
