// The GL error names, CheckGlErrors against errors the real driver raises, and the
// windowing library's error callback.
#include "GlErrors.h"
#include "GlTestContext.h"
#include "OutputCapture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks how GL error codes map to names, how pending errors are printed, and what the windowing
// callback writes. One table of codes drives the name test and, through NameOf and ErrorLine,
// supplies the lines expected from CheckGlErrors. The tests that need a context raise errors with
// real GL calls and run the check twice under a capture of standard output: the first run must
// report, the second must find nothing left.
struct NameCase {
    GLenum code;
    int index;
    const char* name;
};

// Code, index into glErrorNames, and the name printed. The table's storage order
// differs from the order of the codes.
const NameCase nameCases[] = {
    {0x0500, 1, "GL_INVALID_ENUM"},
    {0x0501, 2, "GL_INVALID_VALUE"},
    {0x0502, 3, "GL_INVALID_OPERATION"},
    {0x0503, 7, "GL_STACK_OVERFLOW"},
    {0x0504, 6, "GL_STACK_UNDERFLOW"},
    {0x0505, 5, "GL_OUT_OF_MEMORY"},
    {0x0506, 4, "GL_INVALID_FRAMEBUFFER_OPERATION"},
    {0x04FF, 0, "Unknown OpenGL error"},
    {0x0507, 0, "Unknown OpenGL error"},
    {0xFFFFFFFF, 0, "Unknown OpenGL error"},
};

// Takes the name from nameCases rather than glErrorNames, so the expected text does not depend on
// the table under test. Codes the cases lack get the unknown text.
std::string NameOf(GLenum code)
{
    for (const NameCase& c : nameCases) {
        if (c.code == code) {
            return c.name;
        }
    }
    return "Unknown OpenGL error";
}

std::string ErrorLine(GLenum code)
{
    return "OpenGL ERROR: " + NameOf(code) + ".\n";
}

TEST(GlErrorName, EveryCodeNamesItsTableEntry)
{
    for (const NameCase& c : nameCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        EXPECT_EQ(GlErrorName(c.code), glErrorNames[c.index]);
        // The comparison above ties code to index, this one index to text: 0x0503 must reach entry
        // 7, and entry 7 must read GL_STACK_OVERFLOW.
        EXPECT_STREQ(glErrorNames[c.index], c.name);
    }
}

struct CheckResult {
    bool result;
    std::string printed;
};

// The capture starts before the check and finishes after it, so printed holds the output of this
// one call.
CheckResult RunCheck()
{
    OutputCapture out(stdout);
    const bool result = CheckGlErrors();
    return {result, out.Finish()};
}

using CheckGlErrorsTest = GlTest;

TEST_F(CheckGlErrorsTest, NothingPendingPrintsNothing)
{
    const CheckResult check = RunCheck();
    EXPECT_FALSE(check.result);
    EXPECT_EQ(check.printed, "");
}

GLint Integer(GLenum what)
{
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

// Real GL calls that raise each error the driver can be made to raise; the clean-up
// undoes whatever state the call left behind.
struct ProvokedCase {
    const char* label;
    GLenum code;
    std::function<void()> provoke;
    std::function<void()> cleanUp;
};

TEST_F(CheckGlErrorsTest, ReportsARealErrorOnceByName)
{
    // Declared outside the table because two lambdas share it by reference: one generates the
    // name, the other deletes it.
    GLuint framebuffer = 0;
    const ProvokedCase cases[] = {
        {"unknown capability", GL_INVALID_ENUM, [] { glEnable(0xFFFF); }, [] {}},
        {"negative viewport", GL_INVALID_VALUE, [] { glViewport(0, 0, -1, -1); }, [] {}},
        {"uniform without a program", GL_INVALID_OPERATION,
            [] {
                glUseProgram(0);
                glUniform1i(0, 1);
            },
            [] {}},
        {"matrix stack overflow", GL_STACK_OVERFLOW,
            [] {
                glMatrixMode(GL_MODELVIEW);
                // Pushes once more than fits. From depth 1 with a maximum of 32 the loop runs 32
                // times: 31 pushes fill the stack and the last one overflows.
                for (GLint depth = Integer(GL_MODELVIEW_STACK_DEPTH); depth <= Integer(GL_MAX_MODELVIEW_STACK_DEPTH);
                     depth++) {
                    glPushMatrix();
                }
            },
            [] {
                // Stops at depth 1, because popping the last matrix would itself raise an
                // underflow.
                while (Integer(GL_MODELVIEW_STACK_DEPTH) > 1) {
                    glPopMatrix();
                }
            }},
        {"matrix stack underflow", GL_STACK_UNDERFLOW,
            [] {
                // Underflows on a single pop only at depth 1, which the clean-up of the overflow
                // case before it restores.
                glMatrixMode(GL_MODELVIEW);
                glPopMatrix();
            },
            [] {}},
        {"clearing an incomplete framebuffer", GL_INVALID_FRAMEBUFFER_OPERATION,
            [&framebuffer] {
                // A new framebuffer has no attachments and is therefore incomplete, so the clear
                // fails.
                glGenFramebuffers(1, &framebuffer);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glClear(GL_COLOR_BUFFER_BIT);
            },
            [&framebuffer] {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer);
            }},
    };
    for (const ProvokedCase& c : cases) {
        SCOPED_TRACE(c.label);
        c.provoke();
        // Both checks come before the clean-up, so an error raised there cannot be mistaken for a
        // provoked one.
        const CheckResult first = RunCheck();
        const CheckResult second = RunCheck();
        c.cleanUp();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the clean-up raised an error";
        EXPECT_TRUE(first.result);
        EXPECT_EQ(first.printed, ErrorLine(c.code));
        EXPECT_FALSE(second.result);
        EXPECT_EQ(second.printed, "");
    }
}

void ProvokeTwoErrors()
{
    glEnable(0xFFFF);
    glViewport(0, 0, -1, -1);
}

TEST_F(CheckGlErrorsTest, ReportsEveryPendingErrorInTheOrderGlReturnsThem)
{
    // How many of the two errors the driver keeps, and in which order it returns them,
    // is the driver's choice (Mesa keeps only the first); read them once directly.
    ProvokeTwoErrors();
    std::string expected;
    // Reading until GL_NO_ERROR also empties the driver's state, so the second provocation starts
    // from the same point as the first.
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        expected += ErrorLine(code);
    }
    ASSERT_NE(expected, "");

    ProvokeTwoErrors();
    const CheckResult first = RunCheck();
    const CheckResult second = RunCheck();
    EXPECT_TRUE(first.result);
    EXPECT_EQ(first.printed, expected);
    EXPECT_FALSE(second.result);
    EXPECT_EQ(second.printed, "");
}

TEST(OnGlfwError, WritesTheTextAloneWithoutALineEnd)
{
    OutputCapture err(stderr);
    OutputCapture out(stdout);
    // Two calls in a row show that nothing separates the texts, and that neither error number is
    // written.
    OnGlfwError(65544, "X11: Failed to open display :999");
    OnGlfwError(65537, "The GLFW library is not initialized");
    EXPECT_EQ(out.Finish(), "");
    EXPECT_EQ(err.Finish(), "X11: Failed to open display :999The GLFW library is not initialized");
}

} // namespace
