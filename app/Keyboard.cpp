#include "Keyboard.h"

void OnKey(GLFWwindow* window, int key, int /*scanCode*/, int action, int /*mods*/)
{
    if (action == GLFW_RELEASE) {
        return;
    }
    switch (key) {
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        break;
    default:
        break;
    }
}
