/*
 * Runs the start-up steps in order and returns at the first failure that ends them, naming the
 * step.
 */
#include "GlfwStartup.h"

GlfwStartupResult StartGlfwWindow(const GlfwWindowRequest& request)
{
    glfwSetErrorCallback(request.onError);
    if (!glfwInit() && request.stopWhenInitFails) {
        return {nullptr, GlfwStartupStep::Init};
    }
    if (request.hidden) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    GLFWwindow* window = glfwCreateWindow(request.width, request.height, request.title, nullptr, nullptr);
    if (window == nullptr) {
        return {nullptr, GlfwStartupStep::Window};
    }
    glfwMakeContextCurrent(window);
    // glewInit loads the entry points through the current context, so it must follow
    // glfwMakeContextCurrent.
    if (glewInit() != GLEW_OK) {
        return {nullptr, GlfwStartupStep::EntryPoints};
    }
    return {window, GlfwStartupStep::Done};
}
