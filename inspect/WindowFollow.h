// WindowFollow: what the inspector's window follows while it runs, its model file
// (ModelReload.h) and its shader file (GlShaderFollow.h), polled from the window's
// loop between frames; the title says when a model is loading or the one shown is
// stale. Needs the window's context current.
#ifndef WINDOW_FOLLOW_H
#define WINDOW_FOLLOW_H

#include "GlInspectScene.h"
#include "GlShaderFollow.h"
#include "ModelReload.h"

#include <GLFW/glfw3.h>

#include <cstddef>
#include <string>

class WindowFollow {
public:
    // Starts watching both files, taking what they hold now as what the scene shows.
    WindowFollow(const std::string& modelPath, std::size_t details, const std::string& shaderFile);

    // Between frames; true when the scene changed and wants a frame.
    bool Poll(GLFWwindow* window, GlInspectScene& scene);

    // The longest the loop's event wait may sleep before the next Poll.
    static constexpr double pollSeconds = 0.05;

private:
    std::string baseTitle;
    ModelReload model;
    GlShaderFollow shaders;
    ModelReload::Shown titled = ModelReload::Shown::Current;
};

#endif
