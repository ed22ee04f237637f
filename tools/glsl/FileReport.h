// The diagnostics of one checked file, printed on standard output as they are found,
// each problem once, in the form compilers use: "FILE:LINE: error: TEXT" (or
// "warning:", "note:"), with LINE counting the lines of FILE from 1. A problem of the
// whole file, or one no line of the file stands for, has line 0 and is printed as
// "FILE: error: TEXT". The summary line ends the file's report. The file name is
// printed escaped (a backslash, a line feed or another control character becomes a C
// escape), and so are control characters in texts, so that every diagnostic is one
// line.
//
// A report can forward instead of printing: the check of a file runs in a child
// process (IsolatedCheck.h), whose report forwards everything to the report of the
// parent, which prints it.
#ifndef FILE_REPORT_H
#define FILE_REPORT_H

#include <cstddef>
#include <set>
#include <string>
#include <tuple>

enum class Severity { error, warning, note };

// Receives what a forwarding report is given.
class ReportForwarder {
public:
    virtual ~ReportForwarder() = default;
    virtual void Diagnostic(Severity severity, unsigned long long line, const std::string& text) = 0;
    virtual void Unreadable() = 0;
    virtual void Activity(unsigned long long line, const std::string& what) = 0;
    virtual void BlockCount(std::size_t count) = 0;
};

class FileReport {
public:
    // A report that prints.
    explicit FileReport(std::string fileName);
    // A report that forwards to forwarder, which must outlive it.
    FileReport(std::string fileName, ReportForwarder& forwarder);

    // Prints the diagnostic unless the same one (severity, line and text) was
    // printed before: several checks can meet the same fault.
    void Add(Severity severity, unsigned long long line, const std::string& text);
    void Error(unsigned long long line, const std::string& text) { Add(Severity::error, line, text); }

    // The file could not be read or checked to its end: the checker could not run on
    // it.
    void MarkUnreadable();
    bool Unreadable() const { return unreadable; }

    // What the check is doing now, and the line it is about ("compiling block 'v'"),
    // so that a check that is stopped can say where it was.
    void SetActivity(unsigned long long line, const std::string& what);
    unsigned long long ActivityLine() const { return activityLine; }
    const std::string& Activity() const { return activity; }

    // The number of blocks the file holds, for the summary.
    void SetBlockCount(std::size_t count);

    int Errors() const { return errors; }
    const std::string& FileName() const { return fileName; }

    // "FILE: 4 blocks, 1 error, 0 warnings".
    void PrintSummary() const;

private:
    std::string fileName;
    ReportForwarder* forwarder = nullptr;
    std::set<std::tuple<Severity, unsigned long long, std::string>> printed;
    int errors = 0;
    int warnings = 0;
    bool unreadable = false;
    unsigned long long activityLine = 0;
    std::string activity;
    std::size_t blockCount = 0;
};

// text with every control character (and, when backslashes is true, every backslash)
// written as a C escape: "\n", "\t", "\\", "\x1b".
std::string Escaped(const std::string& text, bool backslashes);

#endif
