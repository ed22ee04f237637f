// One run of the real vellora-inspect with its window, for end-to-end tests.
//
// The program runs on the display named by DISPLAY with standard output and standard
// error kept apart. It draws only when something changes, so the tests wait for
// pictures rather than for time: a picture counts once two screenshots in a row agree,
// and after an input the tests wait until the picture differs from the one before.
// Screenshots go to the test's own temporary folder.
#ifndef INSPECTOR_SESSION_H
#define INSPECTOR_SESSION_H

#include "InspectPicture.h"
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

class InspectorSession {
public:
    InspectorSession(const std::string& modelPath, const std::string& executable = VELLORA_INSPECT_EXE,
        std::map<std::string, std::string> environment = {})
        : process(Options(modelPath, executable, std::move(environment)))
    {
    }

    // False, with the reason in *why, unless the window came up with its first
    // picture drawn.
    bool Start(const std::string& windowTitle, std::string* why)
    {
        if (!shots.Ok()) {
            *why = "no temporary folder";
            return false;
        }
        if (!process.Start()) {
            *why = process.Describe();
            return false;
        }
        window = FindWindow("^" + EscapeRegex(windowTitle) + "$", process.Pid(), std::chrono::seconds(60));
        if (window.empty()) {
            *why = "no window appeared; " + process.Describe();
            return false;
        }
        if (!process.WaitForOutput("Press ESCAPE to exit.\n", std::chrono::seconds(60))) {
            *why = "no help text; " + process.Describe();
            return false;
        }
        // The window is mapped before its first frame is drawn.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (!SteadyPicture(&current, why)) {
                return false;
            }
            if (!IsBlank(current)) {
                return true;
            }
        }
        *why = "the window shows one colour only";
        return false;
    }

    // Screenshots until two in a row agree.
    bool SteadyPicture(Picture* picture, std::string* why)
    {
        Picture last;
        if (!Shot(&last, why)) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            Picture next;
            if (!Shot(&next, why)) {
                return false;
            }
            if (Same(last, next)) {
                *picture = next;
                return true;
            }
            last = next;
        }
        *why = "the picture never settled";
        return false;
    }

    // Waits until the picture differs from the current one and has settled; it then
    // becomes the current one.
    bool NextPicture(std::string* why)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            Picture next;
            if (!Shot(&next, why)) {
                return false;
            }
            if (!Same(next, current)) {
                return SteadyPicture(&current, why);
            }
        }
        *why = "the picture did not change; " + process.Describe();
        return false;
    }

    bool Keys(const std::vector<std::string>& keys, std::string* why) { return SendKeys(window, keys, why); }

    // Runs xdotool with the arguments (a chain of its commands).
    bool Xdotool(const std::vector<std::string>& arguments, std::string* why)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const CommandResult result = RunCommand(argv, std::chrono::seconds(10));
        if (!result.Succeeded()) {
            *why = "xdotool failed: " + result.error + " " + result.stderrText;
            return false;
        }
        return true;
    }

    bool WaitForExit() { return process.Wait(std::chrono::seconds(60)); }

    static bool Same(const Picture& a, const Picture& b)
    {
        return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
    }

    ProcessRunner process;
    std::string window;
    Picture current;

private:
    static constexpr std::chrono::seconds timeout {60};

    static ProcessOptions Options(
        const std::string& modelPath, const std::string& executable, std::map<std::string, std::string> environment)
    {
        ProcessOptions options;
        options.executable = executable;
        options.arguments = {modelPath};
        options.environment = std::move(environment);
        return options;
    }

    static std::string EscapeRegex(const std::string& text)
    {
        std::string escaped;
        for (char c : text) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
                escaped += '\\';
            }
            escaped += c;
        }
        return escaped;
    }

    static bool IsBlank(const Picture& picture)
    {
        for (std::size_t k = 3; k < picture.rgb.size(); k++) {
            if (picture.rgb[k] != picture.rgb[k % 3]) {
                return false;
            }
        }
        return true;
    }

    bool Shot(Picture* picture, std::string* why)
    {
        // Reads the program's output meanwhile, so that its pipes never fill, and
        // notices when it has ended.
        process.WaitForOutput(std::string(1, '\0'), std::chrono::milliseconds(1));
        if (!process.Running()) {
            *why = "the program ended; " + process.Describe();
            return false;
        }
        const std::string png = shots.File("shot" + std::to_string(shotCount) + ".png");
        const std::string ppm = shots.File("shot" + std::to_string(shotCount) + ".ppm");
        shotCount++;
        if (!Screenshot(window, png, why)) {
            return false;
        }
        const CommandResult converted = RunCommand({"convert", png, "-depth", "8", ppm}, std::chrono::seconds(30));
        if (!converted.Succeeded()) {
            *why = "convert failed: " + converted.error + " " + converted.stderrText;
            return false;
        }
        return ReadPpm(ppm, picture, why);
    }

    TempDir shots;
    int shotCount = 0;
};

#endif
