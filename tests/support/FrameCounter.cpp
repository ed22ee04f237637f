/*
 * Turns the sizes of two files that a child process appends to into counts, and polls the first
 * one to wait for progress. AddTo must fill the environment before the child is started, since the
 * counting happens inside the child. No count is kept here, so each query asks the file system
 * again.
 */
#include "FrameCounter.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

namespace {

std::string Inherited(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Joined(const std::string& list, const std::string& item, char separator)
{
    return list.empty() ? item : list + separator + item;
}

// A path that stat fails on counts as 0, so a count can be asked for before the child has created
// its file.
long FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

} // namespace

// The second path is built from the member, as the parameter of the same name has been moved from
// by then; countFile must therefore stay declared before compileCountFile.
FrameCounter::FrameCounter(std::string countFile)
    : countFile(std::move(countFile))
    , compileCountFile(this->countFile + ".compilations")
{
}

void FrameCounter::AddTo(std::map<std::string, std::string>& environment) const
{
    environment["LD_PRELOAD"] = Joined(Inherited("LD_PRELOAD"), VELLORA_FRAME_COUNTER_LIBRARY, ':');
    environment["VELLORA_FRAME_COUNT_FILE"] = countFile;
    environment["VELLORA_COMPILE_COUNT_FILE"] = compileCountFile;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer insists on coming first among the libraries, before any preloaded
    // one; the counter makes no allocations it would need to see.
    const auto given = environment.find("ASAN_OPTIONS");
    // Options already in the map win over this process's own, and the new one goes after them:
    // "a=1" becomes "a=1:verify_asan_link_order=0".
    const std::string options = given != environment.end() ? given->second : Inherited("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] = Joined(options, "verify_asan_link_order=0", ':');
#endif
}

long FrameCounter::Frames() const
{
    return FileSize(countFile);
}

long FrameCounter::Compilations() const
{
    return FileSize(compileCountFile);
}

bool FrameCounter::WaitForNewFrames(ProcessRunner& child, long count, const std::string& stopText,
    std::chrono::milliseconds timeout, std::string* why) const
{
    // With 7 frames counted at the call and a count of 2, the wait ends at 9.
    const long target = Frames() + count;
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    // Short slices, so that a frame is seen soon after it is counted.
    const std::chrono::milliseconds slice(5);
    while (Frames() < target) {
        if (!stopText.empty() && child.Stdout().find(stopText) != std::string::npos) {
            *why = "it wrote \"" + stopText + "\"; " + child.Describe();
            return false;
        }
        // Tested after stopText, so a child whose stop text has been read is reported for that
        // text even if it has ended since.
        if (!child.Running() || std::chrono::steady_clock::now() > giveUp) {
            *why = "no new frame (" + std::to_string(Frames()) + " counted so far); " + child.Describe();
            return false;
        }
        child.ReadOutputFor(slice);
    }
    return true;
}
