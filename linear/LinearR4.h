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
#ifndef LINEAR_R4_H
#define LINEAR_R4_H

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
};

inline void MatrixR4::SetIdentity()
{
    for (double& e : elements) {
        e = 0.0;
    }
    elements[0] = elements[5] = elements[10] = elements[15] = 1.0;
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
