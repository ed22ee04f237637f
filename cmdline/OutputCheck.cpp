#include "OutputCheck.h"

#include <cerrno>
#include <cstring>

namespace vellora {

namespace {

constexpr int statusCannotRun = 2;

// The stream whose write failed first and that write's errno.
std::FILE* failedStream = nullptr;
int failedWriteReason = 0;

} // namespace

void WriteOutput(std::FILE* stream, const char* data, std::size_t size)
{
    errno = 0;
    if (std::fwrite(data, 1, size, stream) == size || failedStream != nullptr)
        return;
    failedStream = stream;
    failedWriteReason = errno;
}

bool FlushOutput(std::FILE* stream, const char* program, const char* what)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    if (flushed && !std::ferror(stream)) {
        return true;
    }
    // errno tells why only when the flush itself failed; an earlier write that failed
    // has left only the stream's error flag.
    int reason = flushed ? 0 : errno;
    if (reason == 0 && stream == failedStream)
        reason = failedWriteReason;
    if (reason != 0) {
        std::fprintf(stderr, "%s: error: cannot write %s: %s\n", program, what, std::strerror(reason));
    } else {
        std::fprintf(stderr, "%s: error: cannot write %s\n", program, what);
    }
    return false;
}

int FinishStandardOutput(const char* program, int status)
{
    return FlushOutput(stdout, program, "the standard output") ? status : statusCannotRun;
}

} // namespace vellora
