#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ImportLimits.h"
#include "TempDir.h"

// A sparse file's holes cost nothing to make and read as zeros: its apparent size must
// not buy it more time or memory.
TEST(ImportLimits, ASparseFileCountsOnlyTheBytesItHolds)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string sparse = dir.File("huge.obj");
    const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "v 0 0 0\n", 8), 8);
    ASSERT_EQ(ftruncate(fd, 30ll << 30), 0);
    close(fd);
    EXPECT_LT(FileBytes(sparse), 1 << 20);
    EXPECT_LT(ImportTimeLimit(FileBytes(sparse)), 12.0);

    const std::string dense = dir.File("dense.obj");
    std::ofstream(dense, std::ios::binary) << std::string(3 << 20, 'v');
    EXPECT_EQ(FileBytes(dense), 3 << 20);
    EXPECT_EQ(FileBytes(dir.File("missing.obj")), 0);
}

TEST(ImportLimits, TheMemoryBudgetNeverExceedsTheMachinesMemory)
{
    const unsigned long long memory = static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES))
        * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ImportAddressSpaceLimit(1000), (1ull << 30) + 64000);
    EXPECT_EQ(ImportAddressSpaceLimit(1ll << 40), memory);
}
