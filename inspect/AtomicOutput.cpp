/*
 * Writes a report into a hidden temporary file beside its target and renames it into place at the
 * end. Open, Write and Commit run in that order on one object, and each reports failures through
 * Fail, whose flag makes later writes and commits fail too. The path in temporary marks what the
 * destructor still has to remove, so Commit clears it once the rename has worked.
 */
#include "AtomicOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

AtomicOutput::~AtomicOutput()
{
    if (file != nullptr)
        std::fclose(file);
    if (!temporary.empty())
        unlink(temporary.c_str());
}

bool AtomicOutput::Fail(const std::string& why, std::string* error)
{
    failed = true;
    *error = path + ": " + why;
    return false;
}

bool AtomicOutput::Open(const std::string& target, std::string* error)
{
    path = target;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        return Fail(std::strerror(errno), error);
    temporary = buffer.data();
    // umask can only be read by setting it, so the old mask goes straight back. mkstemp made the
    // file private; a mask of 022 turns 0666 into 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        return Fail(std::strerror(errno), error);
    }
    return true;
}

bool AtomicOutput::Write(const std::string& bytes, std::string* error)
{
    if (failed || file == nullptr)
        return Fail("the output is not open", error);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return Fail(std::strerror(errno), error);
    return true;
}

bool AtomicOutput::Commit(std::string* error)
{
    if (failed || file == nullptr)
        return Fail("the output is not open", error);
    const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    // fclose may change errno, so the reason of a failed flush is kept for the message.
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed)
        return Fail(std::strerror(flushed ? errno : flushError), error);
    if (rename(temporary.c_str(), path.c_str()) != 0)
        return Fail(std::strerror(errno), error);
    temporary.clear();
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error)
{
    AtomicOutput output;
    return output.Open(path, error) && output.Write(bytes, error) && output.Commit(error);
}
