// Vellora: an OpenGL viewer of a floor grid, a surface of revolution and an animated
// figure, steered from the keyboard. This file holds the program's entry and its
// frame loop; everything else lives in the application library.
#include <cstdio>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "AppState.h"
#include "Camera.h"
#include "Figure.h"
#include "GlErrors.h"
#include "GlfwStartup.h"
#include "Keyboard.h"
#include "Scene.h"
#include "ShaderReload.h"

namespace {

constexpr double frameWaitSeconds = 1.0 / 60.0;

void PrintVersions()
{
    printf("Renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    printf("OpenGL version supported %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    printf("Supported GLSL version is %s.\n", reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    printf("Using GLEW version %s.\n", reinterpret_cast<const char*>(glewGetString(GLEW_VERSION)));
}

void PrintHelp()
{
    printf("------------------------------\n");
    // The odd spacing of some lines ("toggle(off", "single - step", "'F'(faster)") is intended: scripts and
    // tests that compare the output rely on these texts.
    // The three spaces after the line feed are intended: the second line is indented.
    printf("Use Arrow Keys to adjust the view angle.\n   ");
    printf("Use Home/End to adjust view distance.\n");
    printf("Press 'r' or 'R' (Run) to toggle(off and on) running the animation.\n");
    printf("Press 's' or 'S' to single - step animation.\n");
    printf("Press 'c' or 'C' (cull) to toggle whether back faces are culled.\n");
    printf("Press 'w' or 'W' (wireframe) to toggle whether wireframe or fill mode.\n");
    printf("Press 'M' (mesh) to increase the mesh resolution.\n");
    printf("Press 'm' (mesh) to decrease the mesh resolution.\n");
    printf("Press 'F'(faster) or 'f' (slower) to speed up or slow down the animation.\n");
    printf("Press 'n' or 'N' to cycle through the three modes of drawing normal vectors.\n");
    printf("Press ESCAPE to exit.\n");
    // The shader manager reports on unbuffered standard error; flushing here keeps
    // its messages after the help text when both streams go to one file.
    fflush(stdout);
}

} // namespace

int main()
{
    GlfwWindowRequest request;
    request.width = initialState::windowWidth;
    request.height = initialState::windowHeight;
    request.title = "Vellora";
    request.onError = OnGlfwError;
    const GlfwStartupResult started = StartGlfwWindow(request);
    if (started.failedAt == GlfwStartupStep::Window) {
        printf("Failed to create GLFW window!\n");
        return -1;
    }
    if (started.failedAt == GlfwStartupStep::EntryPoints) {
        // "!." is intended: scripts and tests that compare the output rely on this text.
        printf("Failed to initialize GLEW!.\n");
        return -1;
    }
    GLFWwindow* window = started.window;

    PrintVersions();
    PrintHelp();

    glfwSetFramebufferSizeCallback(window, OnFramebufferResize);
    glfwSetKeyCallback(window, OnKey);
    SetFixedGlState();
    CheckGlErrors();

    StartShaderReload();
    InitScene();
    OnFramebufferResize(window, initialState::windowWidth, initialState::windowHeight);

    while (!glfwWindowShouldClose(window)) {
        DrawScene();
        glfwSwapBuffers(window);
        glfwWaitEventsTimeout(frameWaitSeconds);
        ReloadShadersIfChanged();
    }

    // The primitives are globals destroyed after main returns, when no context is
    // current any more: their GL objects go while it still is.
    ReleaseFigurePrimitives();
    glfwTerminate();
    return 0;
}
