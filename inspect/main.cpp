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
#include "InspectGeometry.h"
#include "InspectWindow.h"
#include "ModelFix.h"
#include "IsolatedLoad.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "OutputCheck.h"
#include "ProgressLine.h"

namespace {

const char* const program = "vellora-inspect";
constexpr int statusCannotRun = 2;

// The importer's reasons may span lines; the diagnostic is one.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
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

    const std::string name = EscapedName(options.file);
    LoadedModel model;
    std::string reason;
    if (!LoadModelIsolated(options.file, &model, &reason, ProgressWanted(STDERR_FILENO, options.batch.quiet))) {
        std::fprintf(stderr, "%s: error: %s\n", name.c_str(), OneLine(reason).c_str());
        return statusCannotRun;
    }
    // JSON is for programs to read; only the readable report is followed by the window.
    const bool openWindow = !options.report && !options.json;
    meshcheck::CheckOptions checkOptions;
    checkOptions.offenderLimit = options.details;
    if (openWindow) {
        // The window marks every bad edge and broken normal, not only the listed ones.
        checkOptions = InspectCheckOptions();
    }
    const ModelReport report = AnalyseModel(model, checkOptions);
    if (options.json)
        PrintJsonReport(stdout, options.file, model, report, options.details);
    else
        PrintTextReport(stdout, name, model, report, options.details);
    if (!openWindow) {
        return ReportExitStatus(report, options.failOn);
    }
    InspectGeometry geometry = BuildInspectGeometry(model, report);
    // The window keeps what it shows in GL buffers; the loaded arrays can go.
    model = LoadedModel();
    return RunInspectWindow(std::move(geometry), options.file);
}

} // namespace

int main(int argc, char** argv)
{
    return vellora::FinishStandardOutput(program, Run(argc, argv));
}
