/*
 * Checks how reports and progress reach the outside world. The first tests write files through
 * AtomicOutput and look at the folder before and after a commit, since the old file must stay
 * whole until then. The rest attach ProgressLine to a pseudo-terminal, held by Terminal, and
 * compare the exact bytes that come out of its other end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AtomicOutput.h"
#include "FolderListing.h"
#include "ProgressLine.h"
#include "TempDir.h"

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AtomicOutput, ReplacesTheFileOnlyWhenCommitted)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("report.json");
    std::ofstream(path) << "earlier report\n";
    std::string error;
    {
        // The inner scope makes the destructor run before the final checks, so they see what it
        // leaves behind.
        AtomicOutput output;
        ASSERT_TRUE(output.Open(path, &error)) << error;
        ASSERT_TRUE(output.Write("{\"files\": [", &error)) << error;
        EXPECT_EQ(ReadFile(path), "earlier report\n");
        ASSERT_TRUE(output.Write("]}\n", &error)) << error;
        // The earlier report and the unfinished one, which lies in the same folder until the
        // commit.
        EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
        ASSERT_TRUE(output.Commit(&error)) << error;
    }
    EXPECT_EQ(ReadFile(path), "{\"files\": []}\n");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> {"report.json"});
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // report must have mode 0644, like a file created in the ordinary way.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(AtomicOutput, LeavesTheEarlierFileAndNoTemporaryWhenNotCommitted)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("report.xml");
    std::ofstream(path) << "earlier";
    std::string error;
    {
        AtomicOutput output;
        ASSERT_TRUE(output.Open(path, &error));
        // The scope ends with no commit, so the destructor has to remove the partial file.
        ASSERT_TRUE(output.Write("half a rep", &error));
    }
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> {"report.xml"});
}

TEST(AtomicOutput, NamesThePathAndTheReasonOfAFailure)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(dir.File("missing/report.json"), "x", &error));
    // The message must name the path that was asked for, not that of a temporary file.
    EXPECT_EQ(error, dir.File("missing/report.json") + ": No such file or directory");
    // A folder where the report should go: the rename fails, and nothing is left.
    ASSERT_EQ(mkdir(dir.File("taken").c_str(), 0755), 0);
    EXPECT_FALSE(WriteFileAtomically(dir.File("taken"), "x", &error));
    EXPECT_EQ(error, dir.File("taken") + ": Is a directory");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string> {"taken"});
    // Writing or committing before a successful Open must report failure.
    AtomicOutput unopened;
    EXPECT_FALSE(unopened.Write("x", &error));
    EXPECT_FALSE(unopened.Commit(&error));
}

// A pseudo-terminal of a given width, read from its master side.
class Terminal {
public:
    explicit Terminal(unsigned short columns)
    {
        winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        ok = openpty(&master, &slave, nullptr, nullptr, &size) == 0;
    }
    // The descriptors are valid only if openpty succeeded.
    ~Terminal()
    {
        if (ok) {
            close(master);
            close(slave);
        }
    }
    // What arrived within the deadline, once `expected` bytes have arrived or the
    // deadline passed.
    std::string Read(std::size_t expected)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (text.size() < expected && std::chrono::steady_clock::now() < deadline) {
            pollfd fd {master, POLLIN, 0};
            // Waits at most 100 ms at a time, so that the deadline is looked at again even when
            // nothing arrives.
            if (poll(&fd, 1, 100) <= 0)
                continue;
            char buffer[1024];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            // Takes all that was read, even beyond the expected size, so surplus output makes the
            // caller's comparison fail.
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    bool ok = false;
    int master = -1;
    int slave = -1;
};

TEST(ProgressLine, IsWantedOnATerminalOnlyAndNotWhenQuiet)
{
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok);
    EXPECT_TRUE(ProgressWanted(terminal.slave, false));
    EXPECT_FALSE(ProgressWanted(terminal.slave, true));
    // A pipe, and below it a regular file, stand for redirected output, where no progress is
    // wanted.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(ProgressWanted(fds[1], false));
    close(fds[0]);
    close(fds[1]);
    TempDir dir;
    const int file = open(dir.File("log").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_FALSE(ProgressWanted(file, false));
    close(file);
}

TEST(ProgressLine, RewritesOneLineInPlaceWithinTheWidthAndErasesIt)
{
    Terminal terminal(40);
    ASSERT_TRUE(terminal.ok);
    // Raw: the terminal passes the bytes as they are written.
    termios mode {};
    tcgetattr(terminal.slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal.slave, TCSANOW, &mode);
    {
        ProgressLine progress(terminal.slave);
        progress.Show(3, 120, "models/a\nb.obj", 2.04);
        // The line break in the name must come out as a backslash and an n, or the progress would
        // spread over two lines. The time is rounded to one decimal, and the closing sequence
        // erases what is left of a longer earlier line.
        const std::string first = "\r[3/120] 2.0 s models/a\\nb.obj\x1b[K";
        EXPECT_EQ(terminal.Read(first.size()), first);
        progress.Show(4, 120, "models/" + std::string(60, 'x') + ".obj", 2.5);
        // The text may fill 39 of the 40 columns. The part up to and including "models/" takes 21,
        // which leaves room for 18 of the 60 letters.
        const std::string second = "\r[4/120] 2.5 s models/" + std::string(39 - 21, 'x') + "\x1b[K";
        EXPECT_EQ(terminal.Read(second.size()), second);
        progress.Clear();
        EXPECT_EQ(terminal.Read(4), "\r\x1b[K");
        // With nothing on display a second Clear must write nothing; stray bytes would turn up in
        // front of the next expected text.
        progress.Clear();
        progress.Show(5, 120, "\xc3\xa9", 3);
        const std::string third = "\r[5/120] 3.0 s \xc3\xa9\x1b[K";
        EXPECT_EQ(terminal.Read(third.size()), third);
    }
    // Cleared when it goes.
    EXPECT_EQ(terminal.Read(4), "\r\x1b[K");
}

} // namespace
