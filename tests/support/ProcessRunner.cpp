/*
 * Starts a child process, collects its output through pipes and records how it ended; on top of
 * that, short helper commands and Xlib calls find, drive and close windows. Start forks and learns
 * through a third pipe whether exec worked. Wait, WaitForOutput and Kill then alternate between
 * pump, which reads the pipes, and try_reap, which collects the exit status. A descriptor of -1
 * means a closed pipe, and once reaped is set the pid is not used for waiting or killing again.
 * RunCommand wraps one such run, and the xdotool and import helpers are built on it.
 */
#include "ProcessRunner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Never negative, because poll would take a negative timeout as "wait forever". The cast
// truncates, so 0.9 ms left already counts as 0.
milliseconds Remaining(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return std::max(left, milliseconds(0));
}

// The child's environment: the inherited one, minus the removed variables, with the
// overrides applied.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" is the variable A with the value "b=c".
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // Removal comes before the overrides, so a name in both lists ends up set to its override.
    for (const std::string& name : options.unsetVariables) {
        variables.erase(name);
    }
    for (const auto& [name, value] : options.environment) {
        variables[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers refer into strings, which must outlive the result and stay unmodified. The closing
// null is the end mark that exec requires of argv and envp.
std::vector<char*> PointerArray(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child: only async-signal-safe calls until exec. A failure is
// reported to the parent as an errno value through reportFd, which exec closes.
[[noreturn]] void ExecChild(const ProcessOptions& options, char** argv, char** envp, int outFd, int errFd, int reportFd)
{
    // dup2 leaves its copies without the close-on-exec flag, so descriptors 0, 1 and 2 survive
    // exec while the pipe ends they were copied from are closed by it.
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0
        || dup2(errFd, STDERR_FILENO) < 0) {
        // Saved at once, since the write below may itself change errno.
        const int code = errno;
        (void)!write(reportFd, &code, sizeof code);
        // _exit skips the exit handlers and stdio flushing of the copied parent, which would
        // otherwise write the parent's buffered output a second time.
        _exit(127);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        const int code = errno;
        (void)!write(reportFd, &code, sizeof code);
        _exit(127);
    }
    // Returns only on failure. As chdir came first, a relative path with a slash is resolved
    // against the child's working directory.
    execvpe(argv[0], argv, envp);
    const int code = errno;
    (void)!write(reportFd, &code, sizeof code);
    _exit(127);
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

ProcessRunner::ProcessRunner(ProcessOptions options)
    : options(std::move(options))
{
}

ProcessRunner::~ProcessRunner()
{
    // Kill returns early for a child that was already reaped, so the pipes need their own close
    // afterwards.
    Kill();
    close_pipes();
}

bool ProcessRunner::Start()
{
    if (started) {
        error = "already started";
        return false;
    }
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    int reportPipe[2];
    // With O_CLOEXEC set from the start, another child that execs does not hold on to a write end,
    // which would keep end of file from arriving here.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + strerror(errno);
        return false;
    }
    if ((!options.mergeOutput && pipe2(errPipe, O_CLOEXEC) != 0) || pipe2(reportPipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }

    // Everything that allocates is prepared before fork, because the child may not safely call
    // malloc if another thread held its lock at that moment.
    std::vector<std::string> argStrings;
    argStrings.push_back(options.executable);
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envStrings = ChildEnvironment(options);
    std::vector<char*> argv = PointerArray(argStrings);
    std::vector<char*> envp = PointerArray(envStrings);

    const int childErrFd = options.mergeOutput ? outPipe[1] : errPipe[1];
    pid = fork();
    if (pid == 0) {
        ExecChild(options, argv.data(), envp.data(), outPipe[1], childErrFd, reportPipe[1]);
    }
    // The parent has to give up its own write ends, or its reads would never see end of file,
    // neither on the output pipes nor on the report pipe.
    close(outPipe[1]);
    if (errPipe[1] >= 0) {
        close(errPipe[1]);
    }
    close(reportPipe[1]);
    if (pid < 0) {
        error = std::string("fork: ") + strerror(errno);
        close(outPipe[0]);
        if (errPipe[0] >= 0) {
            close(errPipe[0]);
        }
        close(reportPipe[0]);
        return false;
    }
    started = true;
    stdoutFd = outPipe[0];
    stderrFd = errPipe[0];

    int childErrno = 0;
    ssize_t got;
    // Blocks until the child has either exec'd or failed. A successful exec closes the report pipe
    // and read returns 0; a failure delivers an errno value, for example ENOENT for a missing
    // executable.
    do {
        got = read(reportPipe[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    close(reportPipe[0]);
    if (got > 0) {
        error = "cannot start " + options.executable + ": " + strerror(childErrno);
        int status;
        waitpid(pid, &status, 0);
        reaped = true;
        close_pipes();
        return false;
    }
    return true;
}

void ProcessRunner::pump(milliseconds timeout)
{
    pollfd fds[2];
    int count = 0;
    for (int fd : {stdoutFd, stderrFd}) {
        if (fd >= 0) {
            fds[count++] = pollfd {fd, POLLIN, 0};
        }
    }
    // With no pipe left, sleeping keeps the callers' loops from spinning while the child still
    // runs.
    if (count == 0) {
        std::this_thread::sleep_for(timeout);
        return;
    }
    if (poll(fds, count, static_cast<int>(timeout.count())) <= 0) {
        return;
    }
    for (int k = 0; k < count; k++) {
        // A hangup without data also sets revents, and the read that follows then returns 0.
        if (fds[k].revents == 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        const bool isStdout = fds[k].fd == stdoutFd;
        // Zero means every write end is closed, including those inherited by the child's own
        // children. Other read errors close the pipe too.
        if (got <= 0) {
            CloseFd(isStdout ? stdoutFd : stderrFd);
            continue;
        }
        (isStdout ? stdoutText : stderrText).append(buffer, static_cast<size_t>(got));
    }
}

bool ProcessRunner::try_reap()
{
    // A reaped child must not be waited for again, as the system may give its pid to another
    // process.
    if (!started || reaped) {
        return reaped;
    }
    int status;
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result != pid) {
        return false;
    }
    reaped = true;
    // An exit with status 3 gives true, 3 and 0; death by SIGKILL gives false, -1 and 9.
    exited = WIFEXITED(status);
    exitStatus = exited ? WEXITSTATUS(status) : -1;
    termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

bool ProcessRunner::Wait(milliseconds timeout)
{
    if (!started) {
        error = "not started";
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const bool pipesClosed = stdoutFd < 0 && stderrFd < 0;
        // Checked before the deadline, and both conditions are needed: output can remain in a pipe
        // after the child has ended.
        if (try_reap() && pipesClosed) {
            return true;
        }
        const milliseconds left = Remaining(deadline);
        if (left.count() == 0) {
            break;
        }
        // Short slices let a quiet child's end be noticed within about 20 ms, instead of only at
        // the deadline.
        pump(std::min(left, milliseconds(20)));
    }
    // Noted before Kill, which reaps the child and so makes Running() false. If the child had
    // already ended, some other process still holds a pipe open.
    const bool wasRunning = Running();
    Kill();
    error = wasRunning ? "still running after " + std::to_string(timeout.count()) + " ms; killed"
                       : "its output stayed open after it ended";
    return false;
}

bool ProcessRunner::WaitForOutput(const std::string& text, milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searches all output since the start, so text printed before this call counts, and so
        // does text that arrived split over two reads.
        if (stdoutText.find(text) != std::string::npos) {
            return true;
        }
        const milliseconds left = Remaining(deadline);
        // The child's end matters only once its standard output is closed, so its last words are
        // read before giving up.
        if (left.count() == 0 || (stdoutFd < 0 && try_reap())) {
            return false;
        }
        pump(std::min(left, milliseconds(20)));
    }
}

void ProcessRunner::Kill()
{
    if (!Running()) {
        return;
    }
    // A child that has just ended by itself keeps its real status. Otherwise it is still unreaped,
    // so its pid cannot have been reused and the signal reaches the right process.
    if (!try_reap()) {
        kill(pid, SIGKILL);
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid, &status, 0);
        } while (result < 0 && errno == EINTR);
        reaped = true;
        exited = WIFEXITED(status);
        exitStatus = exited ? WEXITSTATUS(status) : -1;
        termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Keep what the child wrote before it died.
    for (int round = 0; round < 50 && (stdoutFd >= 0 || stderrFd >= 0); round++) {
        // At most 50 waits of 10 ms, about half a second, because a surviving grandchild could
        // hold the pipes open indefinitely.
        pump(milliseconds(10));
    }
    close_pipes();
}

void ProcessRunner::close_pipes()
{
    CloseFd(stdoutFd);
    CloseFd(stderrFd);
}

std::string ProcessRunner::Describe() const
{
    std::string text;
    if (!error.empty()) {
        text += error + "; ";
    }
    if (!started) {
        text += "never started";
    } else if (!reaped) {
        text += "still running";
    } else if (exited) {
        text += "exited with status " + std::to_string(exitStatus);
    } else {
        text += "killed by signal " + std::to_string(termSignal);
    }
    text += "\n--- stdout ---\n" + stdoutText;
    if (!options.mergeOutput) {
        text += "\n--- stderr ---\n" + stderrText;
    }
    return text;
}

CommandResult RunCommand(const std::vector<std::string>& argv, milliseconds timeout)
{
    CommandResult result;
    if (argv.empty()) {
        result.error = "no command";
        return result;
    }
    ProcessOptions options;
    options.executable = argv[0];
    options.arguments.assign(argv.begin() + 1, argv.end());
    ProcessRunner runner(options);
    if (runner.Start()) {
        result.finished = runner.Wait(timeout);
    }
    // Stays -1 when the command did not start or was ended by a signal, so Succeeded() cannot
    // mistake it for status 0.
    result.exitStatus = runner.Exited() ? runner.ExitStatus() : -1;
    result.stdoutText = runner.Stdout();
    result.stderrText = runner.Stderr();
    result.error = runner.Error();
    return result;
}

namespace {

std::string Explain(const std::string& step, const CommandResult& result)
{
    std::string text = step + ": ";
    if (!result.error.empty()) {
        text += result.error + "; ";
    }
    text += "status " + std::to_string(result.exitStatus);
    if (!result.stderrText.empty()) {
        text += "; " + result.stderrText;
    }
    return text;
}

void SetReason(std::string* why, const std::string& reason)
{
    if (why != nullptr) {
        *why = reason;
    }
}

} // namespace

std::string FindWindow(const std::string& titleRegex, pid_t pid, milliseconds timeout)
{
    std::vector<std::string> argv = {"xdotool", "search", "--sync", "--all", "--name", titleRegex};
    if (pid > 0) {
        // Position 4 is just before "--name", giving "--all --pid 123 --name title"; with --all a
        // window has to match both conditions.
        argv.insert(argv.begin() + 4, {"--pid", std::to_string(pid)});
    }
    const CommandResult result = RunCommand(argv, timeout);
    if (!result.Succeeded()) {
        return std::string();
    }
    // One id per line; the first is enough.
    const std::string& out = result.stdoutText;
    // Without a line break find returns npos, and substr then yields the whole text.
    return out.substr(0, out.find('\n'));
}

bool SendKeys(const std::string& windowId, const std::vector<std::string>& keys, std::string* why)
{
    const milliseconds timeout(5000);
    // The key command below names no window and types into whichever has the focus, so focusing
    // must succeed first. Each step has its own 5 s limit.
    const CommandResult focus = RunCommand({"xdotool", "windowfocus", "--sync", windowId}, timeout);
    if (!focus.Succeeded()) {
        SetReason(why, Explain("xdotool windowfocus", focus));
        return false;
    }
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    const CommandResult typed = RunCommand(argv, timeout);
    if (!typed.Succeeded()) {
        SetReason(why, Explain("xdotool key", typed));
        return false;
    }
    return true;
}

bool Screenshot(const std::string& windowId, const std::string& pngPath, std::string* why)
{
    const CommandResult result = RunCommand({"import", "-window", windowId, pngPath}, milliseconds(15000));
    if (!result.Succeeded()) {
        SetReason(why, Explain("import", result));
        return false;
    }
    return true;
}

namespace {

// A global, because Xlib passes its error handler no user data. It holds the latest error code,
// and 0 stands for none.
int xErrorCode = 0;

int RecordXError(Display* /*display*/, XErrorEvent* event)
{
    xErrorCode = event->error_code;
    return 0;
}

bool HasDeleteProtocol(Display* display, Window window, Atom deleteWindow)
{
    Atom* protocols = nullptr;
    int count = 0;
    // Zero means the property is missing or could not be read, as with a bad window id. On success
    // the list belongs to the caller and is released with XFree.
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) {
        return false;
    }
    const bool found = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
    XFree(protocols);
    return found;
}

// XOpenDisplay, tried again for a while: a display can refuse a connection for a
// moment while it starts or resets.
Display* OpenDisplay()
{
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    Display* display = XOpenDisplay(nullptr);
    while (display == nullptr && Clock::now() < giveUp) {
        std::this_thread::sleep_for(milliseconds(100));
        display = XOpenDisplay(nullptr);
    }
    return display;
}

} // namespace

bool RequestWindowClose(const std::string& windowId, std::string* why)
{
    Display* display = OpenDisplay();
    if (display == nullptr) {
        SetReason(why, "cannot open the X display, tried for 10 s");
        return false;
    }
    // A bad window id must fail this call, not end the test process through Xlib's
    // default error handler.
    xErrorCode = 0;
    XErrorHandler previous = XSetErrorHandler(RecordXError);
    // Base 0 accepts decimal as well as hexadecimal with a 0x prefix.
    const Window window = std::stoul(windowId, nullptr, 0);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool ok = HasDeleteProtocol(display, window, deleteWindow);
    if (!ok) {
        SetReason(why, "the window does not accept WM_DELETE_WINDOW");
    } else {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        // Format 32 tells Xlib that the data is in the long array, where WM_PROTOCOLS expects the
        // protocol atom first and a timestamp second.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        // X errors arrive asynchronously. XSync waits until the server has handled the event, so a
        // failure has reached RecordXError before the check below.
        XSync(display, False);
        if (xErrorCode != 0) {
            ok = false;
            SetReason(why, "X error " + std::to_string(xErrorCode) + " while sending WM_DELETE_WINDOW");
        }
    }
    // The handler applies to the whole process, so the previous one is put back on success and
    // failure alike.
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}
