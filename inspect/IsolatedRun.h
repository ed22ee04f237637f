// IsolatedRun: runs a check of one model file in a child process of its own, so that
// an importer that crashes, aborts, overflows its stack, hangs or exhausts memory ends
// only that check, with a one-line reason, and the caller carries on.
//
// Contract:
// - The check is a callable run in a child made by fork() (no exec: the child shares
//   everything the parent had loaded, assimp included, copy-on-write). It returns a
//   byte string, which the parent receives through a pipe; what the bytes mean is the
//   caller's business.
// - Fork only from a single-threaded process: the child of a multi-threaded one may
//   find a lock held forever. RunIsolatedTasks runs many children without threads.
// - In the child: standard input reads /dev/null, standard output goes to /dev/null (an
//   importer's chatter must not enter the parent's report), standard error goes to a
//   pipe whose first line the parent keeps for the reason (an assertion's text, say).
//   When limits.addressSpaceBytes is not 0 the soft RLIMIT_AS is set to what the child
//   has mapped plus that many bytes (not in AddressSanitizer builds, whose shadow
//   memory reserves terabytes). A SIGSEGV handler on an alternate stack tells a stack
//   overflow (a fault next to the stack's end) from other faults. The child ends with
//   _exit, so the parent's atexit handlers and stdio buffers are never run twice.
// - The parent kills the child (SIGKILL) once limits.seconds have passed and always
//   reaps it; no child outlives a call.
// - Every ending is a result or a reason of one line:
//     the result                        ok, the bytes the check returned
//     killed at the time limit          "import timed out after N s" (N whole
//                                       seconds, two digits below one second)
//     std::bad_alloc out of the check   "import ran out of memory (limit N MiB)"
//     another exception                 "import threw an exception: WHAT"
//     SIGSEGV by a stack overflow       "import overflowed its stack (signal 11)"
//     SIGABRT                           "import aborted (signal 6)"
//     another signal                    "import crashed (signal N)"
//     an exit without a result          "import ended without a result (exit status N)"
//     a result cut short                "import's result was cut short (K of N bytes)"
//                                       (of the header's 9 bytes, or of the payload's)
//     fork or pipe failing              "could not start the import: WHY"
//   followed by ": FIRST LINE" of the child's standard error when it wrote one (for
//   the signals and the exit without a result).
#ifndef ISOLATED_RUN_H
#define ISOLATED_RUN_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct IsolationLimits {
    double seconds = 10.0; // wall-clock time from the fork
    unsigned long long addressSpaceBytes = 0; // added to what the child has mapped; 0: no limit
};

using IsolatedCheck = std::function<std::string()>;

struct IsolatedOutcome {
    bool ok = false;
    std::string result; // when ok
    std::string reason; // when not ok, one line
    double seconds = 0.0; // from the fork to the child's end
};

// Runs one check in a child and waits for it.
IsolatedOutcome RunIsolated(const IsolatedCheck& check, const IsolationLimits& limits);

// One check whose child is started at once and waited for later, so that the caller
// works meanwhile: the child is forked in the constructor (while the process is still
// single-threaded), and Wait may then be called from any thread, threads started in
// between included. Wait once; a run destroyed unwaited kills and reaps its child.
class StartedIsolatedRun {
public:
    StartedIsolatedRun(const IsolatedCheck& check, const IsolationLimits& limits);
    ~StartedIsolatedRun();
    StartedIsolatedRun(const StartedIsolatedRun&) = delete;
    StartedIsolatedRun& operator=(const StartedIsolatedRun&) = delete;

    IsolatedOutcome Wait();

private:
    struct Running;
    std::unique_ptr<Running> running;
};

// What RunIsolatedTasks asks for each task: the check and its limits.
struct IsolatedTask {
    IsolatedCheck check;
    IsolationLimits limits;
};

// Runs tasks 0..count-1 with at most `jobs` children at once (jobs 0 counts as 1),
// started in index order, from the calling thread alone. makeTask(i) is called in the
// parent just before task i starts; finished(i, outcome) is called in the parent as
// each ends, in the order they end; tick(), when given, about once a second while
// children run (for a clock on the screen during a long import).
void RunIsolatedTasks(std::size_t count, std::size_t jobs, const std::function<IsolatedTask(std::size_t)>& makeTask,
    const std::function<void(std::size_t, IsolatedOutcome&&)>& finished, const std::function<void()>& tick = {});

// For tests of a child that dies while it writes: in the child, the descriptor of the
// result pipe; -1 elsewhere.
int IsolatedResultDescriptor();

#endif
