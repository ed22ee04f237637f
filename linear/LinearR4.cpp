#include "LinearR4.h"

#include <cassert>
#include <cmath>

namespace {

// One column of a * b: entry i is a(i,0)*b0 + a(i,1)*b1 + a(i,2)*b2 + a(i,3)*b3, the four
// products added from left to right, where (b0, b1, b2, b3) is the column of b. The
// column of b comes in registers, so a caller that has just computed it need not store
// it first; the compiler forms two rows at once.
inline void ProductColumn(double* out, const double* a, double b0, double b1, double b2, double b3)
{
    for (int row = 0; row < 4; row++) {
        out[row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
    }
}

} // namespace

void MatrixR4::MultiplyOnRight(const MatrixR4& other)
{
    assert(&other != this);
    // The product is formed from the old entries, a column at a time.
    const MatrixR4 old = *this;
    const double* b = other.elements;
    for (int col = 0; col < 4; col++) {
        ProductColumn(elements + 4 * col, old.elements, b[4 * col], b[4 * col + 1], b[4 * col + 2], b[4 * col + 3]);
    }
}

MatrixR4& MatrixR4::RotateOnRight(double angle, double x, double y, double z)
{
    const double normSq = x * x + y * y + z * z;
    assert(normSq > 0.0);
    const double n = 1.0 / std::sqrt(normSq);
    const double ux = n * x;
    const double uy = n * y;
    const double uz = n * z;
    const double cosA = std::cos(angle);
    const double sinA = std::sin(angle);
    const double t = 1.0 - cosA;

    // The rotation R(row, column); its row 3 and column 3 are those of the identity.
    const double r00 = t * ux * ux + cosA;
    const double r10 = t * ux * uy + sinA * uz;
    const double r20 = t * ux * uz - sinA * uy;
    const double r01 = t * ux * uy - sinA * uz;
    const double r11 = t * uy * uy + cosA;
    const double r21 = t * uy * uz + sinA * ux;
    const double r02 = t * ux * uz + sinA * uy;
    const double r12 = t * uy * uz - sinA * ux;
    const double r22 = t * uz * uz + cosA;

    // this := this * R, the full product of MultiplyOnRight with every term formed (the
    // zero entries of R included, so that signed zeros and non-finite entries propagate
    // alike), without storing R first.
    const MatrixR4 old = *this;
    ProductColumn(elements, old.elements, r00, r10, r20, 0.0);
    ProductColumn(elements + 4, old.elements, r01, r11, r21, 0.0);
    ProductColumn(elements + 8, old.elements, r02, r12, r22, 0.0);
    ProductColumn(elements + 12, old.elements, 0.0, 0.0, 0.0, 1.0);
    return *this;
}
