#include "HiddenGlWindow.h"

#include "GlfwStartup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// How long a display that is named but refuses connections is tried again: a server
// still starting, or one that resets when its last client leaves, refuses for moments.
constexpr std::chrono::seconds displayPatience(10);
constexpr std::chrono::milliseconds retryPause(100);

std::string failure;

void RecordGlfwError(int /*code*/, const char* description)
{
    failure += description;
    failure += "\n";
}

GLFWwindow* Fail(const std::string& step)
{
    failure = step + ": " + failure;
    return nullptr;
}

// glfwInit, tried again for a while when DISPLAY names a display that does not take
// the connection yet; says once on standard error that it waits.
bool InitWindowing()
{
    const char* display = std::getenv("DISPLAY");
    const bool displayNamed = display != nullptr && *display != '\0';
    const auto giveUp = std::chrono::steady_clock::now() + displayPatience;
    for (bool told = false;; told = true) {
        failure.clear();
        if (glfwInit()) {
            return true;
        }
        if (!displayNamed || std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        if (!told) {
            std::fprintf(stderr, "HiddenGlWindow: display %s refused (%s); retrying for up to %lld s\n", display,
                failure.substr(0, failure.find('\n')).c_str(), static_cast<long long>(displayPatience.count()));
        }
        std::this_thread::sleep_for(retryPause);
    }
}

GLFWwindow* CreateHiddenWindow()
{
    glfwSetErrorCallback(RecordGlfwError);
    if (!InitWindowing()) {
        return Fail("glfwInit failed (is DISPLAY set, and its server running?)");
    }
    GlfwWindowRequest request;
    request.width = 800;
    request.height = 600;
    request.title = "Vellora hidden context";
    request.onError = RecordGlfwError;
    request.stopWhenInitFails = true;
    request.hidden = true;
    const GlfwStartupResult started = StartGlfwWindow(request);
    switch (started.failedAt) {
    case GlfwStartupStep::Done:
        break;
    case GlfwStartupStep::Init:
        return Fail("glfwInit failed (is DISPLAY set, and its server running?)");
    case GlfwStartupStep::Window:
        return Fail("no GL window");
    case GlfwStartupStep::EntryPoints:
        return Fail("glewInit failed");
    }
    // glewInit may leave an error behind on some drivers; it is not the caller's.
    while (glGetError() != GL_NO_ERROR) { }
    return started.window;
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
