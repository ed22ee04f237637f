/*
 * Keeps no state: the angle functions return stepped angles for the caller to hold and pass to
 * OrbitViewMatrix, while AspectKeepingFrustum reshapes the bounds and leaves the matrix to
 * Frustum.
 */
#include "OrbitView.h"

#include <algorithm>
#include <cmath>

#include "MathConstants.h"

namespace vellora {

namespace {

// After the divide by w = -z, depth -nearPlane lands at -1 and -farPlane at 1; the planes must
// differ.
MatrixR4 Frustum(double halfWidth, double halfHeight, double nearPlane, double farPlane)
{
    const double invWidth = 1.0 / (halfWidth - (-halfWidth));
    const double invHeight = 1.0 / (halfHeight - (-halfHeight));
    const double invDepth = 1.0 / (farPlane - nearPlane);
    MatrixR4 m;
    for (double& e : m.elements) {
        e = 0.0;
    }
    m.At(0, 0) = 2.0 * nearPlane * invWidth;
    m.At(1, 1) = 2.0 * nearPlane * invHeight;
    m.At(0, 2) = (halfWidth + (-halfWidth)) * invWidth;
    m.At(1, 2) = (halfHeight + (-halfHeight)) * invHeight;
    m.At(2, 2) = -(farPlane + nearPlane) * invDepth;
    m.At(3, 2) = -1.0;
    m.At(2, 3) = -2.0 * farPlane * nearPlane * invDepth;
    return m;
}

} // namespace

double TurnAzimuth(double azimuth, double step)
{
    // Takes off the nearest whole number of turns: 3.5 becomes about -2.78.
    return std::remainder(azimuth + step, twoPi);
}

double TiltElevation(double elevation, double step, double maxElevation)
{
    // std::clamp needs maxElevation >= 0.
    return std::clamp(elevation + step, -maxElevation, maxElevation);
}

MatrixR4 OrbitViewMatrix(double eyeDistance, double elevation, double azimuth, const double target[3])
{
    // 0.0 - x rather than -x: a zero stays +0, so the products keep their signs.
    MatrixR4 m;
    m.SetIdentity();
    // Factors multiply on the right, so a point meets the last one first.
    m.TranslateOnRight(0.0, 0.0, 0.0 - eyeDistance);
    m.RotateOnRight(elevation, 1.0, 0.0, 0.0);
    m.RotateOnRight(-azimuth, 0.0, 1.0, 0.0);
    m.TranslateOnRight(0.0 - target[0], 0.0 - target[1], 0.0 - target[2]);
    return m;
}

MatrixR4 AspectKeepingFrustum(const FrustumBounds& bounds, int width, int height)
{
    // A zero width would make r 0, and the height is divided by r.
    const double w = (width == 0) ? 1.0 : static_cast<double>(width);
    const double h = (height == 0) ? 1.0 : static_cast<double>(height);
    // The framebuffer's aspect ratio relative to that of the minimum rectangle.
    const double r = (w * bounds.minHalfHeight) / (h * bounds.minHalfWidth);
    // With both minimum halves 1, 1600 x 800 gives r = 2 and half width 2; 800 x 1600 gives r =
    // 0.5 and half height 2.
    if (r > 1.0) {
        return Frustum(bounds.minHalfWidth * r, bounds.minHalfHeight, bounds.nearPlane, bounds.farPlane);
    }
    return Frustum(bounds.minHalfWidth, bounds.minHalfHeight / r, bounds.nearPlane, bounds.farPlane);
}

} // namespace vellora
