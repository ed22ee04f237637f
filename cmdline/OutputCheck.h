// OutputCheck: a tool's report must not be lost without a word. Data written through a
// stdio stream may fail long after the write call (a full disk, a closed pipe, a quota),
// so the stream is flushed and its error flag read before the tool ends.
#ifndef OUTPUT_CHECK_H
#define OUTPUT_CHECK_H

#include <cstddef>
#include <cstdio>

namespace vellora {

// Flushes stream and tells whether everything written to it arrived. Otherwise prints
// "PROGRAM: error: cannot write WHAT: REASON" on standard error and returns false.
bool FlushOutput(std::FILE* stream, const char* program, const char* what);

// Writes the bytes to stream. A large block goes to the file at once, and the reason
// of a failed write is kept for FlushOutput's message (the flush at the end then has
// nothing left to write, so it would not learn the reason).
void WriteOutput(std::FILE* stream, const char* data, std::size_t size);

// The exit status for a tool that would end with status: status itself when standard
// output took everything, otherwise 2 after the one-line message above.
int FinishStandardOutput(const char* program, int status);

} // namespace vellora

#endif
