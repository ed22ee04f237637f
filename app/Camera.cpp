#include "Camera.h"

#include "AppState.h"
#include "GlErrors.h"

namespace {

constexpr double baseDistance = 29.0;
constexpr double lookAtHeight = 3.5;
constexpr double minHalfWidth = 8.0;
constexpr double minHalfHeight = 6.0;
constexpr double nearPlane = 20.0;
constexpr double farPlane = 38.0;

// Fills projMatrix with the frustum from (-halfWidth, -halfHeight) to
// (halfWidth, halfHeight) on the near plane. Each entry is formed with the
// reciprocals of the frustum's extents, which fixes its last bits.
void SetFrustum(double halfWidth, double halfHeight)
{
    const double invWidth = 1.0 / (halfWidth - (-halfWidth));
    const double invHeight = 1.0 / (halfHeight - (-halfHeight));
    const double invDepth = 1.0 / (farPlane - nearPlane);
    MatrixR4& m = projMatrix;
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            m.At(row, column) = 0.0;
        }
    }
    m.At(0, 0) = 2.0 * nearPlane * invWidth;
    m.At(1, 1) = 2.0 * nearPlane * invHeight;
    m.At(0, 2) = (halfWidth + (-halfWidth)) * invWidth;
    m.At(1, 2) = (halfHeight + (-halfHeight)) * invHeight;
    m.At(2, 2) = -(farPlane + nearPlane) * invDepth;
    m.At(3, 2) = -1.0;
    m.At(2, 3) = -2.0 * farPlane * nearPlane * invDepth;
}

void UploadProjection(GLuint program, GLint projLoc)
{
    if (!glIsProgram(program)) {
        return;
    }
    glUseProgram(program);
    glUniformMatrix4fv(projLoc, 1, GL_FALSE, projMatrix.ExportToFloats(matrixUploadFloats));
}

} // namespace

void UpdateViewMatrix()
{
    viewMatrix.SetIdentity();
    viewMatrix.TranslateOnRight(0.0, 0.0, viewDistance - baseDistance);
    viewMatrix.RotateOnRight(viewElevation, 1.0, 0.0, 0.0);
    viewMatrix.RotateOnRight(-viewAzimuth, 0.0, 1.0, 0.0);
    viewMatrix.TranslateOnRight(0.0, -lookAtHeight, 0.0);
}

void OnFramebufferResize(GLFWwindow* /*window*/, int width, int height)
{
    glViewport(0, 0, width, height);
    const double w = (width == 0) ? 1.0 : static_cast<double>(width);
    const double h = (height == 0) ? 1.0 : static_cast<double>(height);
    // The window's aspect ratio relative to that of the minimum 8 x 6 region.
    const double r = (w * minHalfHeight) / (h * minHalfWidth);
    if (r > 1.0) {
        SetFrustum(minHalfWidth * r, minHalfHeight);
    } else {
        SetFrustum(minHalfWidth, minHalfHeight / r);
    }
    UploadProjection(simpleProgram, simpleProjLoc);
    UploadProjection(normalsProgram, normalsProjLoc);
    CheckGlErrors();
}
