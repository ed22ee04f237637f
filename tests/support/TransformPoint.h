// Applies a 4x4 column-major matrix (element 4 * column + row) to a homogeneous
// column vector, each row's sum formed left to right. Header-only, so that tests of
// any module can use it without linking the matrix library.
#ifndef TRANSFORM_POINT_H
#define TRANSFORM_POINT_H

#include <array>

using Vector4 = std::array<double, 4>;

inline Vector4 TransformPoint(const double* columnMajor, const Vector4& p)
{
    Vector4 result;
    for (int row = 0; row < 4; row++) {
        const double* m = columnMajor + row;
        result[row] = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12] * p[3];
    }
    return result;
}

#endif
