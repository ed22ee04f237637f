// AtomicOutput: a report file that appears whole or not at all. The bytes go to a
// temporary file in the same folder (so that the rename cannot cross file systems),
// which replaces the named file only when Commit succeeds; a reader never sees half a
// report, and a failed run leaves an earlier report in place.
//
// Contract: Open creates "FOLDER/.NAME.XXXXXX" (mode 0666 less the umask, as a plain
// creation would give). Write and Commit report the first failure (a full disk, say)
// with "PATH: REASON"; after a failure nothing more is written. Commit flushes,
// closes and renames. An object destroyed without a successful Commit removes its
// temporary file.
#ifndef ATOMIC_OUTPUT_H
#define ATOMIC_OUTPUT_H

#include <cstdio>
#include <string>

class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool Write(const std::string& bytes, std::string* error);
    bool Commit(std::string* error);

private:
    bool Fail(const std::string& why, std::string* error);

    std::string path;
    std::string temporary;
    std::FILE* file = nullptr;
    bool failed = false;
};

// Open, Write and Commit in one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

#endif
