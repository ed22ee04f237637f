// The framebuffer-resize handler on the real context: the viewport, and the projection
// uploaded into each program that exists.
#include "AppState.h"
#include "Camera.h"
#include "GlTestContext.h"
#include "OutputCapture.h"

#include <array>
#include <string>

namespace {

using Entries = std::array<double, 16>;

GLuint CompileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE) << "test shader failed to compile";
    return shader;
}

// A minimal program with the projection uniform the camera uploads into.
GLuint LinkProjectionProgram()
{
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER,
        "#version 150\nuniform mat4 projectionMatrix;\nin vec4 position;\n"
        "void main() { gl_Position = projectionMatrix * position; }\n");
    const GLuint fragment
        = CompileShader(GL_FRAGMENT_SHADER, "#version 150\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE) << "test program failed to link";
    return program;
}

// The frustum for half-extents x and y on the near plane (near 20, far 38), each
// entry formed as 2n/(2x) = 40 * (1 / (2x)) and so on.
Entries Frustum(double x, double y)
{
    Entries e {};
    e[0] = 40.0 * (1.0 / (2.0 * x));
    e[5] = 40.0 * (1.0 / (2.0 * y));
    e[10] = -3.222222222222222;
    e[11] = -1.0;
    e[14] = -84.44444444444444;
    return e;
}

// Points the application's programs at two test programs, and puts everything back
// afterwards.
class CameraTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        programA = LinkProjectionProgram();
        programB = LinkProjectionProgram();
        locA = glGetUniformLocation(programA, "projectionMatrix");
        locB = glGetUniformLocation(programB, "projectionMatrix");
        ASSERT_GE(locA, 0);
        ASSERT_GE(locB, 0);
        simpleProgram = programA;
        simpleProjLoc = locA;
        normalsProgram = programB;
        normalsProjLoc = locB;
    }

    void TearDown() override
    {
        simpleProgram = savedSimple;
        simpleProjLoc = savedSimpleLoc;
        normalsProgram = savedNormals;
        normalsProjLoc = savedNormalsLoc;
        projMatrix = savedProj;
        if (window != nullptr) {
            glUseProgram(0);
            glDeleteProgram(programA);
            glDeleteProgram(programB);
            glViewport(0, 0, 800, 600);
        }
        GlTest::TearDown();
    }

    // Resizes and returns what the call printed (GL errors would show there, as the
    // resize ends by clearing them).
    std::string Resize(int width, int height)
    {
        OutputCapture out(stdout);
        OnFramebufferResize(window, width, height);
        return out.Finish();
    }

    void ExpectUploaded(GLuint program, GLint loc, const Entries& expected)
    {
        float uploaded[16];
        glGetUniformfv(program, loc, uploaded);
        for (int k = 0; k < 16; k++) {
            EXPECT_EQ(uploaded[k], static_cast<float>(expected[k])) << "program " << program << " element " << k;
        }
    }

    GLuint programA = 0;
    GLuint programB = 0;
    GLint locA = -1;
    GLint locB = -1;

private:
    GLuint savedSimple = simpleProgram;
    GLint savedSimpleLoc = simpleProjLoc;
    GLuint savedNormals = normalsProgram;
    GLint savedNormalsLoc = normalsProjLoc;
    MatrixR4 savedProj = projMatrix;
};

struct ResizeCase {
    int width;
    int height;
    // Half-extents of the visible rectangle on the near plane.
    double halfWidth;
    double halfHeight;
};

TEST_F(CameraTest, ResizeSetsViewportAndUploadsTheProjection)
{
    const ResizeCase cases[] = {
        {800, 600, 8.0, 6.0},
        {1600, 600, 16.0, 6.0},
        {600, 800, 8.0, 6.0 / 0.5625},
        // A zero size counts as 1 in the aspect ratio only; the viewport keeps it.
        {1000, 0, 6000.0, 6.0},
        {0, 0, 8.0, 8.0},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(Resize(c.width, c.height), "");

        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ((std::array<GLint, 4> {viewport[0], viewport[1], viewport[2], viewport[3]}),
            (std::array<GLint, 4> {0, 0, c.width, c.height}));

        const Entries expected = Frustum(c.halfWidth, c.halfHeight);
        for (int k = 0; k < 16; k++) {
            EXPECT_EQ(projMatrix.elements[k], expected[k]) << "element " << k;
        }
        ExpectUploaded(programA, locA, expected);
        ExpectUploaded(programB, locB, expected);
    }
    // The second upload's program stays in use.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), programB);
}

TEST_F(CameraTest, ProgramsThatDoNotExistAreSkippedSilently)
{
    const GLuint unusedName = 987654;
    ASSERT_FALSE(glIsProgram(unusedName));
    for (const GLuint missing : {0u, unusedName}) {
        for (const bool simpleIsMissing : {true, false}) {
            SCOPED_TRACE(
                testing::Message() << (simpleIsMissing ? "simpleProgram" : "normalsProgram") << " = " << missing);
            simpleProgram = programA;
            normalsProgram = programB;
            EXPECT_EQ(Resize(800, 600), "");
            (simpleIsMissing ? simpleProgram : normalsProgram) = missing;

            EXPECT_EQ(Resize(1600, 600), "");
            const Entries before = Frustum(8.0, 6.0);
            const Entries after = Frustum(16.0, 6.0);
            ExpectUploaded(programA, locA, simpleIsMissing ? before : after);
            ExpectUploaded(programB, locB, simpleIsMissing ? after : before);
        }
    }
}

} // namespace
