// The keyboard commands: the window's key callback, the program's whole user
// interface. It changes the application state, and the GL state, view matrix or
// meshes where a command needs it; the next frame shows the change.
#ifndef KEYBOARD_H
#define KEYBOARD_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

void OnKey(GLFWwindow* window, int key, int scanCode, int action, int mods);

#endif
