// Following a shader file with a real driver: a changed file replaces the programs
// and deletes the old ones with their shaders; a broken or unreadable one keeps the
// programs in use, prints the start-up messages and deletes whatever it made; the
// shader manager's registry holds exactly the new file's blocks.
#include "GlProgramBuild.h"
#include "GlShaderFollow.h"
#include "GlShaderFileTest.h"
#include "GlShaderMgr.h"
#include "OutputCapture.h"
#include "ShaderFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const programBlocks[] = {"followVert", "followFrag"};

std::string BlockFile(const std::string& fragmentBody)
{
    return "#beginglsl vertexshader followVert\n"
           "#version 330 core\n"
           "layout (location = 0) in vec3 position;\n"
           "void main() { gl_Position = vec4(position, 1.0); }\n"
           "#endglsl\n"
           "#beginglsl fragmentshader followFrag\n"
           "#version 330 core\n"
           "out vec4 color;\n"
           "void main() { "
        + fragmentBody
        + " }\n"
          "#endglsl\n";
}

class GlShaderFollowTest : public GlShaderFileTest {
protected:
    void SetUp() override
    {
        GlShaderFileTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        path = WriteBlockFile("follow.glsl", BlockFile("color = vec4(1.0);"));
        follow = std::make_unique<GlShaderFollow>(
            path, std::vector<ProgramBlocks> {{programBlocks, std::size(programBlocks)}});
        ASSERT_TRUE(GlShaderMgr::LoadShaderSource(path.c_str()));
        programs = {BuildProgram(programBlocks)};
        ASSERT_NE(programs[0], 0u);
    }

    void TearDown() override
    {
        follow.reset();
        GlShaderFileTest::TearDown();
    }

    void Write(const std::string& text) { WriteBlockFile("follow.glsl", text); }

    std::vector<GLuint> Attached(GLuint program)
    {
        std::vector<GLuint> shaders(4, 0);
        GLsizei count = 0;
        glGetAttachedShaders(program, 4, &count, shaders.data());
        shaders.resize(static_cast<std::size_t>(count));
        return shaders;
    }

    // Follows until the watcher has seen the save and read the file once it settled;
    // whether the programs were replaced, and what was printed meanwhile.
    bool FollowSave(std::string* out, std::string* err)
    {
        OutputCapture outCapture(stdout);
        OutputCapture errCapture(stderr);
        bool replaced = false;
        bool seen = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            replaced = follow->Follow(&programs);
            seen = seen || follow->Watcher().Pending();
            if (seen && !follow->Watcher().Pending()) {
                break;
            }
            usleep(2000);
        }
        std::fflush(stdout);
        *out = outCapture.Finish();
        *err = errCapture.Finish();
        EXPECT_TRUE(seen) << "the save was never seen";
        return replaced;
    }

    std::string path;
    std::unique_ptr<GlShaderFollow> follow;
    std::vector<GLuint> programs;
};

TEST_F(GlShaderFollowTest, AChangedFileReplacesTheProgramsAndDeletesTheOldOnes)
{
    const GLuint old = programs[0];
    const std::vector<GLuint> oldShaders = Attached(old);
    ASSERT_EQ(oldShaders.size(), 2u);
    Write(BlockFile("color = vec4(0.5);"));
    std::string out;
    std::string err;
    ASSERT_TRUE(FollowSave(&out, &err));
    EXPECT_EQ(out, path + ": reloaded.\n");
    EXPECT_EQ(err, "");
    ASSERT_NE(programs[0], 0u);
    GLint linked = GL_FALSE;
    glGetProgramiv(programs[0], GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_FALSE(glIsProgram(old));
    for (const GLuint shader : oldShaders) {
        EXPECT_FALSE(glIsShader(shader));
    }
    // The new shaders live on with the new program, marked for deletion with it.
    for (const GLuint shader : Attached(programs[0])) {
        GLint deleting = GL_FALSE;
        glGetShaderiv(shader, GL_DELETE_STATUS, &deleting);
        EXPECT_EQ(deleting, GL_TRUE);
    }
    EXPECT_EQ(GlShaderMgr::GetShdrInfoList().size(), 2u);
}

// The manager's program list holds the programs in use, not the names that reloads
// deleted, however many saves came and whether they built.
TEST_F(GlShaderFollowTest, TheProgramListKeepsOnlyTheProgramsInUse)
{
    EXPECT_EQ(GlShaderMgr::GetProgramList(), programs);
    const char* const bodies[] = {"color = vec4(0.5);", "color = vec4(0.25);", "color = 1;", "color = vec4(0.75);"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Write(BlockFile(body));
        std::string out;
        std::string err;
        FollowSave(&out, &err);
        EXPECT_EQ(GlShaderMgr::GetProgramList(), programs);
    }
}

// Each broken save says what the start-up load would, keeps the program in use, and
// leaves none of the shaders and programs it made.
TEST_F(GlShaderFollowTest, ABrokenSaveKeepsTheProgramAndLeavesNothingBehind)
{
    struct Broken {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::vector<Broken> saves = {
        {"compile error", BlockFile("color = 1;"), "   Above errors from compiling: followFrag.\n"},
        {"undeclared function", BlockFile("color = vec4(undeclaredFunction());"), "followFrag"},
        {"stray end line", "#endglsl\n" + BlockFile("color = vec4(1.0);"),
            "GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.\n"},
    };
    const GLuint kept = programs[0];
    for (const Broken& save : saves) {
        SCOPED_TRACE(save.what);
        Write(save.text);
        std::string out;
        std::string err;
        EXPECT_FALSE(FollowSave(&out, &err));
        EXPECT_EQ(out, path + ": not reloaded; drawing with the last shaders that built.\n");
        EXPECT_NE(err.find(save.message), std::string::npos) << err;
        EXPECT_EQ(programs[0], kept);
        EXPECT_TRUE(glIsProgram(kept));
        // The records of the new file cache what compiled; it is gone all the same.
        for (const ShdrInfo& record : GlShaderMgr::GetShdrInfoList()) {
            EXPECT_TRUE(record.shaderId == 0 || !glIsShader(record.shaderId)) << record.shaderName;
        }
        EXPECT_TRUE(GlShaderMgr::TakeCreatedObjects().shaders.empty());
    }
}

TEST_F(GlShaderFollowTest, AnUnreadableFileSaysSoOnceAndBuildsNothing)
{
    const std::size_t records = GlShaderMgr::GetShdrInfoList().size();
    ASSERT_EQ(unlink(path.c_str()), 0);
    std::string out;
    std::string err;
    EXPECT_FALSE(FollowSave(&out, &err));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "GlShaderMgr::LoadShaderSource: Failed to open shader source file " + path + ".\n");
    EXPECT_TRUE(glIsProgram(programs[0]));
    EXPECT_EQ(GlShaderMgr::GetShdrInfoList().size(), records);

    Write(BlockFile("color = vec4(0.25);"));
    EXPECT_TRUE(FollowSave(&out, &err));
    EXPECT_EQ(err, "");
}

// The registry's replacement prints what loading the same bytes from the file prints.
TEST(ReplaceShaderSourceTest, PrintsWhatTheLoaderPrints)
{
    GlShaderMgr::ResetForTesting();
    const std::string text = "#beginglsl vertexshader a\nx\n#endglsl\n#endglsl\n";
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("file.glsl");
    std::ofstream(path, std::ios::binary) << text;
    OutputCapture loadErrors(stderr);
    EXPECT_FALSE(GlShaderMgr::LoadShaderSource(path.c_str()));
    const std::string loaded = loadErrors.Finish();

    OutputCapture replaceErrors(stderr);
    shaderfile::ParseResult parsed = shaderfile::ParseShaderSource(text);
    EXPECT_FALSE(GlShaderMgr::ReplaceShaderSource(path.c_str(), parsed));
    EXPECT_EQ(replaceErrors.Finish(), loaded);
    ASSERT_EQ(GlShaderMgr::GetShdrInfoList().size(), 1u);
    EXPECT_EQ(GlShaderMgr::GetShdrInfoList()[0].sourceCode, "x\n");
    GlShaderMgr::ResetForTesting();
}

} // namespace
