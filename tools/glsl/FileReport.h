// The diagnostics of one checked file, printed on standard output as they are found,
// each problem once, in the form compilers use: "FILE:LINE: error: TEXT" (or
// "warning:", "note:"), with LINE counting the lines of FILE from 1. A problem of the
// whole file, or one no line of the file stands for, has line 0 and is printed as
// "FILE: error: TEXT". The summary line ends the file's report.
#ifndef FILE_REPORT_H
#define FILE_REPORT_H

#include <cstddef>
#include <set>
#include <string>
#include <tuple>

enum class Severity { error, warning, note };

class FileReport {
public:
    explicit FileReport(std::string fileName);

    // Prints the diagnostic unless the same one (severity, line and text) was
    // printed before: several checks can meet the same fault.
    void Add(Severity severity, unsigned long long line, const std::string& text);
    void Error(unsigned long long line, const std::string& text) { Add(Severity::error, line, text); }

    // The file could not be read at all: the checker could not run on it.
    void MarkUnreadable() { unreadable = true; }
    bool Unreadable() const { return unreadable; }

    int Errors() const { return errors; }

    // "FILE: 4 blocks, 1 error, 0 warnings".
    void PrintSummary(std::size_t blockCount) const;

private:
    std::string fileName;
    std::set<std::tuple<Severity, unsigned long long, std::string>> printed;
    int errors = 0;
    int warnings = 0;
    bool unreadable = false;
};

#endif
