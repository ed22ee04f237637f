/*
 * Hands out the process-wide window and checks glGetError on both sides of a fixture's test, so
 * that an error is blamed on the test that raised it.
 */
#include "GlTestContext.h"

#include <string>

#include "HiddenGlWindow.h"

GLFWwindow* TestWindow()
{
    std::string why;
    GLFWwindow* window = HiddenGlWindow(&why);
    if (window == nullptr) {
        ADD_FAILURE() << why;
    }
    return window;
}

void GlTest::SetUp()
{
    std::string why;
    window = HiddenGlWindow(&why);
    ASSERT_NE(window, nullptr) << "no GL context: " << why;
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was pending before the test";
}

void GlTest::TearDown()
{
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so window can be null here.
    if (window != nullptr) {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error is pending at the end of the test";
    }
}
