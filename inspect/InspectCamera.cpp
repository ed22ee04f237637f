#include "InspectCamera.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "MathConstants.h"
#include "OrbitView.h"

namespace {

// Tangent of half the field of view across the window's shorter side.
constexpr double tanHalfFov = 0.4;
// The share of the shorter side the sphere's outline covers at distance factor 1.
constexpr double fill = 0.9;
// The near plane never comes closer than this share of the eye distance, which keeps
// the depth buffer's precision when the eye is inside the model.
constexpr double minNearShare = 0.01;

bool Finite(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

double EyeDistance(const OrbitView& view, const BoundingSphere& sphere)
{
    return view.distanceFactor * FitDistance(sphere);
}

} // namespace

BoundingSphere FitBoundingSphere(const float* positions, std::size_t vertexCount)
{
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool any = false;
    for (std::size_t v = 0; v < vertexCount; v++) {
        const float* p = positions + 3 * v;
        if (!Finite(p)) {
            continue;
        }
        any = true;
        for (int k = 0; k < 3; k++) {
            low[k] = std::min(low[k], static_cast<double>(p[k]));
            high[k] = std::max(high[k], static_cast<double>(p[k]));
        }
    }
    BoundingSphere sphere {{0.0, 0.0, 0.0}, 1.0};
    if (!any) {
        return sphere;
    }
    for (int k = 0; k < 3; k++) {
        sphere.center[k] = 0.5 * (low[k] + high[k]);
    }
    double farthest = 0.0;
    for (std::size_t v = 0; v < vertexCount; v++) {
        const float* p = positions + 3 * v;
        if (!Finite(p)) {
            continue;
        }
        const double dx = p[0] - sphere.center[0];
        const double dy = p[1] - sphere.center[1];
        const double dz = p[2] - sphere.center[2];
        farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
    }
    const double radius = std::sqrt(farthest);
    if (radius > 0.0 && std::isfinite(radius)) {
        sphere.radius = radius;
    }
    return sphere;
}

void TurnView(OrbitView& view, double azimuthStep, double elevationStep)
{
    view.azimuth = vellora::TurnAzimuth(view.azimuth, azimuthStep);
    // -pi and pi are the same direction; the inspector names it pi.
    if (view.azimuth <= -vellora::pi) {
        view.azimuth += vellora::twoPi;
    }
    view.elevation = vellora::TiltElevation(view.elevation, elevationStep, maxOrbitElevation);
}

void ScaleViewDistance(OrbitView& view, double factor)
{
    view.distanceFactor = std::clamp(view.distanceFactor * factor, minDistanceFactor, maxDistanceFactor);
}

double FitDistance(const BoundingSphere& sphere)
{
    // The outline of a sphere seen from distance d has the angular radius asin(r / d).
    const double halfFov = std::atan(tanHalfFov);
    return sphere.radius / std::sin(fill * halfFov);
}

MatrixR4 InspectViewMatrix(const OrbitView& view, const BoundingSphere& sphere)
{
    return vellora::OrbitViewMatrix(EyeDistance(view, sphere), view.elevation, view.azimuth, sphere.center);
}

MatrixR4 InspectProjectionMatrix(const OrbitView& view, const BoundingSphere& sphere, int width, int height)
{
    const double eye = EyeDistance(view, sphere);
    const double reach = 2.0 * sphere.radius;
    const double nearPlane = std::max(eye - reach, minNearShare * eye);
    const double farPlane = eye + reach;
    assert(nearPlane > 0.0 && farPlane > nearPlane);
    // The shorter side sees the fixed field of view: a square at least.
    const double minHalfSide = nearPlane * tanHalfFov;
    return vellora::AspectKeepingFrustum({minHalfSide, minHalfSide, nearPlane, farPlane}, width, height);
}
