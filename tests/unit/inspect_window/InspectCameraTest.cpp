// The inspector's camera without GL: fitting the bounding sphere, the orbit's limits,
// and where the view and projection put the sphere on the screen.
#include "InspectCamera.h"
#include "MathConstants.h"
#include "TransformPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using vellora::pi;

namespace {

// Checks each camera function against geometry worked out by hand. FitBoundingSphere turns
// positions into a sphere, TurnView and ScaleViewDistance keep an OrbitView within its limits, and
// the two matrix builders combine that view with the sphere. The matrix tests push points through
// TransformPoint and compare where they land, first in view space, then in pixels. They share one
// fixed sphere, and FitDistance supplies the eye distance that a distance factor of 1 stands for.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

struct SphereCase {
    const char* name;
    std::vector<float> positions;
    double center[3];
    double radius;
};

class FitBoundingSphereTest : public ::testing::TestWithParam<SphereCase> { };

TEST_P(FitBoundingSphereTest, HoldsEveryFinitePositionAroundTheBoxCentre)
{
    const SphereCase& c = GetParam();
    // The positions are a flat x, y, z array, so the count passed is a third of its size.
    const BoundingSphere sphere = FitBoundingSphere(c.positions.data(), c.positions.size() / 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_DOUBLE_EQ(sphere.center[k], c.center[k]) << k;
    }
    EXPECT_DOUBLE_EQ(sphere.radius, c.radius);
}

// The radius reaches the farthest finite point, and falls back to 1 where it would be zero or
// there is no point. A position with one non-finite coordinate is dropped whole: in
// skips_non_finite, keeping the 5s beside the NaN would move the centre's y to 2.5. Only z = 0 and
// z = 4 remain, giving centre 2 and radius 2.
INSTANTIATE_TEST_SUITE_P(Cases, FitBoundingSphereTest,
    ::testing::Values(SphereCase {"cube_corners", {-1, -1, -1, 1, 1, 1, 1, -1, 1}, {0, 0, 0}, std::sqrt(3.0)},
        // The box's centre, not the mean: three points at one end do not pull it.
        SphereCase {"off_centre", {2, 0, 0, 2, 0, 0, 2, 0, 0, 6, 0, 0}, {4, 0, 0}, 2.0},
        SphereCase {"skips_non_finite", {0, 0, 0, nan, 5, 5, 0, infinity, 0, 0, 0, 4}, {0, 0, 2}, 2.0},
        SphereCase {"one_point", {3, 4, 5}, {3, 4, 5}, 1.0},
        SphereCase {"no_finite_point", {nan, nan, nan}, {0, 0, 0}, 1.0}, SphereCase {"empty", {}, {0, 0, 0}, 1.0}),
    [](const ::testing::TestParamInfo<SphereCase>& info) { return std::string(info.param.name); });

TEST(OrbitViewTest, AzimuthWrapsAndElevationStopsShortOfThePoles)
{
    OrbitView view;
    view.azimuth = pi - 0.005;
    // One step of 0.01 carries pi - 0.005 to pi + 0.005, which wraps to -pi + 0.005.
    TurnView(view, orbitAngleStep, 0.0);
    EXPECT_NEAR(view.azimuth, -pi + 0.005, 1e-12);
    // A long drag may turn many times round.
    TurnView(view, 7 * 2 * pi + 0.5, 0.0);
    EXPECT_NEAR(view.azimuth, -pi + 0.505, 1e-9);
    EXPECT_GT(view.azimuth, -pi);
    EXPECT_LE(view.azimuth, pi);

    // Elevation is clamped, not wrapped, so a turn of 10 radians ends exactly on the limit.
    TurnView(view, 0.0, 10.0);
    EXPECT_EQ(view.elevation, maxOrbitElevation);
    TurnView(view, 0.0, -20.0);
    EXPECT_EQ(view.elevation, -maxOrbitElevation);
}

TEST(OrbitViewTest, DistanceStaysWithinItsLimits)
{
    OrbitView view;
    ScaleViewDistance(view, 1e-9);
    EXPECT_EQ(view.distanceFactor, minDistanceFactor);
    ScaleViewDistance(view, 1e9);
    EXPECT_EQ(view.distanceFactor, maxDistanceFactor);
    // The clamped value is what is stored: halving after the huge factor gives half the maximum at
    // once, with no overshoot to undo first.
    ScaleViewDistance(view, 0.5);
    EXPECT_DOUBLE_EQ(view.distanceFactor, maxDistanceFactor * 0.5);
}

Vector4 Apply(const MatrixR4& m, double x, double y, double z)
{
    return TransformPoint(m.elements, {x, y, z, 1.0});
}

// Lies off the origin with a radius other than 1, so that a matrix that forgot the centre or the
// radius would fail.
const BoundingSphere someSphere {{10.0, -2.0, 3.0}, 4.0};

TEST(InspectViewMatrixTest, PutsTheCentreAheadAndTheEyeWhereTheAnglesSay)
{
    OrbitView view;
    view.azimuth = pi / 2;
    view.elevation = 0.0;
    view.distanceFactor = 2.0;
    const MatrixR4 m = InspectViewMatrix(view, someSphere);
    const double distance = 2.0 * FitDistance(someSphere);
    const Vector4 centre = Apply(m, 10.0, -2.0, 3.0);
    EXPECT_NEAR(centre[0], 0.0, 1e-9);
    EXPECT_NEAR(centre[1], 0.0, 1e-9);
    // View space looks down -z, so the centre lies at minus the eye's distance.
    EXPECT_NEAR(centre[2], -distance, 1e-9);
    // At azimuth pi/2 the eye is on the +x side: a point toward +x comes nearer.
    const Vector4 toward = Apply(m, 11.0, -2.0, 3.0);
    EXPECT_NEAR(toward[2], -distance + 1.0, 1e-9);
    // Up stays up.
    const Vector4 above = Apply(m, 10.0, -1.0, 3.0);
    EXPECT_NEAR(above[1], 1.0, 1e-9);

    view.azimuth = 0.0;
    view.elevation = 0.5;
    // With azimuth 0 the eye is on the +z side, and the elevation lifts it by distance * sin(0.5).
    // The eye's own position must map to the origin of view space.
    const Vector4 eyeFromAbove = Apply(
        InspectViewMatrix(view, someSphere), 10.0, -2.0 + distance * std::sin(0.5), 3.0 + distance * std::cos(0.5));
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(eyeFromAbove[k], 0.0, 1e-9) << k;
    }
}

struct ScreenCase {
    int width;
    int height;
};

class InspectProjectionTest : public ::testing::TestWithParam<ScreenCase> { };

// Where a point of the view lands, in pixels from the window's centre.
void ToPixels(const MatrixR4& projection, const Vector4& eye, int width, int height, double* x, double* y, double* z)
{
    // The point is already in view space, so only the projection applies. Dividing by w gives -1
    // to 1 across the window, and half the size turns that into pixels; z stays in -1 to 1, from
    // near plane to far.
    const Vector4 clip = TransformPoint(projection.elements, eye);
    *x = clip[0] / clip[3] * 0.5 * width;
    *y = clip[1] / clip[3] * 0.5 * height;
    *z = clip[2] / clip[3];
}

TEST_P(InspectProjectionTest, TheSphereFillsMostOfTheShorterSideAndStaysRound)
{
    const ScreenCase& c = GetParam();
    const OrbitView view;
    const MatrixR4 projection = InspectProjectionMatrix(view, someSphere, c.width, c.height);
    const double distance = FitDistance(someSphere);
    const double r = someSphere.radius;
    // The outline's tangent points seen straight from the eye.
    const double along = r * r / distance;
    // A sight line touches the sphere where it meets the radius at a right angle, slightly on the
    // eye's side of the centre. With r = 4 and a distance of 8, along is 2 and across about 3.46,
    // which looks wider (3.46 / 6) than the sphere's middle (4 / 8).
    const double across = r * std::sqrt(1.0 - (r / distance) * (r / distance));
    double x = 0, y = 0, z = 0;
    ToPixels(projection, {across, 0.0, -distance + along, 1.0}, c.width, c.height, &x, &y, &z);
    const double horizontal = x;
    ToPixels(projection, {0.0, across, -distance + along, 1.0}, c.width, c.height, &x, &y, &z);
    const double vertical = y;
    EXPECT_NEAR(horizontal, vertical, 1e-9) << "the outline is not round";
    // For 1600 by 300 this is 150, so the outline must reach between 120 and 142.5 pixels from the
    // centre.
    const double shorterHalf = 0.5 * std::min(c.width, c.height);
    EXPECT_GT(horizontal, 0.8 * shorterHalf);
    EXPECT_LT(horizontal, 0.95 * shorterHalf);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InspectProjectionTest,
    ::testing::Values(ScreenCase {1024, 768}, ScreenCase {768, 1024}, ScreenCase {500, 500}, ScreenCase {1600, 300}));

TEST(InspectProjectionTest, ZeroSizesCountAsOne)
{
    const MatrixR4 projection = InspectProjectionMatrix(OrbitView(), someSphere, 0, 0);
    for (double e : projection.elements) {
        EXPECT_TRUE(std::isfinite(e));
    }
    // Elements 0 and 5 scale x and y; they are equal because 0 by 0 is taken as a square of 1 by
    // 1.
    EXPECT_DOUBLE_EQ(projection.elements[0], projection.elements[5]);
}

// The model grown by its radius (room for the normal lines) is never clipped by the
// near or far plane, from the nearest eye (inside the sphere) to the farthest.
TEST(InspectProjectionTest, NearAndFarPlanesEncloseTheGrownSphere)
{
    for (double factor : {minDistanceFactor, 0.3, 1.0, 3.0, maxDistanceFactor}) {
        OrbitView view;
        view.distanceFactor = factor;
        const MatrixR4 projection = InspectProjectionMatrix(view, someSphere, 1024, 768);
        const double distance = factor * FitDistance(someSphere);
        // Just inside twice the radius, so the strict comparisons hold even if a plane touches the
        // grown sphere exactly.
        const double reach = 2.0 * someSphere.radius * 0.999;
        double x = 0, y = 0, z = 0;
        ToPixels(projection, {0.0, 0.0, -distance - reach, 1.0}, 1024, 768, &x, &y, &z);
        EXPECT_LT(z, 1.0) << factor;
        // Otherwise the near point is level with the eye or behind it, where the divide by w means
        // nothing.
        if (distance > reach) {
            ToPixels(projection, {0.0, 0.0, -distance + reach, 1.0}, 1024, 768, &x, &y, &z);
            EXPECT_GT(z, -1.0) << factor;
        }
        // Depth grows with the distance from the eye.
        double nearer = 0;
        ToPixels(projection, {0.0, 0.0, -distance, 1.0}, 1024, 768, &x, &y, &nearer);
        ToPixels(projection, {0.0, 0.0, -distance - 0.5 * reach, 1.0}, 1024, 768, &x, &y, &z);
        EXPECT_LT(nearer, z) << factor;
    }
}

} // namespace
