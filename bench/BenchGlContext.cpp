#include "BenchGlContext.h"

#include <cstdio>

namespace {

void PrintGlfwError(int code, const char* description)
{
    std::fprintf(stderr, "GLFW error %d: %s\n", code, description);
}

GLFWwindow* CreateBenchWindow()
{
    glfwSetErrorCallback(PrintGlfwError);
    if (!glfwInit()) {
        std::fprintf(stderr, "benchmark: glfwInit failed (is DISPLAY set?)\n");
        return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(800, 600, "Vellora benchmarks", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "benchmark: no GL window\n");
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    if (glewInit() != GLEW_OK) {
        std::fprintf(stderr, "benchmark: glewInit failed\n");
        return nullptr;
    }
    // glewInit may leave an error behind on some drivers; it is none of ours.
    TakeGlErrors();
    return window;
}

} // namespace

GLFWwindow* BenchWindow()
{
    static GLFWwindow* window = CreateBenchWindow();
    return window;
}

bool TakeGlErrors()
{
    bool any = false;
    while (glGetError() != GL_NO_ERROR) {
        any = true;
    }
    return any;
}
