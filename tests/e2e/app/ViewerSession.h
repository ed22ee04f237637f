// One run of the real viewer for end-to-end tests that drive it with keys.
//
// The viewer starts in the build's bin folder (which holds the shader file) on the
// display named by DISPLAY, with standard output and standard error kept apart, and
// counts its frames (FrameCounter). Start returns once the window exists, the help
// text is out and frames are being drawn; Keys returns once frames drawn after the
// keys reached the viewer are on the window. Waits are for frames, never for a fixed
// time. Screenshots go to a fresh temporary directory of the session, named after the
// test and a label; a failing test keeps that directory and says where it is.
#ifndef VIEWER_SESSION_H
#define VIEWER_SESSION_H

#include "FrameCounter.h"
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class ViewerSession {
public:
    // workingDirectory holds the shader file the viewer reads.
    explicit ViewerSession(
        std::map<std::string, std::string> environment = {}, std::string workingDirectory = VELLORA_BIN_DIR)
        : frames(dir.File("frames"))
        , process(Options(std::move(environment), std::move(workingDirectory), frames))
    {
    }

    ~ViewerSession()
    {
        if (::testing::Test::HasFailure() && dir.Ok()) {
            dir.Keep();
            std::fprintf(stderr, "the session's pictures are kept in %s\n", dir.Path().c_str());
        }
    }

    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // False, with the reason in *why, when the viewer did not come up.
    bool Start(std::string* why)
    {
        if (!dir.Ok()) {
            *why = "no temporary directory";
            return false;
        }
        if (!process.Start()) {
            *why = process.Describe();
            return false;
        }
        window = FindWindow("^Vellora$", process.Pid(), std::chrono::seconds(60));
        if (window.empty()) {
            *why = "no window appeared; " + process.Describe();
            return false;
        }
        if (!process.WaitForOutput("Press ESCAPE to exit.\n", std::chrono::seconds(60))) {
            *why = "no help text; " + process.Describe();
            return false;
        }
        startupText = process.Stdout();
        // The shaders are built after the help text: wait for frames drawn with them.
        return NewFrames(why);
    }

    // Types the keys and waits until frames that show their effect are drawn.
    bool Keys(const std::vector<std::string>& keys, std::string* why)
    {
        return SendKeys(window, keys, why) && NewFrames(why);
    }

    // Waits for frames that began after this call: the viewer's loop draws, swaps and
    // then handles the events that arrived, so the second frame counted from now is
    // the first one sure to show every input that reached the viewer before the call,
    // and a third one is on the window by the time it is counted. False, with the
    // reason, when the viewer ended, printed an OpenGL error (which the caller's
    // output check then reports) or drew nothing within a minute. A count of its own
    // waits for that many frames instead.
    bool NewFrames(std::string* why, long count = framesAfterInput)
    {
        return frames.WaitForNewFrames(process, count, errorLine, std::chrono::seconds(60), why);
    }

    bool Shot(const std::string& label, std::string* path, std::string* why)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests have slashes in their names.
        std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" + label + ".png";
        std::replace(name.begin(), name.end(), '/', '_');
        *path = dir.File(name);
        return Screenshot(window, *path, why);
    }

    // What the viewer wrote to standard output after its start-up text.
    std::string LaterOutput() const { return process.Stdout().substr(startupText.size()); }

    // Waits for the viewer to end by itself after a request to close.
    bool WaitForExit() { return process.Wait(std::chrono::seconds(60)); }

    long Frames() const { return frames.Frames(); }
    // The shaders the viewer has compiled so far.
    long Compilations() const { return frames.Compilations(); }

    static constexpr const char* errorLine = "OpenGL ERROR";
    static constexpr long framesAfterInput = 3;

private:
    // Declared before process, whose options name the count file in dir.
    TempDir dir;
    FrameCounter frames;

public:
    ProcessRunner process;
    std::string window;
    std::string startupText;

private:
    static ProcessOptions Options(
        std::map<std::string, std::string> environment, std::string workingDirectory, const FrameCounter& frames)
    {
        ProcessOptions options;
        options.executable = VELLORA_EXE;
        options.workingDirectory = std::move(workingDirectory);
        options.environment = std::move(environment);
        frames.AddTo(options.environment);
        return options;
    }
};

// VmRSS of the process in KiB, or -1 when it cannot be read.
inline long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Memory the viewer frees must leave its resident set, or a leak could fill what the
// allocator kept back from the heaviest state and never show: large blocks are mapped
// and unmapped one by one, the heap is trimmed at every free, and one arena serves
// all threads. The sanitizer's quarantine holds freed memory back on purpose;
// without it a leak still grows the resident set.
inline std::map<std::string, std::string> ViewerEnvironment()
{
    std::map<std::string, std::string> environment
        = {{"MALLOC_MMAP_THRESHOLD_", "65536"}, {"MALLOC_TRIM_THRESHOLD_", "0"}, {"MALLOC_ARENA_MAX", "1"}};
#if defined(__SANITIZE_ADDRESS__)
    const char* inherited = std::getenv("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] = std::string(inherited != nullptr ? inherited : "") + ":quarantine_size_mb=0";
#endif
    return environment;
}

// The number of pixels in which two PNG pictures of the same size differ, or -1 (with
// the reason in *why) when ImageMagick could not compare them.
inline long PixelsDiffering(const std::string& first, const std::string& second, std::string* why)
{
    const CommandResult result
        = RunCommand({"compare", "-metric", "AE", first, second, "null:"}, std::chrono::seconds(30));
    // compare ends with 0 for equal pictures and 1 for different ones; it prints the
    // count on standard error, in exponent form when it is large.
    if (!result.finished || (result.exitStatus != 0 && result.exitStatus != 1)) {
        *why = "compare failed: " + result.error + " " + result.stderrText;
        return -1;
    }
    char* end = nullptr;
    const double count = std::strtod(result.stderrText.c_str(), &end);
    if (end == result.stderrText.c_str()) {
        *why = "compare printed no count: " + result.stderrText;
        return -1;
    }
    return static_cast<long>(count);
}

#endif
