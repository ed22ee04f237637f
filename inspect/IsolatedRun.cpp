#include "IsolatedRun.h"
#include "ImportLimits.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The child's records on the result pipe: a tag byte, the payload's length as 8 bytes
// in the machine's order, the payload.
const char kResultTag = 'R';
const char kOutOfMemoryTag = 'M';
const char kExceptionTag = 'X';
const char kOverflowTag = 'O'; // written by the fault handler, no payload
const std::size_t kHeaderBytes = 1 + sizeof(std::uint64_t);

// Of the child's standard error, what the reason may quote.
const std::size_t kKeptErrorBytes = 4096;
const std::size_t kQuotedLineBytes = 300;

int gResultFd = -1;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void WriteRecord(int fd, char tag, const std::string& payload)
{
    char header[kHeaderBytes];
    header[0] = tag;
    const std::uint64_t length = payload.size();
    std::memcpy(header + 1, &length, sizeof length);
    if (WriteAll(fd, header, sizeof header))
        WriteAll(fd, payload.data(), payload.size());
}

// Child side -----------------------------------------------------------------------

// The range of the child's stack, and a margin below it where an overflowing call's
// frame lands.
std::uintptr_t gStackLow = 0;
std::uintptr_t gStackHigh = 0;
const std::uintptr_t kBelowStackMargin = 1u << 20;

void OnFault(int signal, siginfo_t* info, void*)
{
    // Only a fault the kernel reports (si_code > 0) has an address; raise() has none.
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code > 0 && gStackHigh != 0 && address + kBelowStackMargin >= gStackLow && address < gStackHigh) {
        const char record[kHeaderBytes] = {kOverflowTag};
        WriteAll(gResultFd, record, sizeof record);
    }
    // Ends the child by the signal itself, so that the parent sees which one it was.
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(signal);
}

void WatchForStackOverflow()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            gStackLow = reinterpret_cast<std::uintptr_t>(low);
            gStackHigh = gStackLow + size;
        }
        pthread_attr_destroy(&attributes);
    }
    // The handler cannot run on the stack that overflowed.
    const std::size_t altBytes = 64 * 1024;
    void* alt = mmap(nullptr, altBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alt == MAP_FAILED)
        return;
    stack_t altStack {};
    altStack.ss_sp = alt;
    altStack.ss_size = altBytes;
    if (sigaltstack(&altStack, nullptr) != 0)
        return;
    // Other faults end the child by their own signal, in sanitizer builds too, whose
    // runtime would otherwise report them and exit with a status.
    for (const int signal : {SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction fallback { };
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    struct sigaction action { };
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

void RedirectStandardStreams(int errorFd)
{
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (null > STDERR_FILENO)
            close(null);
    }
    dup2(errorFd, STDERR_FILENO);
}

// The limit holds until the child ends: the object is never destroyed, as nothing in
// the child outlives the check. Each allocator arena reserves 64 MB of address space,
// and glibc makes one for nearly every thread that allocates: a few arenas serve the
// analysis's threads, which allocate seldom, and leave the budget to the model.
void LimitAddressSpace(unsigned long long bytes)
{
    if (bytes == 0)
        return;
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 4);
#endif
    new AddressSpaceLimit(bytes);
}

// A child loads and analyses one model, whose passes free and take blocks of megabytes
// one after another. Blocks of up to 32 MB then come from the heap, and those freed stay
// there (up to 64 MB at its top) for the next pass to take: a block mapped anew costs a
// page fault for every page it is given.
void KeepFreedBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

[[noreturn]] void RunChild(const IsolatedTask& task, int resultFd, int errorFd)
{
    gResultFd = resultFd;
    RedirectStandardStreams(errorFd);
    WatchForStackOverflow();
    KeepFreedBlocks();
    LimitAddressSpace(task.limits.addressSpaceBytes);
    char tag = kResultTag;
    std::string payload;
    try {
        payload = task.check();
    } catch (const std::bad_alloc&) {
        tag = kOutOfMemoryTag;
    } catch (const std::exception& exception) {
        tag = kExceptionTag;
        payload = exception.what();
    } catch (...) {
        tag = kExceptionTag;
        payload = "of unknown type";
    }
    WriteRecord(resultFd, tag, payload);
    _exit(0);
}

// Parent side ----------------------------------------------------------------------

struct Child {
    std::size_t index = 0;
    pid_t pid = -1;
    int resultFd = -1;
    int errorFd = -1;
    IsolationLimits limits;
    Clock::time_point start;
    Clock::time_point deadline;
    std::string resultBytes;
    std::string errorBytes;
    bool timedOut = false;
    bool reaped = false;
    int waitStatus = 0;
};

void CloseFd(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Whole seconds, but for limits below one second (tests use them).
std::string FormatSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, seconds >= 1 ? "%.0f" : "%.2g", seconds);
    return text;
}

// The first line of what the child wrote to standard error that says something (has
// a letter or a digit; a sanitizer's report starts with a rule of "="), printable, or
// "".
std::string FirstErrorLine(const std::string& bytes)
{
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line;
        bool says = false;
        for (std::size_t i = start; i < end && line.size() < kQuotedLineBytes; ++i) {
            const char c = bytes[i];
            line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
            says = says || std::isalnum(static_cast<unsigned char>(c));
        }
        if (says) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            return line;
        }
        start = end + 1;
    }
    return "";
}

std::string WithErrorLine(std::string reason, const std::string& errorBytes)
{
    const std::string line = FirstErrorLine(errorBytes);
    return line.empty() ? reason : reason + ": " + line;
}

std::string SignalReason(int signal, bool overflowed)
{
    const std::string number = " (signal " + std::to_string(signal) + ")";
    if (signal == SIGSEGV && overflowed)
        return "import overflowed its stack" + number;
    if (signal == SIGABRT)
        return "import aborted" + number;
    return "import crashed" + number;
}

// Moves the payload at [at, at + length) of the bytes into *payload: a model's arrays
// can be hundreds of megabytes, so the last record takes the bytes themselves rather
// than a copy.
void TakePayload(std::string* bytes, std::size_t at, std::size_t length, std::string* payload)
{
    if (at + length == bytes->size()) {
        *payload = std::move(*bytes);
        payload->erase(0, at);
    } else {
        payload->assign(*bytes, at, length);
    }
}

// Reads the records of the result pipe: whether the fault handler saw an overflow, and
// the check's own record (*haveRecord), whole or cut short, as an outcome.
void ReadRecords(Child* child, bool* overflowed, IsolatedOutcome* outcome, bool* haveRecord)
{
    std::string& bytes = child->resultBytes;
    std::size_t at = 0;
    *haveRecord = false;
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeaderBytes) {
            outcome->reason = "import's result was cut short (" + std::to_string(bytes.size() - at) + " of "
                + std::to_string(kHeaderBytes) + " bytes)";
            *haveRecord = true;
            return;
        }
        const char tag = bytes[at];
        std::uint64_t length = 0;
        std::memcpy(&length, bytes.data() + at + 1, sizeof length);
        at += kHeaderBytes;
        if (tag == kOverflowTag) {
            *overflowed = true;
            continue;
        }
        *haveRecord = true;
        if (bytes.size() - at < length) {
            outcome->reason = "import's result was cut short (" + std::to_string(bytes.size() - at) + " of "
                + std::to_string(length) + " bytes)";
            return;
        }
        if (tag == kResultTag) {
            outcome->ok = true;
            TakePayload(&bytes, at, length, &outcome->result);
            return;
        }
        const std::string payload = bytes.substr(at, length);
        if (tag == kOutOfMemoryTag) {
            outcome->reason = "import ran out of memory";
            if (child->limits.addressSpaceBytes != 0)
                outcome->reason += " (limit " + std::to_string(child->limits.addressSpaceBytes >> 20) + " MiB)";
        } else if (tag == kExceptionTag) {
            outcome->reason = "import threw an exception: " + FirstErrorLine(payload);
        } else {
            outcome->reason = "import's result is not readable";
        }
        return;
    }
}

IsolatedOutcome OutcomeOf(Child* child)
{
    IsolatedOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(Clock::now() - child->start).count();
    if (child->timedOut) {
        outcome.reason = "import timed out after " + FormatSeconds(child->limits.seconds) + " s";
        return outcome;
    }
    bool overflowed = false;
    bool haveRecord = false;
    IsolatedOutcome recorded;
    ReadRecords(child, &overflowed, &recorded, &haveRecord);
    if (WIFSIGNALED(child->waitStatus)) {
        outcome.reason = WithErrorLine(SignalReason(WTERMSIG(child->waitStatus), overflowed), child->errorBytes);
        return outcome;
    }
    if (!haveRecord) {
        const int status = WIFEXITED(child->waitStatus) ? WEXITSTATUS(child->waitStatus) : -1;
        outcome.reason = WithErrorLine(
            "import ended without a result (exit status " + std::to_string(status) + ")", child->errorBytes);
        return outcome;
    }
    recorded.seconds = outcome.seconds;
    return recorded;
}

bool StartChild(std::size_t index, const IsolatedTask& task, Child* child, std::string* why)
{
    int resultPipe[2];
    int errorPipe[2];
    if (pipe2(resultPipe, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        *why = std::strerror(errno);
        close(resultPipe[0]);
        close(resultPipe[1]);
        return false;
    }
    // Whatever the parent has buffered must not be written by the child as well; the
    // child ends with _exit and never flushes, but an importer might.
    std::fflush(nullptr);
    child->start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(resultPipe[0]);
        close(errorPipe[0]);
        RunChild(task, resultPipe[1], errorPipe[1]);
    }
    const int forkError = errno;
    close(resultPipe[1]);
    close(errorPipe[1]);
    if (pid < 0) {
        close(resultPipe[0]);
        close(errorPipe[0]);
        *why = std::strerror(forkError);
        return false;
    }
    child->index = index;
    child->pid = pid;
    child->resultFd = resultPipe[0];
    child->errorFd = errorPipe[0];
    child->limits = task.limits;
    child->deadline = child->start
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(task.limits.seconds));
    return true;
}

// Reads what one pipe holds; closes it at its end.
void ReadPipe(int* fd, std::string* bytes, std::size_t keep)
{
    char buffer[65536];
    const ssize_t got = read(*fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        CloseFd(fd);
        return;
    }
    const std::size_t room = keep > bytes->size() ? keep - bytes->size() : 0;
    bytes->append(buffer, std::min(room, static_cast<std::size_t>(got)));
}

// Once the first record's header is in, makes room for the whole record, which can be
// hundreds of megabytes, so that the bytes are not copied each time the string grows.
// The room is bounded by what the child may hold, so a damaged length costs nothing.
void ReserveForRecord(Child* child)
{
    std::string& bytes = child->resultBytes;
    if (bytes.size() < kHeaderBytes || bytes[0] == kOverflowTag)
        return;
    std::uint64_t length = 0;
    std::memcpy(&length, bytes.data() + 1, sizeof length);
    if (length <= child->limits.addressSpaceBytes && bytes.capacity() < kHeaderBytes + length)
        bytes.reserve(kHeaderBytes + static_cast<std::size_t>(length));
}

void Reap(Child* child, bool block)
{
    if (child->reaped)
        return;
    pid_t got;
    do {
        got = waitpid(child->pid, &child->waitStatus, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    child->reaped = got == child->pid || (got < 0 && errno == ECHILD);
}

void KillAtDeadline(Child* child, Clock::time_point now)
{
    if (child->reaped || now < child->deadline)
        return;
    kill(child->pid, SIGKILL);
    child->timedOut = true;
    // What a killed child wrote does not count; a grandchild may hold the pipes open.
    CloseFd(&child->resultFd);
    CloseFd(&child->errorFd);
    Reap(child, true);
}

// Milliseconds until the nearest deadline or the wake-up, rounded up; short while a
// child whose pipes are closed has not been reaped yet.
int PollTimeout(const std::vector<Child>& children, Clock::time_point now, Clock::time_point wakeUp)
{
    Clock::time_point nearest = wakeUp;
    for (const Child& child : children) {
        if (child.resultFd < 0 && child.errorFd < 0)
            return 1;
        nearest = std::min(nearest, child.deadline);
    }
    if (nearest <= now)
        return 0;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(nearest - now).count();
    return static_cast<int>(std::min<long long>((wait + 999) / 1000, 60 * 1000));
}

void PumpChildren(std::vector<Child>* children, Clock::time_point wakeUp)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, bool>> owners; // child, whether the result pipe
    for (std::size_t c = 0; c < children->size(); ++c) {
        const Child& child = (*children)[c];
        if (child.resultFd >= 0) {
            fds.push_back({child.resultFd, POLLIN, 0});
            owners.emplace_back(c, true);
        }
        if (child.errorFd >= 0) {
            fds.push_back({child.errorFd, POLLIN, 0});
            owners.emplace_back(c, false);
        }
    }
    const int ready = poll(fds.data(), fds.size(), PollTimeout(*children, Clock::now(), wakeUp));
    for (std::size_t f = 0; ready > 0 && f < fds.size(); ++f) {
        if (fds[f].revents == 0)
            continue;
        Child& child = (*children)[owners[f].first];
        if (owners[f].second) {
            ReadPipe(&child.resultFd, &child.resultBytes, static_cast<std::size_t>(-1));
            ReserveForRecord(&child);
        } else {
            ReadPipe(&child.errorFd, &child.errorBytes, kKeptErrorBytes);
        }
    }
    const Clock::time_point now = Clock::now();
    for (Child& child : *children) {
        KillAtDeadline(&child, now);
        if (child.resultFd < 0 && child.errorFd < 0)
            Reap(&child, false);
    }
}

} // namespace

IsolatedOutcome RunIsolated(const IsolatedCheck& check, const IsolationLimits& limits)
{
    return StartedIsolatedRun(check, limits).Wait();
}

struct StartedIsolatedRun::Running {
    std::vector<Child> children; // the one child, until it is reaped
    std::string startFailure; // why it could not be started, when it could not
    bool waited = false;
};

StartedIsolatedRun::StartedIsolatedRun(const IsolatedCheck& check, const IsolationLimits& limits)
    : running(std::make_unique<Running>())
{
    Child child;
    if (StartChild(0, IsolatedTask {check, limits}, &child, &running->startFailure))
        running->children.push_back(std::move(child));
}

StartedIsolatedRun::~StartedIsolatedRun()
{
    for (Child& child : running->children) {
        if (!child.reaped)
            kill(child.pid, SIGKILL);
        CloseFd(&child.resultFd);
        CloseFd(&child.errorFd);
        Reap(&child, true);
    }
}

IsolatedOutcome StartedIsolatedRun::Wait()
{
    assert(!running->waited && "a started run is waited for once");
    running->waited = true;
    if (running->children.empty()) {
        IsolatedOutcome failed;
        failed.reason = "could not start the import: " + running->startFailure;
        return failed;
    }
    Child& child = running->children.front();
    while (!child.reaped)
        PumpChildren(&running->children, Clock::time_point::max());
    CloseFd(&child.resultFd);
    CloseFd(&child.errorFd);
    IsolatedOutcome outcome = OutcomeOf(&child);
    running->children.clear();
    return outcome;
}

int IsolatedResultDescriptor()
{
    return gResultFd;
}

void RunIsolatedTasks(std::size_t count, std::size_t jobs, const std::function<IsolatedTask(std::size_t)>& makeTask,
    const std::function<void(std::size_t, IsolatedOutcome&&)>& finished, const std::function<void()>& tick)
{
    jobs = std::max<std::size_t>(jobs, 1);
    std::vector<Child> children;
    std::size_t next = 0;
    const Clock::duration tickEvery = std::chrono::seconds(1);
    Clock::time_point nextTick = tick ? Clock::now() + tickEvery : Clock::time_point::max();
    while (next < count || !children.empty()) {
        while (children.size() < jobs && next < count) {
            const std::size_t index = next++;
            Child child;
            std::string why;
            if (StartChild(index, makeTask(index), &child, &why)) {
                children.push_back(std::move(child));
            } else {
                IsolatedOutcome failed;
                failed.reason = "could not start the import: " + why;
                finished(index, std::move(failed));
            }
        }
        if (children.empty())
            continue;
        PumpChildren(&children, nextTick);
        if (Clock::now() >= nextTick) {
            tick();
            nextTick = Clock::now() + tickEvery;
        }
        for (auto it = children.begin(); it != children.end();) {
            if (!it->reaped) {
                ++it;
                continue;
            }
            CloseFd(&it->resultFd);
            CloseFd(&it->errorFd);
            const std::size_t index = it->index;
            IsolatedOutcome outcome = OutcomeOf(&*it);
            it = children.erase(it);
            finished(index, std::move(outcome));
        }
    }
}
