// BatchReport: the report of a run over many model files, in the forms people and CI
// systems read: text, JSON, JSON lines, JUnit XML and SARIF 2.1.0.
//
// Contract:
// - A file's result is generic: its path, status (0 clean, 1 problems found, 2 not
//   checked), the reason when not checked, its time, the kinds of problem found with
//   their counts, and the file's own JSON report, already rendered, to embed. The
//   kinds table (name, severity, meaning) is data given by the caller; a problem of a
//   kind the table lacks is reported as a warning whose meaning is its name.
// - Names never split a line in any form: in text and XML a file name is written with
//   EscapedName (backslash escapes), in JSON and SARIF as JSON strings, in SARIF URIs
//   percent-encoded. Everything in XML is escaped for attributes and text; bytes that
//   are not UTF-8 never reach XML or JSON.
// - Text: one line a file, "FILE: clean", "FILE: problems: KIND COUNT, ..." or
//   "FILE: error: REASON", then "N files checked in T s: C clean, P with problems,
//   U unreadable".
// - JSON: {"generator": {"name", "version"}, "files": [FILE OBJECT...], "summary":
//   {"files", "clean", "with_problems", "unreadable", "seconds", "status"}}, where a
//   file object is {"file", "relative_path", "status", "seconds", "problems": {KIND:
//   COUNT...}} and then "report": THE FILE'S OWN REPORT or "error": REASON. JSON lines:
//   one file object a line. Both end in a line feed.
// - JUnit: <testsuites> holding one <testsuite> (tests, failures, errors, skipped,
//   time, timestamp and hostname when given, id, package), with one <testcase> a file
//   (classname: the file's folder, "." for none; name: its file name; time); status 1
//   adds <failure message="KIND: COUNT, ..." type="problems">, status 2 <error
//   message="REASON" type="unreadable">. <properties/>, <system-out/> and
//   <system-err/> are present, so the strictest common schema (Ant's) accepts it.
// - SARIF: one run whose tool.driver has the name, version, informationUri and one
//   rule per kind (id, shortDescription.text, defaultConfiguration.level) and the rule
//   "unreadable_file" for files not checked; one result per kind with a non-zero count
//   per file (ruleId, ruleIndex, level, message.text with the count, and the file's
//   artifactLocation.uri: its path relative to the folder given, or a file:// URI for
//   an absolute path given as a file); when the file's own report lists offenders of
//   the kind under "details" (--details), they are the result's properties.offenders.
#ifndef BATCH_REPORT_H
#define BATCH_REPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "ProblemKinds.h"

struct ProblemKind {
    std::string name; // stable, as in the JSON reports
    meshcheck::Severity severity = meshcheck::Severity::Warning;
    std::string meaning; // one line
};

struct ProblemCount {
    std::string kind;
    std::size_t count = 0;
};

struct FileResult {
    std::string file; // the path as opened
    std::string relative; // relative to the folder given
    int status = 0;
    std::string error; // with status 2
    double seconds = 0.0;
    std::vector<ProblemCount> problems; // the kinds found, non-zero counts
    std::string reportJson; // the file's own JSON object, or "" when it has none
};

struct BatchSummary {
    std::size_t files = 0;
    std::size_t clean = 0;
    std::size_t withProblems = 0;
    std::size_t unreadable = 0;
    double seconds = 0.0;
    int status = 0; // the worst file's status
};

BatchSummary Summarise(const std::vector<FileResult>& files, double seconds);

struct ReportContext {
    std::string toolName;
    std::string toolVersion;
    std::string informationUri;
    std::vector<ProblemKind> kinds;
    double seconds = 0.0; // the run's time
    std::string timestamp; // "YYYY-MM-DDTHH:MM:SS", for JUnit; "" leaves it out
    std::string hostname; // for JUnit; "" leaves it out
};

enum class ReportFormat { Text, Json, Jsonl, Junit, Sarif };

// "text", "json", "jsonl", "junit" or "sarif". False for any other name.
bool ParseReportFormat(const std::string& name, ReportFormat* format);

// The whole report.
std::string FormatReport(ReportFormat format, const std::vector<FileResult>& files, const ReportContext& context);

// The pieces that can be written as each file finishes: a text line, a JSON file
// object (one line, no line feed), and the text summary line.
std::string TextFileLine(const FileResult& file);
std::string JsonFileObject(const FileResult& file);
std::string TextSummaryLine(const BatchSummary& summary);

// The bytes of a name with backslash, control characters, DEL and bytes that are not
// UTF-8 written as \\, \n, \t, \r or \xHH.
std::string EscapedName(const std::string& name);

#endif
