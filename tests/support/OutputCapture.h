// Captures what the code under test writes to standard output or standard error, at
// the file-descriptor level, so printf, fputs and unbuffered writes are all seen in
// the order they reach the stream.
#ifndef OUTPUT_CAPTURE_H
#define OUTPUT_CAPTURE_H

#include <cstdio>
#include <string>

class OutputCapture {
public:
    // Starts capturing stream (stdout or stderr).
    explicit OutputCapture(FILE* stream);
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Stops capturing and returns everything written since the start.
    std::string Finish();

private:
    FILE* stream;
    int savedFd = -1;
    FILE* sink = nullptr;
};

#endif
