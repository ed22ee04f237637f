// vellora-inspect: reports the broken normals, windings and edges of a model file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ArgumentParser.h"
#include "ArrivingModel.h"
#include "BatchCommand.h"
#include "BatchReport.h"
#include "CommandLine.h"
#include "ImportDeadline.h"
#include "InspectWindow.h"
#include "ModelFix.h"
#include "IsolatedLoad.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "OutputCheck.h"
#include "ProgressLine.h"
#include "SpawnedLoad.h"
#include "WatchReport.h"

namespace {

const char* const program = "vellora-inspect";
constexpr int statusCannotRun = 2;

// The one line of a file that cannot be read; the exit status.
int CannotRead(const InspectOptions& options, const std::string& reason)
{
    std::fprintf(stderr, "%s: error: %s\n", EscapedName(options.file).c_str(), OneLineReason(reason).c_str());
    return statusCannotRun;
}

// Analyses the loaded model and prints the report as options ask; the report stays in
// *report. The report's exit status.
int AnalyseAndPrint(const InspectOptions& options, const LoadedModel& model, ModelReport* report)
{
    meshcheck::CheckOptions checkOptions;
    checkOptions.offenderLimit = options.details;
    if (!options.report && !options.json) {
        // The window marks every bad edge and broken normal, not only the listed ones.
        checkOptions = InspectCheckOptions();
    }
    *report = AnalyseModel(model, checkOptions);
    if (options.json)
        PrintJsonReport(stdout, options.file, model, *report, options.details);
    else
        PrintTextReport(stdout, EscapedName(options.file), model, *report, options.details);
    return ReportExitStatus(*report, options.failOn);
}

bool ShowProgress(const InspectOptions& options)
{
    return ProgressWanted(STDERR_FILENO, options.batch.quiet);
}

// Loads options.file, analyses and prints the report as options ask. The report's exit
// status, or 2 after one line on standard error when the file cannot be read.
int ReportFile(const InspectOptions& options)
{
    LoadedModel model;
    std::string reason;
    if (!LoadModelIsolated(options.file, &model, &reason, ShowProgress(options)))
        return CannotRead(options, reason);
    ModelReport report;
    return AnalyseAndPrint(options, model, &report);
}

// The report, then the window. The window starts while the model is loaded and
// analysed on a thread of its own, as neither waits for the other until the first
// frame; the load's child is started first, while the process has one thread.
int ReportInWindow(const InspectOptions& options)
{
    StartedModelLoad load(options.file, ShowProgress(options));
    ArrivingModel arriving;
    bool readable = false;
    std::thread reporter([&] {
        std::string reason;
        readable = load.Finish(&arriving.model, &reason);
        arriving.Loaded(readable);
        if (!readable) {
            CannotRead(options, reason);
            return;
        }
        AnalyseAndPrint(options, arriving.model, &arriving.report);
        std::fflush(stdout);
        arriving.Analysed();
    });
    const int status = RunInspectWindow(arriving, options.file, options.details);
    reporter.join();
    return readable ? status : statusCannotRun;
}

// The whole run but the final check of standard output; the exit status.
int Run(int argc, char** argv)
{
    InspectOptions options;
    std::string error;
    switch (ParseCommandLine(argc, argv, &options, &error)) {
    case CommandLineAction::Help:
        PrintHelp(stdout);
        return 0;
    case CommandLineAction::Version:
        PrintVersion(stdout);
        return 0;
    case CommandLineAction::UsageError:
        vellora::PrintUsageError(program, error);
        return statusCannotRun;
    case CommandLineAction::Run:
        break;
    }
    if (!options.fixOutput.empty())
        return RunFix(options);
    if (UsesBatchCommand(options))
        return RunBatchCommand(options);

    if (options.watch) {
        return RunWatchReport(options.file, [&options] { ReportFile(options); });
    }
    // JSON is for programs to read; only the readable report is followed by the window.
    if (options.report || options.json)
        return ReportFile(options);
    return ReportInWindow(options);
}

} // namespace

int main(int argc, char** argv)
{
    // The window's reloads start the program again to load a file in isolation; that
    // hidden command line comes first, before any option is read.
    if (IsSpawnedLoadCall(argc, argv))
        return RunSpawnedLoad(argv[2]);
    return vellora::FinishStandardOutput(program, Run(argc, argv));
}
