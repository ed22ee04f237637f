#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PlacedModel.h"

using meshcheck::InParallel;

namespace {

// Each element of [0, count) is visited once, by the part that the split gives it.
bool SplitsExactly(std::size_t count, unsigned threads)
{
    std::vector<std::atomic<int>> visits(count);
    std::vector<std::atomic<int>> calls(threads);
    const std::size_t step = (count + threads - 1) / threads;
    std::atomic<bool> rightRanges {true};
    InParallel(count, threads, [&](std::size_t from, std::size_t to, unsigned part) {
        ++calls[part];
        if (from != std::min(count, part * step) || to != std::min(count, from + step))
            rightRanges = false;
        for (std::size_t i = from; i < to; ++i)
            ++visits[i];
    });
    for (const std::atomic<int>& visit : visits) {
        if (visit != 1)
            return false;
    }
    for (const std::atomic<int>& call : calls) {
        if (call != 1)
            return false;
    }
    return rightRanges;
}

// Whether part 1 runs while part 0, on the calling thread, waits for it: only a helper
// can run it then.
bool HelpersRunBesideTheCaller()
{
    std::atomic<bool> partOneRan {false};
    bool seen = false;
    InParallel(2, 2, [&](std::size_t, std::size_t, unsigned part) {
        if (part == 1) {
            partOneRan = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!partOneRan && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        seen = partOneRan;
    });
    return seen;
}

TEST(WorkerPool, EveryPartRunsOnceOverItsRangeEvenWhenEmpty)
{
    const struct {
        std::size_t count;
        unsigned threads;
    } cases[] = {{0, 4}, {1, 8}, {3, 8}, {7, 1}, {1000, 8}, {1001, 7}, {100000, 3}};
    for (const auto& c : cases)
        EXPECT_TRUE(SplitsExactly(c.count, c.threads)) << c.count << " over " << c.threads;
}

TEST(WorkerPool, ManyPassesInARowSeeTheWorkOfTheOnesBefore)
{
    std::vector<std::size_t> values(4096, 0);
    for (int pass = 0; pass < 500; ++pass) {
        InParallel(values.size(), 8, [&](std::size_t from, std::size_t to, unsigned) {
            for (std::size_t i = from; i < to; ++i)
                values[i] += values[(i + 1) % values.size()] >= values[i] ? 1 : 0;
        });
    }
    for (const std::size_t value : values)
        EXPECT_EQ(value, 500u);
}

TEST(WorkerPool, PassesWithinPassesAndFromOtherThreadsAllComplete)
{
    std::atomic<std::size_t> total {0};
    const auto nested = [&] {
        InParallel(64, 4, [&](std::size_t from, std::size_t to, unsigned) {
            InParallel(to - from, 3, [&](std::size_t f, std::size_t t, unsigned) { total += t - f; });
        });
    };
    std::vector<std::thread> others;
    for (int i = 0; i < 3; ++i)
        others.emplace_back(nested);
    nested();
    for (std::thread& other : others)
        other.join();
    EXPECT_EQ(total, 4u * 64u);
}

TEST(WorkerPool, AChildMadeByForkRunsPassesOfItsOwn)
{
    ASSERT_TRUE(HelpersRunBesideTheCaller()); // the parent's helpers exist now
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(HelpersRunBesideTheCaller() && SplitsExactly(1000, 8) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

bool Holds(int signal)
{
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signal) == 1;
}

// Signals sent to the process reach the caller's threads, not the helpers: the
// pool's helpers, and those of a pass started within a pass, hold back a termination
// and an interrupt but not the faults of their own, and the caller's mask is as before.
TEST(WorkerPool, HelpersLeaveTheProcessSignalsToTheCallersThreads)
{
    ASSERT_FALSE(Holds(SIGTERM));
    std::atomic<int> helperParts {0}, holdingAsHelpers {0};
    const auto note = [&](unsigned part) {
        if (part == 0)
            return;
        ++helperParts;
        if (Holds(SIGTERM) && Holds(SIGINT) && !Holds(SIGSEGV))
            ++holdingAsHelpers;
    };
    InParallel(4, 4, [&](std::size_t, std::size_t, unsigned part) {
        note(part);
        if (part == 0)
            InParallel(3, 3, [&](std::size_t, std::size_t, unsigned inner) { note(inner); });
    });
    EXPECT_EQ(helperParts, 5);
    EXPECT_EQ(holdingAsHelpers, 5);
    EXPECT_FALSE(Holds(SIGTERM));
}

} // namespace
