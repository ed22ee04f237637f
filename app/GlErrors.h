// Reporting of OpenGL and windowing-library errors on the console; the OpenGL half
// (CheckGlErrors) comes from the shared GlErrorCheck.
#ifndef GL_ERRORS_H
#define GL_ERRORS_H

#include "GlErrorCheck.h"

// The windowing library's error callback: writes the description to standard error
// exactly as given, without a line end.
void OnGlfwError(int errorCode, const char* description);

#endif
