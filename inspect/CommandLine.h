// CommandLine: the options of vellora-inspect and their parsing.
//
//   vellora-inspect [--report] [--json] [--details N] [--watch] FILE
//   vellora-inspect --help | --version
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

#include <cstddef>
#include <cstdio>
#include <string>

struct InspectOptions {
    bool report = false; // print the report only, open no window
    bool json = false;
    std::size_t details = 0; // offenders listed per kind
    bool watch = false; // with --report or --json: report again after each change of the file
    std::string file;
};

enum class CommandLineAction { Run, Help, Version, UsageError };

// Reads argv[1..argc-1]. On UsageError, *error says what is wrong.
CommandLineAction ParseCommandLine(int argc, const char* const* argv, InspectOptions* options, std::string* error);

void PrintHelp(std::FILE* out);
void PrintVersion(std::FILE* out);

#endif
