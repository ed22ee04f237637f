#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "ExactPredicates.h"

using meshcheck::Orient2d;
using meshcheck::Orient3d;

namespace {

int Sign(__int128 value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// The exact sign of det[a - d; b - d; c - d] for integer coordinates below 2^24, in
// 128-bit integers: differences below 2^25, products of three below 2^75.
int IntegerOrient3d(const std::int64_t* a, const std::int64_t* b, const std::int64_t* c, const std::int64_t* d)
{
    __int128 m[3][3];
    for (int k = 0; k < 3; ++k) {
        m[0][k] = a[k] - d[k];
        m[1][k] = b[k] - d[k];
        m[2][k] = c[k] - d[k];
    }
    return Sign(m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]) + m[1][2] * (m[2][0] * m[0][1] - m[0][0] * m[2][1])
        + m[2][2] * (m[0][0] * m[1][1] - m[1][0] * m[0][1]));
}

} // namespace

// Points on or next to the plane x + 3y - 7z = k, with coordinates up to 2^23 and
// scaled by a power of two: the double evaluation's rounding errors are of the size of
// the determinant, so only the exact branch gets the sign right. Scaling by 2^s is
// exact in float and multiplies the determinant by 2^3s, which keeps its sign.
TEST(ExactPredicates, Orient3dMatchesIntegerArithmeticNearAPlane)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int64_t> coordinate(-(1 << 21), 1 << 21);
    std::uniform_int_distribution<int> offset(-1, 1);
    int zeros = 0, cases = 0;
    for (int scale : {0, -60, 40, -120}) {
        for (int i = 0; i < 3000; ++i) {
            std::int64_t p[4][3];
            for (auto& point : p) {
                // x = k - 3y + 7z, moved off the plane by at most one.
                point[1] = coordinate(random);
                point[2] = coordinate(random) / 4;
                point[0] = 5 - 3 * point[1] + 7 * point[2] + (random() % 4 == 0 ? offset(random) : 0);
                if (std::llabs(point[0]) >= (1 << 24))
                    point[0] = 0;
            }
            float f[4][3];
            for (int j = 0; j < 4; ++j) {
                for (int k = 0; k < 3; ++k)
                    f[j][k] = std::ldexp(static_cast<float>(p[j][k]), scale);
            }
            const int expected = IntegerOrient3d(p[0], p[1], p[2], p[3]);
            ASSERT_EQ(expected, Orient3d(f[0], f[1], f[2], f[3])) << "case " << i << " scale " << scale;
            zeros += expected == 0 ? 1 : 0;
            ++cases;
        }
    }
    // The cases cover exactly coplanar points as well as points just off the plane.
    EXPECT_GT(zeros, cases / 20);
    EXPECT_LT(zeros, cases);
}

TEST(ExactPredicates, Orient3dSignsAndSymmetries)
{
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, above[3] = {0, 0, 1}, on[3] = {5, -7, 0};
    // a, b, c are counter-clockwise seen from above: a point above is on the negative side.
    EXPECT_EQ(-1, Orient3d(a, b, c, above));
    EXPECT_EQ(1, Orient3d(a, c, b, above));
    EXPECT_EQ(0, Orient3d(a, b, c, on));
    // Points far apart in magnitude: the differences are not exact in double.
    const float tiny[3] = {1e-30f, 1e-30f, 1e-30f}, huge[3] = {1e30f, 0, 0}, huge2[3] = {0, 1e30f, 0};
    EXPECT_EQ(-1, Orient3d(tiny, huge, huge2, above));
    EXPECT_EQ(0, Orient3d(a, huge, huge2, on));
}

TEST(ExactPredicates, Orient2dOfNearlyCollinearPoints)
{
    // (1 + 2^-23, 1 + 2^-23) is on the diagonal; one step of y off it turns either way.
    const float one = 1.0f, next = std::nextafter(1.0f, 2.0f);
    const float a[3] = {0, 0, 0}, b[3] = {16777216.0f, 16777216.0f, 0};
    const float on[3] = {next, next, 0}, left[3] = {one, next, 0}, right[3] = {next, one, 0};
    EXPECT_EQ(0, Orient2d(a, b, on, 0, 1));
    EXPECT_EQ(1, Orient2d(a, b, left, 0, 1));
    EXPECT_EQ(-1, Orient2d(a, b, right, 0, 1));
    // The other coordinates of each point are the ones projected.
    const float aYz[3] = {9, 0, 0}, bYz[3] = {9, 16777216.0f, 16777216.0f}, leftYz[3] = {-4, one, next};
    EXPECT_EQ(1, Orient2d(aYz, bYz, leftYz, 1, 2));
}
