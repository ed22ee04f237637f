// The primitives' preconditions are programming errors caught by assertions, which
// stay on in every build type. Drawing before the GL objects exist must fail before any
// GL call, so these run without a context.
#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char* const notInitialized = "InitializeAttribLocations must be called before rendering!";

} // namespace

TEST(PrimitivePreconditionDeathTest, DrawBeforeInitializeAttribLocationsFails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GlGeomSphere(4, 4).Draw(), notInitialized);
    EXPECT_DEATH(GlGeomCylinder(4, 4, 4).Draw(), notInitialized);
    EXPECT_DEATH(GlGeomTorus(4, 4, 0.25f).Draw(), notInitialized);
}

TEST(PrimitivePreconditionDeathTest, WriteMeshDataRejectsAMissingPositionOrAZeroStride)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<float> vertices(1024);
    std::vector<unsigned int> indices(1024);
    const GlGeomSphere sphere(3, 3);
    const GlGeomCylinder cylinder(3, 1, 1);
    const GlGeomTorus torus(3, 3, 0.25f);
    EXPECT_DEATH(sphere.WriteMeshData(vertices.data(), indices.data(), -1, 3, -1, 6), "vertPosOffset >= 0 && stride>0");
    EXPECT_DEATH(sphere.WriteMeshData(vertices.data(), indices.data(), 0, 3, -1, 0), "vertPosOffset >= 0 && stride>0");
    EXPECT_DEATH(
        cylinder.WriteMeshData(vertices.data(), indices.data(), -1, 3, -1, 6), "vertPosOffset >= 0 && stride > 0");
    EXPECT_DEATH(torus.WriteMeshData(vertices.data(), indices.data(), 0, 3, -1, 0), "vertPosOffset >= 0 && stride > 0");
}
