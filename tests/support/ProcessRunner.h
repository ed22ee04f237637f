// Runs a program as a child process for end-to-end tests, and drives its X window.
//
// A ProcessRunner starts one executable with a chosen working directory and
// environment, standard input from /dev/null, and standard output and standard error
// captured through pipes: either separately, or both into the one pipe of standard
// output, so their relative order is what a terminal log would show. The runner reads
// the pipes whenever it waits, so a chatty child never blocks on a full pipe. A child
// still running when the runner is destroyed is killed and reaped.
//
// The X helpers work on the display named by DISPLAY in the test process's own
// environment. There is no window manager under Xvfb: a window is focused directly
// (never activated), and closing a window is done by sending it the WM_DELETE_WINDOW
// message a window manager would send.
#ifndef PROCESS_RUNNER_H
#define PROCESS_RUNNER_H

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct ProcessOptions {
    // Path of the executable; it is not looked up in PATH unless it has no slash.
    std::string executable;
    std::vector<std::string> arguments;
    // Empty: the test process's own working directory.
    std::string workingDirectory;
    // Variables added to, or overriding, the test process's environment.
    std::map<std::string, std::string> environment;
    // Variables removed from the inherited environment.
    std::vector<std::string> unsetVariables;
    // True: standard error goes into the standard output pipe.
    bool mergeOutput = false;
};

class ProcessRunner {
public:
    explicit ProcessRunner(ProcessOptions options);
    ~ProcessRunner();

    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    // Starts the child. False, with Error() telling why, if it could not be started
    // (the working directory or the executable is missing, for instance).
    bool Start();

    // Waits until the child has ended and both pipes are closed. True when it ended
    // by itself within the timeout; otherwise it is killed, Error() says so, and the
    // result is false.
    bool Wait(std::chrono::milliseconds timeout);

    // Waits until the captured standard output contains text. False when the
    // timeout passes or the child ends first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);

    // Reads whatever the child writes for at most timeout (less once output arrives),
    // and notes whether it has ended.
    void ReadOutputFor(std::chrono::milliseconds timeout)
    {
        pump(timeout);
        try_reap();
    }

    // Kills the child if it is still running, and reaps it.
    void Kill();

    bool Running() const { return started && !reaped; }
    pid_t Pid() const { return pid; }

    // After the child ended: whether it exited normally and with which status (0 to
    // 255), or which signal ended it.
    bool Exited() const { return exited; }
    int ExitStatus() const { return exitStatus; }
    int TermSignal() const { return termSignal; }

    // Everything captured so far; with mergeOutput, Stderr() stays empty.
    const std::string& Stdout() const { return stdoutText; }
    const std::string& Stderr() const { return stderrText; }

    const std::string& Error() const { return error; }

    // A one-line account of the run for failure messages: how it ended, and the
    // captured output.
    std::string Describe() const;

private:
    // Reads whatever the pipes hold, waiting at most timeout for something to arrive.
    void pump(std::chrono::milliseconds timeout);
    // Reaps the child if it has ended; true once it is reaped.
    bool try_reap();
    void close_pipes();

    ProcessOptions options;
    bool started = false;
    bool reaped = false;
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    bool exited = false;
    int exitStatus = -1;
    int termSignal = 0;
    std::string stdoutText;
    std::string stderrText;
    std::string error;
};

// The outcome of a short helper command run to completion.
struct CommandResult {
    bool finished = false; // it ended by itself within the timeout
    int exitStatus = -1;
    std::string stdoutText;
    std::string stderrText;
    std::string error;

    bool Succeeded() const { return finished && exitStatus == 0; }
};

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// The id (decimal, as xdotool prints it) of a window whose title matches the
// regular expression and, when pid is positive, that belongs to that process;
// waits for it to appear. Empty when none appears within the timeout.
std::string FindWindow(const std::string& titleRegex, pid_t pid, std::chrono::milliseconds timeout);

// Focuses the window and types the keys (xdotool key names such as "Escape",
// "shift+m"). False with a reason in *why if a step failed.
bool SendKeys(const std::string& windowId, const std::vector<std::string>& keys, std::string* why);

// Saves a PNG screenshot of the window. False with a reason in *why on failure.
bool Screenshot(const std::string& windowId, const std::string& pngPath, std::string* why);

// Asks the window to close the way a window manager's close button does (a
// WM_DELETE_WINDOW client message). False with a reason in *why when the display
// cannot be opened or the window does not take part in that protocol.
bool RequestWindowClose(const std::string& windowId, std::string* why);

#endif
