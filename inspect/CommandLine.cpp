#include "CommandLine.h"

#include "ArgumentParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseCount(const char* text, std::size_t* count)
{
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

} // namespace

CommandLineAction ParseCommandLine(int argc, const char* const* argv, InspectOptions* options, std::string* error)
{
    const std::string countNeeded = "--details needs a count (a whole number, 0 or more)";
    vellora::ArgumentParser parser(argc, argv,
        {{"--help", false, ""}, {"--version", false, ""}, {"--report", false, ""}, {"--json", false, ""},
            {"--details", true, countNeeded}, {"--watch", false, ""}});
    bool haveFile = false;
    for (vellora::ParsedArgument argument = parser.Next(); argument.kind != vellora::ParsedArgument::Kind::End;
         argument = parser.Next()) {
        if (argument.kind == vellora::ParsedArgument::Kind::UsageError) {
            *error = argument.value;
            return CommandLineAction::UsageError;
        }
        if (argument.kind == vellora::ParsedArgument::Kind::Operand) {
            if (haveFile) {
                *error = "more than one FILE given";
                return CommandLineAction::UsageError;
            }
            options->file = argument.value;
            haveFile = true;
        } else if (argument.name == "--help") {
            return CommandLineAction::Help;
        } else if (argument.name == "--version") {
            return CommandLineAction::Version;
        } else if (argument.name == "--report") {
            options->report = true;
        } else if (argument.name == "--json") {
            options->json = true;
        } else if (argument.name == "--watch") {
            options->watch = true;
        } else if (!ParseCount(argument.value.c_str(), &options->details)) {
            *error = countNeeded;
            return CommandLineAction::UsageError;
        }
    }
    if (!haveFile) {
        *error = "no FILE given";
        return CommandLineAction::UsageError;
    }
    if (options->watch && !options->report && !options->json) {
        *error = "--watch needs --report or --json (the window follows FILE by itself)";
        return CommandLineAction::UsageError;
    }
    return CommandLineAction::Run;
}

void PrintHelp(std::FILE* out)
{
    std::fputs("Usage: vellora-inspect [--report] [--json] [--details N] [--watch] FILE\n"
               "Checks the normals, windings and edges of every mesh of a model file\n"
               "(any format assimp reads) and prints a report; without --report or --json\n"
               "a window then shows the model with its normals, the broken ones in red,\n"
               "and loads it again whenever the file changes.\n"
               "\n"
               "  --report      print the report and open no window\n"
               "  --json        print the report as one JSON object and open no window\n"
               "  --details N   list the first N offenders of each kind, with their\n"
               "                mesh, vertex or triangle index and position\n"
               "                (--details=N alike)\n"
               "  --watch       with --report or --json: print the report again each time\n"
               "                FILE changes, until Ctrl+C (status 0)\n"
               "  --help        print this help and exit\n"
               "  --version     print the version and exit\n"
               "\n"
               "Exit status: 0 when no mesh has zero or flipped normals or inconsistent\n"
               "edges, 1 when one has, 2 when the file cannot be read, the command line\n"
               "is wrong or the window cannot be opened; 0 after the window is closed.\n",
        out);
}

void PrintVersion(std::FILE* out)
{
    std::fprintf(out, "vellora-inspect %s\n", VELLORA_VERSION);
}
