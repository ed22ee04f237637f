// The inspector's camera: an eye orbiting the centre of the model's bounding sphere,
// and a perspective projection that keeps the model's proportions at any window size.
//
// Units are the model's own; angles are radians. The eye sits at distance
// distanceFactor * FitDistance(sphere) from the centre, at azimuth and elevation as in
// the viewer: azimuth 0 looks from +z, a growing azimuth moves the eye toward +x, a
// positive elevation raises it above the centre. The world's y axis stays up on the
// screen. At distanceFactor 1 the sphere fills most of the window's shorter side.
// Nothing here touches GL.
#ifndef INSPECT_CAMERA_H
#define INSPECT_CAMERA_H

#include "LinearR4.h"
#include "MathConstants.h"

#include <cstddef>

struct BoundingSphere {
    double center[3];
    double radius; // always positive
};

// The sphere around the centre of the positions' bounding box that holds every finite
// position (3 floats each); positions with a component that is not finite are left
// out. With no finite position, or all of them equal, the radius is 1 (a coincident
// cloud has no size of its own to fit).
BoundingSphere FitBoundingSphere(const float* positions, std::size_t vertexCount);

struct OrbitView {
    double azimuth = 0.6;
    double elevation = 0.4;
    double distanceFactor = 1.0;
};

// The viewer's limits and steps: one arrow press or one pixel of mouse movement turns
// by 0.01; the elevation stops just short of straight down or up.
constexpr double orbitAngleStep = 0.01;
constexpr double maxOrbitElevation = vellora::pi / 2.0 - 0.05;
constexpr double minDistanceFactor = 0.1;
constexpr double maxDistanceFactor = 10.0;

// Turns the azimuth (wrapped into -pi (exclusive) to pi) and tilts the elevation
// (clamped).
void TurnView(OrbitView& view, double azimuthStep, double elevationStep);

// Scales the distance by factor, kept within its limits.
void ScaleViewDistance(OrbitView& view, double factor);

// Eye distance from the sphere's centre at distanceFactor 1.
double FitDistance(const BoundingSphere& sphere);

// T(0, 0, -distance) * Rx(elevation) * Ry(-azimuth) * T(-centre).
MatrixR4 InspectViewMatrix(const OrbitView& view, const BoundingSphere& sphere);

// The frustum for a framebuffer of width x height pixels (0 counts as 1): the shorter
// side sees the fixed field of view, the longer one more, so nothing is stretched.
// Near and far planes enclose the sphere grown by its radius (room for the normal
// lines) wherever the eye is, inside the sphere included.
MatrixR4 InspectProjectionMatrix(const OrbitView& view, const BoundingSphere& sphere, int width, int height);

#endif
