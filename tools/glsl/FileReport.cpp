/*
 * Collects the diagnostics of one file and either prints them or hands them to a forwarder. Add
 * drops repeats and counts what is left before it chooses between the two, so a forwarding report
 * keeps totals of its own. The setters likewise store their value first and forward it second.
 * Escaping happens on the printing path; a forwarder gets the raw text.
 */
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

// File names and texts may hold any byte, NUL included, so they are written as data.
void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

std::string Escaped(const std::string& text, bool backslashes)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the "< 0x20"
        // test below; the cast keeps such bytes unescaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' && backslashes) {
            result += "\\\\";
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c == '\r') {
            result += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            const char* digits = "0123456789abcdef";
            result += "\\x";
            // Two hex digits, high half first: 0x1b gives digits[1] and digits[11], so "\x1b".
            result += digits[byte >> 4];
            result += digits[byte & 0xf];
        } else {
            result += c;
        }
    }
    return result;
}

FileReport::FileReport(std::string fileName)
    : fileName(std::move(fileName))
{
}

FileReport::FileReport(std::string fileName, ReportForwarder& forwarder)
    : fileName(std::move(fileName))
    , forwarder(&forwarder)
{
}

void FileReport::Add(Severity severity, unsigned long long line, const std::string& text)
{
    // The set refuses an equal triple, so a repeat is neither counted nor passed on. The same text
    // at another line is a new entry.
    if (!printed.emplace(severity, line, text).second) {
        return;
    }
    if (severity == Severity::error) {
        // Notes fall through both branches and so don't appear in the summary's totals.
        errors++;
    } else if (severity == Severity::warning) {
        warnings++;
    }
    if (forwarder != nullptr) {
        forwarder->Diagnostic(severity, line, text);
        return;
    }
    const std::string name = Escaped(fileName, true);
    const std::string where = line == 0 ? name + ":" : name + ":" + std::to_string(line) + ":";
    print_line(where + " " + severity_word(severity) + ": " + Escaped(text, false));
}

void FileReport::MarkUnreadable()
{
    unreadable = true;
    if (forwarder != nullptr) {
        forwarder->Unreadable();
    }
}

void FileReport::SetActivity(unsigned long long line, const std::string& what)
{
    activityLine = line;
    activity = what;
    if (forwarder != nullptr) {
        forwarder->Activity(line, what);
    }
}

void FileReport::SetBlockCount(std::size_t count)
{
    blockCount = count;
    if (forwarder != nullptr) {
        forwarder->BlockCount(count);
    }
}

void FileReport::PrintSummary() const
{
    print_line(Escaped(fileName, true) + ": " + counted(blockCount, "block") + ", "
        + counted(static_cast<std::size_t>(errors), "error") + ", "
        + counted(static_cast<std::size_t>(warnings), "warning"));
}
