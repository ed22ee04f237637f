#include "GlTestContext.h"

#include <cstdio>
#include <string>

namespace {

std::string glfwErrors;

void RecordGlfwError(int /*code*/, const char* description)
{
    glfwErrors += description;
    glfwErrors += "\n";
}

GLFWwindow* CreateTestWindow()
{
    glfwSetErrorCallback(RecordGlfwError);
    if (!glfwInit()) {
        ADD_FAILURE() << "glfwInit failed (is DISPLAY set?): " << glfwErrors;
        return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Vellora tests", nullptr, nullptr);
    if (window == nullptr) {
        ADD_FAILURE() << "no GL window: " << glfwErrors;
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    if (glewInit() != GLEW_OK) {
        ADD_FAILURE() << "glewInit failed";
        return nullptr;
    }
    // glewInit may leave an error behind on some drivers; it is not the tests' own.
    while (glGetError() != GL_NO_ERROR) { }
    return window;
}

} // namespace

GLFWwindow* TestWindow()
{
    static GLFWwindow* window = CreateTestWindow();
    return window;
}

void GlTest::SetUp()
{
    window = TestWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was pending before the test";
}

void GlTest::TearDown()
{
    if (window != nullptr) {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error is pending at the end of the test";
    }
}
