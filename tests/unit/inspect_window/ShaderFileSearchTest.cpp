// Where the inspector looks for its shader file, with real files in a fresh folder.
#include "InspectWindow.h"
#include "ShaderFileSearch.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the search for the shader file in two stages, then the window's title.
// ShaderFileCandidates builds the ordered paths from the executable's path, using the current
// folder when that path has none. FindShaderFile returns the first candidate that exists, which
// the fixture arranges by creating files in a temporary folder.
TEST(ShaderFileSearchTest, BesideTheExecutableThenInTheInstalledDataFolder)
{
    EXPECT_EQ(ShaderFileCandidates("/opt/v/bin/vellora-inspect", "Inspect.glsl"),
        (std::vector<std::string> {"/opt/v/bin/Inspect.glsl", "/opt/v/bin/../share/vellora/Inspect.glsl"}));
    EXPECT_EQ(ShaderFileCandidates("vellora-inspect", "x.glsl"),
        (std::vector<std::string> {"./x.glsl", "./../share/vellora/x.glsl"}));
}

class FindShaderFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. mkdir makes one level at a time,
        // so share comes before share/vellora; bin must exist too, or bin/../share would not
        // resolve.
        ASSERT_TRUE(dir.Ok());
        ASSERT_EQ(mkdir(dir.File("bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.File("share").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.File("share/vellora").c_str(), 0755), 0);
    }

    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // search runs.
    void Touch(const std::string& name) { std::ofstream(dir.File(name)) << "x\n"; }

    // No file is created at this path; the search needs only its folder.
    std::string Executable() const { return dir.File("bin/vellora-inspect"); }

    TempDir dir;
};

TEST_F(FindShaderFileTest, PrefersTheFileBesideTheExecutable)
{
    Touch("bin/Inspect.glsl");
    Touch("share/vellora/Inspect.glsl");
    EXPECT_EQ(FindShaderFile(Executable(), "Inspect.glsl"), dir.File("bin/Inspect.glsl"));
}

TEST_F(FindShaderFileTest, FindsTheInstalledFile)
{
    Touch("share/vellora/Inspect.glsl");
    // The path comes back as it was built, with its ".." left in.
    EXPECT_EQ(FindShaderFile(Executable(), "Inspect.glsl"), dir.File("bin/../share/vellora/Inspect.glsl"));
}

TEST_F(FindShaderFileTest, NamesEveryPlaceTriedWhenThereIsNone)
{
    // Capturing has to begin before the call, since the message is written during it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindShaderFile(Executable(), "Inspect.glsl"), "");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(dir.File("bin/Inspect.glsl")), std::string::npos) << message;
    EXPECT_NE(message.find(dir.File("bin/../share/vellora/Inspect.glsl")), std::string::npos) << message;
}

TEST(InspectWindowTitleTest, NamesTheFileWithoutItsFolder)
{
    EXPECT_EQ(InspectWindowTitle("/data/models/spider.obj"), "Vellora Inspect: spider.obj");
    EXPECT_EQ(InspectWindowTitle("cube.ply"), "Vellora Inspect: cube.ply");
}

} // namespace
