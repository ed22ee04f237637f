// The angle constants: the doubles nearest to pi and 2 pi, and their float roundings,
// which the meshes' float angle arithmetic depends on to the last bit.
#include "MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vellora::pi;
using vellora::piFloat;
using vellora::twoPi;
using vellora::twoPiFloat;

namespace {

// Whether f is the float nearest to x: no neighbouring float is closer.
bool IsNearestFloat(float f, double x)
{
    const double error = std::fabs(static_cast<double>(f) - x);
    const float below = std::nextafter(f, -std::numeric_limits<float>::infinity());
    const float above = std::nextafter(f, std::numeric_limits<float>::infinity());
    return error <= std::fabs(static_cast<double>(below) - x) && error <= std::fabs(static_cast<double>(above) - x);
}

TEST(MathConstants, DoublesAreTheNearestToPiAndTwoPi)
{
    EXPECT_EQ(pi, std::acos(-1.0));
    EXPECT_EQ(twoPi, 2.0 * std::acos(-1.0));
}

TEST(MathConstants, FloatsAreTheNearestFloatsToTheDoubles)
{
    EXPECT_TRUE(IsNearestFloat(piFloat, pi)) << piFloat;
    EXPECT_TRUE(IsNearestFloat(twoPiFloat, twoPi)) << twoPiFloat;
    EXPECT_EQ(twoPiFloat, 2.0f * piFloat);
}

} // namespace
