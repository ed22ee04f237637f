// The key callback. The keyboard is the viewer's only input, so every command is here.
// A command changes the application state and at once makes whatever must follow it
// (the GL culling switch, the polygon mode, the view matrix, the meshes), so that state
// and GL never disagree at the next frame; it draws nothing. Key releases are ignored,
// so a held key repeats its command.
#ifndef KEYBOARD_H
#define KEYBOARD_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

void OnKey(GLFWwindow* window, int key, int scanCode, int action, int mods);

#endif
