/*
 * Prints the description of a GLFW error and ignores its code.
 */
#include "GlErrors.h"

#include <cstdio>

void OnGlfwError(int /*errorCode*/, const char* description)
{
    fputs(description, stderr);
}
