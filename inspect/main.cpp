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

// Analyses the loaded model for the window and prints the text report; the report
// stays in *report.
void AnalyseAndPrint(const InspectOptions& options, const LoadedModel& model, ModelReport* report)
{
    // The window marks every bad edge and broken normal, not only the listed ones.
    *report = AnalyseModel(model, InspectCheckOptions());
    PrintTextReport(stdout, EscapedName(options.file), model, *report, options.details);
}

bool ShowProgress(const InspectOptions& options)
{
    return ProgressWanted(STDERR_FILENO, options.batch.quiet);
}

// The report alone: the child that loads the file analyses it and writes the report,
// so that only the report's text (after a byte of exit status) comes back.
int ReportFile(const InspectOptions& options)
{
    const std::string name = EscapedName(options.file);
    const auto writeReport = [&options, &name](const LoadedModel& model) {
        meshcheck::CheckOptions checkOptions;
        checkOptions.offenderLimit = options.details;
        const ModelReport report = AnalyseModel(model, checkOptions);
        const std::string text = options.json ? JsonReport(options.file, model, report, options.details)
                                              : TextReport(name, model, report, options.details);
        if (text.empty())
            return std::string();
        return static_cast<char>(ReportExitStatus(report, options.failOn)) + text;
    };
    std::string report, reason;
    const bool written = UseModelIsolated(options.file, writeReport, &report, &reason, ShowProgress(options));
    if (written && report.empty())
        reason = "the report could not be written";
    if (report.empty())
        return CannotRead(options, reason);
    vellora::WriteOutput(stdout, report.data() + 1, report.size() - 1);
    return report[0];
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
