// The camera: an eye orbiting the look-at point (0, 3.5, 0) at distance
// 29 - viewDistance, steered by viewAzimuth and viewElevation, and a perspective
// projection (near 20, far 38) that always shows at least an 8 x 6 region of the
// near plane, whatever the window's shape.
#ifndef CAMERA_H
#define CAMERA_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// Rebuilds viewMatrix from the three view globals. Makes no GL call.
void UpdateViewMatrix();

// Sets the viewport to the framebuffer size, rebuilds projMatrix and uploads it into
// each program that exists. A zero size counts as 1 in the aspect ratio. Needs the
// current context; the window is not used.
void OnFramebufferResize(GLFWwindow* window, int width, int height);

// Uploads projMatrix into each program that exists: for programs built after the last
// resize.
void UploadProjectionToPrograms();

#endif
