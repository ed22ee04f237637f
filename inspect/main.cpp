// vellora-inspect: reports the broken normals, windings and edges of a model file.
#include <cstdio>
#include <string>
#include <utility>

#include "CommandLine.h"
#include "ImportDeadline.h"
#include "InspectGeometry.h"
#include "InspectWindow.h"
#include "ModelLoader.h"
#include "ModelReport.h"

namespace {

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

} // namespace

int main(int argc, char** argv)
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
        std::fprintf(
            stderr, "vellora-inspect: error: %s\nTry 'vellora-inspect --help' for more information.\n", error.c_str());
        return 2;
    case CommandLineAction::Run:
        break;
    }

    LoadedModel model;
    std::string reason;
    if (!LoadModelOrGiveUp(options.file, &model, &reason)) {
        std::fprintf(stderr, "%s: error: %s\n", options.file.c_str(), OneLine(reason).c_str());
        return 2;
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
        PrintTextReport(stdout, options.file, model, report, options.details);
    if (!openWindow) {
        return ReportExitStatus(report);
    }
    InspectGeometry geometry = BuildInspectGeometry(model, report);
    // The window keeps what it shows in GL buffers; the loaded arrays can go.
    model = LoadedModel();
    return RunInspectWindow(std::move(geometry), options.file);
}
