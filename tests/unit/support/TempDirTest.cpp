// TempDir: a fresh private directory per object under TMPDIR, paths of its entries,
// and a removal that takes everything below it but nothing a link points to, unless
// the directory is kept.
#include "OutputCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool Exists(const std::string& path)
{
    // lstat examines a link itself, so a dangling symlink still counts as existing; stat would
    // follow it and call such a leftover gone.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path)
{
    // A file that can't be opened reads as empty, so comparing the result with a non-empty text
    // also proves that the file is there.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets TMPDIR for the lifetime of the object and puts the old value back after.
class TmpdirOverride {
public:
    explicit TmpdirOverride(const std::string& value)
    {
        const char* old = std::getenv("TMPDIR");
        // An unset variable and an empty one are different states; the flag lets the destructor
        // unset the variable in the first case and restore "" in the second.
        hadOld = old != nullptr;
        if (hadOld) {
            // The text is copied because setenv may invalidate the pointer getenv returned.
            oldValue = old;
        }
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpdirOverride()
    {
        if (hadOld) {
            setenv("TMPDIR", oldValue.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TmpdirOverride(const TmpdirOverride&) = delete;
    TmpdirOverride& operator=(const TmpdirOverride&) = delete;

private:
    bool hadOld = false;
    std::string oldValue;
};

TEST(TempDir, EachObjectGetsAFreshPrivateDirectoryUnderTmpdir)
{
    // Created before the override, so it lies under the original TMPDIR. Destruction runs in
    // reverse: both inner directories go first, then the variable is restored, then outer is
    // removed.
    TempDir outer;
    ASSERT_TRUE(outer.Ok());
    const TmpdirOverride tmpdir(outer.Path());
    const TempDir first;
    const TempDir second;
    ASSERT_TRUE(first.Ok());
    ASSERT_TRUE(second.Ok());
    EXPECT_NE(first.Path(), second.Path());
    for (const TempDir* dir : {&first, &second}) {
        SCOPED_TRACE(dir->Path());
        // With start position 0, rfind can match at the very front alone, which makes this a
        // prefix test. The added slash rejects a sibling: "/tmp/ab" does not start with "/tmp/a/".
        EXPECT_EQ(dir->Path().rfind(outer.Path() + "/", 0), 0u) << "not under TMPDIR";
        struct stat info;
        ASSERT_EQ(stat(dir->Path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "readable by others";
        EXPECT_NE(dir->Path().back(), '/');
    }
    EXPECT_EQ(first.File("a.txt"), first.Path() + "/a.txt");
    EXPECT_EQ(first.File("sub/b.png"), first.Path() + "/sub/b.png");
}

TEST(TempDir, RemovesEverythingBelowItButNothingALinkPointsTo)
{
    TempDir outside;
    ASSERT_TRUE(outside.Ok());
    ASSERT_TRUE(WriteFile(outside.File("kept.txt"), "kept"));
    std::string removedPath;
    {
        TempDir dir;
        ASSERT_TRUE(dir.Ok());
        removedPath = dir.Path();
        ASSERT_TRUE(WriteFile(dir.File("file.txt"), "text"));
        ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
        ASSERT_TRUE(WriteFile(dir.File("sub/nested.txt"), "nested"));
        // Opening a FIFO for reading can block until a writer appears, so removal has to unlink it
        // without opening it.
        ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink(outside.Path().c_str(), dir.File("link-to-dir").c_str()), 0);
        ASSERT_EQ(symlink(outside.File("kept.txt").c_str(), dir.File("sub/link-to-file").c_str()), 0);
        // A directory and a file a test left without any permissions.
        ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0700), 0);
        ASSERT_TRUE(WriteFile(dir.File("locked/inside.txt"), "inside"));
        // The file loses its permissions before its directory does: once the directory can't be
        // searched, an ordinary user can't reach the file by path.
        ASSERT_EQ(chmod(dir.File("locked/inside.txt").c_str(), 0), 0);
        ASSERT_EQ(chmod(dir.File("locked").c_str(), 0), 0);
    }
    EXPECT_FALSE(Exists(removedPath));
    EXPECT_EQ(ReadFile(outside.File("kept.txt")), "kept");
}

TEST(TempDir, AKeptDirectoryStaysWithItsContents)
{
    TempDir outer;
    ASSERT_TRUE(outer.Ok());
    const TmpdirOverride tmpdir(outer.Path());
    std::string keptFile;
    {
        TempDir dir;
        ASSERT_TRUE(dir.Ok());
        keptFile = dir.File("evidence.png");
        ASSERT_TRUE(WriteFile(keptFile, "picture"));
        // The kept directory lies inside outer, whose own removal clears it away when the test
        // ends.
        dir.Keep();
    }
    EXPECT_EQ(ReadFile(keptFile), "picture");
}

TEST(TempDir, SaysWhyWhenNoDirectoryCanBeMade)
{
    TempDir outer;
    ASSERT_TRUE(outer.Ok());
    const TmpdirOverride tmpdir(outer.File("missing"));
    // Capture has to start before dir is constructed, since the constructor prints the message.
    OutputCapture err(stderr);
    const TempDir dir;
    const std::string printed = err.Finish();
    EXPECT_FALSE(dir.Ok());
    EXPECT_EQ(dir.Path(), "");
    EXPECT_EQ(printed.rfind("TempDir: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

} // namespace
