// Runs the real vellora-inspect for the tests of this folder.
#ifndef INSPECT_RUN_H
#define INSPECT_RUN_H

#include <chrono>
#include <cstdlib>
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

// The sanitizers' settings for the child: an exit status of its own (the default, 1,
// is the inspector's "problems found"), and assimp's own leaks suppressed. Added to
// whatever the test's environment already sets.
inline std::map<std::string, std::string> SanitizerEnvironment()
{
    std::map<std::string, std::string> environment;
    const std::pair<const char*, std::string> settings[]
        = {{"ASAN_OPTIONS", "exitcode=99"}, {"UBSAN_OPTIONS", "exitcode=99"},
            {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" VELLORA_INSPECT_LEAK_SUPPRESSIONS}};
    for (const auto& [name, setting] : settings) {
        const char* value = std::getenv(name);
        environment[name] = value != nullptr && *value != '\0' ? std::string(value) + ":" + setting : setting;
    }
    return environment;
}

inline InspectRun RunInspect(const std::vector<std::string>& arguments,
    std::chrono::milliseconds timeout = std::chrono::seconds(30),
    const std::map<std::string, std::string>& environment = SanitizerEnvironment(),
    const std::string& workingDirectory = "")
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
