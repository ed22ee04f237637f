// vellora-inspect over trees of files: the report formats read back, each file
// isolated from the others' crashes and hangs, shards and their merge, progress.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CrashSamples.h"
#include "DefectModels.h"
#include "InspectRun.h"
#include "JsonReader.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

namespace {

// Runs the inspector as a separate process on small trees of models and reads its exit status,
// output streams and report files back. The InspectTree fixture builds the same five models and
// one text file for each of its tests, so the counts 5, 3 and 2 in the checks all derive from its
// SetUp. RunInspect captures both streams through pipes, while RunOnTerminal puts standard error
// on a pseudo-terminal to bring out the progress line. The text then goes through Parse, Lines and
// At, which turn malformed output into test failures instead of crashes of the test program.
const std::string kModelsRoot = VELLORA_ASSIMP_MODELS_DIR;

// Binary mode keeps the bytes as given, which matters for the cut PLY header. The temporary stream
// is closed at the end of the statement, so the text is flushed before a following run opens the
// file.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so a report that was never written shows up
// as a failure in the caller's parse or search.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing key is recorded as a failure but does not end the test: the caller gets an empty
// value, so chained lookups such as At(At(x, "a"), "b") never follow a null pointer. The result
// refers into the object passed in, which must outlive it; a temporary is good only within the
// same full expression.
const JsonValue& At(const JsonValue& object, const std::string& key)
{
    // Static because the function returns a reference to it, which has to stay valid after the
    // return.
    static const JsonValue missing;
    const JsonValue* value = object.Find(key);
    EXPECT_NE(value, nullptr) << "no \"" << key << "\"";
    return value != nullptr ? *value : missing;
}

// Bad JSON fails the test with the parser's message and the whole text, but the caller goes on
// with whatever was parsed; the At calls that follow then add their own failures.
JsonValue Parse(const std::string& text)
{
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error << "\n" << text;
    return json;
}

// Counts only lines that end in a line feed: "a\nb" gives just "a", and empty text gives nothing.
// A size check on the result therefore also proves that the last line was terminated.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The reason expected for a sample that kCrashSamples does not list, which in these tests is
// deep_nesting.gltf.
const char kStackOverflow[] = "import overflowed its stack (signal 11)";

// Assimp's PLY reader loops forever on a header cut short.
const char kHangingPly[] = "ply\nformat binary_little_endian 1.0\nelem";

// Compares only the start of the reason, so the inspector may add details after the expected
// words. Under AddressSanitizer the cause can be reported differently, and only the leading
// "import " is required.
void ExpectReason(const std::string& reason, const std::string& expected)
{
#ifdef VELLORA_UNDER_ASAN
    // The sanitizer reports some faults itself, as an exit with its own status.
    (void)expected;
    EXPECT_EQ(reason.rfind("import ", 0), 0u) << reason;
#else
    EXPECT_EQ(reason.rfind(expected, 0), 0u) << reason;
#endif
}

// Takes the bare file name, without a folder, because that is what the table holds. A name not
// found there falls back to the stack overflow.
std::string ExpectedReason(const std::string& name)
{
    for (const CrashSample& sample : kCrashSamples) {
        if (name == sample.name)
            return sample.reason;
    }
    return kStackOverflow;
}

} // namespace

// A tree of models: clean ones, ones with problems, a name holding a line feed, and
// a file that is no model.
class InspectTree : public ::testing::Test {
protected:
    // Three flat sheets count as clean and two defect models as having problems. Adding or
    // removing a model here changes the file counts, the sorted lists and the line numbers that
    // the tests expect.
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        root = dir.File("assets");
        // Parents come before their children, since mkdir creates one level at a time.
        for (const char* folder : {"assets", "assets/cars", "assets/cars/old", "assets/props"})
            ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
        Write("cars/wheel.ply", MakeSheet(2, 2, true));
        Write("cars/old/body.ply", DefectModels()[1]);
        Write("props/crate.ply", MakeSheet(3, 1, true));
        Write("props/two\nlines.ply", DefectModels()[1]);
        Write("top.ply", MakeSheet(1, 1, true));
        // Must stay out of the reports when the folder is walked; it would otherwise be a sixth
        // file.
        WriteText(root + "/README.txt", "not a model\n");
    }

    // A fatal assertion inside a helper leaves only the helper, so SetUp goes on after a failed
    // write, with the test already marked as failed.
    void Write(const std::string& relative, const DefectModel& model)
    {
        std::string error;
        ASSERT_TRUE(WritePly(root + "/" + relative, model, &error)) << error;
    }

    // The paths of the files of a JSON report, in its order.
    static std::vector<std::string> FilesOf(const JsonValue& report)
    {
        // Keeps order and duplicates, so comparing the result with a list also shows a file
        // reported twice.
        std::vector<std::string> files;
        for (const JsonValue& file : At(report, "files").elements)
            files.push_back(At(file, "file").text);
        return files;
    }

    // GoogleTest builds a new fixture object for each test, so a test can add broken or hanging
    // files to its tree without changing the counts of another.
    TempDir dir;
    std::string root;
};

TEST_F(InspectTree, JsonHoldsEveryModelFileSortedWithItsOwnReport)
{
    // With three jobs the files can finish in a different order from the list, so this run also
    // shows that the report's order does not depend on which import ends first.
    const InspectRun run = RunInspect({"--json", "--jobs", "3", root});
    ASSERT_TRUE(run.finished && run.exited) << run.description;
    EXPECT_EQ(run.exitStatus, 1) << "the worst file has problems";
    EXPECT_EQ(run.err, "");
    const JsonValue report = Parse(run.out);
    const std::vector<std::string> expected = {root + "/cars/old/body.ply", root + "/cars/wheel.ply",
        root + "/props/crate.ply", root + "/props/two\nlines.ply", root + "/top.ply"};
    EXPECT_EQ(FilesOf(report), expected);
    EXPECT_EQ(At(At(report, "generator"), "name").text, "vellora-inspect");
    for (const JsonValue& file : At(report, "files").elements) {
        // Only the two defect models have "body" or "lines" in their file names, which is how the
        // loop knows the status to expect.
        const bool bad = At(file, "file").text.find("body") != std::string::npos
            || At(file, "file").text.find("lines") != std::string::npos;
        EXPECT_EQ(At(file, "status").number, bad ? 1 : 0) << At(file, "file").text;
        // The embedded report is the one-file command's own.
        const JsonValue& own = At(file, "report");
        EXPECT_EQ(At(own, "file").text, At(file, "file").text);
        EXPECT_NE(own.Find("total"), nullptr);
        // Sheets have boundary edges (notes), the defect models errors besides.
        EXPECT_EQ(At(file, "problems").Find("flipped_normals") != nullptr, bad);
    }
    const JsonValue& summary = At(report, "summary");
    EXPECT_EQ(At(summary, "files").number, 5);
    EXPECT_EQ(At(summary, "clean").number, 3);
    EXPECT_EQ(At(summary, "with_problems").number, 2);
    EXPECT_EQ(At(summary, "status").number, 1);
}

TEST_F(InspectTree, EveryFormatReadsBack)
{
    const InspectRun jsonl = RunInspect({"--format", "jsonl", root});
    EXPECT_EQ(jsonl.exitStatus, 1) << jsonl.description;
    const std::vector<std::string> lines = Lines(jsonl.out);
    ASSERT_EQ(lines.size(), 5u) << jsonl.out;
    // The order of the lines is not checked here, only that five lines carry five different paths,
    // so none is repeated or lost.
    std::set<std::string> seen;
    for (const std::string& line : lines)
        seen.insert(At(Parse(line), "relative_path").text);
    EXPECT_EQ(seen.size(), 5u);

    const InspectRun text = RunInspect({"--report", root});
    EXPECT_EQ(text.exitStatus, 1) << text.description;
    const std::vector<std::string> textLines = Lines(text.out);
    // A raw line feed in the name "two\nlines.ply" would split its line and give seven. The order
    // is body, wheel, crate, two, top, which puts the escaped name at index 3 and the summary at
    // index 5.
    ASSERT_EQ(textLines.size(), 6u) << "a line a file (the line feed escaped) and the summary:\n" << text.out;
    EXPECT_EQ(textLines[3].rfind(root + "/props/two\\nlines.ply: problems: ", 0), 0u) << textLines[3];
    EXPECT_EQ(textLines[5].rfind("5 files checked in ", 0), 0u) << textLines[5];
    EXPECT_NE(textLines[5].find("3 clean, 2 with problems, 0 unreadable"), std::string::npos) << textLines[5];

    const std::string xml = dir.File("report.xml");
    const InspectRun junit = RunInspect({"--format=junit", "--output", xml, root});
    EXPECT_EQ(junit.exitStatus, 1) << junit.description;
    EXPECT_EQ(junit.out, "") << "the report went to the file";
    // xmllint validates the report against the JUnit schema and exits with a failure if it does
    // not conform; the searches below then check the values, which a schema cannot know.
    const CommandResult lint
        = RunCommand({"xmllint", "--noout", "--schema", VELLORA_JUNIT_SCHEMA, xml}, std::chrono::seconds(30));
    EXPECT_TRUE(lint.Succeeded()) << lint.stderrText;
    const std::string junitText = ReadText(xml);
    EXPECT_NE(junitText.find("tests=\"5\""), std::string::npos) << junitText;
    EXPECT_NE(junitText.find("failures=\"2\""), std::string::npos) << junitText;
    EXPECT_NE(junitText.find("classname=\"" + root + "/props\" name=\"two\\nlines.ply\""), std::string::npos)
        << junitText;

    const InspectRun sarif = RunInspect({"--format", "sarif", root});
    EXPECT_EQ(sarif.exitStatus, 1) << sarif.description;
    const JsonValue log = Parse(sarif.out);
    EXPECT_EQ(At(log, "version").text, "2.1.0");
    ASSERT_EQ(At(log, "runs").elements.size(), 1u);
    const JsonValue& run = At(log, "runs").elements[0];
    const JsonValue& driver = At(At(run, "tool"), "driver");
    EXPECT_EQ(At(driver, "name").text, "vellora-inspect");
    // The declared rule ids are collected first, so that each result below can be checked to refer
    // to a rule the same log declares.
    std::set<std::string> rules;
    for (const JsonValue& rule : At(driver, "rules").elements) {
        rules.insert(At(rule, "id").text);
        EXPECT_FALSE(At(At(rule, "shortDescription"), "text").text.empty());
    }
    EXPECT_TRUE(rules.count("flipped_normals")) << sarif.out;
    ASSERT_FALSE(At(run, "results").elements.empty());
    std::set<std::string> uris;
    for (const JsonValue& result : At(run, "results").elements) {
        EXPECT_TRUE(rules.count(At(result, "ruleId").text)) << At(result, "ruleId").text;
        EXPECT_FALSE(At(At(result, "message"), "text").text.empty());
        // A result without a location makes at(0) throw, which GoogleTest reports as a failure of
        // this test.
        const JsonValue& location = At(result, "locations").elements.at(0);
        const std::string uri = At(At(At(location, "physicalLocation"), "artifactLocation"), "uri").text;
        // The clean sheets have results too, at a lower level for their boundary edges. Without
        // this filter their paths would join the set of the two defect models.
        if (At(result, "level").text == "error")
            uris.insert(uri);
    }
    // The paths are relative to the folder given on the command line, and as URIs they carry the
    // line feed percent-encoded as %0A.
    EXPECT_EQ(uris, (std::set<std::string> {"cars/old/body.ply", "props/two%0Alines.ply"}));
}

TEST_F(InspectTree, SarifCarriesTheOffendersWithDetails)
{
    for (const char* details : {"0", "2"}) {
        SCOPED_TRACE(details);
        const InspectRun run = RunInspect({"--format", "sarif", "--details", details, root + "/cars"});
        EXPECT_EQ(run.exitStatus, 1) << run.description;
        const JsonValue log = Parse(run.out);
        // The cars folder holds one defect model, so exactly one result of this rule is expected
        // whatever the level of detail. The count also keeps the loop from passing when no such
        // result exists.
        std::size_t flipped = 0;
        for (const JsonValue& result : At(At(log, "runs").elements.at(0), "results").elements) {
            if (At(result, "ruleId").text != "flipped_normals")
                continue;
            ++flipped;
            const JsonValue* properties = result.Find("properties");
            // With "--details 0" the result has no properties at all, not an empty list; with 2 it
            // lists exactly two offenders.
            if (std::string(details) == "0") {
                EXPECT_EQ(properties, nullptr);
                continue;
            }
            ASSERT_NE(properties, nullptr);
            const std::vector<JsonValue>& offenders = At(*properties, "offenders").elements;
            ASSERT_EQ(offenders.size(), 2u);
            EXPECT_NE(offenders[0].Find("position"), nullptr);
        }
        EXPECT_EQ(flipped, 1u);
    }
}

TEST_F(InspectTree, IncludeExcludeAndPathsTogether)
{
    const InspectRun run = RunInspect(
        {"--json", "--include", "*.ply", "--exclude", "cars/**", "--exclude=top.ply", root, root + "/cars/wheel.ply"});
    EXPECT_EQ(run.exitStatus, 1) << run.description;
    const std::vector<std::string> expected
        = {root + "/cars/wheel.ply", root + "/props/crate.ply", root + "/props/two\nlines.ply"};
    EXPECT_EQ(FilesOf(Parse(run.out)), expected);
}

TEST_F(InspectTree, ShardsPartitionTheListAndMergeToTheWholeRun)
{
    const InspectRun whole = RunInspect({"--json", root});
    const JsonValue wholeReport = Parse(whole.out);
    std::vector<std::string> reports;
    // A multiset keeps duplicates, so a file checked by two shards makes the list longer than the
    // whole run's. It also iterates in sorted order, which matches the order of the JSON report.
    std::multiset<std::string> sharded;
    for (int k = 1; k <= 3; ++k) {
        const std::string path = dir.File("shard" + std::to_string(k) + ".json");
        const InspectRun shard
            = RunInspect({"--json", "--shard", std::to_string(k) + "/3", "--output", path, "--jobs=2", root});
        // A shard's status follows from its own files alone: 0 if it received only clean models, 1
        // if it received a defect model.
        EXPECT_TRUE(shard.exitStatus == 0 || shard.exitStatus == 1) << shard.description;
        for (const std::string& file : FilesOf(Parse(ReadText(path))))
            sharded.insert(file);
        reports.push_back(path);
    }
    const std::vector<std::string> all = FilesOf(wholeReport);
    EXPECT_EQ(std::vector<std::string>(sharded.begin(), sharded.end()), all) << "each file in exactly one shard";

    std::vector<std::string> arguments = {"--merge", "--format", "json"};
    // The shard reports are passed last to first, so the merge cannot get the right order by just
    // appending them.
    arguments.insert(arguments.end(), reports.rbegin(), reports.rend());
    const InspectRun merged = RunInspect(arguments);
    EXPECT_EQ(merged.exitStatus, whole.exitStatus) << merged.description;
    const JsonValue mergedReport = Parse(merged.out);
    const std::vector<JsonValue>& a = At(wholeReport, "files").elements;
    const std::vector<JsonValue>& b = At(mergedReport, "files").elements;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(At(a[i], "file").text);
        for (const char* key : {"file", "relative_path"})
            EXPECT_EQ(At(a[i], key).text, At(b[i], key).text);
        EXPECT_EQ(At(a[i], "status").number, At(b[i], "status").number);
        // Compares which kinds of problem are named, not their counts; the line below does the
        // same for the totals.
        EXPECT_EQ(At(a[i], "problems").Keys(), At(b[i], "problems").Keys());
        EXPECT_EQ(At(At(a[i], "report"), "total").Keys(), At(At(b[i], "report"), "total").Keys());
    }
    for (const char* key : {"files", "clean", "with_problems", "unreadable", "status"})
        EXPECT_EQ(At(At(wholeReport, "summary"), key).number, At(At(mergedReport, "summary"), key).number) << key;

    // Index 2 is the value after "--format". With the output option inserted at index 3, the
    // command becomes --merge --format junit --output, the path, then the shard reports.
    arguments[2] = "junit";
    const std::string xml = dir.File("merged.xml");
    arguments.insert(arguments.begin() + 3, {"--output", xml});
    EXPECT_EQ(RunInspect(arguments).exitStatus, whole.exitStatus);
    const CommandResult lint
        = RunCommand({"xmllint", "--noout", "--schema", VELLORA_JUNIT_SCHEMA, xml}, std::chrono::seconds(30));
    EXPECT_TRUE(lint.Succeeded()) << lint.stderrText;
}

TEST_F(InspectTree, FilesThatCrashOrHangTheImporterEndOnlyThemselves)
{
    const std::string crashes = root + "/props/broken";
    ASSERT_EQ(mkdir(crashes.c_str(), 0755), 0);
    // Reports false when the samples cannot be made, for which the test is skipped and not failed.
    if (!WriteCrashSamples(crashes, kModelsRoot))
        GTEST_SKIP() << kModelsRoot << " is missing: install Debian's assimp-testmodels";
    // The inspector's own PLY reader stops at the cut header; under a name that no reader
    // claims, assimp finds its PLY reader by the content, and that one loops. A file
    // named on the command line is checked whatever its extension.
    const std::string hanging = root + "/props/hangs.ply2";
    WriteText(hanging, kHangingPly);
    const auto start = std::chrono::steady_clock::now();
    // The runner allows 90 seconds while the check below demands less than 60, so a run that is
    // merely too slow still returns its output for the failure message. The hanging file is named
    // besides the folder because its extension keeps it out of the walk.
    const InspectRun run = RunInspect({"--format", "jsonl", "--jobs", "4", root, hanging}, std::chrono::seconds(90));
    ASSERT_TRUE(run.finished && run.exited) << run.description;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The worst file decides the exit status, so one failed import gives 2 although the five
    // ordinary models are checked normally.
    EXPECT_EQ(run.exitStatus, 2) << run.description;
    std::size_t checked = 0;
    std::size_t broken = 0;
    for (const std::string& line : Lines(run.out)) {
        const JsonValue file = Parse(line);
        const std::string relative = At(file, "relative_path").text;
        SCOPED_TRACE(relative);
        if (relative.rfind("props/broken/", 0) == 0) {
            ++broken;
            EXPECT_EQ(At(file, "status").number, 2);
            // "props/broken/" has 13 characters, so substr(13) leaves the bare sample name that
            // ExpectedReason looks up.
            ExpectReason(At(file, "error").text, ExpectedReason(relative.substr(13)));
        } else if (At(file, "file").text == hanging) {
            EXPECT_EQ(At(file, "status").number, 2);
            EXPECT_EQ(At(file, "error").text.rfind("import timed out after ", 0), 0u) << At(file, "error").text;
        } else {
            ++checked;
            EXPECT_LE(At(file, "status").number, 1);
            EXPECT_NE(At(file, "report").Find("total"), nullptr);
        }
    }
    // One more than the table, for deep_nesting.gltf, which is written along with the listed
    // samples.
    EXPECT_EQ(broken, std::size(kCrashSamples) + 1);
    EXPECT_EQ(checked, 5u) << "the other files are checked as usual";
}

// The same files given alone: the one-file reports and the window mode end in status 2
// with one line naming what happened.
TEST(InspectCrashSamples, OneFileAloneEndsWithOneLineAndStatusTwo)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    if (!WriteCrashSamples(dir.Path(), kModelsRoot))
        GTEST_SKIP() << kModelsRoot << " is missing: install Debian's assimp-testmodels";
    // This sample is not in kCrashSamples, so it is added by hand before the table's names.
    std::vector<std::string> names = {"deep_nesting.gltf"};
    for (const CrashSample& sample : kCrashSamples)
        names.push_back(sample.name);
    for (const std::string& name : names) {
        const std::string path = dir.File(name);
        // The empty mode passes only the path, which starts the window mode; there too a failed
        // import has to end the process.
        for (const std::vector<std::string>& mode :
            std::vector<std::vector<std::string>> {{"--report"}, {"--json"}, {}}) {
            SCOPED_TRACE(name + (mode.empty() ? " window" : " " + mode[0]));
            std::vector<std::string> arguments = mode;
            arguments.push_back(path);
            const InspectRun run = RunInspect(arguments, std::chrono::seconds(60));
            ASSERT_TRUE(run.finished && run.exited) << run.description;
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.out, "");
            ASSERT_EQ(run.err.rfind(path + ": error: ", 0), 0u) << run.err;
            // The first line feed must be the last character. The assertion above has to come
            // first: for empty text, find gives npos, which equals size() - 1 after wrapping, and
            // this check would pass.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            // ": error: " has 9 characters, so skipping the path and those leaves the reason
            // alone.
            ExpectReason(run.err.substr(path.size() + 9), ExpectedReason(name));
        }
    }
}

TEST(InspectBatchCommandLine, MissingPathsAndFoldersWithoutModelsAreUsageErrors)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteText(dir.File("notes.txt"), "no model\n");
    std::string error;
    ASSERT_TRUE(WritePly(dir.File("model.ply"), MakeSheet(1, 1, true), &error)) << error;
    // The line feed in the name shows that messages escape it; printed raw, it would add a line to
    // the count checked at the end of the loop.
    const std::string missing = dir.File("missing\nfolder");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // An empty message marks the case that is no usage error: the text file is named directly, so
    // it is reported on standard output as a file that could not be read.
    const Case cases[] = {
        {{"--report", dir.File("model.ply"), missing}, "missing\\nfolder: No such file or directory"},
        {{"--json", dir.File("model.ply"), dir.File("notes.txt"), dir.Path() + "/"}, ""},
        {{"--format", "xml", dir.File("model.ply")}, "unknown report format 'xml'"},
        {{"--jobs", "0", dir.File("model.ply")}, "--jobs needs a number of jobs"},
        {{"--shard", "4/3", dir.File("model.ply")}, "K/N"},
        {{"--merge", dir.File("notes.txt")}, "notes.txt"},
        {{"--shard", "1/2", "--merge", dir.File("notes.txt")}, "--merge joins reports"},
    };
    ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0755), 0);
    const InspectRun empty = RunInspect({"--report", dir.File("empty")});
    EXPECT_EQ(empty.exitStatus, 2) << empty.description;
    EXPECT_NE(empty.err.find("the folder holds no model file"), std::string::npos) << empty.err;
    for (const Case& c : cases) {
        // Uses the first two arguments, so a new case needs at least two.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const InspectRun run = RunInspect(c.arguments);
        if (c.message.empty()) {
            // A file given by name is checked whatever its extension.
            EXPECT_EQ(run.exitStatus, 2) << run.description;
            EXPECT_NE(run.out.find("notes.txt"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.exitStatus, 2) << run.description;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("vellora-inspect: error: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The expected count hangs on the first argument only: an unreadable report after a
        // leading "--merge" gives one line, the others two. The case that starts with "--shard"
        // and has "--merge" later counts among the others.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.arguments[0] == "--merge" ? 1 : 2) << run.err;
    }
}

// Runs the inspector with standard error on a pseudo-terminal and standard output on
// a pipe; returns what each received.
struct TerminalRun {
    // Stays -1 when the process could not be started or was ended by a signal; real exit statuses
    // are 0 or more.
    int status = -1;
    std::string terminal;
    std::string out;
};

// Forks the inspector under a pseudo-terminal and collects both streams in one poll loop until
// both are closed or 60 seconds have passed. Reading them together matters: if one were drained
// first, the child could block on the other once its buffer was full.
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments)
{
    TerminalRun result;
    int outPipe[2];
    if (pipe(outPipe) != 0)
        return result;
    int master = -1;
    // Gives the terminal a fixed size, so the width the inspector sees does not depend on where
    // the tests run.
    winsize size {};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        // forkpty has connected all three standard streams to the terminal; this moves standard
        // output back to the pipe and leaves standard error where it is.
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        std::vector<char*> argv;
        std::string exe = VELLORA_INSPECT_EXE;
        argv.push_back(exe.data());
        // execv takes pointers to writable characters, so the arguments are copied. The vector is
        // complete before the first pointer is taken, as a later reallocation could leave pointers
        // dangling.
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _exit ends the forked copy of the test program at once,
        // without running its exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    // While the parent held a write end of its own, the read below would never see the end of the
    // output.
    close(outPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool masterOpen = true;
    bool outOpen = true;
    while ((masterOpen || outOpen) && std::chrono::steady_clock::now() < deadline) {
        // poll ignores a negative descriptor and sets its revents to 0, so a stream that has ended
        // drops out while the other is still read.
        pollfd fds[2] = {{masterOpen ? master : -1, POLLIN, 0}, {outOpen ? outPipe[0] : -1, POLLIN, 0}};
        // Waits at most a second at a time, so the deadline is checked again even when the child
        // writes nothing.
        if (poll(fds, 2, 1000) <= 0)
            continue;
        char buffer[4096];
        // Tests for any event, not just POLLIN: a hang-up also has to lead to a read, which takes
        // what is left and then reports the end.
        if (fds[0].revents != 0) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                result.terminal.append(buffer, static_cast<std::size_t>(got));
            else
                masterOpen = false; // EIO once the child's side is closed
        }
        if (fds[1].revents != 0) {
            const ssize_t got = read(outPipe[0], buffer, sizeof buffer);
            if (got > 0)
                result.out.append(buffer, static_cast<std::size_t>(got));
            else
                outOpen = false;
        }
    }
    // An open stream here means the deadline passed. The child must be killed first, or waitpid
    // could block for good.
    if (masterOpen || outOpen)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Closed only after the child has been reaped, because closing this side of a terminal hangs
    // it up and can end the child with SIGHUP.
    close(master);
    close(outPipe[0]);
    return result;
}

TEST_F(InspectTree, ProgressOnlyOnATerminalAndClearedAtTheEnd)
{
    const TerminalRun shown = RunOnTerminal({"--report", "--jobs", "1", root});
    EXPECT_EQ(shown.status, 1) << shown.terminal;
    EXPECT_NE(shown.terminal.find("/5] "), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find("[5/5] "), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find("cars/wheel.ply"), std::string::npos) << shown.terminal;
    // A carriage return followed by the terminal sequence that erases to the end of the line. As
    // the last bytes received, it shows that no progress text stays on the screen.
    const std::string erase = "\r\x1b[K";
    // Guards the subtraction below, which would wrap around for shorter output.
    ASSERT_GE(shown.terminal.size(), erase.size());
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - erase.size()), erase) << "cleared at the end";
    EXPECT_EQ(shown.out.find('\r'), std::string::npos) << "the report holds no progress";
    EXPECT_EQ(Lines(shown.out).size(), 6u) << shown.out;

    const TerminalRun quiet = RunOnTerminal({"--report", "--quiet", root});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.terminal, "");
    const std::vector<std::string> quietLines = Lines(quiet.out);
    const std::vector<std::string> shownLines = Lines(shown.out);
    ASSERT_EQ(quietLines.size(), 6u) << quiet.out;
    // Compares the five file lines and leaves out the summary, which contains the elapsed time and
    // may differ between runs.
    EXPECT_EQ(std::vector<std::string>(quietLines.begin(), quietLines.begin() + 5),
        std::vector<std::string>(shownLines.begin(), shownLines.begin() + 5));

    const InspectRun piped = RunInspect({"--report", root});
    EXPECT_EQ(piped.err, "") << "no progress when standard error is no terminal";
}

// The elapsed time goes on during one long file: the hanging file, checked after the
// wheel (the files are sorted), holds the line at "[1/2]" until its time limit, and
// the line is rewritten about once a second.
TEST_F(InspectTree, ProgressTicksDuringALongFile)
{
    const std::string hanging = root + "/props/hangs.ply2";
    WriteText(hanging, kHangingPly);
    const std::string file = root + "/cars/wheel.ply";
    // The hanging file is given first but checked second, since "cars" sorts before "props". With
    // one job nothing else finishes meanwhile, so the count stays at one of two.
    const TerminalRun shown = RunOnTerminal({"--report", "--jobs", "1", hanging, file});
    EXPECT_EQ(shown.status, 2) << shown.terminal;
    // Holds the distinct texts of the elapsed time, so a line redrawn with the same time does not
    // count as a tick.
    std::set<std::string> times;
    const std::string head = "[1/2] ";
    for (std::size_t at = shown.terminal.find(head); at != std::string::npos;
         at = shown.terminal.find(head, at + head.size())) {
        const std::size_t start = at + head.size();
        // Takes the text from after the counter up to the next space. If the output ends before a
        // space, the length is huge and substr stops at the end of the text.
        times.insert(shown.terminal.substr(start, shown.terminal.find(' ', start) - start));
    }
    // The time limit is ten seconds; a line at the start and at least one a second after.
    EXPECT_GE(times.size(), 8u) << shown.terminal;
    EXPECT_NE(shown.terminal.find("hangs.ply2"), std::string::npos) << shown.terminal;
}

// One file: the import's progress in percent, erased before the report, which is the
// same as without a terminal.
TEST_F(InspectTree, OneFilesImportProgressOnlyOnATerminal)
{
    const std::string file = root + "/cars/wheel.ply";
    const TerminalRun shown = RunOnTerminal({"--report", file});
    EXPECT_EQ(shown.status, 0) << shown.terminal;
    EXPECT_NE(shown.terminal.find("%] "), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find(file), std::string::npos) << shown.terminal;
    const std::string erase = "\r\x1b[K";
    ASSERT_GE(shown.terminal.size(), erase.size());
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - erase.size()), erase) << "cleared at the end";
    const InspectRun piped = RunInspect({"--report", file});
    EXPECT_EQ(piped.err, "");
    // The whole output is compared here, unlike in the test over the tree, so the report of a
    // single file must be identical from run to run.
    EXPECT_EQ(shown.out, piped.out);
    EXPECT_EQ(RunOnTerminal({"--report", "--quiet", file}).terminal, "");
}
