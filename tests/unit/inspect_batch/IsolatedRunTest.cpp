/*
 * Runs small functions in child processes and checks what the parent gets back: the bytes they
 * returned, or a single line that says how the child ended. A table of endings drives one
 * parameterised test. The other tests cover output, time and memory limits, waiting from another
 * thread, and several children at once. Many of them finish with NoChildLeft, which asks about
 * every child of the test process and so only makes sense once the test's own runs are over.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedRun.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

namespace {

// Other fields keep the defaults of IsolationLimits, but the address-space field is overwritten
// even when the caller leaves it out, with 0.
IsolationLimits Limits(double seconds, unsigned long long bytes = 0)
{
    IsolationLimits limits;
    limits.seconds = seconds;
    limits.addressSpaceBytes = bytes;
    return limits;
}

// No child of the test process is left over, running or unreaped.
bool NoChildLeft()
{
    // With WNOHANG, waitpid returns 0 while a child still runs and a process id when it reaps a
    // finished one, so either makes this false. Only -1 with ECHILD means that there are no
    // children.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Writes to a page that forbids it: a real fault with an address, which no sanitizer
// reports first.
std::string FaultOnProtectedPage()
{
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    // Reached only if the write did not fault. The outcome would then be a success and the test
    // case would fail.
    return "unreachable";
}

// Volatile, so that the compiler cannot treat the recursion as endless and change or remove it.
volatile bool gRecurse = true;

// Each call must use up real stack. Staying out of line, writing to a volatile array and reading
// it again after the inner call keep the recursion from becoming a loop, so every level costs at
// least 256 bytes until the stack runs out.
[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return gRecurse ? Recurse(depth + 1) + frame[0] : 0;
}

std::string AllocateForever()
{
    std::vector<char*> blocks;
    while (true) {
        char* block = new char[1 << 20];
        // Touching each 1 MiB block makes the memory really used, not just reserved.
        std::memset(block, 1, 1 << 20);
        blocks.push_back(block);
    }
}

std::string LoopForever()
{
    // A loop without side effects may be assumed to end, and so be removed. Reading a volatile on
    // each turn prevents that.
    volatile bool forever = true;
    while (forever) { }
    return "";
}

// Sends a nine-byte header, the letter R and an eight-byte length in the machine's own byte order,
// that announces 100 bytes, and then only 10 of them. That gives the "10 of 100 bytes" in the
// table. Leaving through _exit means the function never returns a result of its own. Status 9
// would show that the writes themselves failed.
[[noreturn]] void WriteCutShortResult()
{
    const int fd = IsolatedResultDescriptor();
    char header[9] = {'R'};
    const std::uint64_t length = 100;
    std::memcpy(header + 1, &length, sizeof length);
    const bool written = write(fd, header, sizeof header) == 9 && write(fd, "0123456789", 10) == 10;
    _exit(written ? 0 : 9);
}

[[noreturn]] void WriteCutShortHeader()
{
    // Four of the nine header bytes: the letter, a 5 and two zeros. The length is given as a
    // number because the zeros would end the text for any string function.
    const bool written = write(IsolatedResultDescriptor(), "R\x05\0\0", 4) == 4;
    _exit(written ? 0 : 9);
}

// What an exception escaping a noexcept function does.
void TerminateWithAnException()
{
    try {
        throw std::runtime_error("thrown through noexcept");
    } catch (...) {
        // Called inside the handler, while the exception is still the current one, so that the
        // library's terminate message can name its type. The expected reason in the table depends
        // on that.
        std::terminate();
    }
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores. The reason is compared whole.
struct EndingCase {
    const char* name;
    IsolatedCheck check;
    const char* reason;
};

class IsolatedRunEnding : public testing::TestWithParam<EndingCase> { };

TEST_P(IsolatedRunEnding, IsOneLineNamingIt)
{
    const EndingCase& c = GetParam();
    // The 30 seconds are only a backstop, since each check in the table ends by itself.
    const IsolatedOutcome outcome = RunIsolated(c.check, Limits(30));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.reason.find('\n'), std::string::npos);
    EXPECT_TRUE(NoChildLeft());
}

// The signal numbers in the reasons are those usual on Linux: 6 for abort, 7 for bus error and 11
// for segmentation fault. The return after each fatal call is never meant to run; it gives the
// lambda the string return type that the check needs.
INSTANTIATE_TEST_SUITE_P(Endings, IsolatedRunEnding,
    testing::Values(EndingCase {"RaisedSegv",
                        [] {
                            raise(SIGSEGV);
                            return std::string();
                        },
                        "import crashed (signal 11)"},
        EndingCase {"FaultAtAnAddress", FaultOnProtectedPage, "import crashed (signal 11)"},
        EndingCase {"Bus",
            [] {
                raise(SIGBUS);
                return std::string();
            },
            "import crashed (signal 7)"},
        EndingCase {
            "StackOverflow", [] { return std::to_string(Recurse(0)); }, "import overflowed its stack (signal 11)"},
        EndingCase {"AbortWithoutText",
            [] {
                // Prints nothing before it dies, so the reason ends after the signal number with
                // no colon and text.
                std::abort();
                return std::string();
            },
            "import aborted (signal 6)"},
        EndingCase {"Terminate",
            [] {
                TerminateWithAnException();
                return std::string();
            },
            "import aborted (signal 6): terminate called after throwing an instance of 'std::runtime_error'"},
        EndingCase {"Exception",
            [] {
                // Only the first line of the exception's text may reach the reason.
                throw std::runtime_error("no such node\nsecond line");
                return std::string();
            },
            "import threw an exception: no such node"},
        EndingCase {"ExitWithoutResult",
            [] {
                _exit(3);
                return std::string();
            },
            "import ended without a result (exit status 3)"},
        EndingCase {"ExitWithText",
            [] {
                // The reason must quote the first line that says something: the row of equals
                // signs and the blank line are passed over, the carriage return is dropped, and
                // "more" is left out.
                std::fputs("=====\n\nfatal: bad header\r\nmore\n", stderr);
                std::fflush(stderr);
                std::exit(1);
                return std::string();
            },
            "import ended without a result (exit status 1): fatal: bad header"},
        EndingCase {"ResultCutShort",
            [] {
                WriteCutShortResult();
                return std::string();
            },
            "import's result was cut short (10 of 100 bytes)"},
        EndingCase {"HeaderCutShort",
            [] {
                WriteCutShortHeader();
                return std::string();
            },
            "import's result was cut short (4 of 9 bytes)"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The assertion's reason holds the file and the line before the message, which the
// table cannot know; the rest of the line is checked here.
TEST(IsolatedRun, QuotesTheAssertionsWholeFirstLine)
{
    const IsolatedOutcome outcome = RunIsolated(
        [] {
            // The assertion message goes to the C stream stderr and not through std::cerr, so it
            // must still arrive when std::cerr has no buffer.
            std::cerr.rdbuf(nullptr);
            volatile bool broken = true;
            // The string literal is always true and is there only to appear in the printed
            // expression. In a build with NDEBUG the assertion vanishes, the child returns
            // normally and the checks below fail.
            assert(!broken && "the scene is sound");
            return std::string(broken ? "assertions off" : "");
        },
        Limits(30));
    // A search from the back that may only match at position 0 is a test for a prefix.
    EXPECT_EQ(outcome.reason.rfind("import aborted (signal 6): ", 0), 0u) << outcome.reason;
    EXPECT_NE(outcome.reason.find("the scene is sound"), std::string::npos) << outcome.reason;
}

TEST(IsolatedRun, HandsBackTheResultsBytes)
{
    // 3 MiB is far more than a Linux pipe holds by default, so the result cannot pass through one
    // in a single write. The pattern shifts by one every 1000 bytes, so a lost or repeated piece
    // shows: byte 1000 is 7001 modulo 256, or 89, where the plain pattern would give 88.
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 1000);
    // The empty string is a valid result and must count as a success, not as a missing one.
    for (const std::string& expected : {std::string(), std::string("{\"status\": 0}"), large}) {
        const IsolatedOutcome outcome = RunIsolated([&] { return expected; }, Limits(30));
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        // Compared as a bool so that a mismatch prints two sizes and not megabytes of bytes.
        EXPECT_TRUE(outcome.result == expected) << outcome.result.size() << " bytes instead of " << expected.size();
    }
    EXPECT_TRUE(NoChildLeft());
}

TEST(IsolatedRun, ChildsOutputNeverReachesTheParentsStandardOutput)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("stdout");
    // Sends earlier output to the real standard output before the descriptor is pointed at the
    // file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDOUT_FILENO);
    close(file);
    // May still sit in the stdio buffer when the child starts. A forked child inherits a copy of
    // that buffer, and flushing it there would write the line a second time.
    std::fputs("parent's buffered line\n", stdout);
    const IsolatedOutcome outcome = RunIsolated(
        [] {
            std::printf("importer chatter\n");
            std::fflush(stdout);
            return std::string("done");
        },
        Limits(30));
    // Must come before the descriptor is restored, or text still pending would go to the real
    // output and be missing from the file.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // Checked only now, so that a failure message is not written into the captured file.
    EXPECT_TRUE(outcome.ok);
    std::FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char text[256] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    // The parent's pending line once (flushed before the fork), the child's never.
    EXPECT_EQ(std::string(text, got), "parent's buffered line\n");
}

TEST(IsolatedRun, KillsAChildPastItsTimeLimit)
{
    const auto start = std::chrono::steady_clock::now();
    const IsolatedOutcome outcome = RunIsolated(LoopForever, Limits(0.25));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "import timed out after 0.25 s");
    // The lower bound shows that the child was not killed early. The upper one is loose to allow
    // for a busy machine.
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 10.0);
    EXPECT_GE(outcome.seconds, 0.25);
    EXPECT_TRUE(NoChildLeft());
}

// The child starts in the constructor, so the caller's own work overlaps it, and
// another thread may wait for it.
TEST(StartedIsolatedRun, RunsWhileTheCallerWorksAndIsWaitedForFromAnotherThread)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string started = dir.File("started");
    StartedIsolatedRun run(
        [&started] {
            std::ofstream(started) << "x";
            return std::string("done");
        },
        Limits(30));
    // The child writes its mark by itself, before anyone waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Gives up after 30 seconds; the check after the loop then fails, so the test cannot hang
    // here.
    while (!std::ifstream(started).good() && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(std::ifstream(started).good());
    IsolatedOutcome outcome;
    // The join finishes before outcome is read, so the two threads never use it at the same time.
    std::thread([&] { outcome = run.Wait(); }).join();
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.result, "done");
    EXPECT_TRUE(NoChildLeft());
}

TEST(StartedIsolatedRun, OneNeverWaitedForLeavesNoChild)
{
    const auto start = std::chrono::steady_clock::now();
    {
        // Leaving the scope without a Wait has to end the child. The 30 seconds allowed below are
        // half of its own limit, so passing means that it was stopped and not waited out.
        StartedIsolatedRun run(LoopForever, Limits(60));
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
    EXPECT_TRUE(NoChildLeft());
}

TEST(IsolatedRun, EndsAnAllocationWithoutEndAtTheMemoryLimit)
{
#ifdef VELLORA_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory leaves no address-space limit to set";
#endif
    // 64 shifted left by 20 is 67108864 bytes, the 64 MiB named in the reason. The 60 seconds
    // leave time for the memory limit to be met first.
    const IsolatedOutcome outcome = RunIsolated(AllocateForever, Limits(60, 64ull << 20));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "import ran out of memory (limit 64 MiB)");
    // The parent's own limit is untouched.
    std::vector<char> large(256u << 20, 1);
    // The 256 MiB are four times the child's limit, so this allocation would fail if the limit had
    // been set on the parent.
    EXPECT_EQ(large.back(), 1);
}

TEST(IsolatedRunTasks, RunsUpToJobsChildrenAtOnce)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::size_t jobs = 3;
    // Each child marks its start and waits until `jobs` children have started: with
    // fewer at once, the first would wait out its deadline.
    const auto waitForOthers = [&](std::size_t index) {
        // The children share no memory, so files in the common folder are how they learn of each
        // other.
        std::FILE* mark = std::fopen(dir.File("started-" + std::to_string(index)).c_str(), "w");
        if (mark != nullptr)
            std::fclose(mark);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t started = 0;
            for (std::size_t i = 0; i < jobs; ++i)
                started += access(dir.File("started-" + std::to_string(i)).c_str(), F_OK) == 0 ? 1 : 0;
            // The marks stay in place, so of the seven tasks the last four, which reuse the
            // indices 0, 1, 2 and 0, find all three at once and return without waiting.
            if (started == jobs)
                return std::string("together");
            usleep(1000);
        }
        return std::string("alone");
    };
    std::size_t running = 0;
    std::size_t mostRunning = 0;
    std::vector<std::string> results(7);
    RunIsolatedTasks(
        results.size(), jobs,
        [&](std::size_t i) {
            // Counted up when a task is handed out and down when its outcome arrives. The counters
            // have no lock, so the two callbacks must not run at the same time.
            mostRunning = std::max(mostRunning, ++running);
            // The index is captured by value because this function's parameter is gone by the time
            // the check runs.
            return IsolatedTask {[&, i] { return waitForOthers(i % jobs); }, Limits(30)};
        },
        [&](std::size_t i, IsolatedOutcome&& outcome) {
            --running;
            // A failed child leaves its reason here, so the comparison below prints why it failed.
            results[i] = outcome.ok ? outcome.result : outcome.reason;
        });
    EXPECT_EQ(mostRunning, jobs);
    for (const std::string& result : results)
        EXPECT_EQ(result, "together");
    EXPECT_TRUE(NoChildLeft());
}

TEST(IsolatedRunTasks, OneFailingChildLeavesTheOthersAlone)
{
    std::vector<IsolatedOutcome> outcomes(5);
    RunIsolatedTasks(
        outcomes.size(), 2,
        [](std::size_t i) {
            IsolatedTask task;
            // Only task 3, the one that loops, gets a short limit. Task 1 crashes and the others
            // return their text.
            task.limits = Limits(i == 3 ? 0.2 : 30);
            task.check = [i] {
                if (i == 1)
                    raise(SIGSEGV);
                if (i == 3)
                    LoopForever();
                return "file " + std::to_string(i);
            };
            return task;
        },
        [&](std::size_t i, IsolatedOutcome&& outcome) { outcomes[i] = std::move(outcome); });
    // Outcomes are stored by index, so the order in which the children finish does not matter.
    EXPECT_EQ(outcomes[0].result, "file 0");
    EXPECT_EQ(outcomes[1].reason, "import crashed (signal 11)");
    EXPECT_EQ(outcomes[2].result, "file 2");
    EXPECT_EQ(outcomes[3].reason, "import timed out after 0.2 s");
    EXPECT_EQ(outcomes[4].result, "file 4");
    EXPECT_TRUE(NoChildLeft());
}

} // namespace
