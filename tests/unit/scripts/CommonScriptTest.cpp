// The shell functions the project's scripts share (scripts/lib/common.sh), run in a
// real bash: what counts as a display, EXIT traps that add up, the virtual X server,
// the format check over a git checkout's C++ files, package installation without root
// or sudo, the number of build jobs and a configure step that fails.
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using std::chrono::seconds;

// Runs script in bash after sourcing common.sh, in a fresh temporary directory that
// is also TMPDIR, with DISPLAY and WAYLAND_DISPLAY taken from the arguments (unset
// when empty).
CommandResult RunWithCommon(const TempDir& dir, const std::string& script, const std::string& display = "",
    const std::string& waylandDisplay = "")
{
    std::string prefix = "source '" VELLORA_SOURCE_DIR "/scripts/lib/common.sh' || exit 99\n";
    prefix += "export TMPDIR='" + dir.Path() + "'\n";
    prefix += display.empty() ? "unset DISPLAY\n" : "export DISPLAY='" + display + "'\n";
    prefix += waylandDisplay.empty() ? "unset WAYLAND_DISPLAY\n" : "export WAYLAND_DISPLAY='" + waylandDisplay + "'\n";
    return RunCommand({"bash", "-c", prefix + script}, seconds(60));
}

struct DisplayCase {
    const char* display;
    const char* waylandDisplay;
    bool hasDisplay;
};

TEST(CommonScript, OnlyAnXDisplayCountsAsADisplay)
{
    const DisplayCase cases[] = {
        {":5", "", true},
        {":5", "wayland-0", true},
        {"", "wayland-0", false},
        {"", "", false},
    };
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + c.display + " WAYLAND_DISPLAY=" + c.waylandDisplay);
        const CommandResult result
            = RunWithCommon(dir, "if has_display; then echo yes; else echo no; fi", c.display, c.waylandDisplay);
        ASSERT_TRUE(result.Succeeded()) << result.error << result.stderrText;
        EXPECT_EQ(result.stdoutText, c.hasDisplay ? "yes\n" : "no\n");
    }
}

TEST(CommonScript, OnExitRunsEveryCommandLastAddedFirstAndKeepsTheStatus)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const CommandResult result = RunWithCommon(dir,
        "trap 'echo set by the script' EXIT\n"
        "on_exit 'echo second'\n"
        "on_exit \"echo it\\'s quoted\"\n"
        "exit 3\n");
    ASSERT_TRUE(result.finished) << result.error;
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.stdoutText, "it's quoted\nsecond\nset by the script\n");
    EXPECT_EQ(result.stderrText, "");
}

bool ProcessGone(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    // A zombie has ended; whoever adopted it reaps it.
    const size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 3, ") Z") == 0;
}

bool WaitUntilGone(const std::string& pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ProcessGone(pid)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The server must take clients as soon as the function returns, keep its state when
// its last client leaves (a reset drops clients that connect meanwhile), and go away
// with the shell without replacing the shell's own EXIT trap.
TEST(CommonScript, VirtualDisplayIsUpAtOnceSurvivesItsLastClientAndEndsWithTheShell)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const CommandResult result = RunWithCommon(dir,
        "trap 'echo earlier trap' EXIT\n"
        "start_virtual_display || exit 1\n"
        "echo \"pid $VELLORA_XVFB_PID\"\n"
        "xdpyinfo >/dev/null && echo accepts\n"
        "xprop -root -f VELLORA_TEST_MARK 8s -set VELLORA_TEST_MARK kept || exit 2\n"
        "xprop -root VELLORA_TEST_MARK\n");
    ASSERT_TRUE(result.Succeeded()) << result.error << result.stdoutText << result.stderrText;
    const std::string& out = result.stdoutText;
    const size_t pidAt = out.find("pid ");
    ASSERT_NE(pidAt, std::string::npos) << out;
    const std::string pid = out.substr(pidAt + 4, out.find('\n', pidAt) - pidAt - 4);
    EXPECT_EQ(out.substr(out.find('\n', pidAt) + 1), "accepts\nVELLORA_TEST_MARK(STRING) = \"kept\"\nearlier trap\n");
    EXPECT_NE(result.stderrText.find("vellora: virtual X server on DISPLAY=:"), std::string::npos) << result.stderrText;
    EXPECT_TRUE(WaitUntilGone(pid, seconds(10))) << "the X server " << pid << " outlived the shell";
}

struct FormatCase {
    const char* label;
    // Shell lines run in a fresh git checkout that has the project's .clang-format.
    std::string setUp;
    bool passes;
    // Printed on standard error when it does not pass.
    const char* named;
};

TEST(CommonScript, TheFormatCheckFailsOnEveryTrackedFileThatIsNotFormatted)
{
    const std::string formatted = "printf 'int f()\\n{\\n    return 1;\\n}\\n' ";
    const std::string unformatted = "printf 'int f(){return 1;}\\n' ";
    const FormatCase cases[] = {
        {"formatted files", formatted + ">good.cpp; " + formatted + ">sub/good.h; git add good.cpp sub/good.h", true,
            ""},
        {"an unformatted header", formatted + ">good.cpp; " + unformatted + ">sub/bad.h; git add good.cpp sub/bad.h",
            false, "sub/bad.h"},
        {"an unformatted file that is not tracked",
            formatted + ">good.cpp; git add good.cpp; " + unformatted + ">loose.cpp", true, ""},
        {"no C++ file at all", "", false, "no C++ files to check"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_TRUE(dir.Ok());
        const std::string script = "cd '" + dir.Path()
            + "' && git init -q && mkdir sub && cp '" VELLORA_SOURCE_DIR
              "/.clang-format' . && git add .clang-format || exit 99\n"
            + c.setUp + "\ncheck_cpp_format '" + dir.Path() + "'\n";
        const CommandResult result = RunWithCommon(dir, script);
        ASSERT_TRUE(result.finished) << result.error;
        ASSERT_NE(result.exitStatus, 99) << result.stderrText;
        EXPECT_EQ(result.exitStatus == 0, c.passes) << result.stderrText;
        EXPECT_NE(result.stderrText.find(c.named), std::string::npos) << result.stderrText;
    }
}

// Someone who is neither root nor has sudo learns which packages are missing and the
// command that installs them, and the script ends with status 2, before apt is tried.
// As root the shell drops to nobody; PATH holds only what the function needs, so no
// sudo is found. common.sh is copied where nobody can read it.
TEST(CommonScript, EnsurePackagesWithoutRootOrSudoNamesTheMissingPackagesAndTheCommand)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string script = "cd '" + dir.Path()
        + "' && mkdir -p bin scripts/lib || exit 99\n"
          "cp \"$VELLORA_ROOT/scripts/lib/common.sh\" scripts/lib/ || exit 99\n"
          "for tool in dirname dpkg-query grep id; do ln -s \"$(command -v $tool)\" bin/ || exit 99; done\n"
          "chmod -R a+rX . || exit 99\n"
          "drop=(); [ \"$(id -u)\" -ne 0 ] || drop=(setpriv --reuid=65534 --regid=65534 --clear-groups)\n"
          "\"${drop[@]}\" env -i PATH=\"$PWD/bin\" \"$BASH\" -c 'source scripts/lib/common.sh || exit 99\n"
          "    ensure_packages bash vellora-no-such-package vellora-nor-this-one\n"
          "    echo went on'\n";
    const CommandResult result = RunWithCommon(dir, script);
    ASSERT_TRUE(result.finished) << result.error;
    ASSERT_NE(result.exitStatus, 99) << result.stderrText;
    EXPECT_EQ(result.exitStatus, 2) << result.stderrText;
    EXPECT_EQ(result.stdoutText, "");
    EXPECT_EQ(result.stderrText,
        "vellora: missing Debian packages: vellora-no-such-package vellora-nor-this-one\n"
        "vellora: install them as root, then run this again: apt-get install --no-install-recommends "
        "vellora-no-such-package vellora-nor-this-one\n");
}

struct JobsCase {
    const char* setting; // VELLORA_JOBS, unset when null
    bool accepted;
    const char* jobs; // printed when accepted; empty for the number of processors
};

TEST(CommonScript, BuildJobsComeFromVelloraJobsOrTheNumberOfProcessors)
{
    const JobsCase cases[] = {
        {nullptr, true, ""},
        {"3", true, "3"},
        {"12", true, "12"},
        {"0", false, ""},
        {"-2", false, ""},
        {"four", false, ""},
        {"", true, ""},
    };
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const JobsCase& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : std::string("VELLORA_JOBS=") + c.setting);
        const std::string set
            = c.setting == nullptr ? "unset VELLORA_JOBS\n" : std::string("export VELLORA_JOBS='") + c.setting + "'\n";
        const CommandResult result = RunWithCommon(dir, set + "build_jobs && nproc");
        ASSERT_TRUE(result.finished) << result.error;
        EXPECT_EQ(result.exitStatus == 0, c.accepted) << result.stderrText;
        if (!c.accepted) {
            EXPECT_NE(result.stderrText.find("VELLORA_JOBS must be a positive number"), std::string::npos)
                << result.stderrText;
            continue;
        }
        const size_t end = result.stdoutText.find('\n');
        ASSERT_NE(end, std::string::npos) << result.stdoutText;
        const std::string jobs = result.stdoutText.substr(0, end);
        const std::string processors = result.stdoutText.substr(end + 1);
        EXPECT_EQ(jobs + "\n", *c.jobs != '\0' ? std::string(c.jobs) + "\n" : processors);
    }
}

// CMake's configure output is kept out of the way, but not when configuring fails:
// then all of it is shown, what it printed before the error too.
TEST(CommonScript, AFailedConfigureShowsCMakesOutput)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The project that configure_and_build configures is the one in VELLORA_ROOT.
    const std::string script = "printf '%s\\n' 'cmake_minimum_required(VERSION 3.21)' 'project(Broken NONE)' "
                               "'message(STATUS \"looking at the broken part\")' "
                               "'message(FATAL_ERROR \"the part is broken\")' >'"
        + dir.File("CMakeLists.txt") + "' || exit 99\n" + "VELLORA_ROOT='" + dir.Path()
        + "'\n"
          "configure_and_build '"
        + dir.File("build") + "'\n";
    const CommandResult result = RunWithCommon(dir, script);
    ASSERT_TRUE(result.finished) << result.error;
    ASSERT_NE(result.exitStatus, 99) << result.stderrText;
    EXPECT_NE(result.exitStatus, 0);
    const std::string& err = result.stderrText;
    const size_t status = err.find("looking at the broken part");
    const size_t error = err.find("the part is broken");
    const size_t summary = err.find("configuring in build failed; CMake's output is above");
    EXPECT_NE(status, std::string::npos) << err;
    EXPECT_NE(error, std::string::npos) << err;
    ASSERT_NE(summary, std::string::npos) << err;
    EXPECT_LT(error, summary) << err;
}

} // namespace
