/*
 * Formats one fixed set of six results in each report form and reads the output back by other
 * means: line by line for text, through ParseJson for the JSON forms and SARIF, through xmllint
 * for JUnit. SampleResults and SampleContext feed nearly all of the tests, so an index such as
 * files[1] or testcase[2] means the same sample throughout, and a change to the samples moves the
 * expected strings here. The sample at index 2 carries the hard name and reason, whose escaping
 * differs from form to form. The remaining tests check the pieces the forms share: escaping of
 * names, the summary and the format names.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BatchReport.h"
#include "BatchSamples.h"
#include "JsonReader.h"
#include "ProcessRunner.h"
#include "TempDir.h"

namespace {

// The line feed that ends the text adds no empty last line, since getline finds nothing after it:
// "a\nb\n" gives two lines, and so does "a\nb".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Uses EXPECT, as ASSERT cannot leave a function that returns a value. After a failed parse the
// test goes on with whatever the reader left in the value, and the text is printed with the error.
JsonValue Parsed(const std::string& text)
{
    JsonValue value;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &value, &error)) << error << "\n" << text;
    return value;
}

// Returns a reference into the object, so the object must be a named value that outlives it, not a
// temporary. A missing key fails the test and yields a shared empty value, which lets nested calls
// such as At(At(x, "a"), "b") go on without a null pointer.
const JsonValue& At(const JsonValue& object, const std::string& key)
{
    static const JsonValue missing;
    const JsonValue* value = object.Find(key);
    EXPECT_NE(value, nullptr) << "no \"" << key << "\"";
    return value != nullptr ? *value : missing;
}

// No name may split a line or break the markup, whatever its bytes: every form is
// valid UTF-8 and only the writer's own line feeds end lines.
void ExpectOnlyValidUtf8(const std::string& text)
{
    JsonValue probe;
    std::string error;
    // A JSON string of the whole text is valid exactly when the text is UTF-8 without
    // control characters other than line feeds, which it escapes here.
    std::string quoted = "\"";
    for (const char c : text) {
        // Quotes and backslashes are escaped too, or they would end the string or start an escape.
        // What is left for the parser to refuse is a raw control character or a bad byte sequence.
        if (c == '\n')
            quoted += "\\n";
        else if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else
            quoted += c;
    }
    EXPECT_TRUE(ParseJson(quoted + "\"", &probe, &error)) << error;
}

TEST(TextReport, HasALineAFileAndTheSummary)
{
    const std::string text = FormatReport(ReportFormat::Text, SampleResults(), SampleContext());
    ExpectOnlyValidUtf8(text);
    const std::vector<std::string> lines = Lines(text);
    // Six files and the summary. A line feed let through from the third name would make eight.
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], "assets/clean.obj: clean");
    EXPECT_EQ(lines[1], "assets/cars/wheel.ply: problems: flipped_normals 3, boundary_edges 12");
    // The line feed, the backslash, the control character and the stray byte are written as
    // escapes, while the two bytes of the accented letter are valid UTF-8 and stay. The quotes and
    // the markup mean nothing in plain text and stay as well.
    EXPECT_EQ(lines[2],
        "assets/we\\nird \"<&>'\\\\\\x01\\xff\xc3\xa9.stl: error: import crashed (signal 11): <bad> & \"worse\"");
    EXPECT_EQ(lines[4], "assets/slow.fbx: error: import timed out after 10 s");
    // The context's 11.75 s is shown with one decimal. Samples 0 and 5 are clean, 1 and 3 have
    // problems, 2 and 4 are unreadable.
    EXPECT_EQ(lines[6], "6 files checked in 11.8 s: 2 clean, 2 with problems, 2 unreadable");
}

TEST(EscapedName, WritesEveryByteThatCouldBreakALineAsAnEscape)
{
    // The case with a NUL gives its length, 8, since a string made from the bare literal would end
    // at the NUL. In the last two cases the bytes look like UTF-8 but are not: an overlong form of
    // the slash, and a three-byte sequence without its third byte. Each of their bytes is escaped
    // by itself.
    const std::pair<std::string, std::string> cases[]
        = {{"plain/name.obj", "plain/name.obj"}, {"two\nlines", "two\\nlines"}, {"tab\there\r", "tab\\there\\r"},
            {"back\\slash", "back\\\\slash"}, {std::string("nul\0byte", 8), "nul\\x00byte"}, {"del\x7f", "del\\x7f"},
            {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
            {"utf8 \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "utf8 \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
            {"overlong \xc0\xaf", "overlong \\xc0\\xaf"}, {"cut \xe2\x82", "cut \\xe2\\x82"}};
    for (const auto& c : cases)
        EXPECT_EQ(EscapedName(c.first), c.second);
}

TEST(JsonReport, HoldsTheGeneratorTheFilesWithTheirReportsAndTheSummary)
{
    const std::vector<FileResult> files = SampleResults();
    const JsonValue report = Parsed(FormatReport(ReportFormat::Json, files, SampleContext()));
    // Comparing the whole list of keys pins their order as well and fails on an added key.
    EXPECT_EQ(report.Keys(), (std::vector<std::string> {"generator", "files", "summary"}));
    EXPECT_EQ(At(At(report, "generator"), "name").text, "vellora-inspect");
    EXPECT_EQ(At(At(report, "generator"), "version").text, "1.2.3");
    const JsonValue& entries = At(report, "files");
    ASSERT_EQ(entries.elements.size(), files.size());
    const JsonValue& wheel = entries.elements[1];
    EXPECT_EQ(At(wheel, "file").text, "assets/cars/wheel.ply");
    EXPECT_EQ(At(wheel, "relative_path").text, "cars/wheel.ply");
    EXPECT_EQ(At(wheel, "status").number, 1);
    EXPECT_EQ(At(wheel, "seconds").number, 0.5);
    EXPECT_EQ(At(At(wheel, "problems"), "boundary_edges").number, 12);
    EXPECT_EQ(At(At(wheel, "report"), "file").text, "assets/cars/wheel.ply");
    // A file that loaded has a report and no error key; the unreadable one below has it the other
    // way round. The key is left out, not written as null or empty.
    EXPECT_EQ(wheel.Find("error"), nullptr);
    const JsonValue& weird = entries.elements[2];
    // The name comes back byte for byte but for the byte that is not UTF-8.
    EXPECT_EQ(At(weird, "file").text, "assets/we\nird \"<&>'\\\x01\xef\xbf\xbd\xc3\xa9.stl");
    EXPECT_EQ(At(weird, "error").text, "import crashed (signal 11): <bad> & \"worse\"");
    EXPECT_EQ(weird.Find("report"), nullptr);
    // The stored report text is put in as JSON, not as a quoted string, so its array can be read
    // here as two elements.
    EXPECT_EQ(At(At(entries.elements[5], "report"), "meshes").elements.size(), 2u);
    const JsonValue& summary = At(report, "summary");
    EXPECT_EQ(At(summary, "files").number, 6);
    EXPECT_EQ(At(summary, "clean").number, 2);
    EXPECT_EQ(At(summary, "with_problems").number, 2);
    EXPECT_EQ(At(summary, "unreadable").number, 2);
    EXPECT_EQ(At(summary, "seconds").number, 11.75);
    EXPECT_EQ(At(summary, "status").number, 2);
}

TEST(JsonLinesReport, IsOneFileObjectALineAsTheJsonReportHasThem)
{
    const std::vector<FileResult> files = SampleResults();
    const std::vector<std::string> lines = Lines(FormatReport(ReportFormat::Jsonl, files, SampleContext()));
    // The third name holds a line feed, which must be escaped inside the JSON string or its object
    // would take two lines.
    ASSERT_EQ(lines.size(), files.size());
    const JsonValue whole = Parsed(FormatReport(ReportFormat::Json, files, SampleContext()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Ties the form to JsonFileObject byte for byte, so that one file's line does not depend
        // on the other files.
        EXPECT_EQ(lines[i], JsonFileObject(files[i]));
        EXPECT_EQ(Parsed(lines[i]).Keys(), At(whole, "files").elements[i].Keys());
    }
}

TEST(Summary, CountsEachStatusAndTakesTheWorst)
{
    std::vector<FileResult> files = SampleResults();
    EXPECT_EQ(Summarise(files, 1).status, 2);
    // The higher index goes first, so that index 2 still names the other unreadable file. Left are
    // clean, wheel, odd and given, which makes files[0] and files[3] below the two clean ones.
    files.erase(files.begin() + 4);
    files.erase(files.begin() + 2);
    EXPECT_EQ(Summarise(files, 1).status, 1);
    EXPECT_EQ(Summarise({files[0], files[3]}, 1).status, 0);
    // A run without files counts as clean.
    EXPECT_EQ(Summarise({}, 1).status, 0);
}

// Runs xmllint on the report; the result of the command.
CommandResult Xmllint(const TempDir& dir, const std::string& xml, std::vector<std::string> arguments)
{
    const std::string path = dir.File("report.xml");
    // The temporary stream is closed at the end of the statement, so the report is wholly on disk
    // before xmllint starts. Each call writes the same path anew.
    std::ofstream(path, std::ios::binary) << xml;
    arguments.insert(arguments.begin(), "xmllint");
    arguments.push_back(path);
    return RunCommand(arguments, std::chrono::seconds(30));
}

TEST(JunitReport, IsValidAgainstTheCommonSchemaWithCountsCasesAndReasons)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string xml = FormatReport(ReportFormat::Junit, SampleResults(), SampleContext());
    ExpectOnlyValidUtf8(xml);
    const CommandResult valid = Xmllint(dir, xml, {"--noout", "--schema", VELLORA_JUNIT_SCHEMA});
    EXPECT_TRUE(valid.Succeeded()) << valid.error << valid.stderrText << "\n" << xml;
    // Evaluates an XPath expression to text. Wrapped in string(), a path gives its first node's
    // value and a count() gives its digits, so both kinds can be compared as strings. One line
    // feed at the end is taken for xmllint's own and dropped.
    const auto value = [&](const std::string& path) {
        const CommandResult result = Xmllint(dir, xml, {"--xpath", "string(" + path + ")"});
        EXPECT_TRUE(result.Succeeded()) << path << ": " << result.stderrText;
        std::string text = result.stdoutText;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    EXPECT_EQ(value("/testsuites/testsuite/@tests"), "6");
    EXPECT_EQ(value("/testsuites/testsuite/@failures"), "2");
    EXPECT_EQ(value("/testsuites/testsuite/@errors"), "2");
    EXPECT_EQ(value("/testsuites/testsuite/@time"), "11.750");
    EXPECT_EQ(value("count(//testcase)"), "6");
    EXPECT_EQ(value("//testcase[2]/@classname"), "assets/cars");
    EXPECT_EQ(value("//testcase[2]/@name"), "wheel.ply");
    EXPECT_EQ(value("//testcase[2]/failure/@message"), "flipped_normals: 3, boundary_edges: 12");
    // XML 1.0 has no way to hold the control character, not even as a character reference, so the
    // name appears in its escaped form. The quotes and markup come back as they were, since the
    // XML parser undoes their entities.
    EXPECT_EQ(value("//testcase[3]/@name"), "we\\nird \"<&>'\\\\\\x01\\xff\xc3\xa9.stl");
    EXPECT_EQ(value("//testcase[3]/error/@message"), "import crashed (signal 11): <bad> & \"worse\"");
    // A passed case has no child element at all.
    EXPECT_EQ(value("count(//testcase[1]/*)"), "0");
    EXPECT_EQ(value("//testcase[6]/@classname"), "/abs/path");
}

TEST(SarifReport, HasTheRequiredPropertiesARuleAKindAndAResultAKindFound)
{
    const std::vector<FileResult> files = SampleResults();
    const std::string text = FormatReport(ReportFormat::Sarif, files, SampleContext());
    const JsonValue sarif = Parsed(text);
    EXPECT_EQ(At(sarif, "version").text, "2.1.0");
    EXPECT_EQ(At(sarif, "$schema").text, "https://json.schemastore.org/sarif-2.1.0.json");
    ASSERT_EQ(At(sarif, "runs").elements.size(), 1u);
    const JsonValue& run = At(sarif, "runs").elements[0];
    const JsonValue& driver = At(At(run, "tool"), "driver");
    EXPECT_EQ(At(driver, "name").text, "vellora-inspect");
    EXPECT_EQ(At(driver, "version").text, "1.2.3");
    EXPECT_EQ(At(driver, "informationUri").text, "https://example.org/vellora");
    std::vector<std::string> ruleIds;
    std::vector<std::string> levels;
    for (const JsonValue& rule : At(driver, "rules").elements) {
        ruleIds.push_back(At(rule, "id").text);
        EXPECT_FALSE(At(At(rule, "shortDescription"), "text").text.empty());
        levels.push_back(At(At(rule, "defaultConfiguration"), "level").text);
    }
    // The three kinds of the table come first, also degenerate_triangles, which no sample has.
    // Then comes self_intersections, which a sample has but the table lacks, at level warning, and
    // last the rule for files that could not be read.
    EXPECT_EQ(ruleIds,
        (std::vector<std::string> {
            "flipped_normals", "boundary_edges", "degenerate_triangles", "self_intersections", "unreadable_file"}));
    EXPECT_EQ(levels, (std::vector<std::string> {"error", "warning", "note", "warning", "error"}));
    const std::set<std::string> validLevels = {"none", "note", "warning", "error"};
    std::vector<std::string> found;
    for (const JsonValue& result : At(run, "results").elements) {
        const std::string ruleId = At(result, "ruleId").text;
        const auto index = static_cast<std::size_t>(At(result, "ruleIndex").number);
        // ASSERT, since the index is used on ruleIds and levels right below.
        ASSERT_LT(index, ruleIds.size());
        EXPECT_EQ(ruleIds[index], ruleId);
        EXPECT_EQ(At(result, "level").text, levels[index]);
        EXPECT_EQ(validLevels.count(At(result, "level").text), 1u);
        const JsonValue& locations = At(result, "locations");
        ASSERT_EQ(locations.elements.size(), 1u);
        const std::string uri = At(At(At(locations.elements[0], "physicalLocation"), "artifactLocation"), "uri").text;
        EXPECT_EQ(uri.find_first_of(" \n\"<>\\"), std::string::npos) << uri;
        found.push_back(uri + " " + ruleId + " " + At(At(result, "message"), "text").text);
    }
    // One result for each kind found in a file, not for each occurrence: the 3 and the 12 are in
    // the message. Clean files add nothing. The kind missing from the table has its own name as
    // description. The location is the relative path, percent-encoded byte by byte, so the byte
    // that is not UTF-8 becomes %FF instead of being replaced as in JSON.
    EXPECT_EQ(found,
        (std::vector<std::string> {"cars/wheel.ply flipped_normals 3 flipped_normals: normals point into the surface",
            "cars/wheel.ply boundary_edges 12 boundary_edges: edges of one triangle: the surface has holes",
            "we%0Aird%20%22%3C%26%3E%27%5C%01%FF%C3%A9.stl unreadable_file import crashed (signal 11): <bad> & "
            "\"worse\"",
            "sub%20dir/odd.dae self_intersections 2 self_intersections: self_intersections",
            "slow.fbx unreadable_file import timed out after 10 s"}));
}

TEST(ReportFormats, AreNamedForTheOption)
{
    // The first element spells out std::pair, because the list's type is deduced from it and the
    // bare braces after it have none of their own.
    for (const auto& [name, expected] : {std::pair {"text", ReportFormat::Text}, {"json", ReportFormat::Json},
             {"jsonl", ReportFormat::Jsonl}, {"junit", ReportFormat::Junit}, {"sarif", ReportFormat::Sarif}}) {
        ReportFormat format = ReportFormat::Text;
        EXPECT_TRUE(ParseReportFormat(name, &format));
        EXPECT_EQ(format, expected);
    }
    ReportFormat format;
    // Names must match exactly: another case or a trailing space is refused.
    for (const char* bad : {"", "JSON", "xml", "junit ", "sarif2"})
        EXPECT_FALSE(ParseReportFormat(bad, &format)) << bad;
}

} // namespace
