#include "LinearR4.h"

#include <cassert>
#include <cmath>

void MatrixR4::MultiplyOnRight(const MatrixR4& other)
{
    assert(&other != this);
    // Entry (i, j) := a(i,0)*b(0,j) + a(i,1)*b(1,j) + a(i,2)*b(2,j) + a(i,3)*b(3,j), added
    // left to right, from the old entries. Forming a whole column at a time from a copy
    // of the old matrix does exactly that arithmetic for each entry, and lets the
    // compiler work on several rows at once.
    const MatrixR4 old = *this;
    const double* a = old.elements;
    for (int col = 0; col < 4; col++) {
        const double b0 = other.elements[4 * col];
        const double b1 = other.elements[4 * col + 1];
        const double b2 = other.elements[4 * col + 2];
        const double b3 = other.elements[4 * col + 3];
        for (int row = 0; row < 4; row++) {
            elements[4 * col + row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
        }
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

    MatrixR4 r;
    // Column 0.
    r.elements[0] = t * ux * ux + cosA;
    r.elements[1] = t * ux * uy + sinA * uz;
    r.elements[2] = t * ux * uz - sinA * uy;
    r.elements[3] = 0.0;
    // Column 1.
    r.elements[4] = t * ux * uy - sinA * uz;
    r.elements[5] = t * uy * uy + cosA;
    r.elements[6] = t * uy * uz + sinA * ux;
    r.elements[7] = 0.0;
    // Column 2.
    r.elements[8] = t * ux * uz + sinA * uy;
    r.elements[9] = t * uy * uz - sinA * ux;
    r.elements[10] = t * uz * uz + cosA;
    r.elements[11] = 0.0;
    // Column 3.
    r.elements[12] = 0.0;
    r.elements[13] = 0.0;
    r.elements[14] = 0.0;
    r.elements[15] = 1.0;

    MultiplyOnRight(r);
    return *this;
}
