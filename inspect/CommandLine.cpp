/*
 * Turns the argument vector into an InspectOptions and an action, and prints the help and version
 * texts. Arguments are taken from the parser one at a time; single-file options are stored at
 * once, and the many-file ones go as unread strings into the nested batch settings. Rules that
 * involve several options are checked after the last argument, because an option may come before
 * the one it depends on. The first problem met ends the parsing with its message in *error.
 */
#include "CommandLine.h"

#include "ArgumentParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a whole decimal number; *count is written only on success. "12" gives 12, while "", "-1",
// " 5" and "12x" are refused.
bool ParseCount(const char* text, std::size_t* count)
{
    // strtoull skips leading blanks and accepts a sign, turning "-1" into a huge value, so the
    // first character must be a digit. This also refuses the empty string.
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    // strtoull reports overflow through errno but never resets it, so an old value would look like
    // a failure.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // *end is the first character not read; anything but the terminator means there is text after
    // the digits.
    if (errno != 0 || *end != '\0')
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

// Stores an option of the batch command.
void StoreBatchOption(const vellora::ParsedArgument& argument, BatchSettings* batch)
{
    // --include and --exclude add up when repeated; for the other options with a value the last
    // one given wins. A name that matches none of the branches is dropped without an error.
    const std::string& name = argument.name;
    if (name == "--format")
        batch->format = argument.value;
    else if (name == "--output")
        batch->output = argument.value;
    else if (name == "--jobs")
        batch->jobs = argument.value;
    else if (name == "--include")
        batch->include.push_back(argument.value);
    else if (name == "--exclude")
        batch->exclude.push_back(argument.value);
    else if (name == "--shard")
        batch->shard = argument.value;
    else if (name == "--merge")
        batch->merge = true;
    else if (name == "--quiet")
        batch->quiet = true;
}

} // namespace

// Fills *options as it goes, so after any action but Run it may hold only part of the command
// line. Fields of options not given keep the values the caller passed in, except file, which is
// set from the first path.
CommandLineAction ParseCommandLine(int argc, const char* const* argv, InspectOptions* options, std::string* error)
{
    // Shared by two cases: --details without a value, reported through the parser's table, and a
    // value that ParseCount refuses.
    const std::string countNeeded = "--details needs a count (a whole number, 0 or more)";
    // Each entry holds the name, whether the option takes a value, and the error text for when
    // that value is missing. The entries marked true are the ones whose argument.value is read
    // below.
    vellora::ArgumentParser parser(argc, argv,
        {{"--help", false, ""}, {"--version", false, ""}, {"--report", false, ""}, {"--json", false, ""},
            {"--details", true, countNeeded}, {"--fail-on", true, "--fail-on needs a list of kinds"},
            {"--fix", true, "--fix needs the path of the file to write"}, {"--force", false, ""},
            {"--add-normals", false, ""}, {"--format", true, "--format needs a report format"},
            {"--output", true, "--output needs a FILE"}, {"--jobs", true, "--jobs needs a number of jobs"},
            {"--include", true, "--include needs a GLOB"}, {"--exclude", true, "--exclude needs a GLOB"},
            {"--shard", true, "--shard needs K/N"}, {"--merge", false, ""}, {"--quiet", false, ""},
            {"--watch", false, ""}});
    BatchSettings& batch = options->batch;
    for (vellora::ParsedArgument argument = parser.Next(); argument.kind != vellora::ParsedArgument::Kind::End;
         argument = parser.Next()) {
        // For this kind, value carries the message rather than an option's value.
        if (argument.kind == vellora::ParsedArgument::Kind::UsageError) {
            *error = argument.value;
            return CommandLineAction::UsageError;
        }
        if (argument.kind == vellora::ParsedArgument::Kind::Operand) {
            // Collected without a limit here; whether several are allowed depends on options that
            // may still follow, so that is checked after the loop.
            batch.paths.push_back(argument.value);
        } else if (argument.name == "--help") {
            // Returns before the remaining arguments are looked at, so --help works without a FILE
            // and ignores mistakes after it; a wrong option before it is still a usage error.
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
            // An empty fixOutput stands for no --fix in the checks below, so an empty path would
            // silently turn mending off; it is refused here.
            if (options->fixOutput.empty()) {
                *error = "--fix needs the path of the file to write";
                return CommandLineAction::UsageError;
            }
        } else if (argument.name == "--force") {
            options->force = true;
        } else if (argument.name == "--add-normals") {
            options->addNormals = true;
        } else if (argument.name == "--watch") {
            options->watch = true;
        } else if (argument.name != "--details") {
            // Takes each remaining option except --details, so a new option needs an entry in the
            // parser's table and a branch either in this chain or in StoreBatchOption to have an
            // effect.
            StoreBatchOption(argument, &batch);
        } else if (!ParseCount(argument.value.c_str(), &options->details)) {
            *error = countNeeded;
            return CommandLineAction::UsageError;
        }
    }
    // Must come before front() below, which needs at least one path.
    if (batch.paths.empty()) {
        *error = batch.merge ? "no REPORT given" : "no FILE given";
        return CommandLineAction::UsageError;
    }
    // Both flags only change what --fix does, so without it they are an error. With both given,
    // the message names --force.
    if (options->fixOutput.empty() && (options->force || options->addNormals)) {
        *error = std::string(options->force ? "--force" : "--add-normals") + " needs --fix";
        return CommandLineAction::UsageError;
    }
    options->file = batch.paths.front();
    // OUT names one file, so two paths would compete for it.
    if (!options->fixOutput.empty() && batch.paths.size() != 1) {
        *error = "--fix takes one FILE";
        return CommandLineAction::UsageError;
    }
    if (options->watch && batch.paths.size() != 1) {
        *error = "--watch takes one FILE";
        return CommandLineAction::UsageError;
    }
    // The order of the checks decides which message is shown: "--watch a.stl b.stl" is told about
    // the one FILE, not about the missing --report.
    if (options->watch && !options->report && !options->json) {
        *error = "--watch needs --report or --json (the window follows FILE by itself)";
        return CommandLineAction::UsageError;
    }
    return CommandLineAction::Run;
}

// The limits, defaults and severities stated here are literals that nothing in this function ties
// to the code that applies them, so a change there, or to the option table above, must be repeated
// in the text.
void PrintHelp(std::FILE* out)
{
    // fputs writes the text as it stands, so a percent sign in it would need no doubling.
    std::fputs("Usage: vellora-inspect [--report] [--json] [--details N] [--fail-on LIST] [--watch] FILE\n"
               "       vellora-inspect --fix OUT [--force] [--add-normals] [--json] FILE\n"
               "       vellora-inspect [--report|--json|--format F] [OPTIONS] PATH...\n"
               "       vellora-inspect --merge [--format F] [--output FILE] REPORT...\n"
               "Checks the normals, windings, edges, points and shape of every mesh of a\n"
               "model file (any format assimp reads), and of the whole model its meshes\n"
               "make when placed by the scene's nodes, and prints a report; without\n"
               "--report or --json a window then shows the model with its normals, the\n"
               "broken ones in red, and loads it again whenever the file changes.\n"
               "Given several PATHs, a folder or --format, checks every model file of them\n"
               "(folders walked recursively, in sorted order) and reports one line a file\n"
               "and a summary, or the report in the format F.\n"
               "\n"
               "  --report         print the report and open no window\n"
               "  --json           print the report as one JSON object and open no window\n"
               "  --details N      list the first N offenders of each kind, with their\n"
               "                   mesh, vertex or triangle index and position\n"
               "                   (--details=N alike)\n"
               "  --fail-on LIST   the kinds of problem that make the exit status 1: kind\n"
               "                   names and the words error, warning and note (that\n"
               "                   severity and above), comma-separated; default: error\n"
               "  --watch          with --report or --json: print the report again each time\n"
               "                   FILE changes, until Ctrl+C (status 0)\n"
               "  --fix OUT        write a mended copy of FILE to OUT, in the format of its\n"
               "                   extension, print the changes and the report of OUT;\n"
               "                   FILE is never changed (--fix=OUT alike)\n"
               "  --force          let --fix replace an existing OUT\n"
               "  --add-normals    let --fix give meshes without normals their faces' normals\n"
               "  --format F       report many files as text, json, jsonl (one file\n"
               "                   object a line, as each ends), junit (JUnit XML) or\n"
               "                   sarif (SARIF 2.1.0)\n"
               "  --output FILE    write the report to FILE (whole or not at all)\n"
               "  --jobs N         check N files at once (default: the processors)\n"
               "  --include GLOB   in folders, check only the files that match GLOB\n"
               "  --exclude GLOB   in folders, skip the files that match GLOB; both\n"
               "                   repeatable, on paths relative to the folder given\n"
               "                   (a GLOB without / matches the file name, ** any folders)\n"
               "  --shard K/N      check only the K-th of N parts of the sorted file list\n"
               "  --merge          join the JSON reports REPORT... of shards into one\n"
               "  --quiet          show no progress line on a terminal\n"
               "  --help           print this help and exit\n"
               "  --version        print the version and exit\n"
               "\n"
               "Each file is imported in a process of its own: a crash, a hang or memory\n"
               "exhaustion of the importer is that file's status 2 with its reason. An\n"
               "import may take 10 s plus 1 s per MB and 1 GiB plus 64 bytes per byte of\n"
               "the file, counting only the bytes the file holds on disk (not the holes\n"
               "of a sparse file), and never more memory than the machine has.\n"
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
               "(without --force), is FILE, or cannot be written.\n"
               "Of many files, the worst file's status; a PATH that does not exist or a\n"
               "folder without a model file is status 2.\n",
        out);
}

// VELLORA_VERSION has to be a C string, as %s reads it.
void PrintVersion(std::FILE* out)
{
    std::fprintf(out, "vellora-inspect %s\n", VELLORA_VERSION);
}
