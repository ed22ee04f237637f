// OrbitView: the view maths of a camera that orbits a point, and the perspective
// frustum that keeps a window's proportions, for every program that shows a scene.
// Each program brings its own numbers (distances, limits, steps) as data. Nothing
// here touches GL.
//
// Angles are radians. Azimuth 0 looks from +z, a growing azimuth moves the eye toward
// +x, a positive elevation raises it above the point; the world's y axis stays up on
// the screen.
#ifndef ORBIT_VIEW_H
#define ORBIT_VIEW_H

#include "LinearR4.h"

namespace vellora {

// azimuth + step, brought back into -pi..pi by whole turns. The remainder is exact, so
// a value already in range is kept to the last bit.
double TurnAzimuth(double azimuth, double step);

// elevation + step, kept within -maxElevation..maxElevation.
double TiltElevation(double elevation, double step, double maxElevation);

// T(0, 0, -eyeDistance) * Rx(elevation) * Ry(-azimuth) * T(-target): the target lands
// at (0, 0, -eyeDistance) in eye coordinates, straight ahead.
MatrixR4 OrbitViewMatrix(double eyeDistance, double elevation, double azimuth, const double target[3]);

// The least rectangle that must stay visible on the near plane, and the depth range.
struct FrustumBounds {
    double minHalfWidth;
    double minHalfHeight;
    double nearPlane;
    double farPlane;
};

// The perspective frustum for a framebuffer of width x height pixels (0 counts as 1):
// the rectangle on the near plane has the framebuffer's aspect ratio and holds the
// minimum rectangle, widened or heightened as the shape asks. Each entry is formed
// with the reciprocals of the frustum's extents, which fixes its last bits.
MatrixR4 AspectKeepingFrustum(const FrustumBounds& bounds, int width, int height);

} // namespace vellora

#endif
