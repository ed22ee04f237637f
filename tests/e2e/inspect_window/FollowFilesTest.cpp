// The real vellora-inspect's window follows its files: a model replaced by another
// one is shown and reported, a truncated one keeps the picture, says why and marks the
// title stale, and a save of the inspector's own shader file redraws with the new
// shaders. The inspector and its shader file are copied into the test's folder, so
// that the shader file edited is the test's own.
#include "CrashSamples.h"
#include "DefectModels.h"
#include "InspectorSession.h"

#include "TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

const std::string staleMark = " (stale: the file could not be loaded)";

class FollowFilesTest : public ::testing::Test {
protected:
    // The model the window opens, and the way it is written first.
    virtual std::string ModelName() const { return "model.ply"; }
    virtual void WriteFirstModel()
    {
        std::string why;
        ASSERT_TRUE(WritePly(path, MakeSphere(16, 10), &why)) << why;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        namespace fs = std::filesystem;
        program = dir.File("vellora-inspect");
        fs::copy_file(VELLORA_INSPECT_EXE, program);
        shaderFile = dir.File("Inspect.glsl");
        fs::copy_file(std::string(VELLORA_BIN_DIR) + "/Inspect.glsl", shaderFile);
        path = dir.File(ModelName());
        title = "Vellora Inspect: " + ModelName();
        staleTitle = title + staleMark;
        WriteFirstModel();
        if (HasFatalFailure())
            return;
        std::string why;
        session = std::make_unique<InspectorSession>(path, program);
        ASSERT_TRUE(session->Start(title, &why)) << why;
        header = "file: " + path;
        ASSERT_EQ(Occurrences(session->process.Stdout(), header), 1u);
    }

    void TearDown() override
    {
        if (session && session->process.Running() && !session->window.empty()) {
            std::string why;
            EXPECT_TRUE(SendKeys(session->window, {"Escape"}, &why)) << why;
            EXPECT_TRUE(session->WaitForExit()) << session->process.Describe();
            EXPECT_EQ(session->process.ExitStatus(), 0) << session->process.Describe();
        }
    }

    // Waits until the program's standard output or error holds part count times.
    bool WaitFor(const std::string& part, std::size_t count, bool onStderr)
    {
        ProcessRunner& child = session->process;
        const auto giveUp = Clock::now() + seconds(60);
        while (Occurrences(onStderr ? child.Stderr() : child.Stdout(), part) < count) {
            if (!child.Running() || Clock::now() > giveUp) {
                ADD_FAILURE() << "no \"" << part << "\" (" << count << "); " << child.Describe();
                return false;
            }
            child.ReadOutputFor(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool TitleIs(const std::string& expected)
    {
        // The titles hold no character that a regular expression reads specially but
        // the colon, the parentheses and the dot, escaped here.
        std::string pattern;
        for (const char c : expected) {
            pattern += (c == '(' || c == ')' || c == '.') ? std::string("\\") + c : std::string(1, c);
        }
        return FindWindow("^" + pattern + "$", session->process.Pid(), seconds(60)) == session->window;
    }

    // Writes the model into a new file and renames it over the model, as exporters do.
    void ReplaceModel(const DefectModel& model)
    {
        std::string why;
        ASSERT_TRUE(WritePly(dir.File("next.ply"), model, &why)) << why;
        ASSERT_EQ(std::rename(dir.File("next.ply").c_str(), path.c_str()), 0);
    }

    TempDir dir;
    std::string title;
    std::string staleTitle;
    std::string program;
    std::string shaderFile;
    std::string path;
    std::string header;
    std::unique_ptr<InspectorSession> session;
};

TEST_F(FollowFilesTest, AReplacedModelIsShownAndReported)
{
    const std::string firstReport = session->process.Stdout();
    ReplaceModel(MakeTorus(20, 10));
    std::string why;
    ASSERT_TRUE(session->NextPicture(&why)) << why;
    ASSERT_TRUE(WaitFor(header, 2, false));
    const std::string later = session->process.Stdout().substr(firstReport.size());
    EXPECT_NE(later.find(header), std::string::npos);
    EXPECT_NE(firstReport.substr(firstReport.find(header)), later.substr(later.find(header)));
    EXPECT_TRUE(TitleIs(title));
    EXPECT_EQ(session->process.Stderr(), "");
}

TEST_F(FollowFilesTest, ATruncatedModelKeepsThePictureAndSaysWhy)
{
    const Picture before = session->current;
    const std::string bytes = ReadWhole(path);
    ASSERT_TRUE(WriteWhole(path, bytes.substr(0, bytes.size() / 3)));
    ASSERT_TRUE(WaitFor(path + ": error: ", 1, true));
    EXPECT_TRUE(TitleIs(staleTitle));
    Picture now;
    std::string why;
    ASSERT_TRUE(session->SteadyPicture(&now, &why)) << why;
    EXPECT_TRUE(InspectorSession::Same(before, now));
    EXPECT_EQ(Occurrences(session->process.Stdout(), header), 1u);

    // The next good export takes over, and the title is plain again.
    ReplaceModel(MakeTorus(20, 10));
    ASSERT_TRUE(session->NextPicture(&why)) << why;
    ASSERT_TRUE(WaitFor(header, 2, false));
    EXPECT_TRUE(TitleIs(title));
}

TEST_F(FollowFilesTest, ASavedShaderFileRedraws)
{
    const std::string original = ReadWhole(shaderFile);
    const std::string lineColour = "fragmentColor = lineColor;";
    const std::size_t at = original.find(lineColour);
    ASSERT_NE(at, std::string::npos);
    std::string edited = original;
    edited.replace(at, lineColour.size(), "fragmentColor = vec4(1.0, 0.0, 1.0, 1.0);");
    ASSERT_TRUE(WriteWhole(shaderFile, edited));
    std::string why;
    ASSERT_TRUE(WaitFor(shaderFile + ": reloaded.\n", 1, false));
    ASSERT_TRUE(session->NextPicture(&why)) << why;
    const std::uint8_t magenta[3] = {255, 0, 255};
    EXPECT_GT(session->current.Count(magenta), 100);
    EXPECT_EQ(session->process.Stderr(), "");
}

// One of assimp's own models, replaced by a copy that crashes its importer.
class FollowCrashingModelTest : public FollowFilesTest {
protected:
    std::string ModelName() const override { return "model.ase"; }
    void WriteFirstModel() override
    {
        samples = dir.File("samples");
        ASSERT_EQ(mkdir(samples.c_str(), 0755), 0);
        if (!WriteCrashSamples(samples, VELLORA_ASSIMP_MODELS_DIR))
            GTEST_SKIP() << "assimp's test models are not installed";
        ASSERT_TRUE(WriteWhole(path, ReadWhole(std::string(VELLORA_ASSIMP_MODELS_DIR) + "/ASE/anim.ASE")));
    }

    std::string samples;
};

TEST_F(FollowCrashingModelTest, AnImporterCrashKeepsTheWindowAndThePictureAndSaysWhy)
{
    const Picture before = session->current;
    ASSERT_EQ(std::rename((samples + "/ase_segv.ase").c_str(), path.c_str()), 0);
    ASSERT_TRUE(WaitFor(path + ": error: import ", 1, true));
    EXPECT_NE(session->process.Stderr().find(path + ": error: import crashed (signal 11)\n"), std::string::npos)
        << session->process.Stderr();
    EXPECT_TRUE(TitleIs(staleTitle));
    EXPECT_TRUE(session->process.Running());
    Picture now;
    std::string why;
    ASSERT_TRUE(session->SteadyPicture(&now, &why)) << why;
    EXPECT_TRUE(InspectorSession::Same(before, now));
    EXPECT_EQ(Occurrences(session->process.Stdout(), header), 1u);
}

} // namespace
