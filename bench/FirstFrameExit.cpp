// Preloaded (LD_PRELOAD) into the viewer by the start-up benchmark: the viewer's first
// glfwSwapBuffers goes to GLFW as usual, and then the process ends at once with status
// 0, so that the viewer's run time is its start-up to the first frame on screen. The
// viewer never ends with status 0 by itself without a key or a close request.
#include <dlfcn.h>

#include <cstdlib>

struct GLFWwindow;

extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    using SwapBuffers = void (*)(GLFWwindow*);
    const auto next = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    if (next == nullptr) {
        std::_Exit(3);
    }
    next(window);
    std::_Exit(0);
}
