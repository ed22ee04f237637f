// vellora-inspect: reports the broken normals, windings and edges of a model file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "ArgumentParser.h"
#include "BatchCommand.h"
#include "BatchReport.h"
#include "CommandLine.h"
#include "ImportDeadline.h"
#include "InspectGeometry.h"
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

// For the window: loads options.file, analyses it and prints the text report; the
// model and the report stay in *model and *report. The report's exit status, or 2
// after one line on standard error when the file cannot be read.
int ReportFile(const InspectOptions& options, LoadedModel* model, ModelReport* report)
{
    const std::string name = EscapedName(options.file);
    std::string reason;
    if (!LoadModelIsolated(options.file, model, &reason, ProgressWanted(STDERR_FILENO, options.batch.quiet))) {
        std::fprintf(stderr, "%s: error: %s\n", name.c_str(), OneLineReason(reason).c_str());
        return statusCannotRun;
    }
    // The window marks every bad edge and broken normal, not only the listed ones.
    *report = AnalyseModel(*model, InspectCheckOptions());
    PrintTextReport(stdout, name, *model, *report, options.details);
    return ReportExitStatus(*report, options.failOn);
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
    const bool written = UseModelIsolated(
        options.file, writeReport, &report, &reason, ProgressWanted(STDERR_FILENO, options.batch.quiet));
    if (written && report.empty())
        reason = "the report could not be written";
    if (report.empty()) {
        std::fprintf(stderr, "%s: error: %s\n", name.c_str(), OneLineReason(reason).c_str());
        return statusCannotRun;
    }
    vellora::WriteOutput(stdout, report.data() + 1, report.size() - 1);
    return report[0];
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
    LoadedModel model;
    ModelReport report;
    const int status = ReportFile(options, &model, &report);
    if (status == statusCannotRun) {
        return status;
    }
    InspectGeometry geometry = BuildInspectGeometry(model, report);
    // The window keeps what it shows in GL buffers; the loaded arrays can go.
    model = LoadedModel();
    return RunInspectWindow(std::move(geometry), options.file, options.details);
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
