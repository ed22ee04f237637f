#include "IsolatedCheck.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The child's exit status when memory ran out within the bound.
constexpr int exitOutOfMemory = 3;

struct Bounds {
    std::size_t memoryBytes;
    unsigned long cpuSeconds;
};

// The bound, or the process's own soft limit when that is lower.
rlim_t lowered_to_limit(int resource, rlim_t bound)
{
    struct rlimit limit { };
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return bound;
    }
    return std::min(limit.rlim_cur, bound);
}

Bounds current_bounds()
{
    return {static_cast<std::size_t>(lowered_to_limit(RLIMIT_AS, checkMemoryBytes)),
        static_cast<unsigned long>(lowered_to_limit(RLIMIT_CPU, checkCpuSeconds))};
}

// Lowers the soft limit to value, and the hard limit to value plus slack, so that a
// process that ignores the soft limit's signal is still ended.
void set_limit(int resource, rlim_t value, rlim_t slack)
{
    struct rlimit limit { };
    if (getrlimit(resource, &limit) != 0) {
        return;
    }
    limit.rlim_cur = std::min(limit.rlim_max, value);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > value + slack) {
        limit.rlim_max = value + slack;
    }
    setrlimit(resource, &limit);
}

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A record: one kind byte, a number in decimal (a line or a count), a space, the
// text's length in decimal, a colon and the text.
constexpr char errorRecord = 'E';
constexpr char warningRecord = 'W';
constexpr char noteRecord = 'N';
constexpr char unreadableRecord = 'U';
constexpr char activityRecord = 'A';
constexpr char blockCountRecord = 'B';

class PipeForwarder : public ReportForwarder {
public:
    explicit PipeForwarder(int fd)
        : fd(fd)
    {
    }

    void Diagnostic(Severity severity, unsigned long long line, const std::string& text) override
    {
        const char kind = severity == Severity::error ? errorRecord
            : severity == Severity::warning           ? warningRecord
                                                      : noteRecord;
        send(kind, line, text);
    }
    void Unreadable() override { send(unreadableRecord, 0, std::string()); }
    void Activity(unsigned long long line, const std::string& what) override { send(activityRecord, line, what); }
    void BlockCount(std::size_t count) override { send(blockCountRecord, count, std::string()); }

private:
    void send(char kind, unsigned long long number, const std::string& text)
    {
        const std::string header = kind + std::to_string(number) + " " + std::to_string(text.size()) + ":";
        // A parent that is gone has no use for the rest; the check goes on to its end.
        if (write_all(fd, header.data(), header.size())) {
            write_all(fd, text.data(), text.size());
        }
    }

    int fd;
};

// Reads the child's records into the parent's report as they arrive.
class RecordReader {
public:
    explicit RecordReader(FileReport& report)
        : report(report)
    {
    }

    void Feed(const char* data, std::size_t size)
    {
        pending.append(data, size);
        std::size_t used = 0;
        while (take_record(used)) { }
        pending.erase(0, used);
    }

private:
    // The decimal number at pending[at] up to the character stop, moving at past stop.
    bool take_number(std::size_t& at, char stop, unsigned long long& number) const
    {
        number = 0;
        const std::size_t start = at;
        while (at < pending.size() && pending[at] >= '0' && pending[at] <= '9') {
            number = number * 10 + static_cast<unsigned long long>(pending[at] - '0');
            at++;
        }
        if (at == start || at >= pending.size() || pending[at] != stop) {
            return false;
        }
        at++;
        return true;
    }

    // Handles the complete record at pending[used], moving used past it.
    bool take_record(std::size_t& used)
    {
        std::size_t at = used + 1;
        unsigned long long number = 0;
        unsigned long long length = 0;
        if (at > pending.size() || !take_number(at, ' ', number) || !take_number(at, ':', length)
            || pending.size() - at < length) {
            return false;
        }
        const char kind = pending[used];
        const std::string text = pending.substr(at, length);
        used = at + length;
        switch (kind) {
        case errorRecord:
            report.Add(Severity::error, number, text);
            break;
        case warningRecord:
            report.Add(Severity::warning, number, text);
            break;
        case noteRecord:
            report.Add(Severity::note, number, text);
            break;
        case unreadableRecord:
            report.MarkUnreadable();
            break;
        case activityRecord:
            report.SetActivity(number, text);
            break;
        case blockCountRecord:
            report.SetBlockCount(static_cast<std::size_t>(number));
            break;
        default:
            break;
        }
        return true;
    }

    FileReport& report;
    std::string pending;
};

void* run_task(void* task)
{
    (*static_cast<const std::function<void()>*>(task))();
    return nullptr;
}

// Runs task on a thread with a stack of checkStackBytes; on this thread when no such
// thread can be made.
void run_on_large_stack(const std::function<void()>& task)
{
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        started = pthread_attr_setstacksize(&attributes, checkStackBytes) == 0
            && pthread_create(&thread, &attributes, run_task, const_cast<std::function<void()>*>(&task)) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (started) {
        pthread_join(thread, nullptr);
    } else {
        task();
    }
}

[[noreturn]] void run_child(
    int fd, const std::string& fileName, const std::function<void(FileReport&)>& check, const Bounds& bounds)
{
    set_limit(RLIMIT_CORE, 0, 0);
    set_limit(RLIMIT_CPU, bounds.cpuSeconds, 1);
    if (!sanitized) {
        set_limit(RLIMIT_AS, bounds.memoryBytes, 0);
    }
    bool outOfMemory = false;
    {
        PipeForwarder forwarder(fd);
        FileReport report(fileName, forwarder);
        run_on_large_stack([&] {
            try {
                check(report);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        });
    }
    // Not exit: the parent's buffers and static objects are the parent's to finish.
    _exit(outOfMemory ? exitOutOfMemory : 0);
}

std::string signal_name(int signalNumber)
{
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signalNumber);
}

// Why a child that ended with status after cpuSeconds of processor time did not finish
// the check; empty when it did.
std::string stop_reason(int status, double cpuSeconds, const Bounds& bounds)
{
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == exitOutOfMemory) {
            return "the check needs more than " + std::to_string(bounds.memoryBytes >> 20)
                + " MiB of memory, the bound per file";
        }
        return code == 0 ? std::string() : "the check ended with status " + std::to_string(code);
    }
    if (!WIFSIGNALED(status)) {
        return "the check ended abnormally";
    }
    const int signalNumber = WTERMSIG(status);
    // With the hard limit at the soft one the system ends the process at once. The
    // usage it reports afterwards may fall a few milliseconds short of the limit it
    // enforced.
    const double slack = 0.25;
    const bool outOfTime = signalNumber == SIGXCPU
        || (signalNumber == SIGKILL && cpuSeconds + slack >= static_cast<double>(bounds.cpuSeconds));
    if (outOfTime) {
        return "the check took more than " + std::to_string(bounds.cpuSeconds)
            + " s of processor time, the bound per file";
    }
    if (signalNumber == SIGSEGV) {
        return "the check crashed (SIGSEGV): code nested this deeply overflows glslang's stack";
    }
    return "the check crashed (" + signal_name(signalNumber) + ")";
}

void relay(int fd, RecordReader& reader)
{
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        reader.Feed(buffer, static_cast<std::size_t>(got));
    }
}

void fail_to_start(FileReport& report, const char* what)
{
    report.Error(0, std::string("cannot check the file: ") + what + ": " + std::strerror(errno));
    report.MarkUnreadable();
}

} // namespace

void RunIsolated(FileReport& report, const std::function<void(FileReport&)>& check)
{
    const Bounds bounds = current_bounds();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail_to_start(report, "pipe");
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        fail_to_start(report, "fork");
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child == 0) {
        close(fds[0]);
        run_child(fds[1], report.FileName(), check, bounds);
    }
    close(fds[1]);
    RecordReader reader(report);
    relay(fds[0], reader);
    close(fds[0]);
    int status = 0;
    struct rusage usage { };
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) { }
    const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    const std::string reason = stop_reason(status, cpuSeconds, bounds);
    if (!reason.empty()) {
        const std::string activity = report.Activity().empty() ? std::string() : ", while " + report.Activity();
        report.Error(report.ActivityLine(), reason + activity);
        report.MarkUnreadable();
    }
}
