// vellora-inspect --report --watch: the report, again after each change of the file
// however it is saved, a line on standard error for a file that cannot be read or
// loaded, the watch going on through both, and status 0 on Ctrl+C.
#include "TextFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "DefectModels.h"
#include "InspectRun.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

class WatchReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Waits until the child's text (standard output or error) holds part count times.
    bool WaitFor(ProcessRunner& child, const std::string& part, std::size_t count, bool onStderr)
    {
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (Occurrences(onStderr ? child.Stderr() : child.Stdout(), part) < count) {
            if (!child.Running() || Clock::now() > giveUp) {
                ADD_FAILURE() << "no \"" << part << "\" (" << count << "); " << child.Describe();
                return false;
            }
            child.ReadOutputFor(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool WriteModel(const std::string& path, const DefectModel& model)
    {
        std::string error;
        const bool written = WritePly(path, model, &error);
        EXPECT_TRUE(written) << error;
        return written;
    }

    TempDir dir;
};

TEST_F(WatchReportTest, ReportsEachChangeUntilInterrupted)
{
    const std::string model = dir.File("model.ply");
    ASSERT_TRUE(WriteModel(model, MakeSphere(8, 6)));
    ProcessOptions options;
    options.executable = VELLORA_INSPECT_EXE;
    options.arguments = {"--report", "--watch", model};
    options.environment = SanitizerEnvironment();
    ProcessRunner child(options);
    ASSERT_TRUE(child.Start()) << child.Error();
    const std::string header = "file: " + model;
    ASSERT_TRUE(WaitFor(child, header, 1, false));

    // Saved by renaming a new file over it, as many exporters do.
    ASSERT_TRUE(WriteModel(dir.File("next.ply"), MakeTorus(10, 6)));
    ASSERT_EQ(std::rename(dir.File("next.ply").c_str(), model.c_str()), 0);
    ASSERT_TRUE(WaitFor(child, header, 2, false));
    const std::size_t second = child.Stdout().rfind(header);
    EXPECT_NE(child.Stdout().substr(0, second), child.Stdout().substr(second));

    // A touch reports nothing; a truncated file is a load error, and the watch goes on.
    ASSERT_EQ(utimensat(AT_FDCWD, model.c_str(), nullptr, 0), 0);
    const std::string bytes = ReadWhole(model);
    {
        std::ofstream out(model, std::ios::binary | std::ios::trunc);
        out << bytes.substr(0, bytes.size() / 2);
    }
    ASSERT_TRUE(WaitFor(child, model + ": error: ", 1, true));
    ASSERT_EQ(unlink(model.c_str()), 0);
    ASSERT_TRUE(WaitFor(child, model + ": error: No such file or directory\n", 1, true));
    EXPECT_EQ(Occurrences(child.Stdout(), header), 2u);

    ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
    ASSERT_TRUE(child.Wait(std::chrono::seconds(60))) << child.Describe();
    EXPECT_TRUE(child.Exited());
    EXPECT_EQ(child.ExitStatus(), 0);
    EXPECT_EQ(Occurrences(child.Stderr(), ": error: "), 2u) << child.Stderr();
}

TEST_F(WatchReportTest, WatchWithoutAReportIsAUsageError)
{
    const InspectRun run = RunInspect({"--watch", dir.File("model.ply")});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("--watch needs --report or --json"), std::string::npos) << run.err;
}

} // namespace
