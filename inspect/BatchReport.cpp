/*
 * Turns a list of FileResult into a report: text, JSON, JSON lines, JUnit XML or SARIF.
 * FormatReport picks the builder, while TextFileLine, JsonFileObject and TextSummaryLine also
 * serve a caller that writes piece by piece. Status 0 is a clean file, 1 one with problems and 2
 * one that could not be checked, and the formats choose their wording by it. Summarise gives the
 * totals for text, JSON and JUnit. File names are escaped for their format on the way, because
 * they can hold bytes that would break it.
 */
#include "BatchReport.h"
#include "JsonText.h"

#include <cmath>
#include <cstdio>

namespace {

const char kUnreadableRule[] = "unreadable_file";
const char kUnreadableMeaning[] = "the file could not be checked: the importer failed, crashed or ran out of time";

// A time in JSON and XML: a number, whatever the value.
std::string Seconds(double seconds)
{
    // JSON has no form for NaN or infinity, so these and negative times are written as 0.000.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The largest double has 309 digits before the point; with the point, three decimals and the
    // terminator that makes 314 bytes.
    char text[400]; // room for the largest double in full
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The pointer leads into kinds itself, so it holds only until the vector changes; RuleIndex relies
// on this to turn it into a position.
const ProblemKind* FindKind(const std::vector<ProblemKind>& kinds, const std::string& name)
{
    for (const ProblemKind& kind : kinds) {
        if (kind.name == name)
            return &kind;
    }
    return nullptr;
}

// "KIND COUNT, KIND COUNT" with the given separator between a kind and its count.
std::string ProblemList(const FileResult& file, const char* separator)
{
    // With the separator ": ", three of one kind and one of another give "KIND: 3, OTHER: 1". A
    // file without counts gives an empty string, which the callers replace in their message.
    std::string list;
    for (const ProblemCount& problem : file.problems)
        list += (list.empty() ? "" : ", ") + problem.kind + separator + std::to_string(problem.count);
    return list;
}

// Text ----------------------------------------------------------------------------

std::string TextReport(const std::vector<FileResult>& files, const ReportContext& context)
{
    std::string text;
    for (const FileResult& file : files)
        text += TextFileLine(file);
    return text + TextSummaryLine(Summarise(files, context.seconds));
}

// JSON ----------------------------------------------------------------------------

std::string JsonSummary(const BatchSummary& summary)
{
    return "{\"files\": " + std::to_string(summary.files) + ", \"clean\": " + std::to_string(summary.clean)
        + ", \"with_problems\": " + std::to_string(summary.withProblems)
        + ", \"unreadable\": " + std::to_string(summary.unreadable) + ", \"seconds\": " + Seconds(summary.seconds)
        + ", \"status\": " + std::to_string(summary.status) + "}";
}

std::string JsonReport(const std::vector<FileResult>& files, const ReportContext& context)
{
    std::string json = "{\"generator\": {\"name\": " + JsonQuoted(context.toolName)
        + ", \"version\": " + JsonQuoted(context.toolVersion) + "},\n\"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i)
        json += (i == 0 ? "\n" : ",\n") + JsonFileObject(files[i]);
    return json + "],\n\"summary\": " + JsonSummary(Summarise(files, context.seconds)) + "}\n";
}

std::string JsonLines(const std::vector<FileResult>& files)
{
    std::string lines;
    for (const FileResult& file : files)
        lines += JsonFileObject(file) + "\n";
    return lines;
}

// JUnit ---------------------------------------------------------------------------

// Text for an attribute or element: markup characters as references; control
// characters other than tab, line feed and carriage return, which XML 1.0 cannot hold
// at all, as backslash escapes.
std::string Xml(const std::string& text)
{
    std::string xml;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A length of 0 marks a byte that starts no valid UTF-8 sequence; it is escaped and
        // skipped alone, so the loop moves forward in every case.
        const std::size_t length = Utf8SequenceLength(text, i);
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        case '"':
            xml += "&quot;";
            break;
        case '\'':
            xml += "&apos;";
            break;
        // Written raw, a line feed, carriage return or tab in an attribute would reach the reader
        // as a space, since XML normalises attribute values; a reference survives.
        case '\n':
            xml += "&#10;";
            break;
        case '\r':
            xml += "&#13;";
            break;
        case '\t':
            xml += "&#9;";
            break;
        default:
            // The byte 0x01 comes out as the four plain characters \x01; a valid multi-byte
            // sequence is copied whole.
            if (c < 0x20 || c == 0x7F || length == 0)
                xml += EscapedName(text.substr(i, 1));
            else
                xml.append(text, i, length);
        }
        i += length == 0 ? 1 : length;
    }
    return xml;
}

std::string Attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + Xml(value) + "\"";
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // For m.obj the folder is ".", for /m.obj it is "/" and for a/b/m.obj it is a/b.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is the
    // name.
    return path.substr(path.rfind('/') + 1);
}

std::string JunitCase(const FileResult& file)
{
    // EscapedName runs before the XML escaping in Attribute, so a line feed in a file name shows
    // as the two characters \n, as it does in the text report.
    std::string xml = "    <testcase" + Attribute("classname", EscapedName(FolderOf(file.file)))
        + Attribute("name", EscapedName(NameOf(file.file))) + Attribute("time", Seconds(file.seconds));
    if (file.status == 0)
        return xml + "/>\n";
    xml += ">\n";
    if (file.status == 1) {
        // Should a file have status 1 but no counts, the message attribute says "problems found"
        // and the element's text stays empty.
        const std::string problems = ProblemList(file, ": ");
        xml += "      <failure" + Attribute("message", problems.empty() ? "problems found" : problems)
            + Attribute("type", "problems") + ">" + Xml(ProblemList(file, ": ")) + "</failure>\n";
    } else {
        xml += "      <error" + Attribute("message", file.error) + Attribute("type", "unreadable") + "/>\n";
    }
    return xml + "    </testcase>\n";
}

std::string JunitReport(const std::vector<FileResult>& files, const ReportContext& context)
{
    const BatchSummary summary = Summarise(files, context.seconds);
    const std::string counts = Attribute("tests", std::to_string(summary.files))
        + Attribute("failures", std::to_string(summary.withProblems))
        + Attribute("errors", std::to_string(summary.unreadable)) + Attribute("time", Seconds(summary.seconds));
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + Attribute("name", context.toolName)
        + counts + ">\n  <testsuite" + Attribute("name", context.toolName) + counts + Attribute("skipped", "0");
    // Left out when unknown, since an empty value would be no valid timestamp.
    if (!context.timestamp.empty())
        xml += Attribute("timestamp", context.timestamp);
    if (!context.hostname.empty())
        xml += Attribute("hostname", context.hostname);
    xml += Attribute("id", "0") + Attribute("package", context.toolName) + ">\n    <properties/>\n";
    for (const FileResult& file : files)
        xml += JunitCase(file);
    return xml + "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
}

// SARIF ---------------------------------------------------------------------------

// A URI reference of a path: unreserved characters and "/" as they are, every other
// byte percent-encoded; an absolute path becomes a file:// URI.
std::string PathUri(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    // An absolute path brings its own slash, so the URI starts with three and names no host.
    std::string uri = !path.empty() && path[0] == '/' ? "file://" : "";
    for (const char c : path) {
        // Taken as unsigned, because a negative char shifted right would index before kHex; the
        // byte 0xC3 must give %C3.
        const unsigned char byte = static_cast<unsigned char>(c);
        // A colon is encoded too, so a relative name such as a:b.obj is not read as having the
        // scheme a.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

std::string SarifRule(const std::string& id, const std::string& meaning, const char* level)
{
    // level goes in without escaping, so it must be a plain word.
    return "{\"id\": " + JsonQuoted(id) + ", \"shortDescription\": {\"text\": " + JsonQuoted(meaning)
        + "}, \"defaultConfiguration\": {\"level\": \"" + level + "\"}}";
}

std::string SarifResult(const FileResult& file, const std::string& ruleId, std::size_t ruleIndex, const char* level,
    const std::string& message, const std::string& offenders = "")
{
    // offenders is finished JSON and goes in as it is; an empty string leaves the properties out.
    const std::string properties = offenders.empty() ? "" : ", \"properties\": {\"offenders\": " + offenders + "}";
    return "{\"ruleId\": " + JsonQuoted(ruleId) + ", \"ruleIndex\": " + std::to_string(ruleIndex) + ", \"level\": \""
        + level + "\", \"message\": {\"text\": " + JsonQuoted(message)
        + "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": "
        + JsonQuoted(PathUri(file.relative)) + "}}}]" + properties + "}";
}

// The offenders of a kind that the file's own report lists under "details" (with
// --details), as JSON, or "" when it lists none.
std::string OffendersOf(const JsonNode& report, const std::string& kind)
{
    const JsonNode* details = report.Find("details");
    const JsonNode* offenders = details != nullptr ? details->Find(kind) : nullptr;
    if (offenders == nullptr || offenders->type != JsonNode::Type::Array || offenders->elements.empty())
        return "";
    return WriteJson(*offenders);
}

// The rules are the kinds table's, then the problem kinds found that it lacks, then
// the rule for files not checked.
std::vector<ProblemKind> SarifRules(const std::vector<FileResult>& files, const ReportContext& context)
{
    // The order made here is the one that ruleIndex refers to, so SarifReport builds the list once
    // and hands the same one to SarifResults. A kind that the table lacks is added once, at
    // warning level, with its name standing in for a meaning.
    std::vector<ProblemKind> rules = context.kinds;
    for (const FileResult& file : files) {
        for (const ProblemCount& problem : file.problems) {
            if (FindKind(rules, problem.kind) == nullptr)
                rules.push_back({problem.kind, meshcheck::Severity::Warning, problem.kind});
        }
    }
    rules.push_back({kUnreadableRule, meshcheck::Severity::Error, kUnreadableMeaning});
    return rules;
}

std::size_t RuleIndex(const std::vector<ProblemKind>& rules, const std::string& id)
{
    // The id must be in rules, since a null pointer from FindKind has no position. SarifRules
    // takes in the kinds of all files and the rule for unreadable ones, so the lookups in
    // SarifResults succeed.
    return static_cast<std::size_t>(FindKind(rules, id) - rules.data());
}

std::string SarifResults(const std::vector<FileResult>& files, const std::vector<ProblemKind>& rules)
{
    std::string results;
    const auto add = [&](const std::string& result) { results += (results.empty() ? "\n" : ",\n") + result; };
    for (const FileResult& file : files) {
        // An unreadable file gets one result with its error as the message; problem counts, if it
        // has any, are passed over.
        if (file.status == 2) {
            add(SarifResult(file, kUnreadableRule, RuleIndex(rules, kUnreadableRule), "error", file.error));
            continue;
        }
        JsonNode report;
        std::string why;
        // A failed read may leave the tree half filled, so it starts afresh. The file's results
        // still come from its counts, only without offenders.
        if (file.reportJson.empty() || !ReadJson(file.reportJson, &report, &why))
            report = JsonNode();
        for (const ProblemCount& problem : file.problems) {
            if (problem.count == 0)
                continue;
            const std::size_t index = RuleIndex(rules, problem.kind);
            const ProblemKind& rule = rules[index];
            // One result stands for a whole kind in a file: a count of 3 gives a single message
            // beginning with "3", not three results.
            add(SarifResult(file, rule.name, index, meshcheck::SeverityName(rule.severity),
                std::to_string(problem.count) + " " + rule.name + ": " + rule.meaning, OffendersOf(report, rule.name)));
        }
    }
    return results;
}

std::string SarifReport(const std::vector<FileResult>& files, const ReportContext& context)
{
    const std::vector<ProblemKind> rules = SarifRules(files, context);
    std::string ruleList;
    for (const ProblemKind& rule : rules)
        ruleList += (ruleList.empty() ? "\n" : ",\n")
            + SarifRule(rule.name, rule.meaning, meshcheck::SeverityName(rule.severity));
    // An empty string is no URI: a tool without a home page leaves the property out.
    const std::string home
        = context.informationUri.empty() ? "" : ", \"informationUri\": " + JsonQuoted(context.informationUri);
    return "{\"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\", \"version\": \"2.1.0\",\n"
           "\"runs\": [{\"tool\": {\"driver\": {\"name\": "
        + JsonQuoted(context.toolName) + ", \"version\": " + JsonQuoted(context.toolVersion) + home + ",\n\"rules\": ["
        + ruleList + "]}},\n\"results\": [" + SarifResults(files, rules) + "]}]}\n";
}

} // namespace

BatchSummary Summarise(const std::vector<FileResult>& files, double seconds)
{
    BatchSummary summary;
    summary.files = files.size();
    summary.seconds = seconds;
    for (const FileResult& file : files) {
        // The three tests exclude one another, and the statuses grow from good to bad, so the
        // maximum is the worst: files with 0, 2 and 1 give one of each and an overall 2.
        summary.clean += file.status == 0 ? 1 : 0;
        summary.withProblems += file.status == 1 ? 1 : 0;
        summary.unreadable += file.status == 2 ? 1 : 0;
        summary.status = std::max(summary.status, file.status);
    }
    return summary;
}

bool ParseReportFormat(const std::string& name, ReportFormat* format)
{
    static const std::pair<const char*, ReportFormat> kNames[]
        = {{"text", ReportFormat::Text}, {"json", ReportFormat::Json}, {"jsonl", ReportFormat::Jsonl},
            {"junit", ReportFormat::Junit}, {"sarif", ReportFormat::Sarif}};
    for (const auto& entry : kNames) {
        // The match is exact, so "JSON" in capitals is refused, and *format then keeps its value.
        if (name == entry.first) {
            *format = entry.second;
            return true;
        }
    }
    return false;
}

std::string FormatReport(ReportFormat format, const std::vector<FileResult>& files, const ReportContext& context)
{
    switch (format) {
    case ReportFormat::Text:
        return TextReport(files, context);
    case ReportFormat::Json:
        return JsonReport(files, context);
    case ReportFormat::Jsonl:
        return JsonLines(files);
    case ReportFormat::Junit:
        return JunitReport(files, context);
    case ReportFormat::Sarif:
        return SarifReport(files, context);
    }
    return "";
}

std::string TextFileLine(const FileResult& file)
{
    // The name and the error are both escaped, so a line feed in either cannot split the entry
    // into two lines.
    const std::string name = EscapedName(file.file);
    if (file.status == 2)
        return name + ": error: " + EscapedName(file.error) + "\n";
    if (file.status == 1) {
        const std::string problems = ProblemList(file, " ");
        return name + ": problems: " + (problems.empty() ? "found" : problems) + "\n";
    }
    return name + ": clean\n";
}

std::string JsonFileObject(const FileResult& file)
{
    std::string json = "{\"file\": " + JsonQuoted(file.file) + ", \"relative_path\": " + JsonQuoted(file.relative)
        + ", \"status\": " + std::to_string(file.status) + ", \"seconds\": " + Seconds(file.seconds)
        + ", \"problems\": {";
    for (std::size_t i = 0; i < file.problems.size(); ++i) {
        json
            += (i == 0 ? "" : ", ") + JsonQuoted(file.problems[i].kind) + ": " + std::to_string(file.problems[i].count);
    }
    json += "}";
    // reportJson is put in unquoted, so it must already be one valid JSON value. An error and a
    // report exclude each other, and a checked file without a report gets neither.
    if (file.status == 2)
        json += ", \"error\": " + JsonQuoted(file.error);
    else if (!file.reportJson.empty())
        json += ", \"report\": " + file.reportJson;
    return json + "}";
}

std::string TextSummaryLine(const BatchSummary& summary)
{
    char seconds[400];
    // A time that is not finite shows as 0.0. One clean file in half a second gives "1 file
    // checked in 0.5 s: 1 clean, 0 with problems, 0 unreadable".
    std::snprintf(seconds, sizeof seconds, "%.1f", std::isfinite(summary.seconds) ? summary.seconds : 0.0);
    return std::to_string(summary.files) + (summary.files == 1 ? " file" : " files") + " checked in " + seconds
        + " s: " + std::to_string(summary.clean) + " clean, " + std::to_string(summary.withProblems)
        + " with problems, " + std::to_string(summary.unreadable) + " unreadable\n";
}

std::string EscapedName(const std::string& name)
{
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const std::size_t length = Utf8SequenceLength(name, i);
        // Doubling the backslash keeps the result unambiguous: a real line feed becomes \n, while
        // a name that holds a backslash and an n becomes \\n.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c < 0x20 || c == 0x7F || length == 0) {
            // The byte 0xFF becomes \xff. There are two digits each time, so a character that
            // follows is not taken for part of the number.
            escaped += "\\x";
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        } else {
            escaped.append(name, i, length);
        }
        i += length == 0 ? 1 : length;
    }
    return escaped;
}
