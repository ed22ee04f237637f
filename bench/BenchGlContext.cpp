/*
 * Obtains the benchmarks' window, printing the reason on failure, and drains GL errors.
 */
#include "BenchGlContext.h"

#include <cstdio>
#include <string>

#include "HiddenGlWindow.h"

GLFWwindow* BenchWindow()
{
    std::string why;
    GLFWwindow* window = HiddenGlWindow(&why);
    if (window == nullptr) {
        std::fprintf(stderr, "benchmark: %s\n", why.c_str());
    }
    return window;
}

bool TakeGlErrors()
{
    bool any = false;
    // Each glGetError call clears one flag, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
        any = true;
    }
    return any;
}
