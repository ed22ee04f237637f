// The loader against files that are not ordinary shader sources: FIFOs, devices,
// directories, unreadable files, read errors, oversized lines and files, memory
// running out, and a registry of many blocks.
#include "GlShaderMgr.h"
#include "OutputCapture.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// Allocations of at least failingSize bytes fail while it is non-zero, so that a test
// can exhaust memory at a chosen point. Replacing the global operator new is the one
// way to reach the allocations inside the standard containers.
namespace {
std::size_t failingSize = 0;
} // namespace

// Out of line, like the two below, so that the compiler never pairs the malloc and
// free inside them with the operators' callers.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (failingSize != 0 && size >= failingSize) {
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr std::size_t MiB = std::size_t(1) << 20;
constexpr std::size_t lineBound = 64 * MiB;
constexpr std::size_t fileBound = 256 * MiB;

// Sanitizers slow the loader down several times over; the bounds still hold.
constexpr bool sanitized = addressSanitizerBuild;

// Writes bytes at offset into the file at path, creating it; the bytes between stay
// a hole, so a file of hundreds of megabytes costs no disk.
bool WriteAt(const std::string& path, off_t size, const std::vector<std::pair<off_t, std::string>>& pieces)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ftruncate(fd, size) == 0;
    for (const auto& piece : pieces) {
        ok = ok
            && pwrite(fd, piece.second.data(), piece.second.size(), piece.first)
                == static_cast<ssize_t>(piece.second.size());
    }
    return close(fd) == 0 && ok;
}

struct Outcome {
    bool result = true;
    std::string errors;
    bool blocked = false; // the load did not end within the time bound
};

// Loads path on a thread of its own, within a time bound. A load that waits on a FIFO
// is released by opening the FIFO's writing end, so that a loader that blocks fails
// the test instead of hanging it.
Outcome LoadWithin(const std::string& path, seconds bound)
{
    Outcome outcome;
    OutputCapture errors(stderr);
    std::future<bool> load
        = std::async(std::launch::async, [&path] { return GlShaderMgr::LoadShaderSource(path.c_str()); });
    if (load.wait_for(bound) != std::future_status::ready) {
        outcome.blocked = true;
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
    }
    outcome.result = load.get();
    outcome.errors = errors.Finish();
    return outcome;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

const std::string prefix = "GlShaderMgr::LoadShaderSource: ";

// The location line; {file} stands for the path of the row's file.
std::string At(int line)
{
    return "     Error on line " + std::to_string(line) + " of {file}.\n";
}

// Makes the row's file at path in a fresh directory; empty when it was made, else
// why the row cannot run here.
using MakeFile = std::function<std::string(const std::string& path)>;

struct UnusualFile {
    const char* label;
    MakeFile make;
    bool result;
    std::string errors;
    int blocks; // records the load leaves, counted after the one registered before it
};

std::string Fails(bool failed, const char* what)
{
    return failed ? std::string(what) + ": " + std::strerror(errno) : std::string();
}

std::string MakeFifo(const std::string& path)
{
    return Fails(mkfifo(path.c_str(), 0600) != 0, "mkfifo");
}

std::string LinkTo(const char* target, const std::string& path)
{
    return Fails(symlink(target, path.c_str()) != 0, "symlink");
}

std::string MakeUnreadable(const std::string& path)
{
    if (!WriteAt(path, 0, {{0, "#beginglsl codeblock a\n#endglsl\n"}}) || chmod(path.c_str(), 0) != 0) {
        return Fails(true, "writing the file");
    }
    // Privileged users, root among them, read files regardless of their mode.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "skip: this user can read a file of mode 000";
    }
    return "";
}

std::string LinkToUnreadableMemory(const std::string& path)
{
    // The start of this process's address space is never mapped, so reading its
    // memory file from offset 0 fails, while the file is a regular one.
    struct stat status { };
    if (stat("/proc/self/mem", &status) != 0 || !S_ISREG(status.st_mode)) {
        return "skip: no /proc/self/mem regular file here";
    }
    return LinkTo("/proc/self/mem", path);
}

// head, then count NUL bytes left as a hole (one line without a line feed), then tail.
MakeFile NulBytes(const std::string& head, std::size_t count, const std::string& tail)
{
    return [head, count, tail](const std::string& path) {
        const auto tailAt = static_cast<off_t>(head.size() + count);
        return Fails(
            !WriteAt(path, tailAt + static_cast<off_t>(tail.size()), {{0, head}, {tailAt, tail}}), "writing the file");
    };
}

// The file bound in lines of one MiB, line feed included, then one byte more.
std::string MakeLargerThanTheBound(const std::string& path)
{
    std::vector<std::pair<off_t, std::string>> lineFeeds;
    for (std::size_t end = MiB; end <= fileBound; end += MiB) {
        lineFeeds.emplace_back(static_cast<off_t>(end - 1), "\n");
    }
    lineFeeds.emplace_back(static_cast<off_t>(fileBound), "x");
    return Fails(!WriteAt(path, static_cast<off_t>(fileBound + 1), lineFeeds), "writing the file");
}

const std::string aBlock = "\n#beginglsl codeblock after\n#endglsl\n";

const std::vector<UnusualFile> unusualFiles = {
    {"FIFO without a writer", MakeFifo, false, prefix + "Shader source file {file} is a FIFO, not a regular file.\n",
        0},
    {"link to /dev/zero", [](const std::string& path) { return LinkTo("/dev/zero", path); }, false,
        prefix + "Shader source file {file} is a character device, not a regular file.\n", 0},
    {"link to /dev/null", [](const std::string& path) { return LinkTo("/dev/null", path); }, false,
        prefix + "Shader source file {file} is a character device, not a regular file.\n", 0},
    {"directory", [](const std::string& path) { return Fails(mkdir(path.c_str(), 0700) != 0, "mkdir"); }, false,
        prefix + "Shader source file {file} is a directory, not a regular file.\n", 0},
    {"link to a directory", [](const std::string& path) { return LinkTo("/", path); }, false,
        prefix + "Shader source file {file} is a directory, not a regular file.\n", 0},
    {"dangling link", [](const std::string& path) { return LinkTo("/nonexistent/vellora", path); }, false,
        prefix + "Failed to open shader source file {file}.\n", 0},
    {"unreadable file", MakeUnreadable, false, prefix + "Failed to open shader source file {file}.\n", 0},
    {"read error", LinkToUnreadableMemory, false,
        prefix + "Failed to read shader source file {file}: " + std::strerror(EIO) + ".\n" + At(1), 0},
    {"line one byte beyond the bound", NulBytes("", lineBound + 1, ""), false,
        prefix + "Line longer than 67108864 bytes.\n" + At(1), 0},
    {"line beyond the bound inside a block", NulBytes("#beginglsl codeblock open\n", lineBound + 1, "\n#endglsl\n"),
        false, prefix + "Line longer than 67108864 bytes.\n" + At(2), 1},
    {"line of exactly the bound", NulBytes("", lineBound, aBlock), true, "", 1},
    {"file one byte beyond the bound", MakeLargerThanTheBound, false,
        prefix + "File larger than 268435456 bytes.\n" + At(257), 0},
};

void PrintTo(const UnusualFile& file, std::ostream* out)
{
    *out << file.label;
}

class UnusualFilesTest : public ::testing::TestWithParam<UnusualFile> {
protected:
    void SetUp() override { GlShaderMgr::ResetForTesting(); }
    void TearDown() override { GlShaderMgr::ResetForTesting(); }
};

TEST_P(UnusualFilesTest, GivesItsMessageAndResultWithinTheBound)
{
    const UnusualFile& file = GetParam();
    TempDir directory;
    ASSERT_TRUE(directory.Ok());
    const std::string path = directory.File("Vellora.glsl");
    const std::string problem = file.make(path);
    if (problem.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << problem.substr(6);
    }
    ASSERT_EQ(problem, "");
    // A block from before stays, and its name stays taken.
    std::string typeWord = "codeblock";
    ASSERT_TRUE(GlShaderMgr::AllocateShdrInfo(typeWord, "before"));

    const auto start = steady_clock::now();
    const Outcome outcome = LoadWithin(path, seconds(30));
    const auto elapsed = steady_clock::now() - start;

    EXPECT_FALSE(outcome.blocked) << "the load waited on the file";
    EXPECT_LT(elapsed, seconds(sanitized ? 20 : 5));
    EXPECT_EQ(outcome.result, file.result);
    EXPECT_EQ(outcome.errors, ReplaceAll(file.errors, "{file}", path));
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(1 + file.blocks));
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("before"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusualFilesTest, ::testing::ValuesIn(unusualFiles), [](const ::testing::TestParamInfo<UnusualFile>& info) {
        std::string name;
        for (const char* c = info.param.label; *c != '\0'; c++) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

class LoaderLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlShaderMgr::ResetForTesting();
        ASSERT_TRUE(directory.Ok());
    }
    void TearDown() override
    {
        failingSize = 0;
        GlShaderMgr::ResetForTesting();
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = directory.File(name);
        EXPECT_TRUE(WriteAt(path, 0, {{0, content}})) << path;
        return path;
    }

    TempDir directory;
};

TEST_F(LoaderLimitsTest, RunningOutOfMemoryIsReportedAndKeepsTheRegistryWhole)
{
    const std::string path = Write("big.glsl",
        "#beginglsl codeblock a\nx\n#endglsl\n#beginglsl codeblock b\nfirst\n" + std::string(3 * MiB, 'y')
            + "\n#endglsl\n");
    OutputCapture errors(stderr);
    failingSize = MiB;
    const bool result = GlShaderMgr::LoadShaderSource(path.c_str());
    failingSize = 0;
    EXPECT_EQ(errors.Finish(), prefix + "Out of memory while reading shader source file " + path + ".\n");
    EXPECT_FALSE(result);

    // The open block keeps the text read before memory ran out.
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].sourceCode, "x\n");
    EXPECT_EQ(records[1].sourceCode, "first\n");

    // Names stay found and taken, and loading goes on normally afterwards.
    EXPECT_TRUE(GlShaderMgr::LoadShaderSource(Write("more.glsl", "#beginglsl codeblock c\n#endglsl\n").c_str()));
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("b"), 1u);
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("c"), 2u);
    std::string typeWord = "codeblock";
    OutputCapture duplicate(stderr);
    EXPECT_FALSE(GlShaderMgr::AllocateShdrInfo(typeWord, "a"));
    EXPECT_EQ(duplicate.Finish(), "GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `a'.\n");
}

// A lookup that scans the registry makes loading n blocks cost n squared: a hundred
// thousand blocks took tens of seconds that way.
TEST_F(LoaderLimitsTest, ManyBlocksLoadInLinearTime)
{
    constexpr int count = 100000;
    std::string content;
    for (int i = 0; i < count; i++) {
        content += "#beginglsl codeblock block" + std::to_string(i) + "\nint x" + std::to_string(i) + ";\n#endglsl\n";
    }
    const std::string path = Write("many.glsl", content);

    const auto start = steady_clock::now();
    const bool result = GlShaderMgr::LoadShaderSource(path.c_str());
    const auto elapsed = steady_clock::now() - start;

    EXPECT_TRUE(result);
    EXPECT_LT(elapsed, seconds(sanitized ? 5 : 1));
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
    for (int i : {0, 1, count / 2, count - 1}) {
        SCOPED_TRACE(i);
        const std::string name = "block" + std::to_string(i);
        ASSERT_EQ(GlShaderMgr::FindShdrInfo(name), static_cast<std::size_t>(i));
        EXPECT_EQ(records[static_cast<std::size_t>(i)].shaderName, name);
        EXPECT_EQ(records[static_cast<std::size_t>(i)].sourceCode, "int x" + std::to_string(i) + ";\n");
    }
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("block" + std::to_string(count)), records.size());
}

TEST_F(LoaderLimitsTest, ResetForgetsTheNames)
{
    const std::string path = Write("one.glsl", "#beginglsl codeblock a\n#endglsl\n");
    ASSERT_TRUE(GlShaderMgr::LoadShaderSource(path.c_str()));
    GlShaderMgr::ResetForTesting();
    EXPECT_EQ(GlShaderMgr::FindShdrInfo("a"), 0u);
    OutputCapture errors(stderr);
    EXPECT_TRUE(GlShaderMgr::LoadShaderSource(path.c_str()));
    EXPECT_EQ(errors.Finish(), "");
}

} // namespace
