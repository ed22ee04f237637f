// vellora-glsl with its standard output on a full device: the report cannot be
// written, and the checker must say so and fail rather than pass with nothing said.
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(GlslLostOutputTest, AWriteErrorIsOneLineAndStatusTwo)
{
    const std::vector<std::vector<std::string>> runs = {
        {"--viewer", VELLORA_SOURCE_DIR "/data/Vellora.glsl"},
        {"--help"},
        {"--version"},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[0]);
        ProcessOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", "exec \"$0\" \"$@\" > /dev/full", VELLORA_GLSL_EXE};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.unsetVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
        ProcessRunner process(options);
        ASSERT_TRUE(process.Start()) << process.Error();
        ASSERT_TRUE(process.Wait(std::chrono::seconds(60))) << process.Describe();
        ASSERT_TRUE(process.Exited()) << process.Describe();
        EXPECT_EQ(process.Stderr(), "vellora-glsl: error: cannot write the standard output: No space left on device\n");
        EXPECT_EQ(process.ExitStatus(), 2);
    }
}

} // namespace
