// Preloaded into a program under test (LD_PRELOAD): counts the frames it shows by
// appending one byte to the file that VELLORA_FRAME_COUNT_FILE names after every
// glfwSwapBuffers has returned. Without that variable it only passes the call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

struct GLFWwindow;

namespace {

using SwapFunction = void (*)(GLFWwindow*);

int OpenCountFile()
{
    const char* path = std::getenv("VELLORA_FRAME_COUNT_FILE");
    return path != nullptr ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window)
{
    static const auto swap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const int countFd = OpenCountFile();
    swap(window);
    if (countFd >= 0) {
        (void)!write(countFd, "f", 1);
    }
}
