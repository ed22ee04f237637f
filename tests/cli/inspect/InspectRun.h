// Runs the real vellora-inspect for the tests of this folder.
#ifndef INSPECT_RUN_H
#define INSPECT_RUN_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ProcessRunner.h"

struct InspectRun {
    bool finished = false; // ended by itself within the time limit
    bool exited = false; // by exit, not by a signal
    int exitStatus = -1;
    int signal = 0;
    std::string out;
    std::string err;
    std::string description; // for failure messages
};

inline InspectRun RunInspect(const std::vector<std::string>& arguments,
    std::chrono::milliseconds timeout = std::chrono::seconds(30),
    const std::map<std::string, std::string>& environment = {}, const std::string& workingDirectory = "")
{
    ProcessOptions options;
    options.executable = VELLORA_INSPECT_EXE;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    ProcessRunner runner(options);
    InspectRun run;
    if (runner.Start())
        run.finished = runner.Wait(timeout);
    run.exited = runner.Exited();
    run.exitStatus = runner.ExitStatus();
    run.signal = runner.TermSignal();
    run.out = runner.Stdout();
    run.err = runner.Stderr();
    run.description = runner.Describe();
    return run;
}

#endif
