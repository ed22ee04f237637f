// The shader source loader on files of blocks: the records and messages for a table of
// files, repeated and later loads, line ends across read boundaries, and name look-up.
#include "GlShaderMgr.h"
#include "OutputCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The loader's fixed messages without their location line, which the table rows add with At.
const std::string noBegin = "GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!\n";
const std::string strayBegin = "GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source code.\n";
const std::string strayEnd = "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n";
const std::string missingEnd = "GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.\n";

// Takes the word as the message shows it, so callers pass it already lower-cased.
std::string InvalidType(const std::string& word)
{
    return "GlShaderMgr::AllocateShdrInfo: Invalid shader type name `" + word + "'.\n";
}

std::string Duplicate(const std::string& name)
{
    return "GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `" + name + "'.\n";
}

// The location line; {file} stands for the path of the row's file.
std::string At(int line)
{
    return "     Error on line " + std::to_string(line) + " of {file}.\n";
}

// The search resumes behind the inserted text. WithCrLf depends on this: its replacement contains
// the line feed it looks for, and searching it again would never end. For the same reason from
// must not be empty.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Expects text with bare line feeds; an existing CR LF would become CR CR LF.
std::string WithCrLf(const std::string& text)
{
    return ReplaceAll(text, "\n", "\r\n");
}

// What one record should hold. The types are 0 for vertexshader, 1 for fragmentshader, 2 for
// geometryshader and 3 for codeblock. In text each line ends in a line feed, even where the file's
// last line has none.
struct Block {
    int type;
    std::string name;
    std::string text;
};

// One file and all that loading it should leave behind. An empty errors string means that nothing
// may be printed, and blocks lists the records expected even when the load fails.
struct LoaderCase {
    const char* label;
    std::optional<std::string> content; // no content: the file does not exist
    bool result;
    std::string errors;
    std::vector<Block> blocks;
};

const std::string tenLines = "a comment\n"
                             "#beginglsl vertexshader first\n"
                             "void main() {}\n"
                             "#endglsl\n"
                             "\n"
                             "#beginglsl fragmentshader second\n"
                             "#version 330 core\n"
                             "\n"
                             "  out vec4 color;  \n"
                             "void main() { color = vec4(1.0); }\n";
const std::vector<Block> tenLinesBlocks = {
    {0, "first", "void main() {}\n"},
    {1, "second", "#version 330 core\n\n  out vec4 color;  \nvoid main() { color = vec4(1.0); }\n"},
};

// The leading tab, the trailing blanks and the empty line must survive into the block text, and
// the empty block c must still give a record.
const std::string twoBlocks = "Free text before the blocks.\n"
                              "#beginglsl vertexshader v\n"
                              "\t#version 330 core   \n"
                              "\n"
                              "void main() {}\n"
                              "#endglsl\n"
                              "between the blocks\n"
                              "#beginglsl codeblock c\n"
                              "#endglsl\n";
const std::vector<Block> twoBlocksBlocks = {{0, "v", "\t#version 330 core   \n\nvoid main() {}\n"}, {3, "c", ""}};

// 3145728 x's and four more characters. The s suffix keeps the NUL byte, at which a plain literal
// would end when converted to a string.
const std::string hugeLine = std::string(3 << 20, 'x') + "\0;%s"s;

// The rows copy the strings and block lists defined above. Objects in one source file are
// initialized in order of definition, so those constants have to stay above this table. Of the CRs
// before a line feed only the last is dropped: "x\ry\r\r\n" gives "x\ry\r\n".
const std::vector<LoaderCase> loaderCases = {
    {"missing file", std::nullopt, false, "GlShaderMgr::LoadShaderSource: Failed to open shader source file {file}.\n",
        {}},
    {"empty file", "", false, noBegin + At(1), {}},
    {"comments only", "one\ntwo\nthree\n", false, noBegin + At(4), {}},
    {"comments only, no final line feed", "one\ntwo", false, noBegin + At(3), {}},
    {"blank lines only", "\n\n \t\n", false, noBegin + At(4), {}},
    {"directives in capitals are comments", "#BEGINGLSL vertexshader a\nvoid main() {}\n#ENDGLSL\n", false,
        noBegin + At(4), {}},
    {"a NUL byte before the directive", "\0#beginglsl codeblock a\n"s, false, noBegin + At(2), {}},
    {"begin inside a block", "#beginglsl vertexshader a\nline one\n#beginglsl fragmentshader b\nnever read\n", false,
        strayBegin + At(3), {{0, "a", "line one\n"}}},
    {"end outside a block", "comment\n#endglsl\n", false, strayEnd + At(2), {}},
    {"end after a closed block stops the reading",
        "#beginglsl codeblock a\nx\n#endglsl\n#endglsl\n#beginglsl vertexshader b\n", false, strayEnd + At(4),
        {{3, "a", "x\n"}}},
    {"type word not in the table, shown lower-cased", "\n#beginglsl Vertex main\n", false,
        InvalidType("vertex") + At(2), {}},
    {"begin directive alone", "\n\n#beginglsl\n", false, InvalidType("") + At(3), {}},
    {"the type fault is reported before the duplicate",
        "#beginglsl vertexshader a\n#endglsl\n#beginglsl pixelshader a\n", false, InvalidType("pixelshader") + At(3),
        {{0, "a", ""}}},
    {"duplicated name", "#beginglsl vertexshader a\n#endglsl\n#beginglsl FragmentShader a\n#endglsl\n", false,
        Duplicate("a") + At(3), {{0, "a", ""}}},
    {"empty name twice", "#beginglsl codeblock\nshared\n#endglsl\n#beginglsl codeblock\n#endglsl\n", false,
        Duplicate("") + At(4), {{3, "", "shared\n"}}},
    {"name with a NUL byte and a format directive",
        "#beginglsl codeblock n\0%s%n\n#endglsl\n#beginglsl codeblock n\0%s%n\n"s, false, Duplicate("n\0%s%n"s) + At(3),
        {{3, "n\0%s%n"s, ""}}},
    {"ten lines ending inside a block", tenLines, false, missingEnd + At(11), tenLinesBlocks},
    {"end of file inside a block, no final line feed", "#beginglsl vertexshader a\nx", false, missingEnd + At(3),
        {{0, "a", "x\n"}}},
    {"end directive without a final line feed", "#beginglsl vertexshader a\nvoid main() {}\n#endglsl", true, "",
        {{0, "a", "void main() {}\n"}}},
    {"type words in any case",
        "#beginglsl VertexShader v\n#endglsl\n#beginglsl FRAGMENTSHADER f\n#endglsl\n"
        "#beginglsl geometryShader g\n#endglsl\n#beginglsl CodeBlock c\n#endglsl\n",
        true, "", {{0, "v", ""}, {1, "f", ""}, {2, "g", ""}, {3, "c", ""}}},
    {"names differing in case are two blocks",
        "#beginglsl codeblock Foo\n#endglsl\n#beginglsl codeblock foo\n#endglsl\n", true, "",
        {{3, "Foo", ""}, {3, "foo", ""}}},
    {"indented end directive with words closes, capitals are text",
        "#beginglsl vertexshader a\n#ENDGLSL\n  #endglsl trailing words\n", true, "", {{0, "a", "#ENDGLSL\n"}}},
    {"longer directive words qualify, words after the name are ignored",
        "#beginglsl_x vertexshader a extra words\nbody\n#endglsl-too\n", true, "", {{0, "a", "body\n"}}},
    {"directives after another word are text",
        "#beginglsl vertexshader a\nint x; #endglsl\n// #beginglsl codeblock b\n#endglsl\n", true, "",
        {{0, "a", "int x; #endglsl\n// #beginglsl codeblock b\n"}}},
    {"every kind of blank separates words", "\t #beginglsl\tfragmentshader\v\fname\rignored\n\t\v \n#endglsl\n", true,
        "", {{1, "name", "\t\v \n"}}},
    {"indentation, trailing blanks and empty lines are kept", twoBlocks, true, "", twoBlocksBlocks},
    {"CR LF line ends give the same texts", WithCrLf(twoBlocks), true, "", twoBlocksBlocks},
    {"CR LF line ends count lines alike", WithCrLf(tenLines), false, missingEnd + At(11), tenLinesBlocks},
    {"a lone CR belongs to the line", "#beginglsl codeblock a\nx\ry\r\r\n\r\n#endglsl\n", true, "",
        {{3, "a", "x\ry\r\n\n"}}},
    {"a CR ending the last line without a line feed is kept", "#beginglsl codeblock a\nz\r", false, missingEnd + At(3),
        {{3, "a", "z\r\n"}}},
    {"NUL bytes inside lines", "#beginglsl codeblock a\0b\nx\0y\n\0\n#endglsl\n"s, true, "",
        {{3, "a\0b"s, "x\0y\n\0\n"s}}},
    {"a line of several megabytes", "#beginglsl codeblock big\n" + hugeLine + "\n#endglsl\n", true, "",
        {{3, "big", hugeLine + "\n"}}},
};

// The registry is shared by the whole process, so it is emptied before each test; the files go
// into a directory that belongs to the test.
class LoadShaderSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlShaderMgr::ResetForTesting();
        ASSERT_TRUE(directory.Ok());
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = directory.File(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Loads path and returns what the loader wrote to standard error.
    static std::string Load(const std::string& path, bool& result)
    {
        // The return value carries the captured text, so the loader's own result goes out through
        // the reference. The capture starts before the call and is finished after it, and so holds
        // just this load's output.
        OutputCapture errors(stderr);
        result = GlShaderMgr::LoadShaderSource(path.c_str());
        return errors.Finish();
    }

    TempDir directory;
};

// Compares the whole registry in order, so records left from earlier loads count as well.
void ExpectBlocks(const std::vector<Block>& expected)
{
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    // Leaves this function on a mismatch, which keeps the indexing below within both vectors.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(records[i].shaderType, expected[i].type);
        EXPECT_EQ(records[i].shaderName, expected[i].name);
        // Compared as a plain condition, because EXPECT_EQ would print both texts in full, and one
        // row's text has over three million characters. The message shows the first 200.
        EXPECT_TRUE(records[i].sourceCode == expected[i].text) << "text: " << records[i].sourceCode.substr(0, 200);
        EXPECT_EQ(records[i].shaderId, 0u);
    }
}

TEST_F(LoadShaderSourceTest, TableOfFiles)
{
    int row = 0;
    for (const LoaderCase& loaderCase : loaderCases) {
        SCOPED_TRACE(loaderCase.label);
        // Many rows name their block a, which would be a duplicate if the previous row's records
        // stayed.
        GlShaderMgr::ResetForTesting();
        // A number for each row gives each its own path, so a row without content cannot pick up a
        // file written by another.
        const std::string name = "row" + std::to_string(row++) + ".glsl";
        const std::string path = loaderCase.content ? Write(name, *loaderCase.content) : directory.File(name);
        // Starts as the opposite of the expected value, so only the load itself can make the
        // comparison pass.
        bool result = !loaderCase.result;
        const std::string errors = Load(path, result);
        EXPECT_EQ(result, loaderCase.result);
        // The path is known only now, so it is put in for {file} here, in the message as well as
        // in the location line.
        EXPECT_EQ(errors, ReplaceAll(loaderCase.errors, "{file}", path));
        ExpectBlocks(loaderCase.blocks);
    }
}

TEST_F(LoadShaderSourceTest, SecondLoadOfTheSameFileAddsNothing)
{
    const std::string path = Write("twice.glsl", twoBlocks);
    bool result = false;
    EXPECT_EQ(Load(path, result), "");
    EXPECT_TRUE(result);

    EXPECT_EQ(Load(path, result), Duplicate("v") + ReplaceAll(At(2), "{file}", path));
    EXPECT_FALSE(result);
    ExpectBlocks(twoBlocksBlocks);
}

TEST_F(LoadShaderSourceTest, MessagesShowTheFileNameAsWritten)
{
    Write("100%s%n.glsl", "comment\n");
    // Another spelling of the path to the file just written. The message must repeat it unchanged,
    // neither shortening "//./" nor treating %s and %n as format directives.
    const std::string asWritten = directory.Path() + "//./100%s%n.glsl";
    bool result = true;
    EXPECT_EQ(Load(asWritten, result), noBegin + "     Error on line 2 of " + asWritten + ".\n");
    EXPECT_FALSE(result);
}

TEST_F(LoadShaderSourceTest, LaterLoadsAddToTheSameRegistry)
{
    bool result = false;
    Load(Write("first.glsl", twoBlocks), result);
    ASSERT_TRUE(result);

    // Blocks from earlier calls do not count as found by this one.
    const std::string commentsOnly = Write("comments.glsl", "nothing here\n");
    EXPECT_EQ(Load(commentsOnly, result), noBegin + ReplaceAll(At(2), "{file}", commentsOnly));
    EXPECT_FALSE(result);

    EXPECT_EQ(Load(Write("second.glsl", "#beginglsl geometryshader g\nlayout\n#endglsl\n"), result), "");
    EXPECT_TRUE(result);
    std::vector<Block> expected = twoBlocksBlocks;
    expected.push_back({2, "g", "layout\n"});
    ExpectBlocks(expected);
}

// A reader that works in chunks must join a line end split across two reads. Lines
// are placed so that the split falls on every power-of-two offset a read buffer is
// likely to have.
TEST_F(LoadShaderSourceTest, LineEndsAcrossPowerOfTwoOffsets)
{
    // One way to end the long line, with the bytes written to the file and the text they should
    // become.
    struct LineEnd {
        const char* label;
        std::string bytes; // the first byte lands just before the offset
        std::string text; // what the block text holds after the run of x
    };
    const std::vector<LineEnd> lineEnds = {
        {"CR LF split", "\r\n", "\n"},
        {"lone CR before the offset", "\ry\n", "\ry\n"},
        {"LF just before the offset", "\n", "\n"},
    };
    const std::string begin = "#beginglsl codeblock a\n";
    for (int shift = 10; shift <= 22; shift++) {
        const std::size_t offset = std::size_t(1) << shift;
        // Puts the first byte of the line end at index offset - 1. For offset 1024 the begin line
        // takes 23 bytes and the run 1000, so a CR lands at index 1023 and its LF at 1024.
        const std::string run(offset - 1 - begin.size(), 'x');
        for (const LineEnd& lineEnd : lineEnds) {
            SCOPED_TRACE(std::string(lineEnd.label) + " at " + std::to_string(offset));
            GlShaderMgr::ResetForTesting();
            // The same name each time: opening the file for writing empties it, so nothing of a
            // longer earlier content remains.
            const std::string path = Write("split.glsl", begin + run + lineEnd.bytes + "#endglsl\n");
            bool result = false;
            EXPECT_EQ(Load(path, result), "");
            EXPECT_TRUE(result);
            ExpectBlocks({{3, "a", run + lineEnd.text}});
        }
    }
}

TEST_F(LoadShaderSourceTest, AllocateLowerCasesTheTypeWordInPlace)
{
    std::string typeWord = "GeometryShader";
    EXPECT_TRUE(GlShaderMgr::AllocateShdrInfo(typeWord, "Name"));
    EXPECT_EQ(typeWord, "geometryshader");

    // The first two bytes are a capital E with an acute accent in UTF-8. They must come back
    // unchanged, since only ASCII letters are lower-cased.
    std::string invalid = "\xC3\x89VertexZ";
    OutputCapture errors(stderr);
    EXPECT_FALSE(GlShaderMgr::AllocateShdrInfo(invalid, "other"));
    // A direct call prints the message alone, without a location line.
    EXPECT_EQ(errors.Finish(), InvalidType("\xC3\x89vertexz"));
    // The caller's word is lower-cased even when it is refused, but the refused call adds no
    // record.
    EXPECT_EQ(invalid, "\xC3\x89vertexz");
    ExpectBlocks({{2, "Name", ""}});
}

TEST_F(LoadShaderSourceTest, FindMatchesWholeNamesExactly)
{
    std::string typeWord = "codeblock";
    // The longer name goes in first, so a search that accepts a prefix would find "a" at 0 and not
    // at 1.
    ASSERT_TRUE(GlShaderMgr::AllocateShdrInfo(typeWord, "ab"));
    typeWord = "codeblock";
    ASSERT_TRUE(GlShaderMgr::AllocateShdrInfo(typeWord, "a"));

    EXPECT_EQ(GlShaderMgr::FindShdrInfo("ab"), 0u);
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("a"), 1u);
    // A name that is not found gives the number of records, here 2.
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("A"), 2u);
    // Two characters long with its NUL byte; a comparison that stops at the NUL would wrongly find
    // "a".
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("a\0"s), 2u);
    EXPECT_EQ(GlShaderMgr::FindShdrInfo(""), 2u);
}

} // namespace
