// The real viewer follows Vellora.glsl in its working directory: a save that changes
// the content rebuilds the programs between frames, whichever way the file is saved;
// a broken save prints the start-up diagnostics and keeps the picture; a touch
// compiles nothing; the state of the run survives; memory stays flat over many
// reloads. The animation is paused first, so that pictures of one state are equal.
#include "ViewerSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const std::string shaderFileName = "Vellora.glsl";
const std::string reloadedLine = "Vellora.glsl: reloaded.\n";
const std::string keptLine = "Vellora.glsl: not reloaded; drawing with the last shaders that built.\n";
const std::string colourLine = "fragmentColor = vec4(theColor, 1.0);";
constexpr long compilationsPerReload = 4;
// Wireframe lines of the whole scene: a colour change shows in far more pixels.
constexpr long changedPixels = 500;

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

// The ways editors save.
enum class SaveWay { inPlace, renameOver, deleteAndCreate };

bool Save(const std::string& path, const std::string& text, SaveWay way)
{
    switch (way) {
    case SaveWay::inPlace:
        return WriteWhole(path, text);
    case SaveWay::renameOver:
        return WriteWhole(path + ".new", text) && std::rename((path + ".new").c_str(), path.c_str()) == 0;
    case SaveWay::deleteAndCreate:
        return unlink(path.c_str()) == 0 && WriteWhole(path, text);
    }
    return false;
}

std::string SaveWayName(const ::testing::TestParamInfo<SaveWay>& info)
{
    switch (info.param) {
    case SaveWay::inPlace:
        return "InPlace";
    case SaveWay::renameOver:
        return "RenameOver";
    case SaveWay::deleteAndCreate:
        return "DeleteAndCreate";
    }
    return "Unknown";
}

bool Touch(const std::string& path)
{
    return utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

class ShaderReloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        original = ReadWhole(std::string(VELLORA_BIN_DIR) + "/" + shaderFileName);
        ASSERT_NE(original.find(colourLine), std::string::npos) << "the shipped fragment block changed";
        ASSERT_TRUE(work.Ok());
        ASSERT_TRUE(WriteWhole(ShaderFile(), original));
        viewer = std::make_unique<ViewerSession>(ViewerEnvironment(), work.Path());
        std::string why;
        ASSERT_TRUE(viewer->Start(&why)) << why;
        ASSERT_TRUE(viewer->Keys({"r"}, &why)) << why;
    }

    void TearDown() override
    {
        if (viewer && viewer->process.Running() && !viewer->window.empty()) {
            std::string why;
            EXPECT_TRUE(viewer->Keys({"Escape"}, &why) || !viewer->process.Running()) << why;
            EXPECT_TRUE(viewer->WaitForExit()) << viewer->process.Describe();
        }
    }

    std::string ShaderFile() const { return work.File(shaderFileName); }

    // The shipped file with the fragment block writing colour instead.
    std::string WithColour(const std::string& colour) const
    {
        return Replaced(original, colourLine, "fragmentColor = " + colour + ";");
    }

    // Waits until the viewer's later output holds line count times; then for frames
    // drawn with what the line announced.
    bool WaitForLine(const std::string& line, std::size_t count, std::string* why)
    {
        const auto giveUp = Clock::now() + seconds(60);
        while (Occurrences(viewer->LaterOutput(), line) < count) {
            if (!viewer->process.Running() || Clock::now() > giveUp) {
                *why = "no \"" + line + "\" (" + std::to_string(count) + ")" + "; " + viewer->process.Describe();
                return false;
            }
            viewer->process.ReadOutputFor(std::chrono::milliseconds(5));
        }
        return viewer->NewFrames(why);
    }

    long DifferenceFrom(const std::string& earlierShot, const std::string& label)
    {
        std::string shot;
        std::string why;
        EXPECT_TRUE(viewer->Shot(label, &shot, &why)) << why;
        const long differing = PixelsDiffering(earlierShot, shot, &why);
        EXPECT_GE(differing, 0) << why;
        return differing;
    }

    std::string Shot(const std::string& label)
    {
        std::string shot;
        std::string why;
        EXPECT_TRUE(viewer->Shot(label, &shot, &why)) << why;
        return shot;
    }

    TempDir work;
    std::string original;
    std::unique_ptr<ViewerSession> viewer;
};

class SaveWayTest : public ShaderReloadTest, public ::testing::WithParamInterface<SaveWay> { };

TEST_P(SaveWayTest, NewColourShowsAfterTheSave)
{
    const std::string before = Shot("before");
    const auto saved = Clock::now();
    ASSERT_TRUE(Save(ShaderFile(), WithColour("vec4(1.0, 1.0, 1.0, 1.0)"), GetParam()));
    std::string why;
    ASSERT_TRUE(WaitForLine(reloadedLine, 1, &why)) << why;
    const auto shown = Clock::now();
    RecordProperty("save_to_new_frames_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(shown - saved).count()));
    EXPECT_GT(DifferenceFrom(before, "after"), changedPixels);
    EXPECT_EQ(viewer->LaterOutput(), reloadedLine);
    EXPECT_EQ(viewer->process.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryWay, SaveWayTest,
    ::testing::Values(SaveWay::inPlace, SaveWay::renameOver, SaveWay::deleteAndCreate), SaveWayName);

// Each broken save prints what the start-up prints for such a file, the picture stays,
// and the good save after all of them takes over.
TEST_F(ShaderReloadTest, BrokenSavesKeepThePictureUntilAGoodOne)
{
    struct BrokenSave {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    };
    const std::vector<BrokenSave> saves = {
        {"compile error", WithColour("vec4(1.0, 1.0 1.0, 1.0)"),
            {"GlShaderMgr compilation::Shader compilation failed!\n",
                "   Above errors from compiling: fragmentShader_simple.\n"}},
        {"block missing", Replaced(original, "fragmentShader_simple\n", "fragmentShader_renamed\n"),
            {"GlShaderMgr::CompileShader: No shader with name 'fragmentShader_simple.\n"}},
        {"stray end line", "#endglsl\n" + original,
            {"GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n",
                "     Error on line 1 of Vellora.glsl.\n"}},
    };
    const std::string before = Shot("before");
    std::string why;
    std::size_t failures = 0;
    for (const BrokenSave& save : saves) {
        SCOPED_TRACE(save.what);
        ASSERT_FALSE(save.text.empty());
        const std::size_t errorsBefore = viewer->process.Stderr().size();
        ASSERT_TRUE(Save(ShaderFile(), save.text, SaveWay::inPlace));
        ASSERT_TRUE(WaitForLine(keptLine, ++failures, &why)) << why;
        const std::string printed = viewer->process.Stderr().substr(errorsBefore);
        for (const std::string& message : save.messages) {
            EXPECT_NE(printed.find(message), std::string::npos) << printed;
        }
        EXPECT_EQ(DifferenceFrom(before, "kept"), 0);
    }

    // Unreadable: the loader's message, once, and nothing built.
    const long compiled = viewer->Compilations();
    ASSERT_EQ(unlink(ShaderFile().c_str()), 0);
    const std::string missing = "GlShaderMgr::LoadShaderSource: Failed to open shader source file Vellora.glsl.\n";
    const auto giveUp = Clock::now() + seconds(60);
    while (viewer->process.Stderr().find(missing) == std::string::npos && Clock::now() < giveUp) {
        viewer->process.ReadOutputFor(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Occurrences(viewer->process.Stderr(), missing), 1u) << viewer->process.Stderr();
    ASSERT_TRUE(viewer->NewFrames(&why)) << why;
    EXPECT_EQ(DifferenceFrom(before, "missing"), 0);
    EXPECT_EQ(viewer->Compilations(), compiled);

    ASSERT_TRUE(Save(ShaderFile(), WithColour("vec4(1.0, 1.0, 1.0, 1.0)"), SaveWay::inPlace));
    ASSERT_TRUE(WaitForLine(reloadedLine, 1, &why)) << why;
    EXPECT_GT(DifferenceFrom(before, "good"), changedPixels);
}

// A touch and a rewrite of the same bytes compile nothing and print nothing; the
// change after them compiles the four blocks once.
TEST_F(ShaderReloadTest, UnchangedContentRebuildsNothing)
{
    const long compiled = viewer->Compilations();
    EXPECT_EQ(compiled, compilationsPerReload);
    ASSERT_TRUE(Touch(ShaderFile()));
    ASSERT_TRUE(Save(ShaderFile(), original, SaveWay::renameOver));
    // Long enough for the watcher to have settled and read the file several times
    // over; the change below would otherwise join the burst.
    std::string why;
    ASSERT_TRUE(viewer->NewFrames(&why, 60)) << why;
    EXPECT_EQ(viewer->Compilations(), compiled);
    EXPECT_EQ(viewer->LaterOutput(), "");

    ASSERT_TRUE(Save(ShaderFile(), WithColour("vec4(theColor.bgr, 1.0)"), SaveWay::inPlace));
    ASSERT_TRUE(WaitForLine(reloadedLine, 1, &why)) << why;
    EXPECT_EQ(viewer->Compilations(), compiled + compilationsPerReload);
    EXPECT_EQ(viewer->LaterOutput(), reloadedLine);
    EXPECT_EQ(viewer->process.Stderr(), "");
}

// A reload to shaders that draw the same: the mode, resolution, view, culling flag
// and projection all carry over, so the picture is the same.
TEST_F(ShaderReloadTest, StateOfTheRunSurvivesAReload)
{
    std::string why;
    ASSERT_TRUE(viewer->Keys({"n", "shift+m", "shift+m", "Left", "Home", "c"}, &why)) << why;
    const std::string before = Shot("before");
    const std::string commented = Replaced(original, colourLine, colourLine + " // edited");
    ASSERT_TRUE(Save(ShaderFile(), commented, SaveWay::renameOver));
    ASSERT_TRUE(WaitForLine(reloadedLine, 1, &why)) << why;
    EXPECT_EQ(DifferenceFrom(before, "after"), 0);
    EXPECT_EQ(viewer->process.Stderr(), "");
}

// Each reload deletes the programs and shaders it replaces: after a warm-up the
// resident set grows by less than 8 MiB over some hundred reloads more.
TEST_F(ShaderReloadTest, MemoryStaysFlatOverManyReloads)
{
    constexpr std::size_t warmUp = 50;
    constexpr std::size_t reloads = 300;
    constexpr long allowedGrowthKiB = 8 * 1024;
    const std::vector<std::string> texts = {WithColour("vec4(1.0, 1.0, 1.0, 1.0)"), original};
    long warmUpLargest = 0;
    long laterLargest = 0;
    std::string why;
    for (std::size_t i = 1; i <= reloads; i++) {
        ASSERT_TRUE(Save(ShaderFile(), texts[(i - 1) % texts.size()], SaveWay::inPlace));
        ASSERT_TRUE(WaitForLine(reloadedLine, i, &why)) << why;
        const long resident = ResidentKiB(viewer->process.Pid());
        ASSERT_GT(resident, 0);
        long& largest = i <= warmUp ? warmUpLargest : laterLargest;
        largest = std::max(largest, resident);
    }
    RecordProperty("warm_up_largest_kib", static_cast<int>(warmUpLargest));
    RecordProperty("later_largest_kib", static_cast<int>(laterLargest));
    EXPECT_LT(laterLargest - warmUpLargest, allowedGrowthKiB);
    EXPECT_EQ(viewer->Compilations(), static_cast<long>(compilationsPerReload * (reloads + 1)));
    EXPECT_EQ(viewer->process.Stderr(), "");
}

} // namespace
