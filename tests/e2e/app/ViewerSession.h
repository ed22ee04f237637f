// One run of the real viewer for end-to-end tests that drive it with keys.
//
// The viewer starts in the build's bin folder (which holds the shader file) on the
// display named by DISPLAY, with standard output and standard error kept apart. Start
// returns once the window exists, the help text is out and the first frames have had
// time to be drawn. Screenshots go to the test temporary folder, named after the test
// and a label, so that a failing run leaves its pictures behind.
#ifndef VIEWER_SESSION_H
#define VIEWER_SESSION_H

#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class ViewerSession {
public:
    explicit ViewerSession(std::map<std::string, std::string> environment = {})
        : process(Options(std::move(environment)))
    {
    }

    // False, with the reason in *why, when the viewer did not come up.
    bool Start(std::string* why)
    {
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
        // The shaders are built after the help text; give the first frames time.
        Settle(std::chrono::milliseconds(1000));
        return true;
    }

    // Types the keys and waits until the frames that show their effect are drawn.
    bool Keys(const std::vector<std::string>& keys, std::string* why)
    {
        if (!SendKeys(window, keys, why)) {
            return false;
        }
        Settle(settleTime);
        return true;
    }

    bool Shot(const std::string& label, std::string* path, std::string* why)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        *path = ::testing::TempDir() + "vellora_" + test->test_suite_name() + "_" + test->name() + "_" + label + ".png";
        return Screenshot(window, *path, why);
    }

    // Waits while reading the viewer's output, so that its pipes never fill up. Stops
    // early at an OpenGL error line, which the caller's output check then reports.
    void Settle(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (process.Running() && std::chrono::steady_clock::now() < end) {
            if (process.WaitForOutput(errorLine, std::chrono::milliseconds(20))) {
                return;
            }
        }
    }

    // What the viewer wrote to standard output after its start-up text.
    std::string LaterOutput() const { return process.Stdout().substr(startupText.size()); }

    // Waits for the viewer to end by itself after a request to close.
    bool WaitForExit() { return process.Wait(std::chrono::seconds(60)); }

    static constexpr const char* errorLine = "OpenGL ERROR";
    static constexpr std::chrono::milliseconds settleTime {300};

    ProcessRunner process;
    std::string window;
    std::string startupText;

private:
    static ProcessOptions Options(std::map<std::string, std::string> environment)
    {
        ProcessOptions options;
        options.executable = VELLORA_EXE;
        options.workingDirectory = VELLORA_BIN_DIR;
        options.environment = std::move(environment);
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
