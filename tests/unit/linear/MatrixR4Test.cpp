// MatrixR4 against reference arithmetic by rows and columns: composition bit for bit,
// the identity, rotations, translations, the export to floats and the zero-axis assertion.
#include "LinearR4.h"
#include "MathConstants.h"
#include "TransformPoint.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using vellora::pi;

namespace {

using Entries = std::array<double, 16>;

// Reference arithmetic written by rows and columns, independent of the storage tricks
// of the class: R(row, col) is element 4 * col + row.
double At(const Entries& m, int row, int col)
{
    return m[4 * col + row];
}

Entries EntriesOf(const MatrixR4& m)
{
    Entries e;
    for (int k = 0; k < 16; k++) {
        e[k] = m.elements[k];
    }
    return e;
}

MatrixR4 Matrix(const Entries& e)
{
    MatrixR4 m;
    for (int k = 0; k < 16; k++) {
        m.elements[k] = e[k];
    }
    return m;
}

// The textbook product, each entry summed left to right over k.
Entries NaiveProduct(const Entries& a, const Entries& b)
{
    Entries p;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            p[4 * col + row] = At(a, row, 0) * At(b, 0, col) + At(a, row, 1) * At(b, 1, col)
                + At(a, row, 2) * At(b, 2, col) + At(a, row, 3) * At(b, 3, col);
        }
    }
    return p;
}

// The rotation by angle about the normalised axis, from the rotation formula by rows.
Entries NaiveRotation(double angle, double x, double y, double z)
{
    const double n = 1.0 / std::sqrt(x * x + y * y + z * z);
    const double ux = n * x, uy = n * y, uz = n * z;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double rows[4][4] = {
        {t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy, 0.0},
        {t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux, 0.0},
        {t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c, 0.0},
        {0.0, 0.0, 0.0, 1.0},
    };
    Entries r;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            r[4 * col + row] = rows[row][col];
        }
    }
    return r;
}

Entries FromRows(const double (&rows)[4][4])
{
    Entries e;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            e[4 * col + row] = rows[row][col];
        }
    }
    return e;
}

const Entries identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Entries with many significant bits, so that any change in the order of the
// arithmetic shows in the last bits of the results.
const Entries general = {0.7310585786300049, -1.2599210498948732, 0.1, 3.0e-3, 2.718281828459045, 0.5772156649015329,
    -0.30102999566398120, 1.4142135623730951, -9.869604401089358, 0.6931471805599453, 1.618033988749895,
    -0.2718281828459045, 12.566370614359172, -0.3333333333333333, 7.0710678118654755, 1.0};
const Entries other = {1.7320508075688772, 0.4342944819032518, -2.23606797749979, 0.0, -0.6180339887498949,
    1.0471975511965976, 0.2, -1.0e-3, 0.5235987755982988, -3.3166247903554, 0.8862269254527580, 0.25,
    4.1887902047863905, 0.1111111111111111, -6.0, 1.0};

void ExpectBitExact(const Entries& expected, const MatrixR4& actual)
{
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(expected[k], actual.elements[k]) << "element " << k;
    }
}

// Every composing operation is this := this * X; its result must match the naive
// product with X to the last bit.
struct CompositionCase {
    const char* label;
    std::function<void(MatrixR4&)> apply;
    Entries factor;
};

TEST(MatrixR4, ComposingOperationsMatchTheNaiveProductBitForBit)
{
    const MatrixR4 b = Matrix(other);
    const CompositionCase cases[] = {
        {"MultiplyOnRight", [&b](MatrixR4& m) { m.MultiplyOnRight(b); }, other},
        {"RotateOnRight(2.93, 1.3, 1.3, -1.1)", [](MatrixR4& m) { m.RotateOnRight(2.93, 1.3, 1.3, -1.1); },
            NaiveRotation(2.93, 1.3, 1.3, -1.1)},
        {"RotateOnRight(-2.5, 0, 0, 1)", [](MatrixR4& m) { m.RotateOnRight(-2.5, 0.0, 0.0, 1.0); },
            NaiveRotation(-2.5, 0.0, 0.0, 1.0)},
        {"RotateOnRight(1e-3, -0.3, 0.5, 0)", [](MatrixR4& m) { m.RotateOnRight(1e-3, -0.3, 0.5, 0.0); },
            NaiveRotation(1e-3, -0.3, 0.5, 0.0)},
        {"TranslateOnRight", [](MatrixR4& m) { m.TranslateOnRight(0.3, -1.7, 2.9); },
            FromRows({{1, 0, 0, 0.3}, {0, 1, 0, -1.7}, {0, 0, 1, 2.9}, {0, 0, 0, 1}})},
        {"ScaleOnRight", [](MatrixR4& m) { m.ScaleOnRight(0.3, -1.7, 2.9); },
            FromRows({{0.3, 0, 0, 0}, {0, -1.7, 0, 0}, {0, 0, 2.9, 0}, {0, 0, 0, 1}})},
    };
    // On the identity the result is the factor itself, entry by entry.
    for (const Entries& start : {identity, general}) {
        for (const CompositionCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (start == identity ? " on the identity" : " on a general matrix"));
            MatrixR4 m = Matrix(start);
            c.apply(m);
            ExpectBitExact(NaiveProduct(start, c.factor), m);
        }
    }
}

TEST(MatrixR4, AtNamesTheEntryByRowAndColumnInColumnMajorStorage)
{
    MatrixR4 m = Matrix(general);
    const MatrixR4& readOnly = m;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << col);
            EXPECT_EQ(readOnly.At(row, col), At(general, row, col));
            EXPECT_EQ(&m.At(row, col), &m.elements[4 * col + row]);
        }
    }
    // The translation lands in column 3, where At finds it.
    m.SetIdentity();
    m.TranslateOnRight(1.5, -2.0, 3.0);
    EXPECT_EQ((std::array<double, 3> {m.At(0, 3), m.At(1, 3), m.At(2, 3)}), (std::array<double, 3> {1.5, -2.0, 3.0}));
}

TEST(MatrixR4, RotateOnRightReturnsTheMatrixItself)
{
    MatrixR4 m = Matrix(general);
    EXPECT_EQ(&m.RotateOnRight(0.5, 0.0, 1.0, 0.0), &m);
}

// Results on the identity, where the expected entries are known exactly (or up to
// the rounding of cos(pi/2)).
struct IdentityCase {
    const char* label;
    std::function<void(MatrixR4&)> apply;
    Entries expected;
    double tolerance;
};

TEST(MatrixR4, OperationsOnTheIdentity)
{
    const IdentityCase cases[] = {
        {"SetIdentity", [](MatrixR4&) {}, identity, 0.0},
        {"TranslateOnRight(1.5, -2, 3)", [](MatrixR4& m) { m.TranslateOnRight(1.5, -2.0, 3.0); },
            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, -2, 3, 1}, 0.0},
        {"ScaleOnRight(2, 3, 4)", [](MatrixR4& m) { m.ScaleOnRight(2.0, 3.0, 4.0); },
            {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, 0.0},
        // Right-handed: a quarter turn about +z carries the x axis onto the y axis.
        {"RotateOnRight(pi/2, 0, 0, 1)", [](MatrixR4& m) { m.RotateOnRight(pi / 2.0, 0.0, 0.0, 1.0); },
            {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-15},
        {"RotateOnRight(pi/2, 1, 0, 0)", [](MatrixR4& m) { m.RotateOnRight(pi / 2.0, 1.0, 0.0, 0.0); },
            {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}, 1e-15},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.label);
        MatrixR4 m;
        m.At(3, 0) = 42.0; // set-up must overwrite whatever was there
        m.SetIdentity();
        c.apply(m);
        for (int k = 0; k < 16; k++) {
            EXPECT_NEAR(c.expected[k], m.elements[k], c.tolerance) << "element " << k;
        }
    }
}

TEST(MatrixR4, RotationAxisIsNormalisedAndAZeroAngleChangesNothing)
{
    MatrixR4 longAxis = Matrix(general);
    MatrixR4 unitAxis = Matrix(general);
    longAxis.RotateOnRight(0.9, 0.0, 2.0, 0.0);
    unitAxis.RotateOnRight(0.9, 0.0, 1.0, 0.0);
    ExpectBitExact(EntriesOf(unitAxis), longAxis);

    MatrixR4 unturned = Matrix(general);
    unturned.RotateOnRight(0.0, 3.0, -4.0, 12.0);
    ExpectBitExact(general, unturned);
}

TEST(MatrixR4, TheLastTransformAppendedActsFirst)
{
    MatrixR4 translateThenScale;
    translateThenScale.SetIdentity();
    translateThenScale.TranslateOnRight(1.0, 0.0, 0.0);
    translateThenScale.ScaleOnRight(2.0, 2.0, 2.0);
    EXPECT_EQ(TransformPoint(translateThenScale.elements, {1.0, 0.0, 0.0, 1.0}), (Vector4 {3.0, 0.0, 0.0, 1.0}));

    MatrixR4 scaleThenTranslate;
    scaleThenTranslate.SetIdentity();
    scaleThenTranslate.ScaleOnRight(2.0, 2.0, 2.0);
    scaleThenTranslate.TranslateOnRight(1.0, 0.0, 0.0);
    EXPECT_EQ(TransformPoint(scaleThenTranslate.elements, {1.0, 0.0, 0.0, 1.0}), (Vector4 {4.0, 0.0, 0.0, 1.0}));
}

TEST(MatrixR4, TranslateOnRightFormsEveryTermEvenForZeroComponents)
{
    // 0 * infinity is NaN: a translation that skipped its zero components would leave
    // the translation column finite.
    MatrixR4 m;
    m.SetIdentity();
    m.At(0, 0) = std::numeric_limits<double>::infinity();
    m.TranslateOnRight(0.0, 1.0, 0.0);
    EXPECT_TRUE(std::isnan(m.At(0, 3)));
    EXPECT_EQ(m.At(1, 3), 1.0);
}

TEST(MatrixR4, ExportToFloatsKeepsStorageOrderAndRoundsToNearest)
{
    MatrixR4 m;
    for (int k = 0; k < 16; k++) {
        m.elements[k] = k + 0.5;
    }
    // The nearest float to 0.1 lies above it; truncation would land below.
    m.At(0, 3) = 0.1;
    float out[16];
    EXPECT_EQ(m.ExportToFloats(out), out);
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(out[k], k == 12 ? 0.1f : k + 0.5f) << "element " << k;
    }
}

TEST(MatrixR4DeathTest, RotatingAboutAZeroAxisFailsTheAssertion)
{
    MatrixR4 m;
    m.SetIdentity();
    EXPECT_DEATH(m.RotateOnRight(1.0, 0.0, 0.0, 0.0), "normSq > 0\\.0");
}

} // namespace
