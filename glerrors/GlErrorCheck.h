// The console report of pending OpenGL errors, by name, for every program of the
// project. CheckGlErrors needs a current GL context; its lines go to standard output.
#ifndef GL_ERROR_CHECK_H
#define GL_ERROR_CHECK_H

#include <GL/glew.h>

// Names of the OpenGL error codes, each in a fixed field of 36 characters.
// Index 0 is the name of every code that is not one of the seven below.
extern const char glErrorNames[8][36];

// The entry of glErrorNames that names an error code.
const char* GlErrorName(GLenum errorCode);

// Prints "OpenGL ERROR: <name>." for every pending GL error, in the order glGetError
// returns them, and returns whether there was any.
bool CheckGlErrors();

#endif
