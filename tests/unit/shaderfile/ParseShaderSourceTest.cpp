// The shader-file parser by itself: the blocks, the diagnostic that ends a parse with
// the line it names and the line the parse ended at, for a table of inputs given as
// bytes, as a file and as a stream; files that are not read; and parses on several
// threads at once, which share nothing.
#include "ShaderFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

using shaderfile::Problem;

// What one parsed block must hold. Lines count from 1 in the file, and firstLine is the line after
// the block's begin line, even when the text is empty.
struct ExpectedBlock {
    int type;
    std::string name;
    std::string text;
    unsigned long long firstLine;
};

struct ExpectedDiagnostic {
    Problem problem;
    unsigned long long line;
    std::string text;
};

struct ParseCase {
    const char* label;
    std::string bytes;
    // Includes the block that was still open when the parse stopped, with the text read so far.
    std::vector<ExpectedBlock> blocks;
    std::optional<ExpectedDiagnostic> diagnostic; // none: a clean parse
    // One past the last line when the input runs out, so 1 for empty input and 4 for three lines,
    // with or without a final line feed; otherwise the line whose fault stopped the parse.
    unsigned long long endLine;
};

const std::string vertexBlock = "#beginglsl vertexshader v\nvoid main() {}\n#endglsl\n";
const std::string missingEnd = "Unexpected EOF encountered, missing #endglsl.";

// Text lines come back ending in a line feed: a final "int y;" gains one, and exactly one CR
// before a line feed is dropped, so "\r\r\n" yields "\r\n". Type words match in any case. Inputs
// with NUL bytes need the s suffix, since a plain literal would end at the first NUL when
// converted to std::string.
const std::vector<ParseCase> parseCases = {
    {"two blocks between comments",
        "comment\n" + vertexBlock + "\n  #beginglsl CodeBlock c ignored words\n\tint x;  \n\n#endglsl trailing\n",
        {{shaderfile::vertexBlock, "v", "void main() {}\n", 3}, {shaderfile::codeBlock, "c", "\tint x;  \n\n", 7}},
        std::nullopt, 10},
    {"the end line without a line feed", "#beginglsl fragmentshader f\nx\n#endglsl",
        {{shaderfile::fragmentBlock, "f", "x\n", 2}}, std::nullopt, 4},
    {"CR LF line ends, a lone CR kept", "#beginglsl geometryshader g\r\na\rb\r\n\r\r\n#endglsl\r\n",
        {{shaderfile::geometryBlock, "g", "a\rb\n\r\n", 2}}, std::nullopt, 5},
    {"a missing end line names the open block's begin line", vertexBlock + "\n#beginglsl codeblock open\nint x;\n",
        {{shaderfile::vertexBlock, "v", "void main() {}\n", 2}, {shaderfile::codeBlock, "open", "int x;\n", 6}},
        ExpectedDiagnostic {Problem::missingEnd, 5, missingEnd}, 7},
    {"a three-line file missing its end line", "#beginglsl codeblock c\nint x;\nint y;",
        {{shaderfile::codeBlock, "c", "int x;\nint y;\n", 2}}, ExpectedDiagnostic {Problem::missingEnd, 1, missingEnd},
        4},
    {"no block names the file as a whole", "only\ncomments\n", {},
        ExpectedDiagnostic {Problem::noBlock, 0, "File contained no #beginglsl line!"}, 3},
    {"an empty input", "", {}, ExpectedDiagnostic {Problem::noBlock, 0, "File contained no #beginglsl line!"}, 1},
    {"a begin line inside a block", "#beginglsl codeblock a\nx\n#beginglsl codeblock b\nnever read\n",
        {{shaderfile::codeBlock, "a", "x\n", 2}},
        ExpectedDiagnostic {Problem::beginInsideBlock, 3, "Unexpected #beginglsl while reading source code."}, 3},
    {"an end line outside a block", vertexBlock + "#endglsl\n", {{shaderfile::vertexBlock, "v", "void main() {}\n", 2}},
        ExpectedDiagnostic {Problem::endOutsideBlock, 4, "Unexpected #endglsl encountered."}, 4},
    {"a type word not in the table, lower-cased", "\n#beginglsl Pixel p\n", {},
        ExpectedDiagnostic {Problem::invalidType, 2, "Invalid shader type name `pixel'."}, 2},
    {"the type fault before the duplicate", vertexBlock + "#beginglsl pixelshader v\n",
        {{shaderfile::vertexBlock, "v", "void main() {}\n", 2}},
        ExpectedDiagnostic {Problem::invalidType, 4, "Invalid shader type name `pixelshader'."}, 4},
    {"a name used twice", vertexBlock + vertexBlock, {{shaderfile::vertexBlock, "v", "void main() {}\n", 2}},
        ExpectedDiagnostic {Problem::duplicateName, 4, "Duplicated shader code block name `v'."}, 4},
    {"NUL bytes in names and text", "#beginglsl codeblock a\0b\nx\0y\n#endglsl\n"s,
        {{shaderfile::codeBlock, "a\0b"s, "x\0y\n"s, 2}}, std::nullopt, 4},
    {"a line beyond the line bound", "#beginglsl codeblock a\n" + std::string(shaderfile::maxLineLength + 1, 'x'),
        {{shaderfile::codeBlock, "a", "", 2}},
        ExpectedDiagnostic {Problem::lineTooLong, 2, "Line longer than 67108864 bytes."}, 2},
};

// GoogleTest builds a new fixture object for each test, so every test gets its own directory.
class ParseShaderSourceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(directory.Ok()); }

    // Each call overwrites the same file, so a returned path holds only the latest content. Binary
    // mode keeps CR, LF and NUL bytes exactly as given.
    std::string Write(const std::string& content)
    {
        const std::string path = directory.File("blocks.glsl");
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempDir directory;
};

// Checks a result against its table row in full. The ASSERT macros leave only this function, so
// the caller goes on to its next input form.
void ExpectResult(const shaderfile::ParseResult& result, const ParseCase& parseCase)
{
    // Must be fatal, because the loop indexes both vectors by the expected size.
    ASSERT_EQ(result.blocks.size(), parseCase.blocks.size());
    for (std::size_t i = 0; i < parseCase.blocks.size(); i++) {
        SCOPED_TRACE("block " + std::to_string(i));
        const shaderfile::Block& block = result.blocks[i];
        EXPECT_EQ(block.type, parseCase.blocks[i].type);
        EXPECT_EQ(block.name, parseCase.blocks[i].name);
        // Compared as a plain condition so that a failure prints at most 100 characters instead of
        // both whole texts.
        EXPECT_TRUE(block.text == parseCase.blocks[i].text) << block.text.substr(0, 100);
        EXPECT_EQ(block.firstLine, parseCase.blocks[i].firstLine);
        // Compares addresses: the lookup must return the element inside result.blocks itself, not
        // a copy or another block of the same name.
        EXPECT_EQ(shaderfile::FindBlock(result.blocks, block.name), &block);
    }
    EXPECT_EQ(result.Ok(), !parseCase.diagnostic);
    if (parseCase.diagnostic) {
        // A parse stops at its first fault, so there is never a second diagnostic to expect.
        ASSERT_EQ(result.diagnostics.size(), 1u);
        EXPECT_EQ(result.diagnostics[0].problem, parseCase.diagnostic->problem);
        EXPECT_EQ(result.diagnostics[0].line, parseCase.diagnostic->line);
        EXPECT_EQ(result.diagnostics[0].text, parseCase.diagnostic->text);
    } else {
        EXPECT_TRUE(result.diagnostics.empty());
    }
    EXPECT_EQ(result.endLine, parseCase.endLine);
}

TEST_F(ParseShaderSourceTest, BytesFilesAndStreamsGiveTheBlocksAndTheDiagnostic)
{
    for (const ParseCase& parseCase : parseCases) {
        SCOPED_TRACE(parseCase.label);
        {
            SCOPED_TRACE("bytes");
            ExpectResult(shaderfile::ParseShaderSource(parseCase.bytes), parseCase);
        }
        // The same bytes go through the file and stream readers and must give identical results,
        // so these diagnostics may mention neither the path nor the stream's name.
        const std::string path = Write(parseCase.bytes);
        {
            SCOPED_TRACE("file");
            ExpectResult(shaderfile::ReadShaderFile(path), parseCase);
        }
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        {
            SCOPED_TRACE("stream");
            ExpectResult(shaderfile::ReadShaderStream(stream, "input"), parseCase);
        }
        // ReadShaderStream leaves the stream open; closing it is the caller's job.
        std::fclose(stream);
    }
}

TEST_F(ParseShaderSourceTest, BlockLinesMapTheTextToTheFile)
{
    const shaderfile::ParseResult result
        = shaderfile::ParseShaderSource("x\n\n#beginglsl codeblock c\na\nb\n#endglsl\n");
    ASSERT_EQ(result.blocks.size(), 1u);
    const shaderfile::Block& block = result.blocks[0];
    EXPECT_EQ(block.BeginLine(), 3u);
    EXPECT_EQ(block.LineCount(), 2u);
    EXPECT_EQ(block.FileLine(1), 4u);
    EXPECT_EQ(block.FileLine(2), 5u);
    // Block names are case-sensitive, unlike type words.
    EXPECT_EQ(shaderfile::FindBlock(result.blocks, "C"), nullptr);
}

TEST_F(ParseShaderSourceTest, FilesThatAreNotReadAreReadFailures)
{
    const std::string missing = directory.File("missing.glsl");
    const std::string folder = directory.File("folder.glsl");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    struct Refusal {
        std::string path;
        Problem problem;
        std::string text;
    };
    // The directory and the device exist, so the reader has to look at the kind of file: fopen can
    // succeed on a directory, and /dev/zero would never reach an end.
    for (const Refusal& refusal : {
             Refusal {missing, Problem::cannotOpen, "Failed to open shader source file " + missing + "."},
             Refusal {folder, Problem::notRegularFile,
                 "Shader source file " + folder + " is a directory, not a regular file."},
             Refusal {"/dev/zero", Problem::notRegularFile,
                 "Shader source file /dev/zero is a character device, not a regular file."},
         }) {
        SCOPED_TRACE(refusal.path);
        const shaderfile::ParseResult result = shaderfile::ReadShaderFile(refusal.path);
        EXPECT_TRUE(result.blocks.empty());
        ASSERT_EQ(result.diagnostics.size(), 1u);
        EXPECT_EQ(result.diagnostics[0].problem, refusal.problem);
        // No line was reached, so the diagnostic names the file as a whole.
        EXPECT_EQ(result.diagnostics[0].line, 0u);
        EXPECT_EQ(result.diagnostics[0].text, refusal.text);
        EXPECT_TRUE(shaderfile::IsReadFailure(refusal.problem));
    }
    // Faults in what the file says are kept apart from failures to read it; the bounds on size and
    // memory below count as the latter.
    for (Problem content : {Problem::beginInsideBlock, Problem::endOutsideBlock, Problem::invalidType,
             Problem::duplicateName, Problem::missingEnd, Problem::noBlock}) {
        EXPECT_FALSE(shaderfile::IsReadFailure(content));
    }
    for (Problem bound : {Problem::lineTooLong, Problem::fileTooLarge, Problem::outOfMemory, Problem::readError}) {
        EXPECT_TRUE(shaderfile::IsReadFailure(bound));
    }
}

TEST_F(ParseShaderSourceTest, APipeIsReadAsAStreamToItsEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The content is far smaller than a pipe's buffer, so the write completes although nobody is
    // reading yet.
    const std::string content = vertexBlock + "#beginglsl codeblock c\nint x;\r\n#endglsl";
    ASSERT_EQ(write(fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // The reader sees the end of the input only once every write end is closed; with this one open
    // it would wait forever.
    close(fds[1]);
    // The stream takes over fds[0], so fclose below closes the descriptor too.
    std::FILE* stream = fdopen(fds[0], "rb");
    ASSERT_NE(stream, nullptr);
    const shaderfile::ParseResult result = shaderfile::ReadShaderStream(stream, "a pipe");
    std::fclose(stream);
    EXPECT_TRUE(result.Ok());
    ASSERT_EQ(result.blocks.size(), 2u);
    EXPECT_EQ(result.blocks[1].text, "int x;\n");
}

// Each call keeps its state to itself: parses on several threads at once give what
// each gives alone.
TEST_F(ParseShaderSourceTest, ParsesOnSeveralThreadsShareNothing)
{
    // Results from a single thread serve as the reference; the threads only read them.
    std::vector<shaderfile::ParseResult> alone;
    for (const ParseCase& parseCase : parseCases) {
        alone.push_back(shaderfile::ParseShaderSource(parseCase.bytes));
    }
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts, so the threads write to separate
    // elements and need no lock.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); t++) {
        // t is copied because the loop changes it while threads run. The rest is held by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; round++) {
                // The start shifts with thread and round so that threads tend to parse different
                // inputs at the same moment. n counts the cases while i wraps around: with 14
                // cases, thread 3 in round 12 starts at 15 % 14 = 1 and finishes with case 0.
                for (std::size_t i = (t + static_cast<std::size_t>(round)) % parseCases.size(), n = 0;
                     n < parseCases.size(); i = (i + 1) % parseCases.size(), n++) {
                    const shaderfile::ParseResult result = shaderfile::ParseShaderSource(parseCases[i].bytes);
                    // The diagnostic counts are compared before the texts, so element 0 is read
                    // only when both sides have one.
                    const bool same = result.blocks.size() == alone[i].blocks.size()
                        && result.diagnostics.size() == alone[i].diagnostics.size()
                        && result.endLine == alone[i].endLine
                        && (result.diagnostics.empty() || result.diagnostics[0].text == alone[i].diagnostics[0].text);
                    mismatches[t] += same ? 0 : 1;
                }
            }
        });
    }
    // All threads must be joined before the counters are read, and before the vectors they refer
    // to are destroyed.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Comparing the whole vector shows in a failure which threads went wrong and how often.
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

} // namespace
