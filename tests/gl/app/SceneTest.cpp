// The scene's set-up and frames on the real context: the vertex-array layouts and
// buffer sizes InitScene leaves, the two programs and their uniforms, frames in the
// three normal-display modes and the animation steps they take, and a start-up
// without the shader file.
#include "SceneFixture.h"
#include "TempDir.h"
#include "ViewerShaderContract.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using viewershaders::colorAttrib;
using viewershaders::normalAttrib;
using viewershaders::positionAttrib;

struct AttribState {
    GLint enabled = 0;
    GLint size = 0;
    GLint type = 0;
    GLint normalized = 0;
    GLint stride = 0;
    GLint buffer = 0;
    std::uintptr_t offset = 0;
};

// The state of one attribute in the vertex array currently bound.
AttribState QueryAttrib(GLuint index)
{
    AttribState state;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &state.enabled);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &state.size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &state.type);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &state.normalized);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &state.stride);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &state.buffer);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    state.offset = reinterpret_cast<std::uintptr_t>(pointer);
    return state;
}

GLint BufferSize(GLuint buffer)
{
    // The copy-read target is bound to no vertex array, so the query leaves the
    // scene's vertex arrays untouched.
    GLint size = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return size;
}

GLint ShaderType(GLuint shader)
{
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    return type;
}

struct AttachedShaders {
    std::multiset<GLint> stages;
    GLuint fragmentShader = 0;
};

AttachedShaders ShadersOf(GLuint program)
{
    GLuint shaders[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, shaders);
    AttachedShaders attached;
    for (GLsizei i = 0; i < count; i++) {
        const GLint stage = ShaderType(shaders[i]);
        attached.stages.insert(stage);
        if (stage == GL_FRAGMENT_SHADER) {
            attached.fragmentShader = shaders[i];
        }
    }
    return attached;
}

GLint CurrentProgram()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

TEST_F(SceneTest, StartUpWithTheShaderFilePrintsNothing)
{
    EXPECT_EQ(startUpStdout(), "");
    EXPECT_EQ(startUpStderr(), "");
}

TEST_F(SceneTest, FloorAndSurfaceVertexArraysHaveTheirLayouts)
{
    struct Expected {
        const char* mesh;
        GLuint vao;
        GLuint vbo;
        GLuint ebo;
        GLint stride;
        bool hasNormal;
    };
    const Expected meshes[] = {
        {"floor", floorVao, sceneVbos[0], sceneEbos[0], 12, false},
        {"surface", surfaceVao, sceneVbos[1], sceneEbos[1], 24, true},
    };
    for (const Expected& mesh : meshes) {
        SCOPED_TRACE(mesh.mesh);
        ASSERT_TRUE(glIsVertexArray(mesh.vao));
        glBindVertexArray(mesh.vao);
        GLint elementBuffer = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
        EXPECT_EQ(static_cast<GLuint>(elementBuffer), mesh.ebo);

        const AttribState position = QueryAttrib(positionAttrib);
        EXPECT_TRUE(position.enabled);
        EXPECT_EQ(position.size, 3);
        EXPECT_EQ(position.type, GL_FLOAT);
        EXPECT_FALSE(position.normalized);
        EXPECT_EQ(position.stride, mesh.stride);
        EXPECT_EQ(position.offset, 0u);
        EXPECT_EQ(static_cast<GLuint>(position.buffer), mesh.vbo);

        EXPECT_FALSE(QueryAttrib(colorAttrib).enabled) << "the colour is always a constant attribute";

        const AttribState normal = QueryAttrib(normalAttrib);
        EXPECT_EQ(normal.enabled != 0, mesh.hasNormal);
        if (mesh.hasNormal) {
            EXPECT_EQ(normal.size, 3);
            EXPECT_EQ(normal.type, GL_FLOAT);
            EXPECT_FALSE(normal.normalized);
            EXPECT_EQ(normal.stride, 24);
            EXPECT_EQ(normal.offset, 12u);
            EXPECT_EQ(static_cast<GLuint>(normal.buffer), mesh.vbo);
        }
    }
    glBindVertexArray(0);
}

TEST_F(SceneTest, NoVertexArrayEnablesTheColourAttribute)
{
    const GLuint vaos[] = {floorVao, surfaceVao, figureSphere.GetVao(), figureCylinder.GetVao(), figureTorus.GetVao()};
    for (GLuint vao : vaos) {
        ASSERT_TRUE(glIsVertexArray(vao)) << vao;
        glBindVertexArray(vao);
        EXPECT_FALSE(QueryAttrib(colorAttrib).enabled) << "vertex array " << vao;
    }
    glBindVertexArray(0);
}

TEST_F(SceneTest, BuffersHoldTheStartMeshes)
{
    // n = 4: floor 25 vertices of 12 bytes and 40 indices, surface 17 vertices of
    // 24 bytes and 36 indices; indices are 4 bytes.
    EXPECT_EQ(BufferSize(sceneVbos[0]), 25 * 12);
    EXPECT_EQ(BufferSize(sceneEbos[0]), 40 * 4);
    EXPECT_EQ(BufferSize(sceneVbos[1]), 17 * 24);
    EXPECT_EQ(BufferSize(sceneEbos[1]), 36 * 4);
}

TEST_F(SceneTest, ProgramsAreDistinctAndShareOneFragmentShader)
{
    ASSERT_NE(simpleProgram, 0u);
    ASSERT_NE(normalsProgram, 0u);
    EXPECT_NE(simpleProgram, normalsProgram);
    for (GLuint program : {simpleProgram, normalsProgram}) {
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << program;
    }

    const AttachedShaders simple = ShadersOf(simpleProgram);
    const AttachedShaders normals = ShadersOf(normalsProgram);
    EXPECT_EQ(simple.stages, (std::multiset<GLint> {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}));
    EXPECT_EQ(normals.stages, (std::multiset<GLint> {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER}));
    EXPECT_NE(simple.fragmentShader, 0u);
    EXPECT_EQ(simple.fragmentShader, normals.fragmentShader);
}

TEST_F(SceneTest, AllSixUniformLocationsAreValidAndDistinctWithinTheirProgram)
{
    const std::vector<GLint> simpleLocs = {simpleProjLoc, simpleModelviewLoc};
    const std::vector<GLint> normalsLocs = {normalsProjLoc, normalsModelviewLoc, drawEdgesLoc, cullBackFacesLoc};
    for (const auto* locs : {&simpleLocs, &normalsLocs}) {
        for (GLint loc : *locs) {
            EXPECT_NE(loc, -1);
        }
        EXPECT_EQ(std::set<GLint>(locs->begin(), locs->end()).size(), locs->size())
            << "two uniforms of one program share a location";
    }
}

// A frame in each mode: no GL error, nothing printed, the steps the animation takes,
// the program left current and the value "drawEdges" was given.
TEST_F(SceneTest, FramesInEachModeDrawCleanlyAndStepTheAnimation)
{
    struct ModeCase {
        int mode;
        int steps;
        GLuint* lastProgram;
        GLint drawEdges; // -1: the mode does not use the normals program
    };
    const ModeCase cases[] = {
        {0, 1, &simpleProgram, -1},
        {1, 1, &normalsProgram, 1},
        {2, 2, &simpleProgram, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        normalDisplayMode = c.mode;
        animPhase = 0.0;
        EXPECT_EQ(DrawSceneCapturingStdout(), "");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_DOUBLE_EQ(animPhase, c.steps * 0.01);
        EXPECT_EQ(static_cast<GLuint>(CurrentProgram()), *c.lastProgram);
        if (c.drawEdges >= 0) {
            GLint value = -1;
            glGetUniformiv(normalsProgram, drawEdgesLoc, &value);
            EXPECT_EQ(value, c.drawEdges);
        }
    }
}

TEST_F(SceneTest, SingleStepTakesOneStepPerRequestInEveryMode)
{
    for (int mode : {0, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        normalDisplayMode = mode;
        animPhase = 0.5;
        animRunning = true;
        singleStepMode = true;
        EXPECT_EQ(DrawSceneCapturingStdout(), "");
        EXPECT_DOUBLE_EQ(animPhase, 0.51);
        EXPECT_FALSE(animRunning);
        EXPECT_EQ(DrawSceneCapturingStdout(), "");
        EXPECT_DOUBLE_EQ(animPhase, 0.51) << "a stopped animation does not advance";
    }
}

TEST_F(SceneTest, HundredStepsAtTheStartSpeedWrapThePhase)
{
    for (int frame = 1; frame < 100; frame++) {
        DrawScene();
    }
    EXPECT_GT(animPhase, 0.98);
    EXPECT_LT(animPhase, 1.0);
    DrawScene();
    // The 100th sum of 0.01 is 1.0000000000000007, whose fraction is 3 * 2^-52.
    EXPECT_EQ(animPhase, 1.0000000000000007 - 1.0);
    EXPECT_NEAR(animPhase, 6.7e-16, 0.1e-16);
}

// Starts the scene in an empty working directory and reports, on standard error,
// whatever differs from a start without the shader file; 0 when nothing does. Runs in
// a fresh process, since the shader manager's registry lives for the process.
int StartUpWithoutShaderFile()
{
    const TempDir folder;
    if (!folder.Ok() || chdir(folder.Path().c_str()) != 0) {
        fprintf(stderr, "no empty working directory\n");
        return 1;
    }
    GLFWwindow* window = TestWindow();
    if (window == nullptr) {
        fprintf(stderr, "no GL context\n");
        return 1;
    }
    std::string printed;
    {
        OutputCapture out(stdout);
        SetFixedGlState();
        CheckGlErrors();
        InitScene();
        printed = out.Finish();
    }

    std::string problems;
    if (simpleProgram != 0 || normalsProgram != 0) {
        problems += "a program was built without the shader file\n";
    }
    const GLint locs[]
        = {simpleProjLoc, simpleModelviewLoc, normalsProjLoc, normalsModelviewLoc, drawEdgesLoc, cullBackFacesLoc};
    for (GLint loc : locs) {
        if (loc != -1) {
            problems += "a uniform location is " + std::to_string(loc) + ", not -1\n";
        }
    }
    // The look-ups in program 0 raise GL_INVALID_VALUE; the check after them prints
    // it, and nothing else is printed.
    const std::string line = "OpenGL ERROR: GL_INVALID_VALUE.\n";
    bool onlyThatLine = !printed.empty() && printed.size() % line.size() == 0;
    for (std::size_t at = 0; onlyThatLine && at < printed.size(); at += line.size()) {
        onlyThatLine = printed.compare(at, line.size(), line) == 0;
    }
    if (!onlyThatLine) {
        problems += "standard output was [" + printed + "], not GL_INVALID_VALUE lines\n";
    }
    fputs(problems.c_str(), stderr);
    return problems.empty() ? 0 : 1;
}

TEST(SceneWithoutShaderFileTest, ProgramsAreZeroLocationsMinusOneAndTheLookUpErrorsPrinted)
{
    // The child re-runs this test binary from the start, so it gets its own context
    // and an empty shader registry.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int status = StartUpWithoutShaderFile();
            fflush(nullptr);
            _exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
