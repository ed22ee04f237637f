// MatrixR4: a 4x4 matrix of doubles for affine and projective transforms.
//
// Storage is column-major: the entry in row i and column j is elements[4*j + i], the
// layout glUniformMatrix4fv expects with transpose GL_FALSE. Points are column vectors,
// transformed as M * (x, y, z, 1). Every composing operation multiplies on the right
// (M := M * X), so transforms appended in writing order act on a vertex last-first.
// Angles are radians; rotations are right-handed.
//
// The type is a plain value: copying it copies the 16 doubles, default construction
// leaves the entries unset, and no operation allocates. The arithmetic of every
// operation follows one fixed order, so results are reproducible to the last bit.
//
// The operations that compose the scene's model-views every frame are inline here: a
// caller built without link-time optimisation could not inline them from a library
// translation unit, and the calls and the lost scheduling cost more than the work.
// Their last bits assume the caller compiles them without floating-point contraction
// into fused multiply-adds (-ffp-contract=off, as this project builds).
#ifndef LINEAR_R4_H
#define LINEAR_R4_H

#include <cassert>
#include <cmath>

class MatrixR4 {
public:
    // The storage, for code that hands the whole matrix on as an array; single entries
    // are reached through At.
    double elements[16];

    MatrixR4() = default;

    // The entry in the given row and column, both counted 0..3 from the top left.
    double At(int row, int column) const { return elements[4 * column + row]; }
    double& At(int row, int column) { return elements[4 * column + row]; }

    void SetIdentity();

    // this := this * other. other must be a different matrix.
    void MultiplyOnRight(const MatrixR4& other);

    // this := this * R(angle, axis); the axis is normalised and must not be zero.
    MatrixR4& RotateOnRight(double angle, double x, double y, double z);

    // this := this * T(x, y, z).
    void TranslateOnRight(double x, double y, double z);

    // this := this * diag(sx, sy, sz, 1).
    void ScaleOnRight(double sx, double sy, double sz);

    // out[k] := float(elements[k]) for k = 0..15; returns out.
    float* ExportToFloats(float* out) const;

private:
    // Column `column` of this * B from the old entries `old`, given column (b0, b1, b2, b3) of B.
    void SetProductColumn(int column, const MatrixR4& old, double b0, double b1, double b2, double b3);
};

inline void MatrixR4::SetIdentity()
{
    for (double& e : elements) {
        e = 0.0;
    }
    elements[0] = elements[5] = elements[10] = elements[15] = 1.0;
}

// Entry i of the column is old(i,0)*b0 + old(i,1)*b1 + old(i,2)*b2 + old(i,3)*b3, the four
// products added from left to right. The column of B comes in registers, so a caller
// that has just computed it need not store it first.
inline void MatrixR4::SetProductColumn(int column, const MatrixR4& old, double b0, double b1, double b2, double b3)
{
    const double* a = old.elements;
    double* out = elements + 4 * column;
    for (int row = 0; row < 4; row++) {
        out[row] = a[row] * b0 + a[4 + row] * b1 + a[8 + row] * b2 + a[12 + row] * b3;
    }
}

inline MatrixR4& MatrixR4::RotateOnRight(double angle, double x, double y, double z)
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
    SetProductColumn(0, old, r00, r10, r20, 0.0);
    SetProductColumn(1, old, r01, r11, r21, 0.0);
    SetProductColumn(2, old, r02, r12, r22, 0.0);
    SetProductColumn(3, old, 0.0, 0.0, 0.0, 1.0);
    return *this;
}

inline void MatrixR4::TranslateOnRight(double x, double y, double z)
{
    for (int row = 0; row < 4; row++) {
        // Every term is formed, zero components included, so that signed zeros and
        // non-finite entries propagate as the full product would.
        elements[12 + row] = x * elements[row] + y * elements[4 + row] + z * elements[8 + row] + elements[12 + row];
    }
}

inline void MatrixR4::ScaleOnRight(double sx, double sy, double sz)
{
    for (int row = 0; row < 4; row++) {
        elements[row] *= sx;
        elements[4 + row] *= sy;
        elements[8 + row] *= sz;
    }
}

inline float* MatrixR4::ExportToFloats(float* out) const
{
    for (int k = 0; k < 16; k++) {
        out[k] = static_cast<float>(elements[k]);
    }
    return out;
}

#endif
