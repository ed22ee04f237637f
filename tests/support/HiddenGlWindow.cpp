#include "HiddenGlWindow.h"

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
