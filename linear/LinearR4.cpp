#include "LinearR4.h"

// Out of line: nothing in the program composes with a general matrix per frame, so
// nothing gains from inlining it.
void MatrixR4::MultiplyOnRight(const MatrixR4& other)
{
    assert(&other != this);
    // The product is formed from the old entries, a column at a time.
    const MatrixR4 old = *this;
    const double* b = other.elements;
    for (int column = 0; column < 4; column++) {
        SetProductColumn(column, old, b[4 * column], b[4 * column + 1], b[4 * column + 2], b[4 * column + 3]);
    }
}
