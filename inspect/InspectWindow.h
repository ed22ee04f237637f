// The inspector's window: 1024 x 768 at start, resizable, titled "Vellora Inspect: "
// and the model file's name, showing an InspectGeometry until the user quits.
//
// Input: dragging with the left button orbits, the scroll wheel moves nearer and
// farther, the arrow keys and Home/End turn and move as in the viewer, W toggles
// wireframe and filled, C back-face culling, N the normals shown (all, only the broken
// ones, none), + and - the normal lines' length, Escape or the close button quits.
// Nothing moves by itself, so a frame is drawn only when something changed or the
// window needs repainting.
#ifndef INSPECT_WINDOW_H
#define INSPECT_WINDOW_H

#include "ArrivingModel.h"
#include "GlInspectScene.h"

#include <GLFW/glfw3.h>

#include <cstddef>
#include <string>

constexpr int inspectWindowWidth = 1024;
constexpr int inspectWindowHeight = 768;

// "Vellora Inspect: " and the last component of the path.
std::string InspectWindowTitle(const std::string& modelPath);

// Prints the keys and mouse controls and the line colours on standard output.
void PrintInspectHelp();

// Initialises the windowing library and opens the window (hidden: not shown until
// glfwShowWindow) with its context current and the GL entry points loaded; null after
// a message on standard error when it cannot.
GLFWwindow* OpenInspectWindow(const std::string& title, bool hidden = false);

// Starts the window while the model arrives (ArrivingModel.h): the window, its context
// and the programs, hidden, then the faces drawn as soon as the model is loaded; once
// the analysis is in (its report printed), the window is shown with the help text and
// its first frame, marks and all. A model that could not be loaded shows nothing. Then
// shows the model until Escape or the close button, and shuts the windowing library
// down. Meanwhile the model file is followed: a new save is loaded in the background,
// its report printed (with details offenders of each kind listed) and shown with the
// camera kept (WindowFollow.h). The model's arrays are freed once they are in GL
// buffers. The exit status: 0 after a normal close, 2 when the model could not be
// loaded or the window, the GL entry points or the shaders cannot be set up (what the
// start says on standard error comes after the report).
int RunInspectWindow(ArrivingModel& arriving, const std::string& modelPath, std::size_t details = 0);

#endif
