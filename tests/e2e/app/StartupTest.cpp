// The real viewer's start-up and shut-down: what it prints, and how it ends.
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

namespace {

using std::chrono::seconds;

// Generous, so that a slow machine or a sanitizer build does not fail the run.
constexpr seconds startTimeout(60);
constexpr seconds exitTimeout(60);

const std::string helpText = "------------------------------\n"
                             "Use Arrow Keys to adjust the view angle.\n   "
                             "Use Home/End to adjust view distance.\n"
                             "Press 'r' or 'R' (Run) to toggle(off and on) running the animation.\n"
                             "Press 's' or 'S' to single - step animation.\n"
                             "Press 'c' or 'C' (cull) to toggle whether back faces are culled.\n"
                             "Press 'w' or 'W' (wireframe) to toggle whether wireframe or fill mode.\n"
                             "Press 'M' (mesh) to increase the mesh resolution.\n"
                             "Press 'm' (mesh) to decrease the mesh resolution.\n"
                             "Press 'F'(faster) or 'f' (slower) to speed up or slow down the animation.\n"
                             "Press 'n' or 'N' to cycle through the three modes of drawing normal vectors.\n"
                             "Press ESCAPE to exit.\n";

// Whether text at pos starts with a version number: parts runs of digits joined by dots.
bool IsVersionAt(const std::string& text, size_t pos, int parts)
{
    for (int part = 0; part < parts; part++) {
        if (part > 0 && (pos >= text.size() || text[pos++] != '.')) {
            return false;
        }
        const size_t digits = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            pos++;
        }
        if (pos == digits) {
            return false;
        }
    }
    return true;
}

// The four version lines carry the driver's and the loader's own strings, so only
// their shape is fixed: a prefix, a version number of some parts, then anything up
// to a fixed ending.
struct VersionLine {
    const char* prefix;
    int versionParts;
    const char* ending;
};

const VersionLine versionLines[] = {
    {"Renderer: ", 0, "\n"},
    {"OpenGL version supported ", 2, "\n"},
    {"Supported GLSL version is ", 2, ".\n"},
    {"Using GLEW version ", 3, ".\n"},
};

// The length of the version block that text starts with, or 0 when it does not.
size_t VersionBlockLength(const std::string& text)
{
    size_t pos = 0;
    for (const VersionLine& line : versionLines) {
        const std::string prefix = line.prefix;
        const std::string ending = line.ending;
        const size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string::npos || text.compare(pos, prefix.size(), prefix) != 0) {
            return 0;
        }
        const size_t next = lineEnd + 1;
        const size_t body = pos + prefix.size();
        if (next < body + ending.size() + 1 || text.compare(next - ending.size(), ending.size(), ending) != 0
            || (line.versionParts > 0 && !IsVersionAt(text, body, line.versionParts))) {
            return 0;
        }
        pos = next;
    }
    return pos;
}

// Expects text to start with the start-up output and returns what follows it.
std::string AfterStartupOutput(const std::string& text)
{
    const size_t versions = VersionBlockLength(text);
    EXPECT_GT(versions, 0u) << "no version lines at the start of:\n" << text;
    EXPECT_EQ(text.substr(versions, helpText.size()), helpText);
    return text.substr(std::min(text.size(), versions + helpText.size()));
}

ProcessOptions ViewerOptions(const std::string& workingDirectory)
{
    ProcessOptions options;
    options.executable = VELLORA_EXE;
    options.workingDirectory = workingDirectory;
    return options;
}

// Starts the viewer and waits for its window and its help text; returns the window id.
std::string StartViewer(ProcessRunner& viewer)
{
    EXPECT_TRUE(viewer.Start()) << viewer.Error();
    const std::string window = FindWindow("^Vellora$", viewer.Pid(), startTimeout);
    EXPECT_FALSE(window.empty()) << "no window appeared; " << viewer.Describe();
    EXPECT_TRUE(viewer.WaitForOutput("Press ESCAPE to exit.\n", startTimeout)) << viewer.Describe();
    return window;
}

void ExpectCleanExit(ProcessRunner& viewer)
{
    ASSERT_TRUE(viewer.Wait(exitTimeout)) << viewer.Describe();
    EXPECT_TRUE(viewer.Exited()) << viewer.Describe();
    EXPECT_EQ(viewer.ExitStatus(), 0) << viewer.Describe();
}

TEST(Startup, PrintsVersionsAndHelpThenEscapeEndsWithStatusZero)
{
    ProcessRunner viewer(ViewerOptions(VELLORA_BIN_DIR));
    const std::string window = StartViewer(viewer);
    ASSERT_FALSE(HasFailure());

    std::string why;
    ASSERT_TRUE(SendKeys(window, {"Escape"}, &why)) << why;
    ExpectCleanExit(viewer);
    // Nothing after the help text: no OpenGL error in any frame.
    EXPECT_EQ(AfterStartupOutput(viewer.Stdout()), "");
}

TEST(Startup, ClosingTheWindowEndsWithStatusZeroAndStartupOutputComesFirst)
{
    // Without the shader file beside it, the viewer reports the missing file on
    // standard error after the help text; one pipe for both streams shows the order.
    const TempDir emptyDirectory;
    ASSERT_TRUE(emptyDirectory.Ok());
    ProcessOptions options = ViewerOptions(emptyDirectory.Path());
    options.mergeOutput = true;
    ProcessRunner viewer(options);
    const std::string window = StartViewer(viewer);

    if (!HasFailure()) {
        std::string why;
        EXPECT_TRUE(RequestWindowClose(window, &why)) << why;
        ExpectCleanExit(viewer);
        const std::string after = AfterStartupOutput(viewer.Stdout());
        EXPECT_NE(after.find("GlShaderMgr"), std::string::npos) << "no shader manager message after the help text";
    }
    viewer.Kill();
}

TEST(Startup, WithoutADisplayOnlyTheFailureIsPrintedAndTheStatusIs255)
{
    ProcessOptions options = ViewerOptions(VELLORA_BIN_DIR);
    options.environment["DISPLAY"] = ":9999";
    options.unsetVariables = {"WAYLAND_DISPLAY"};
    ProcessRunner viewer(options);
    ASSERT_TRUE(viewer.Start()) << viewer.Error();
    ASSERT_TRUE(viewer.Wait(exitTimeout)) << viewer.Describe();

    EXPECT_TRUE(viewer.Exited()) << viewer.Describe();
    EXPECT_EQ(viewer.ExitStatus(), 255);
    EXPECT_EQ(viewer.Stdout(), "Failed to create GLFW window!\n");
    // The windowing library's own texts, passed on without line ends.
    EXPECT_NE(viewer.Stderr(), "");
    EXPECT_EQ(viewer.Stderr().find('\n'), std::string::npos) << viewer.Stderr();
}

} // namespace
