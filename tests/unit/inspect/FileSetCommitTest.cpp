/*
 * Checks that CommitFileSet writes a group of files together or leaves them all alone. Each test
 * commits pairs of path and content in its own temporary folder, then reads the files back as raw
 * bytes. It also lists the folder, so that a leftover entry fails the test too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileSetCommit.h"
#include "FolderListing.h"
#include "TempDir.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileSetCommit, WritesEveryFileWholeAndReplacesEarlierOnes)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir.File("model.obj")) << "earlier\n";
    const std::string big(1 << 20, 'x');
    std::string error;
    ASSERT_TRUE(CommitFileSet({{dir.File("model.mtl"), "materials\n"}, {dir.File("model.obj"), big}}, &error)) << error;
    EXPECT_EQ("materials\n", ReadBytes(dir.File("model.mtl")));
    EXPECT_EQ(big, ReadBytes(dir.File("model.obj")));
    EXPECT_EQ((std::vector<std::string> {"model.mtl", "model.obj"}), FolderEntries(dir.Path()));
}

TEST(FileSetCommit, AFileThatCannotBeWrittenLeavesEveryFileAsItWas)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir.File("model.obj")) << "earlier\n";
    std::string error;
    // The path that fails comes second, after a file that could be written, so replacing files one
    // by one would already have lost the earlier model.obj.
    EXPECT_FALSE(CommitFileSet({{dir.File("model.obj"), "new\n"}, {dir.File("missing/model.mtl"), "m\n"}}, &error));
    EXPECT_EQ(dir.File("missing/model.mtl") + ": No such file or directory", error);
    EXPECT_EQ("earlier\n", ReadBytes(dir.File("model.obj")));
    EXPECT_EQ((std::vector<std::string> {"model.obj"}), FolderEntries(dir.Path()));
}
