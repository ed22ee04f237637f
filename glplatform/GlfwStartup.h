// GlfwStartup: the start of a windowed GL program, the same steps for every one of
// them: the windowing library's error callback first (so that its initialisation
// reports too), its initialisation, the window hints, the window, its context made
// current and the GL entry points loaded. What a failure prints, and whether the
// library is shut down after one, the program decides.
#ifndef GLFW_STARTUP_H
#define GLFW_STARTUP_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

struct GlfwWindowRequest {
    int width = 0;
    int height = 0;
    const char* title = "";
    GLFWerrorfun onError = nullptr;
    // false: a failed initialisation is left for the window creation to report, which
    // then fails in turn; true: it ends the start-up at once.
    bool stopWhenInitFails = false;
    // Hidden windows give a context without showing anything; otherwise no hint is set,
    // and the context has the library's and the driver's defaults.
    bool hidden = false;
};

enum class GlfwStartupStep { Done, Init, Window, EntryPoints };

struct GlfwStartupResult {
    GLFWwindow* window = nullptr; // with its context current; null unless Done
    GlfwStartupStep failedAt = GlfwStartupStep::Done;
};

GlfwStartupResult StartGlfwWindow(const GlfwWindowRequest& request);

#endif
