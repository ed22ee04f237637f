// The GL context of a benchmark process: one hidden 800 x 600 window, created on first
// use with the library's default hints (the context the program itself gets) and kept
// current until the process ends. GL benchmarks need a display (DISPLAY set).
#ifndef BENCH_GL_CONTEXT_H
#define BENCH_GL_CONTEXT_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// The shared window, its context current and the GL entry points loaded; null when no
// context can be had, after the reason went to standard error.
GLFWwindow* BenchWindow();

// Whether a GL error is pending; clears every pending error.
bool TakeGlErrors();

#endif
