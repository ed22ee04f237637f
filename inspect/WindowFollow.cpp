/*
 * Brings shader and model changes into the scene and keeps the window's title in step with the
 * model's state. Poll does all of it, comparing against titled so that the title is set only when
 * the state differs.
 */
#include "WindowFollow.h"

#include <iterator>
#include <vector>

#include "InspectWindow.h"

WindowFollow::WindowFollow(const std::string& modelPath, std::size_t details, const std::string& shaderFile)
    : baseTitle(InspectWindowTitle(modelPath))
    , model(modelPath, details)
    , shaders(shaderFile,
          {{inspectFaceBlocks, std::size(inspectFaceBlocks)}, {inspectLineBlocks, std::size(inspectLineBlocks)}})
{
}

bool WindowFollow::Poll(GLFWwindow* window, GlInspectScene& scene)
{
    bool changed = false;
    // Face program first, line program second, matching the order of the block lists given to
    // shaders.
    std::vector<GLuint> programs {scene.FaceProgram(), scene.LineProgram()};
    if (shaders.Follow(&programs)) {
        scene.ReplacePrograms(programs[0], programs[1]);
        changed = true;
    }
    InspectGeometry geometry;
    if (model.Follow(&geometry)) {
        scene.ReplaceGeometry(geometry);
        changed = true;
    }
    if (model.State() != titled) {
        titled = model.State();
        glfwSetWindowTitle(window, TitleFor(baseTitle, titled).c_str());
    }
    return changed;
}
