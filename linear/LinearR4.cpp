#include "LinearR4.h"

#include <cassert>
#include <cmath>

void MatrixR4::MultiplyOnRight(const MatrixR4& other)
{
    assert(&other != this);
    const double* b = other.elements;
    for (int row = 0; row < 4; row++) {
        // A row of the product depends only on the same row of the old matrix, so the
        // product can be formed in place once that row has been read.
        const double a0 = elements[row];
        const double a1 = elements[4 + row];
        const double a2 = elements[8 + row];
        const double a3 = elements[12 + row];
        for (int col = 0; col < 4; col++) {
            const double* bCol = b + 4 * col;
            elements[4 * col + row] = a0 * bCol[0] + a1 * bCol[1] + a2 * bCol[2] + a3 * bCol[3];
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
