#include "FileReport.h"

#include <cstdio>
#include <utility>

namespace {

const char* severity_word(Severity severity)
{
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    return "error";
}

std::string counted(std::size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// File names and texts may hold any byte, so they are written as data.
void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

FileReport::FileReport(std::string fileName)
    : fileName(std::move(fileName))
{
}

void FileReport::Add(Severity severity, unsigned long long line, const std::string& text)
{
    if (!printed.emplace(severity, line, text).second) {
        return;
    }
    if (severity == Severity::error) {
        errors++;
    } else if (severity == Severity::warning) {
        warnings++;
    }
    const std::string where = line == 0 ? fileName + ":" : fileName + ":" + std::to_string(line) + ":";
    print_line(where + " " + severity_word(severity) + ": " + text);
}

void FileReport::PrintSummary(std::size_t blockCount) const
{
    print_line(fileName + ": " + counted(blockCount, "block") + ", "
        + counted(static_cast<std::size_t>(errors), "error") + ", "
        + counted(static_cast<std::size_t>(warnings), "warning"));
}
