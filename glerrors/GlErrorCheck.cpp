#include "GlErrorCheck.h"

#include <cstdio>

const char glErrorNames[8][36] = {
    "Unknown OpenGL error",
    "GL_INVALID_ENUM",
    "GL_INVALID_VALUE",
    "GL_INVALID_OPERATION",
    "GL_INVALID_FRAMEBUFFER_OPERATION",
    "GL_OUT_OF_MEMORY",
    "GL_STACK_UNDERFLOW",
    "GL_STACK_OVERFLOW",
};

static int GlErrorIndex(GLenum errorCode)
{
    switch (errorCode) {
    case GL_INVALID_ENUM:
        return 1;
    case GL_INVALID_VALUE:
        return 2;
    case GL_INVALID_OPERATION:
        return 3;
    case GL_STACK_OVERFLOW:
        return 7;
    case GL_STACK_UNDERFLOW:
        return 6;
    case GL_OUT_OF_MEMORY:
        return 5;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return 4;
    default:
        return 0;
    }
}

const char* GlErrorName(GLenum errorCode)
{
    return glErrorNames[GlErrorIndex(errorCode)];
}

bool CheckGlErrors()
{
    GLenum errorCode = glGetError();
    if (errorCode == GL_NO_ERROR) {
        return false;
    }
    do {
        printf("OpenGL ERROR: %s.\n", GlErrorName(errorCode));
        errorCode = glGetError();
    } while (errorCode != GL_NO_ERROR);
    // Standard output is buffered when it is not a terminal; flushing keeps the error
    // lines in place among the shader manager's messages on standard error.
    fflush(stdout);
    return true;
}
