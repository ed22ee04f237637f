/*
 * Keeps the two camera matrices current: viewMatrix follows the view globals, projMatrix the
 * framebuffer size. The projection is stored in the programs here, while viewMatrix is read at
 * each draw.
 */
#include "Camera.h"

#include "AppState.h"
#include "GlErrors.h"
#include "OrbitView.h"

namespace {

// MoveDistance keeps viewDistance within -8 to 4, so the eye stays 37 to 25 away from the look-at
// point.
constexpr double baseDistance = 29.0;
const double lookAt[3] = {0.0, 3.5, 0.0};
// At least 8 x 6 of the near plane (20 away) shows, whatever the window's shape.
constexpr vellora::FrustumBounds frustumBounds {8.0, 6.0, 20.0, 38.0};

void UploadProjection(GLuint program, GLint projLoc)
{
    if (!glIsProgram(program)) {
        return;
    }
    // glUniform calls write to the current program, so it must be bound first; it stays bound
    // afterwards.
    glUseProgram(program);
    glUniformMatrix4fv(projLoc, 1, GL_FALSE, projMatrix.ExportToFloats(matrixUploadFloats));
}

} // namespace

void UpdateViewMatrix()
{
    viewMatrix = vellora::OrbitViewMatrix(baseDistance - viewDistance, viewElevation, viewAzimuth, lookAt);
}

void OnFramebufferResize(GLFWwindow* /*window*/, int width, int height)
{
    glViewport(0, 0, width, height);
    projMatrix = vellora::AspectKeepingFrustum(frustumBounds, width, height);
    UploadProjectionToPrograms();
    CheckGlErrors();
}

void UploadProjectionToPrograms()
{
    UploadProjection(simpleProgram, simpleProjLoc);
    UploadProjection(normalsProgram, normalsProjLoc);
}
