/*
 * Reports a file again on each change, in one loop that sleeps between rounds. RunWatchReport
 * takes over the signals before it creates the watcher, then in each round asks the watcher for
 * news, prints, flushes and polls for at most TimeoutMs.
 */
#include "WatchReport.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "FileWatcher.h"

namespace {

constexpr int statusCannotRun = 2;

// A descriptor readable when SIGINT or SIGTERM has come; -1 when it cannot be made.
int TakeOverSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking comes first: an unblocked signal would take its default action and end the process
    // instead of waiting in the descriptor.
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// How long poll may sleep: until the watcher's next due time, or for ever.
int TimeoutMs(const filewatch::FileWatcher& watcher)
{
    const auto due = watcher.NextPoll();
    if (!due) {
        return -1;
    }
    // Rounded up, since a wait cut from 2.3 to 2 ms would wake before the due time. An overdue
    // time gives 0, and a long one is cut to a minute, after which the loop computes it anew.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - filewatch::WatchClock::now());
    return static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000));
}

} // namespace

int RunWatchReport(const std::string& file, const std::function<void()>& report)
{
    const int signalFd = TakeOverSignals();
    if (signalFd < 0) {
        std::fprintf(stderr, "vellora-inspect: error: cannot watch for Ctrl+C: %s\n", std::strerror(errno));
        return statusCannotRun;
    }
    filewatch::FileWatcher watcher(file, filewatch::WatchClock::now());
    for (;;) {
        const filewatch::PollResult news = watcher.Poll(filewatch::WatchClock::now());
        if (news.change == filewatch::FileChange::Changed) {
            report();
        } else if (news.change == filewatch::FileChange::Unreadable) {
            std::fprintf(stderr, "%s: error: %s\n", file.c_str(), news.reason.c_str());
        }
        // The sleep may have no end, so buffered output must go out first.
        std::fflush(stdout);
        std::fflush(stderr);
        pollfd waits[2] = {{signalFd, POLLIN, 0}, {watcher.Fd(), POLLIN, 0}};
        const nfds_t count = watcher.Fd() >= 0 ? 2 : 1;
        // A timeout, an interrupted poll or a watcher event just starts another round, where Poll
        // looks for the change.
        if (poll(waits, count, TimeoutMs(watcher)) > 0 && (waits[0].revents & POLLIN) != 0) {
            close(signalFd);
            return 0;
        }
    }
}
