// CommandLine: the options of vellora-inspect and their parsing.
//
//   vellora-inspect [--report] [--json] [--details N] [--fail-on LIST] [--watch] FILE
//   vellora-inspect --fix OUT [--force] [--add-normals] [--json] [--details N] [--fail-on LIST] FILE
//   vellora-inspect [--report|--json|--format F] [BATCH OPTIONS] PATH...
//   vellora-inspect --merge [--format F] [--output FILE] REPORT...
//   vellora-inspect --help | --version
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The options of a check of many files (or of merging reports), kept as given; the
// batch command reads and checks their values.
struct BatchSettings {
    std::vector<std::string> paths; // every PATH (or REPORT with merge), in order
    std::string format; // "" when not given
    std::string output; // "" for standard output
    std::string jobs; // "" for the number of processors
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::string shard; // "K/N", "" for all files
    bool merge = false;
    bool quiet = false;
};

#include "ProblemKinds.h"

struct InspectOptions {
    bool report = false; // print the report only, open no window
    bool json = false;
    std::size_t details = 0; // offenders listed per kind
    meshcheck::KindSet failOn = meshcheck::DefaultFailOn(); // kinds whose model count makes status 1
    std::string file; // the first PATH
    std::string fixOutput; // --fix: where the mended copy goes; empty for no mending
    bool force = false; // --fix may replace an existing file
    bool addNormals = false; // --fix gives meshes without normals some
    bool watch = false; // with --report or --json: report again after each change of the file
    BatchSettings batch;
};

enum class CommandLineAction { Run, Help, Version, UsageError };

// Reads argv[1..argc-1]. On UsageError, *error says what is wrong.
CommandLineAction ParseCommandLine(int argc, const char* const* argv, InspectOptions* options, std::string* error);

void PrintHelp(std::FILE* out);
void PrintVersion(std::FILE* out);

#endif
