// vellora-glsl: checks shader source files of named code blocks before a program
// runs them. Each file is read with the shader-file parser the shader manager reads
// it with; every vertex, fragment and geometry block is compiled by itself with
// glslang; each --program is compiled and linked; --viewer checks what the Vellora
// viewer needs. Each file is checked in a child process within bounds of memory,
// processor time and stack (IsolatedCheck.h). Needs neither a GL context nor a
// display. Exit status: 0 no errors, 1 errors, 2 usage error or a file that cannot
// be read or checked.
#include "ArgumentParser.h"
#include "FileReport.h"
#include "GlslangProgram.h"
#include "IsolatedCheck.h"
#include "OutputCheck.h"
#include "ShaderFile.h"
#include "ViewerContract.h"

#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef VELLORA_VERSION
#error "VELLORA_VERSION must name the project's version"
#endif

namespace {

constexpr int statusClean = 0;
constexpr int statusProblems = 1;
constexpr int statusCannotRun = 2;

const char* const program = "vellora-glsl";

const char* const usage = "usage: vellora-glsl [--viewer] [--program NAME[,NAME...]]... FILE...\n";

const char* const help
    = "Checks shader source files of named code blocks (#beginglsl TYPE NAME ... #endglsl) without a GL context\n"
      "or a display. Each FILE is read as the Vellora viewer's shader manager reads it, and every vertexshader,\n"
      "fragmentshader and geometryshader block is compiled by itself as desktop OpenGL GLSL of the version its\n"
      "#version line names; a block that a --program names is compiled in that program instead.\n"
      "\n"
      "  --viewer              also check what the Vellora viewer needs from the file: its four blocks and their\n"
      "                        stages, its two programs compiled and linked, the vertex attributes at locations\n"
      "                        0 (position), 1 (colour) and 2 (normal), and the uniforms it sets with their types\n"
      "  --program A,B,...     compile the named blocks as one program: one shader per stage block, each made of\n"
      "                        that block and every codeblock of the list, joined in the order of the list; then\n"
      "                        link the stages and check that they meet (may be given several times;\n"
      "                        --program=A,B,... alike)\n"
      "  --help                show this help and exit\n"
      "  --version             show the version and exit\n"
      "\n"
      "A FILE of - is standard input, reported as <stdin>.\n"
      "\n"
      "Diagnostics are printed as FILE:LINE: error: TEXT (or warning:), LINE counting the lines of FILE; a\n"
      "problem of no particular line as FILE: error: TEXT. A summary line ends the report of each file. FILE\n"
      "is printed with control characters and backslashes as C escapes (\\n, \\\\).\n"
      "\n"
      "Each file is checked in a process of its own, with at most 1024 MiB of memory, 60 s of processor time\n"
      "(or the lower limits the checker runs under) and a stack of 64 MiB; a file is at most 256 MiB, a line at\n"
      "most 64 MiB. A check that passes a bound or crashes is reported as an error naming what it was doing.\n"
      "\n"
      "Exit status: 0 when no file has an error, 1 when one has, 2 for a usage error or a file that cannot be\n"
      "read or checked to its end.\n";
static_assert(checkMemoryBytes == std::size_t(1024) << 20 && checkCpuSeconds == 60
        && checkStackBytes == std::size_t(64) << 20 && shaderfile::maxFileLength == std::size_t(256) << 20
        && shaderfile::maxLineLength == std::size_t(64) << 20,
    "the help text names the bounds");

struct Options {
    bool viewer = false;
    std::vector<std::vector<std::string>> programs;
    std::vector<std::string> files;
};

int usage_error(const std::string& problem)
{
    vellora::PrintUsageError(program, problem);
    return statusCannotRun;
}

// Splits "A,B,C" into names; false when a name is empty.
bool split_names(const std::string& list, std::vector<std::string>& names)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            return false;
        }
        names.push_back(name);
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// -1 when the options were read and the files are to be checked; otherwise the exit
// status, after printing what --help, --version or a usage error call for.
int parse_options(int argc, char** argv, Options& options)
{
    vellora::ArgumentParser parser(argc, argv,
        {{"--help", false, ""}, {"--version", false, ""}, {"--viewer", false, ""},
            {"--program", true, "--program needs a list of block names"}});
    for (vellora::ParsedArgument argument = parser.Next(); argument.kind != vellora::ParsedArgument::Kind::End;
         argument = parser.Next()) {
        if (argument.kind == vellora::ParsedArgument::Kind::UsageError) {
            return usage_error(argument.value);
        }
        if (argument.kind == vellora::ParsedArgument::Kind::Operand) {
            options.files.push_back(argument.value);
        } else if (argument.name == "--help") {
            std::fputs(usage, stdout);
            std::fputs(help, stdout);
            return statusClean;
        } else if (argument.name == "--version") {
            const glslang::Version glslangVersion = glslang::GetVersion();
            std::printf("vellora-glsl %s (glslang %d.%d.%d)\n", VELLORA_VERSION, glslangVersion.major,
                glslangVersion.minor, glslangVersion.patch);
            return statusClean;
        } else if (argument.name == "--viewer") {
            options.viewer = true;
        } else {
            std::vector<std::string> names;
            if (!split_names(argument.value, names)) {
                return usage_error("--program '" + argument.value + "': empty block name");
            }
            options.programs.push_back(names);
        }
    }
    if (options.files.empty()) {
        return usage_error("no FILE given");
    }
    return -1;
}

// The shaders of a --program list, or false after reporting why there are none.
bool program_units(const std::vector<shaderfile::Block>& blocks, const std::vector<std::string>& names,
    FileReport& report, std::vector<ShaderUnit>& units)
{
    std::string listText;
    for (const std::string& name : names) {
        listText += (listText.empty() ? "" : ",") + name;
    }
    const std::string program = "--program " + listText + ": ";
    std::vector<const shaderfile::Block*> listed;
    for (const std::string& name : names) {
        const shaderfile::Block* block = shaderfile::FindBlock(blocks, name);
        if (block == nullptr) {
            report.Error(0, program + "no block '" + name + "'");
            return false;
        }
        if (std::find(listed.begin(), listed.end(), block) != listed.end()) {
            report.Error(0, program + "'" + name + "' is listed twice");
            return false;
        }
        listed.push_back(block);
    }
    for (const shaderfile::Block* block : listed) {
        if (block->type == shaderfile::codeBlock) {
            continue;
        }
        const EShLanguage stage = StageOfBlockType(block->type);
        for (const ShaderUnit& unit : units) {
            if (unit.stage == stage) {
                report.Error(block->BeginLine(),
                    program + "'" + unit.stageBlock->name + "' and '" + block->name + "' are both " + StageName(stage)
                        + " shaders: a program has one shader per stage");
                return false;
            }
        }
        // The stage block with every code block of the list, in the list's order.
        ShaderUnit unit {stage, {}, block};
        for (const shaderfile::Block* part : listed) {
            if (part == block || part->type == shaderfile::codeBlock) {
                unit.blocks.push_back(part);
            }
        }
        units.push_back(unit);
    }
    if (units.empty()) {
        report.Error(0, program + "only code blocks: a program needs a vertexshader, fragmentshader or geometryshader");
        return false;
    }
    return true;
}

bool listed_in_a_program(const std::string& name, const std::vector<std::vector<std::string>>& lists)
{
    for (const std::vector<std::string>& names : lists) {
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return true;
        }
    }
    return false;
}

// A block that a --program names is meant to be joined with others (often with a
// code block that holds the version line), so it is compiled there, not alone. One
// that the viewer's check compiles by itself needs no second compilation.
void check_blocks(const std::vector<shaderfile::Block>& blocks, const Options& options, FileReport& report)
{
    for (const shaderfile::Block& block : blocks) {
        if (block.type == shaderfile::codeBlock || listed_in_a_program(block.name, options.programs)
            || (options.viewer && ViewerCompilesBlock(block))) {
            continue;
        }
        // Linking the stage by itself finds what a stage lacks on its own, such as
        // main or a geometry shader's layouts.
        GlslangProgram program({{StageOfBlockType(block.type), {&block}, &block}});
        if (program.Compile(report)) {
            program.Link(report);
        }
    }
}

void check_programs(const std::vector<shaderfile::Block>& blocks, const std::vector<std::vector<std::string>>& lists,
    FileReport& report)
{
    for (const std::vector<std::string>& names : lists) {
        std::vector<ShaderUnit> units;
        if (!program_units(blocks, names, report, units)) {
            continue;
        }
        GlslangProgram program(units);
        if (program.Compile(report)) {
            program.Link(report);
        }
    }
}

// The command line's name for standard input, and the name it is reported under.
const char* const standardInputArgument = "-";
const char* const standardInputName = "<stdin>";

shaderfile::ParseResult read_input(const std::string& path)
{
    return path == standardInputArgument ? shaderfile::ReadShaderStream(stdin, standardInputName)
                                         : shaderfile::ReadShaderFile(path);
}

// Reports what reading the file found; true when it was read without error.
bool report_reading(const shaderfile::ParseResult& parsed, FileReport& report)
{
    for (const shaderfile::Diagnostic& diagnostic : parsed.diagnostics) {
        if (shaderfile::IsReadFailure(diagnostic.problem)) {
            report.MarkUnreadable();
        }
        const bool outOfMemory = diagnostic.problem == shaderfile::Problem::outOfMemory;
        report.Error(diagnostic.line, outOfMemory ? "out of memory while reading the file" : diagnostic.text);
    }
    return parsed.Ok();
}

void check_input(const std::string& path, const Options& options, FileReport& report)
{
    report.SetActivity(0, "reading the file");
    const shaderfile::ParseResult parsed = read_input(path);
    report.SetBlockCount(parsed.blocks.size());
    // After a format error the blocks are incomplete; compiling them would only add
    // faults that are not there.
    if (!report_reading(parsed, report)) {
        return;
    }
    check_blocks(parsed.blocks, options, report);
    check_programs(parsed.blocks, options.programs, report);
    if (options.viewer) {
        CheckViewerContract(parsed.blocks, report);
    }
}

// The exit status of the file's check.
int check_file(const std::string& path, const Options& options)
{
    FileReport report(path == standardInputArgument ? standardInputName : path);
    RunIsolated(report, [&path, &options](FileReport& childReport) { check_input(path, options, childReport); });
    report.PrintSummary();
    if (report.Unreadable()) {
        return statusCannotRun;
    }
    return report.Errors() > 0 ? statusProblems : statusClean;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int optionStatus = parse_options(argc, argv, options);
    if (optionStatus >= 0) {
        return vellora::FinishStandardOutput(program, optionStatus);
    }
    glslang::InitializeProcess();
    int status = statusClean;
    for (const std::string& path : options.files) {
        const int fileStatus = check_file(path, options);
        status = std::max(status, fileStatus);
    }
    glslang::FinalizeProcess();
    return vellora::FinishStandardOutput(program, status);
}
