#include "HiddenGlWindow.h"

namespace {

std::string failure;

void RecordGlfwError(int /*code*/, const char* description)
{
    failure += description;
    failure += "\n";
}

GLFWwindow* Fail(const char* step)
{
    failure = step + (": " + failure);
    return nullptr;
}

GLFWwindow* CreateHiddenWindow()
{
    glfwSetErrorCallback(RecordGlfwError);
    if (!glfwInit()) {
        return Fail("glfwInit failed (is DISPLAY set?)");
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Vellora hidden context", nullptr, nullptr);
    if (window == nullptr) {
        return Fail("no GL window");
    }
    glfwMakeContextCurrent(window);
    if (glewInit() != GLEW_OK) {
        return Fail("glewInit failed");
    }
    // glewInit may leave an error behind on some drivers; it is not the caller's.
    while (glGetError() != GL_NO_ERROR) { }
    return window;
}

} // namespace

GLFWwindow* HiddenGlWindow(std::string* why)
{
    static GLFWwindow* const window = CreateHiddenWindow();
    if (window == nullptr && why != nullptr) {
        *why = failure;
    }
    return window;
}
