/*
 * Redirects a stream's descriptor into a temporary file until Finish, which the destructor also
 * calls, restores it and returns the text.
 */
#include "OutputCapture.h"

#include <unistd.h>

#include <cassert>

OutputCapture::OutputCapture(FILE* stream)
    : stream(stream)
{
    fflush(stream);
    sink = tmpfile();
    assert(sink != nullptr);
    savedFd = dup(fileno(stream));
    dup2(fileno(sink), fileno(stream));
}

OutputCapture::~OutputCapture()
{
    Finish();
}

std::string OutputCapture::Finish()
{
    if (sink == nullptr) {
        return std::string();
    }
    // Flushed before the descriptor is restored, so that buffered text still reaches the sink.
    fflush(stream);
    dup2(savedFd, fileno(stream));
    close(savedFd);
    std::string text;
    rewind(sink);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, sink)) > 0) {
        text.append(buffer, got);
    }
    fclose(sink);
    sink = nullptr;
    return text;
}
