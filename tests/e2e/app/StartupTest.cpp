// The real viewer's start-up and shut-down: what it prints, and how it ends.
#include "FrameCounter.h"
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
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

// The frames of one viewer run, counted in a fresh directory of their own.
struct CountedFrames {
    TempDir dir;
    FrameCounter counter {dir.File("frames")};
};

// Starts the viewer (counting its frames) and waits for its window, its help text and
// frames drawn after it, so that what follows checks frames that were drawn; returns
// the window id.
std::string StartViewer(ProcessRunner& viewer, const CountedFrames& frames)
{
    EXPECT_TRUE(viewer.Start()) << viewer.Error();
    const std::string window = FindWindow("^Vellora$", viewer.Pid(), startTimeout);
    EXPECT_FALSE(window.empty()) << "no window appeared; " << viewer.Describe();
    EXPECT_TRUE(viewer.WaitForOutput("Press ESCAPE to exit.\n", startTimeout)) << viewer.Describe();
    std::string why;
    EXPECT_TRUE(frames.counter.WaitForNewFrames(viewer, 3, "", startTimeout, &why)) << why;
    return window;
}

// A viewer counting its frames into frames.
ProcessOptions CountingViewerOptions(const std::string& workingDirectory, const CountedFrames& frames)
{
    ProcessOptions options = ViewerOptions(workingDirectory);
    frames.counter.AddTo(options.environment);
    return options;
}

void ExpectCleanExit(ProcessRunner& viewer)
{
    ASSERT_TRUE(viewer.Wait(exitTimeout)) << viewer.Describe();
    EXPECT_TRUE(viewer.Exited()) << viewer.Describe();
    EXPECT_EQ(viewer.ExitStatus(), 0) << viewer.Describe();
}

TEST(Startup, PrintsVersionsAndHelpThenEscapeEndsWithStatusZero)
{
    const CountedFrames frames;
    ProcessRunner viewer(CountingViewerOptions(VELLORA_BIN_DIR, frames));
    const std::string window = StartViewer(viewer, frames);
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
    const CountedFrames frames;
    ProcessOptions options = CountingViewerOptions(emptyDirectory.Path(), frames);
    options.mergeOutput = true;
    ProcessRunner viewer(options);
    const std::string window = StartViewer(viewer, frames);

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

struct ViewerRun {
    std::string stdoutText;
    std::string stderrText;
};

// Starts the viewer in workingDirectory, ends it with Escape and expects it to end
// cleanly; returns what it printed.
ViewerRun RunUntilEscape(const std::string& workingDirectory, const std::map<std::string, std::string>& environment)
{
    const CountedFrames frames;
    ProcessOptions options = ViewerOptions(workingDirectory);
    options.environment = environment;
    frames.counter.AddTo(options.environment);
    ProcessRunner viewer(options);
    const std::string window = StartViewer(viewer, frames);
    if (!::testing::Test::HasFailure()) {
        std::string why;
        EXPECT_TRUE(SendKeys(window, {"Escape"}, &why)) << why;
        ExpectCleanExit(viewer);
    }
    viewer.Kill();
    return {viewer.Stdout(), viewer.Stderr()};
}

struct UnusualShaderFile {
    const char* label;
    // Makes the entry at path; false when it could not be made.
    bool (*make)(const std::string& path);
    const char* message;
};

const UnusualShaderFile unusualShaderFiles[] = {
    {"FIFO without a writer", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
        "GlShaderMgr::LoadShaderSource: Shader source file Vellora.glsl is a FIFO, not a regular file.\n"},
    {"link to /dev/zero", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; },
        "GlShaderMgr::LoadShaderSource: Shader source file Vellora.glsl is a character device, not a regular file.\n"},
    {"directory", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
        "GlShaderMgr::LoadShaderSource: Shader source file Vellora.glsl is a directory, not a regular file.\n"},
};

// A shader file that is not a regular file must neither stall the viewer nor hide
// the cause: the viewer says what the file is, then carries on exactly as without a
// shader file, and stays responsive to Escape.
TEST(Startup, AShaderFileThatIsNotARegularFileIsRefusedAndTheViewerRunsOn)
{
    const TempDir missing;
    ASSERT_TRUE(missing.Ok());
    const ViewerRun withoutFile = RunUntilEscape(missing.Path(), {});
    ASSERT_FALSE(HasFailure());
    const std::string openFailure = "GlShaderMgr::LoadShaderSource: Failed to open shader source file Vellora.glsl.\n";
    ASSERT_EQ(withoutFile.stderrText.substr(0, openFailure.size()), openFailure);
    const std::string consequences = withoutFile.stderrText.substr(openFailure.size());

    for (const UnusualShaderFile& file : unusualShaderFiles) {
        SCOPED_TRACE(file.label);
        const TempDir directory;
        ASSERT_TRUE(directory.Ok());
        const std::string entry = directory.File("Vellora.glsl");
        ASSERT_TRUE(file.make(entry)) << entry << ": " << std::strerror(errno);
        const ViewerRun run = RunUntilEscape(directory.Path(), {});
        EXPECT_EQ(run.stderrText, file.message + consequences);
        AfterStartupOutput(run.stdoutText);
    }
}

struct GlVersion {
    const char* label;
    std::map<std::string, std::string> environment;
    // Expected in the version lines; empty: whatever the driver offers.
    const char* versionLine;
    const char* glslLine;
};

// The shader file is written for the oldest GL the viewer runs on and must build
// unchanged on later ones. Mesa's overrides stand in for older drivers; its shader
// cache is off so that every run really compiles.
TEST(Startup, BuildsItsShadersWithoutAMessageFromOpenGl32On)
{
    const std::map<std::string, std::string> noCache = {{"MESA_SHADER_CACHE_DISABLE", "true"}};
    auto overriding = [&noCache](const char* gl, const char* glsl) {
        std::map<std::string, std::string> environment = noCache;
        environment["MESA_GL_VERSION_OVERRIDE"] = gl;
        environment["MESA_GLSL_VERSION_OVERRIDE"] = glsl;
        return environment;
    };
    const GlVersion versions[] = {
        {"OpenGL 3.2", overriding("3.2COMPAT", "150"), "OpenGL version supported 3.2 ",
            "Supported GLSL version is 1.50.\n"},
        {"OpenGL 3.3", overriding("3.3COMPAT", "330"), "OpenGL version supported 3.3 ",
            "Supported GLSL version is 3.30.\n"},
        {"the driver's own version", noCache, "", ""},
    };
    for (const GlVersion& version : versions) {
        SCOPED_TRACE(version.label);
        const ViewerRun run = RunUntilEscape(VELLORA_BIN_DIR, version.environment);
        EXPECT_NE(run.stdoutText.find(version.versionLine), std::string::npos) << run.stdoutText;
        EXPECT_NE(run.stdoutText.find(version.glslLine), std::string::npos) << run.stdoutText;
        // No message from the shader manager, and no OpenGL error in any frame.
        EXPECT_EQ(run.stderrText, "");
        EXPECT_EQ(AfterStartupOutput(run.stdoutText), "");
    }
}

} // namespace
