// The view matrix built from azimuth, elevation and distance: where the eye is and
// where it looks, without a GL context.
#include "AppState.h"
#include "Camera.h"
#include "MathConstants.h"
#include "TransformPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vellora::pi;

namespace {

// An absolute bound: the largest coordinate here is 29 + 8 = 37, where neighbouring doubles lie
// about 7e-15 apart, so this leaves room for some hundred rounding steps.
constexpr double tolerance = 1e-12;

// Sets the view globals, poisons viewMatrix (its old contents must not matter) and
// rebuilds it; restores the globals afterwards.
class ViewMatrixTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        viewAzimuth = savedAzimuth;
        viewElevation = savedElevation;
        viewDistance = savedDistance;
        viewMatrix = savedMatrix;
    }

    void Build(double azimuth, double elevation, double distance)
    {
        viewAzimuth = azimuth;
        viewElevation = elevation;
        viewDistance = distance;
        // NaN times zero is still NaN, so an element that UpdateViewMatrix leaves unset spoils the
        // matrix product even where the expected coordinate is 0, and EXPECT_NEAR fails on NaN.
        for (double& e : viewMatrix.elements) {
            e = std::numeric_limits<double>::quiet_NaN();
        }
        UpdateViewMatrix();
    }

    void ExpectImage(const Vector4& world, const Vector4& expectedEye)
    {
        const Vector4 eye = TransformPoint(viewMatrix.elements, world);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(eye[i], expectedEye[i], tolerance) << "coordinate " << i;
        }
    }

private:
    // These initialisers run when the fixture is constructed, before a test can call Build, so
    // TearDown puts back the values from before the test.
    double savedAzimuth = viewAzimuth;
    double savedElevation = viewElevation;
    double savedDistance = viewDistance;
    MatrixR4 savedMatrix = viewMatrix;
};

// Angles are in radians. The steepest elevations in the table stop 0.05 short of pi / 2.
struct ViewCase {
    double azimuth;
    double elevation;
    double distance;
};

// The initial view, the limits of each input and a few angles in between.
const ViewCase viewCases[] = {
    {0.0, 0.25, 0.0},
    {0.0, 0.25, 4.0},
    {0.0, 0.25, -8.0},
    {pi / 2.0, 0.0, 0.0},
    {-pi, 1.5207963267948965, 4.0},
    {2.0, -1.5207963267948965, -8.0},
    {-0.7, 0.6, -3.2},
};

TEST_F(ViewMatrixTest, LookAtPointLiesStraightAheadAtTheCameraDistance)
{
    for (const ViewCase& c : viewCases) {
        SCOPED_TRACE(testing::Message() << "az " << c.azimuth << " el " << c.elevation << " dist " << c.distance);
        Build(c.azimuth, c.elevation, c.distance);
        // Straight ahead is the negative z axis of the eye's space. The distance input counts
        // backwards from 29: 4 puts the point at z = -25, and -8 puts it at z = -37.
        ExpectImage({0.0, 3.5, 0.0, 1.0}, {0.0, 0.0, -(29.0 - c.distance), 1.0});
    }
}

TEST_F(ViewMatrixTest, EyeOrbitsTheLookAtPoint)
{
    for (const ViewCase& c : viewCases) {
        SCOPED_TRACE(testing::Message() << "az " << c.azimuth << " el " << c.elevation << " dist " << c.distance);
        Build(c.azimuth, c.elevation, c.distance);
        const double d = 29.0 - c.distance;
        // Spherical coordinates around (0, 3.5, 0), with azimuth 0 on the plus z side. Azimuth 0,
        // elevation 0.25 and distance 4 give d = 25 and an eye near (0, 9.69, 24.22).
        const Vector4 eyeInWorld = {d * std::cos(c.elevation) * std::sin(c.azimuth), 3.5 + d * std::sin(c.elevation),
            d * std::cos(c.elevation) * std::cos(c.azimuth), 1.0};
        ExpectImage(eyeInWorld, {0.0, 0.0, 0.0, 1.0});
    }
}

TEST_F(ViewMatrixTest, AzimuthAQuarterTurnPutsTheEyeOnThePlusXSide)
{
    Build(pi / 2.0, 0.0, 0.0);
    ExpectImage({29.0, 3.5, 0.0, 1.0}, {0.0, 0.0, 0.0, 1.0});
}

TEST_F(ViewMatrixTest, CameraNeverRolls)
{
    for (const ViewCase& c : viewCases) {
        SCOPED_TRACE(testing::Message() << "az " << c.azimuth << " el " << c.elevation << " dist " << c.distance);
        Build(c.azimuth, c.elevation, c.distance);
        // With w = 0 the vector is a direction, so the translation drops out. An x of 0 in eye
        // space means that the world's up never leans sideways; only elevation tips it, 0.25
        // giving about (0, 0.969, 0.247).
        ExpectImage({0.0, 1.0, 0.0, 0.0}, {0.0, std::cos(c.elevation), std::sin(c.elevation), 0.0});
    }
}

} // namespace
