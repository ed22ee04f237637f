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
            {"--details", true, countNeeded}, {"--fail-on", true, "--fail-on needs a list of kinds"},
            {"--fix", true, "--fix needs the path of the file to write"}, {"--force", false, ""},
            {"--add-normals", false, ""}});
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
        } else if (argument.name == "--fail-on") {
            if (!meshcheck::ParseFailOn(argument.value, &options->failOn, error))
                return CommandLineAction::UsageError;
        } else if (argument.name == "--fix") {
            options->fixOutput = argument.value;
            if (options->fixOutput.empty()) {
                *error = "--fix needs the path of the file to write";
                return CommandLineAction::UsageError;
            }
        } else if (argument.name == "--force") {
            options->force = true;
        } else if (argument.name == "--add-normals") {
            options->addNormals = true;
        } else if (!ParseCount(argument.value.c_str(), &options->details)) {
            *error = countNeeded;
            return CommandLineAction::UsageError;
        }
    }
    if (!haveFile) {
        *error = "no FILE given";
        return CommandLineAction::UsageError;
    }
    if (options->fixOutput.empty() && (options->force || options->addNormals)) {
        *error = std::string(options->force ? "--force" : "--add-normals") + " needs --fix";
        return CommandLineAction::UsageError;
    }
    return CommandLineAction::Run;
}

void PrintHelp(std::FILE* out)
{
    std::fputs("Usage: vellora-inspect [--report] [--json] [--details N] [--fail-on LIST] FILE\n"
               "       vellora-inspect --fix OUT [--force] [--add-normals] [--json] FILE\n"
               "Checks the normals, windings, edges, points and shape of every mesh of a\n"
               "model file (any format assimp reads), and of the whole model its meshes\n"
               "make when placed by the scene's nodes, and prints a report; without\n"
               "--report or --json a window then shows the model with its normals, the\n"
               "broken ones in red.\n"
               "\n"
               "  --report          print the report and open no window\n"
               "  --json            print the report as one JSON object and open no window\n"
               "  --details N       list the first N offenders of each kind, with their\n"
               "                    mesh, vertex or triangle index and position\n"
               "  --fail-on LIST    the kinds of problem that make the exit status 1: kind\n"
               "                    names and the words error, warning and note (that\n"
               "                    severity and above), comma-separated; default: error\n"
               "  --fix OUT         write a mended copy of FILE to OUT, in the format of its\n"
               "                    extension, print the changes and the report of OUT;\n"
               "                    FILE is never changed\n"
               "  --force           let --fix replace an existing OUT\n"
               "  --add-normals     let --fix give meshes without normals their faces' normals\n"
               "  --help            print this help and exit\n"
               "  --version         print the version and exit\n"
               "Options that take a value take it after '=' as well (--details=N, --fix=OUT).\n"
               "\n"
               "Every kind has a severity: error for zero and flipped normals, inconsistent\n"
               "edges and inside-out parts; warning for non-unit normals, degenerate and\n"
               "duplicate triangles, non-manifold edges and vertices and self-intersections;\n"
               "note for boundary edges and loops. What each kind counts, and the JSON\n"
               "keys: docs/inspect.md in the Vellora sources.\n"
               "\n"
               "Exit status: 0 when the whole model has none of the --fail-on kinds, 1\n"
               "when it has, 2 when the file cannot be read, the command line is wrong or\n"
               "the window cannot be opened; 0 after the window is closed.\n"
               "With --fix, the status is that of the mended model, or 2 when OUT exists\n"
               "(without --force), is FILE, or cannot be written.\n",
        out);
}

void PrintVersion(std::FILE* out)
{
    std::fprintf(out, "vellora-inspect %s\n", VELLORA_VERSION);
}
