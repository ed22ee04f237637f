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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class ViewerSession {
public:
    explicit ViewerSession(std::map<std::string, std::string> environment = {})
        : frames(dir.File("frames"))
        , process(Options(std::move(environment), frames))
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
        *path = dir.File(std::string(test->test_suite_name()) + "_" + test->name() + "_" + label + ".png");
        return Screenshot(window, *path, why);
    }

    // What the viewer wrote to standard output after its start-up text.
    std::string LaterOutput() const { return process.Stdout().substr(startupText.size()); }

    // Waits for the viewer to end by itself after a request to close.
    bool WaitForExit() { return process.Wait(std::chrono::seconds(60)); }

    long Frames() const { return frames.Frames(); }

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
    static ProcessOptions Options(std::map<std::string, std::string> environment, const FrameCounter& frames)
    {
        ProcessOptions options;
        options.executable = VELLORA_EXE;
        options.workingDirectory = VELLORA_BIN_DIR;
        options.environment = std::move(environment);
        frames.AddTo(options.environment);
        return options;
    }
};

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
