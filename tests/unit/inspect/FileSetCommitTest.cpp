#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileSetCommit.h"
#include "TempDir.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* handle = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(handle)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(handle);
    }
    std::sort(names.begin(), names.end());
    return names;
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
    EXPECT_EQ((std::vector<std::string> {"model.mtl", "model.obj"}), Listing(dir.Path()));
}

TEST(FileSetCommit, AFileThatCannotBeWrittenLeavesEveryFileAsItWas)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir.File("model.obj")) << "earlier\n";
    std::string error;
    EXPECT_FALSE(CommitFileSet({{dir.File("model.obj"), "new\n"}, {dir.File("missing/model.mtl"), "m\n"}}, &error));
    EXPECT_EQ(dir.File("missing/model.mtl") + ": No such file or directory", error);
    EXPECT_EQ("earlier\n", ReadBytes(dir.File("model.obj")));
    EXPECT_EQ((std::vector<std::string> {"model.obj"}), Listing(dir.Path()));
}
