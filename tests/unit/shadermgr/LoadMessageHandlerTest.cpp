// The loader's diagnostics delivered to a handler with their line instead of being
// printed, and the first content line kept in each record.
#include "GlShaderMgr.h"
#include "OutputCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Message = std::pair<unsigned long long, std::string>;

// Each test runs with a handler that appends to messages, so tests compare line numbers and texts
// as values. The handler lives in GlShaderMgr and not in the fixture, which is why SetUp and
// TearDown have to stay a pair.
class LoadMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.Ok());
        GlShaderMgr::Reset();
        // The lambda holds this, so it may stay installed only while the fixture lives. Reset has
        // to leave it in place: the table test below resets before each case and still expects its
        // message.
        GlShaderMgr::SetLoadMessageHandler(
            [this](unsigned long long line, const std::string& message) { messages.emplace_back(line, message); });
    }

    void TearDown() override
    {
        GlShaderMgr::SetLoadMessageHandler(nullptr);
        GlShaderMgr::Reset();
    }

    std::string Write(const std::string& content)
    {
        const std::string path = directory.File("shaders.glsl");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the path is returned. Binary mode keeps CR LF pairs as given. Each call
        // overwrites the same file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Loads path; expects nothing on standard error.
    bool Load(const std::string& path)
    {
        OutputCapture errors(stderr);
        const bool result = GlShaderMgr::LoadShaderSource(path.c_str());
        EXPECT_EQ(errors.Finish(), "");
        return result;
    }

    TempDir directory;
    std::vector<Message> messages;
};

TEST_F(LoadMessageHandlerTest, EachFailureArrivesOnceWithItsLine)
{
    struct HandlerCase {
        const char* label;
        std::string content;
        Message expected;
    };
    const std::string v = "#beginglsl vertexshader v\nvoid main() {}\n#endglsl\n";
    // A fault found at the end of the file is placed one past the last line: three lines give 4,
    // and an empty file gives 1.
    const std::vector<HandlerCase> cases = {
        {"end line outside a block", v + "#endglsl\n",
            {4, "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered."}},
        {"begin line inside a block", "#beginglsl codeblock a\n#beginglsl codeblock b\n",
            {2, "GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source code."}},
        {"invalid type word", "\n\n#beginglsl Pixel p\n",
            {3, "GlShaderMgr::AllocateShdrInfo: Invalid shader type name `pixel'."}},
        {"duplicated name", v + "\n" + v, {5, "GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `v'."}},
        {"end of file inside a block", "#beginglsl codeblock a\nx\r\ny\r\n",
            {4, "GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl."}},
        {"no block", "", {1, "GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!"}},
    };
    for (const HandlerCase& handlerCase : cases) {
        SCOPED_TRACE(handlerCase.label);
        GlShaderMgr::Reset();
        messages.clear();
        EXPECT_FALSE(Load(Write(handlerCase.content)));
        // Comparing the whole vector also catches a message that is delivered twice.
        EXPECT_EQ(messages, std::vector<Message> {handlerCase.expected});
    }
}

TEST_F(LoadMessageHandlerTest, WholeFileFailuresAndDirectCallsHaveLineZero)
{
    const std::string missing = directory.File("missing.glsl");
    EXPECT_FALSE(Load(missing));
    std::string typeWord = "Vertex";
    EXPECT_FALSE(GlShaderMgr::AllocateShdrInfo(typeWord, "x"));
    EXPECT_EQ(messages,
        (std::vector<Message> {{0, "GlShaderMgr::LoadShaderSource: Failed to open shader source file " + missing + "."},
            {0, "GlShaderMgr::AllocateShdrInfo: Invalid shader type name `vertex'."}}));
}

// A file that cannot be read to its end is at fault as a whole; a line that is too
// long is at fault on its line.
TEST_F(LoadMessageHandlerTest, UnreadableFilesHaveLineZeroAndAnOverlongLineItsLine)
{
    const std::string prefix = "GlShaderMgr::LoadShaderSource: ";
    const std::string directoryPath = directory.File("blocks.glsl");
    ASSERT_EQ(mkdir(directoryPath.c_str(), 0700), 0);
    EXPECT_FALSE(Load(directoryPath));

    // Reading this process's memory file from offset 0 fails, though it is a regular
    // file: the start of the address space is never mapped.
    struct stat memory { };
    const std::string memoryLink = directory.File("memory.glsl");
    // Where this is not a regular file, both the load and its expected message are left out, so
    // the remaining messages still match in order.
    const bool haveMemoryFile = stat("/proc/self/mem", &memory) == 0 && S_ISREG(memory.st_mode);
    if (haveMemoryFile) {
        ASSERT_EQ(symlink("/proc/self/mem", memoryLink.c_str()), 0);
        EXPECT_FALSE(Load(memoryLink));
    }

    // A sparse file: the hole reads as NUL bytes, one line beyond the loader's bound.
    const std::string longLine = directory.File("long.glsl");
    {
        std::ofstream file(longLine, std::ios::binary);
        file << "#beginglsl codeblock open\n";
        file.seekp((std::streamoff(64) << 20) + 100, std::ios::cur);
        file << "\n#endglsl\n";
    }
    EXPECT_FALSE(Load(longLine));

    std::vector<Message> expected
        = {{0, prefix + "Shader source file " + directoryPath + " is a directory, not a regular file."}};
    if (haveMemoryFile) {
        expected.push_back(
            {0, prefix + "Failed to read shader source file " + memoryLink + ": " + std::strerror(EIO) + "."});
    }
    expected.push_back({2, prefix + "Line longer than 67108864 bytes."});
    EXPECT_EQ(messages, expected);
}

TEST_F(LoadMessageHandlerTest, WithoutAHandlerTheMessagesGoToStandardErrorAgain)
{
    GlShaderMgr::SetLoadMessageHandler(nullptr);
    const std::string path = Write("comment\n");
    // The fixture's Load expects an empty standard error, so this test captures the output itself.
    OutputCapture errors(stderr);
    EXPECT_FALSE(GlShaderMgr::LoadShaderSource(path.c_str()));
    EXPECT_EQ(errors.Finish(),
        "GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!\n     Error on line 2 of " + path + ".\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(LoadMessageHandlerTest, RecordsKeepTheirFirstContentLine)
{
    // Counted through the text, the begin lines are 2, 5 and 9, and each record holds the line
    // after its own: 3, 6 and 10. For the empty blocks a and c that is the line of their #endglsl.
    EXPECT_TRUE(
        Load(Write("comment\r\n#beginglsl codeblock a\r\n#endglsl\r\n\r\n  #beginglsl vertexshader b\r\nx\r\ny\r\n"
                   "#endglsl\r\n#beginglsl fragmentshader c\r\n#endglsl")));
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].firstLine, 3u);
    EXPECT_EQ(records[1].firstLine, 6u);
    EXPECT_EQ(records[2].firstLine, 10u);
    EXPECT_TRUE(messages.empty());

    // A record made outside the loader has no line.
    std::string typeWord = "codeblock";
    ASSERT_TRUE(GlShaderMgr::AllocateShdrInfo(typeWord, "direct"));
    EXPECT_EQ(GlShaderMgr::GetShdrInfoList().back().firstLine, 0u);
}

} // namespace
