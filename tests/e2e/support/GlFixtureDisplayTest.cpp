// The GL test executables themselves, run where no context can be had and on a display
// that comes up late: every fixture must fail with its reason (never crash), and the
// shared context must wait for a display that is named but not yet up.
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::seconds;

const char* const glTestExecutables[] = {"gl_app", "gl_geom", "gl_shadermgr", "gl_alloc"};

std::string BinPath(const std::string& name)
{
    return std::string(VELLORA_BIN_DIR) + "/" + name;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(GlFixtureDisplay, WithoutADisplayEveryGlTestFailsWithTheReasonAndNoneCrashes)
{
    for (const char* name : glTestExecutables) {
        SCOPED_TRACE(name);
        if (!Exists(BinPath(name))) {
            ADD_FAILURE() << BinPath(name) << " was not built";
            continue;
        }
        ProcessOptions options;
        options.executable = BinPath(name);
        options.workingDirectory = VELLORA_BIN_DIR;
        options.unsetVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
        options.mergeOutput = true;
        ProcessRunner run(options);
        ASSERT_TRUE(run.Start()) << run.Error();
        ASSERT_TRUE(run.Wait(seconds(120))) << run.Describe();
        // GoogleTest ends with 1 when a test failed; a crash ends by a signal instead.
        EXPECT_TRUE(run.Exited()) << run.Describe();
        EXPECT_EQ(run.ExitStatus(), 1) << run.Describe();
        EXPECT_NE(run.Stdout().find("no GL context: glfwInit failed"), std::string::npos) << run.Describe();
        EXPECT_NE(run.Stdout().find("tests, listed below:"), std::string::npos)
            << "no test summary; " << run.Describe();
    }
}

// A display number with neither a lock file nor a socket, so no server holds it now.
std::string FreeDisplay()
{
    for (int number = 100 + static_cast<int>(getpid() % 400); number < 1000; number++) {
        const std::string n = std::to_string(number);
        if (!Exists("/tmp/.X" + n + "-lock") && !Exists("/tmp/.X11-unix/X" + n)) {
            return ":" + n;
        }
    }
    return std::string();
}

TEST(GlFixtureDisplay, AGlTestWaitsForADisplayThatComesUpLate)
{
    const std::string display = FreeDisplay();
    ASSERT_NE(display, "");
    const TempDir dir;
    ASSERT_TRUE(dir.Ok());

    ProcessOptions testOptions;
    testOptions.executable = BinPath("gl_geom");
    testOptions.arguments = {"--gtest_filter=*SecondInitializationReusesTheNames*"};
    testOptions.workingDirectory = dir.Path();
    testOptions.environment = {{"DISPLAY", display}};
    testOptions.unsetVariables = {"WAYLAND_DISPLAY"};
    testOptions.mergeOutput = true;
    ProcessRunner test(testOptions);
    ASSERT_TRUE(test.Start()) << test.Error();
    ASSERT_TRUE(test.WaitForOutput("HiddenGlWindow: display " + display + " refused", seconds(60))) << test.Describe();

    ProcessOptions serverOptions;
    serverOptions.executable = "Xvfb";
    serverOptions.arguments = {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    serverOptions.workingDirectory = dir.Path();
    ProcessRunner server(serverOptions);
    ASSERT_TRUE(server.Start()) << server.Error();

    ASSERT_TRUE(test.Wait(seconds(60))) << test.Describe();
    EXPECT_EQ(test.ExitStatus(), 0) << test.Describe() << "\nX server: " << server.Describe();
    EXPECT_NE(test.Stdout().find("[  PASSED  ] 3 tests."), std::string::npos) << test.Describe();
}

} // namespace
