#include "Keyboard.h"

#include <algorithm>
#include <cmath>

#include "AppState.h"
#include "Camera.h"
#include "Figure.h"
#include "GlErrors.h"
#include "MathConstants.h"
#include "OrbitView.h"
#include "SceneMeshes.h"

namespace {

constexpr double angleStep = 0.01;
// The camera stops just short of looking straight down or up.
constexpr double maxElevation = vellora::pi / 2.0 - 0.05;
constexpr double distanceStep = 0.2;
constexpr double minViewDistance = -8.0;
constexpr double maxViewDistance = 4.0;
constexpr double speedUp = 1.4142135623730951;
constexpr double slowDown = 0.7071067811865476;

bool ShiftHeld(int mods)
{
    return (mods & GLFW_MOD_SHIFT) != 0;
}

void ToggleCulling()
{
    cullBackFaces = !cullBackFaces;
    if (cullBackFaces) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // The normals program leaves out back-facing triangles only while the GL culls them.
    glUseProgram(normalsProgram);
    glUniform1i(cullBackFacesLoc, cullBackFaces ? 1 : 0);
}

void ToggleFillMode()
{
    fillMode = !fillMode;
    glPolygonMode(GL_FRONT_AND_BACK, fillMode ? GL_FILL : GL_LINE);
}

// A speed that overflowed to infinity or decayed to zero or a subnormal could never
// be brought back by the opposite key (and infinity turns the phase into NaN), so
// such a change is refused and the speed stays as it is.
void ScaleAnimSpeed(double factor)
{
    const double scaled = animSpeed * factor;
    if (std::isnormal(scaled) && scaled > 0.0) {
        animSpeed = scaled;
    }
}

void SetMeshResolution(int resolution)
{
    meshResolution = std::clamp(resolution, minMeshResolution, maxMeshResolution);
    BuildFloorMesh();
    BuildSurfaceMesh();
    CheckGlErrors();
    RemeshPrimitives();
}

void ToggleRunning()
{
    if (singleStepMode) {
        singleStepMode = false;
        animRunning = true;
    } else {
        animRunning = !animRunning;
    }
}

void RequestSingleStep()
{
    singleStepMode = true;
    animRunning = true;
}

void TurnAzimuth(double step)
{
    viewAzimuth = vellora::TurnAzimuth(viewAzimuth, step);
    UpdateViewMatrix();
}

void TiltElevation(double step)
{
    viewElevation = vellora::TiltElevation(viewElevation, step, maxElevation);
    UpdateViewMatrix();
}

void MoveDistance(double step)
{
    viewDistance = std::clamp(viewDistance + step, minViewDistance, maxViewDistance);
    UpdateViewMatrix();
}

} // namespace

void OnKey(GLFWwindow* window, int key, int /*scanCode*/, int action, int mods)
{
    if (action == GLFW_RELEASE) {
        return;
    }
    switch (key) {
    case GLFW_KEY_C:
        ToggleCulling();
        break;
    case GLFW_KEY_F:
        ScaleAnimSpeed(ShiftHeld(mods) ? speedUp : slowDown);
        break;
    case GLFW_KEY_M:
        SetMeshResolution(meshResolution + (ShiftHeld(mods) ? 1 : -1));
        break;
    case GLFW_KEY_N:
        normalDisplayMode = (normalDisplayMode + 1) % 3;
        break;
    case GLFW_KEY_R:
        ToggleRunning();
        break;
    case GLFW_KEY_S:
        RequestSingleStep();
        break;
    case GLFW_KEY_W:
        ToggleFillMode();
        break;
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        break;
    case GLFW_KEY_RIGHT:
        TurnAzimuth(angleStep);
        break;
    case GLFW_KEY_LEFT:
        TurnAzimuth(-angleStep);
        break;
    case GLFW_KEY_DOWN:
        TiltElevation(-angleStep);
        break;
    case GLFW_KEY_UP:
        TiltElevation(angleStep);
        break;
    case GLFW_KEY_HOME:
        MoveDistance(distanceStep);
        break;
    case GLFW_KEY_END:
        MoveDistance(-distanceStep);
        break;
    default:
        break;
    }
}
