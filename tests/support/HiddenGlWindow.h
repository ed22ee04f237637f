// The GL context of a test or benchmark process: one hidden 800 x 600 window, created
// on first use with the library's default hints (so the context is the one the program
// itself gets) and kept current until the process ends. It needs a display; one that
// DISPLAY names but that refuses the connection is tried again for up to 10 s, with a
// line on standard error saying so.
#ifndef HIDDEN_GL_WINDOW_H
#define HIDDEN_GL_WINDOW_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>

// The shared window, its context current and the GL entry points loaded. Null when no
// context can be had; *why then tells the reason, the windowing library's texts
// included.
GLFWwindow* HiddenGlWindow(std::string* why);

#endif
