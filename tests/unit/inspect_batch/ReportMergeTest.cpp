/*
 * Checks that the JSON reports of separate shards merge into what a single run would have
 * reported, and that damaged or foreign input is refused with an error that names the report. The
 * later tests work one level below, on the JSON reader and writer: round trips, escapes, malformed
 * text, nesting depth and bytes that are not UTF-8. SortedSamples gives the merge tests their
 * common input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchReport.h"
#include "BatchSamples.h"
#include "JsonText.h"
#include "ReportMerge.h"

namespace {

// The sample results as an unsharded run sorts them: by path.
std::vector<FileResult> SortedSamples()
{
    std::vector<FileResult> files = SampleResults();
    std::sort(files.begin(), files.end(), [](const FileResult& a, const FileResult& b) { return a.file < b.file; });
    // What a JSON report keeps of a name that is not UTF-8.
    for (FileResult& file : files) {
        // Quoting replaces invalid bytes, so reading the quoted name back gives the form it has
        // after a trip through a report. Without this step the merged names could not equal the
        // expected ones.
        JsonNode name;
        std::string error;
        EXPECT_TRUE(ReadJson(JsonQuoted(file.file), &name, &error));
        file.file = name.text;
        EXPECT_TRUE(ReadJson(JsonQuoted(file.relative), &name, &error));
        file.relative = name.text;
    }
    return files;
}

TEST(MergeReports, OfTheShardsEqualsTheUnshardedRunInEveryFormat)
{
    const std::vector<FileResult> files = SortedSamples();
    ReportContext context = SampleContext();
    std::vector<ReportText> shards;
    for (std::size_t index = 0; index < 3; ++index) {
        std::vector<FileResult> part;
        // Deals the files out in turn: shard 0 gets files 0, 3, 6 and so on, so the merge has to
        // interleave the shards to restore the order.
        for (std::size_t i = index; i < files.size(); i += 3)
            part.push_back(files[i]);
        // The shards take 1.5, 3.0 and 4.5 seconds, which add up to exactly 9.0 in binary floating
        // point, so the sum can be compared for equality.
        context.seconds = 1.5 * static_cast<double>(index + 1);
        shards.push_back({"shard" + std::to_string(index), FormatReport(ReportFormat::Json, part, context)});
    }
    // In any order of the shards.
    std::swap(shards[0], shards[2]);
    MergedReport merged;
    std::string error;
    ASSERT_TRUE(MergeReports(shards, &merged, &error)) << error;
    EXPECT_EQ(merged.seconds, 9.0);
    // Both sides are formatted with the same total time, so only the files can make them differ.
    context.seconds = merged.seconds;
    for (const ReportFormat format :
        {ReportFormat::Json, ReportFormat::Jsonl, ReportFormat::Text, ReportFormat::Junit, ReportFormat::Sarif})
        EXPECT_EQ(FormatReport(format, merged.files, context), FormatReport(format, files, context));
}

TEST(MergeReports, RefusesAFileInTwoReports)
{
    const std::vector<FileResult> files = SortedSamples();
    // The two reports have only files[2] in common, so the error has to name that one.
    const std::string report = FormatReport(ReportFormat::Json, {files[1], files[2]}, SampleContext());
    const std::string other = FormatReport(ReportFormat::Json, {files[0], files[2]}, SampleContext());
    MergedReport merged;
    std::string error;
    EXPECT_FALSE(MergeReports({{"a.json", report}, {"b.json", other}}, &merged, &error));
    EXPECT_EQ(error, EscapedName(files[2].file) + ": the file is in more than one report");
}

TEST(MergeReports, RefusesWhatIsNotAReportNamingTheReport)
{
    const std::string good = FormatReport(ReportFormat::Json, SortedSamples(), SampleContext());
    // Each pair holds a report and the error expected after the "bad.json: " prefix. A negative
    // problem count gives the same message as a missing field. The number 1e999 is too large for a
    // double and is refused as a time. In the last case the stray letter's offset, counted from 0,
    // equals the length of the good report.
    const std::pair<std::string, std::string> cases[] = {
        {"", "byte 0: not a JSON value"},
        {"[]", "not a report: no \"files\" array"},
        {"{\"files\": {}}", "not a report: no \"files\" array"},
        {"{\"files\": [1]}", "a file entry lacks file, relative_path, status, seconds or problems"},
        {"{\"files\": [{\"file\": \"a\", \"relative_path\": \"a\", \"status\": 3, \"seconds\": 0, \"problems\": {}}]}",
            "a file entry's status is not 0, 1 or 2"},
        {"{\"files\": [{\"file\": \"a\", \"relative_path\": \"a\", \"status\": 2, \"seconds\": 0, \"problems\": {}}]}",
            "an unreadable file's entry lacks its error"},
        {"{\"files\": [{\"file\": \"a\", \"relative_path\": \"a\", \"status\": 0, \"seconds\": 0, \"problems\": "
         "{\"k\": -1}}]}",
            "a file entry lacks file, relative_path, status, seconds or problems"},
        {"{\"files\": [{\"file\": \"a\", \"relative_path\": \"a\", \"status\": 0, \"seconds\": 0, \"problems\": {}, "
         "\"report\": []}]}",
            "a file's report is not an object"},
        {"{\"files\": [{\"file\": \"a\", \"relative_path\": \"a\", \"status\": 0, \"seconds\": 1e999, "
         "\"problems\": {}}]}",
            "a file entry's seconds are not a time"},
        {good + "x", "byte " + std::to_string(good.size()) + ": text after the value"},
    };
    for (const auto& c : cases) {
        MergedReport merged;
        std::string error;
        // The valid report comes first, so the error must point at the second one and not just at
        // the first input.
        EXPECT_FALSE(MergeReports({{"good.json", good}, {"bad.json", c.first}}, &merged, &error)) << c.first;
        EXPECT_EQ(error, "bad.json: " + c.second);
    }
}

// Every prefix of a report, and the report with any one byte changed, is read or
// refused without a crash (the sanitizer build checks the reads).
TEST(MergeReports, SurvivesEveryCutAndEveryChangedByte)
{
    const std::string good = FormatReport(ReportFormat::Json, SortedSamples(), SampleContext());
    std::size_t accepted = 0;
    for (std::size_t length = 0; length < good.size(); ++length) {
        MergedReport merged;
        std::string error;
        accepted += MergeReports({{"cut", good.substr(0, length)}}, &merged, &error) ? 1 : 0;
    }
    // Only the cut of the final line feed leaves a report.
    EXPECT_EQ(accepted, 1u);
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Most of these characters mean something in JSON: the quote, the backslash, the brace and
        // a digit. The other two are a zero byte and a byte that is never valid in UTF-8.
        for (const char replacement : {'\0', '"', '\\', '{', '9', '\xff'}) {
            std::string changed = good;
            changed[at] = replacement;
            MergedReport merged;
            std::string error;
            // Acceptance is no failure here, since a changed digit or letter can still make a
            // valid report. Only a refusal is checked, for naming its report.
            if (!MergeReports({{"changed", changed}}, &merged, &error)) {
                EXPECT_EQ(error.rfind("changed: ", 0), 0u) << error;
            }
        }
    }
}

TEST(JsonText, ReadsAndWritesBackEveryKindOfValue)
{
    const std::string text = "{\"a\": [1, -0.5, 2e+10, true, false, null], \"b\": {\"c\": \"x\\u000ay\"}, \"d\": []}";
    JsonNode node;
    std::string error;
    ASSERT_TRUE(ReadJson(" \n" + text + "\t", &node, &error)) << error;
    EXPECT_EQ(WriteJson(node), text);
    ASSERT_NE(node.Find("b"), nullptr);
    EXPECT_EQ(node.Find("b")->Find("c")->text, "x\ny");
    EXPECT_EQ(node.Find("a")->elements[2].number, 2e10);
}

TEST(JsonText, DecodesEscapesToUtf8)
{
    // The halves d83d and de00 combine to the code point 1F600, four bytes in UTF-8. A half
    // without its partner becomes the replacement character, ef bf bd, and an x that follows it is
    // kept.
    const std::pair<const char*, std::string> cases[]
        = {{"\"\\u00e9\"", "\xc3\xa9"}, {"\"\\u20AC\"", "\xe2\x82\xac"}, {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
            {"\"\\ud83d\"", "\xef\xbf\xbd"}, {"\"\\ud83dx\"", "\xef\xbf\xbdx"}, {"\"\\/\\b\\f\\r\\t\"", "/\b\f\r\t"}};
    for (const auto& c : cases) {
        JsonNode node;
        std::string error;
        ASSERT_TRUE(ReadJson(c.first, &node, &error)) << c.first << ": " << error;
        EXPECT_EQ(node.text, c.second) << c.first;
    }
}

TEST(JsonText, RefusesWhatIsNotJson)
{
    // Besides broken syntax, the list has a repeated key, a number with a leading zero, a raw
    // control character, and bytes that are not valid UTF-8, among them an overlong encoding.
    const char* cases[] = {"", "{", "[1,]", "{\"a\" 1}", "{\"a\": 1, \"a\": 2}", "01", "1.", "-", "1e", "+1", "\"a",
        "\"\\x\"", "\"\\u12g4\"", "\"\x01\"", "\"\xff\"", "\"\xc0\xaf\"", "tru", "nul", "[1] [2]", "'a'"};
    for (const char* text : cases) {
        JsonNode node;
        std::string error;
        EXPECT_FALSE(ReadJson(text, &node, &error)) << text;
        // Each message must begin with the position at which reading stopped.
        EXPECT_EQ(error.rfind("byte ", 0), 0u) << error;
    }
}

TEST(JsonText, RefusesNestingBeyondItsDepthWithoutRecursingFurther)
{
    JsonNode node;
    std::string error;
    // The limit is inclusive: exactly kJsonMaxDepth nested arrays are read, and one more is
    // refused.
    EXPECT_TRUE(ReadJson(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']'), &node, &error)) << error;
    EXPECT_FALSE(ReadJson(std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']'), &node, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);
    // A reader that went one call deeper for each of these million brackets could exhaust the
    // stack before it noticed the missing ends.
    EXPECT_FALSE(ReadJson(std::string(1000000, '['), &node, &error));
}

TEST(JsonText, QuotesAnyBytesAsValidJson)
{
    EXPECT_EQ(JsonQuoted("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    // Each invalid byte gets a replacement character of its own: one for ff and two for the cut
    // sequence e2 82, so three in all.
    EXPECT_EQ(JsonQuoted("\xc3\xa9\xff\xe2\x82"), "\"\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
    EXPECT_EQ(JsonNumberText(0.25), "0.25");
    // JSON has no way to write infinity, so it becomes null.
    EXPECT_EQ(JsonNumberText(1.0 / 0.0), "null");
}

} // namespace
