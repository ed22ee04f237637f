// Preloaded into a program under test (LD_PRELOAD): counts the frames it shows by
// appending one byte to the file that VELLORA_FRAME_COUNT_FILE names after every
// glfwSwapBuffers has returned, and the shaders it compiles by appending one byte to
// the file that VELLORA_COMPILE_COUNT_FILE names for every glCompileShader. GL entry
// points are reached through the loader's glXGetProcAddress, so that is where the
// counting glCompileShader is handed out. Without the variables it only passes the
// calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

struct GLFWwindow;

namespace {

using SwapFunction = void (*)(GLFWwindow*);
using CompileFunction = void (*)(unsigned int);
using AnyFunction = void (*)();
using GetProcFunction = AnyFunction (*)(const unsigned char*);

int OpenCountFile(const char* variable)
{
    const char* path = std::getenv(variable);
    return path != nullptr ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
}

CompileFunction realCompileShader = nullptr;

void CountingCompileShader(unsigned int shader)
{
    static const int countFd = OpenCountFile("VELLORA_COMPILE_COUNT_FILE");
    realCompileShader(shader);
    if (countFd >= 0) {
        (void)!write(countFd, "c", 1);
    }
}

AnyFunction Intercept(const unsigned char* name, AnyFunction real)
{
    if (real == nullptr || std::strcmp(reinterpret_cast<const char*>(name), "glCompileShader") != 0) {
        return real;
    }
    realCompileShader = reinterpret_cast<CompileFunction>(real);
    return reinterpret_cast<AnyFunction>(&CountingCompileShader);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window)
{
    static const auto swap = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const int countFd = OpenCountFile("VELLORA_FRAME_COUNT_FILE");
    swap(window);
    if (countFd >= 0) {
        (void)!write(countFd, "f", 1);
    }
}

extern "C" __attribute__((visibility("default"))) AnyFunction glXGetProcAddressARB(const unsigned char* name)
{
    static const auto real = reinterpret_cast<GetProcFunction>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return Intercept(name, real(name));
}

extern "C" __attribute__((visibility("default"))) AnyFunction glXGetProcAddress(const unsigned char* name)
{
    static const auto real = reinterpret_cast<GetProcFunction>(dlsym(RTLD_NEXT, "glXGetProcAddress"));
    return Intercept(name, real(name));
}
