#include "ExactPredicates.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace meshcheck {
namespace {

// The rounding unit of double, and the relative error bounds of the double evaluations
// of the determinants below (the classic bounds of filtered orientation predicates).
constexpr double kEpsilon = 1.0 / 9007199254740992.0; // 2^-53
constexpr double kOrient2dBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

// An exact real number as a sum of doubles that do not overlap, in increasing order of
// magnitude, without zeros; its sign is that of its largest component. 192 components
// hold the largest expansion the 3D determinant builds.
class Expansion {
public:
    Expansion() = default;
    explicit Expansion(double value) { Grow(value); }
    // Only the components in use are copied (and ever set): the exact branch builds many
    // short expansions, and touching all 200 components of each cost most of its time.
    Expansion(const Expansion& other)
        : size_(other.size_)
    {
        std::copy_n(other.parts_.begin(), size_, parts_.begin());
    }
    Expansion& operator=(const Expansion& other)
    {
        size_ = other.size_;
        std::copy_n(other.parts_.begin(), size_, parts_.begin());
        return *this;
    }

    // Adds value exactly.
    void Grow(double value)
    {
        std::size_t out = 0;
        double sum = value;
        for (std::size_t i = 0; i < size_; ++i) {
            double error;
            sum = TwoSum(sum, parts_[i], &error);
            if (error != 0.0)
                parts_[out++] = error;
        }
        if (sum != 0.0) {
            assert(out < parts_.size());
            parts_[out++] = sum;
        }
        size_ = out;
    }
    void Add(const Expansion& other)
    {
        for (std::size_t i = 0; i < other.size_; ++i)
            Grow(other.parts_[i]);
    }
    Expansion Negated() const
    {
        Expansion result = *this;
        for (std::size_t i = 0; i < size_; ++i)
            result.parts_[i] = -result.parts_[i];
        return result;
    }
    Expansion Times(double factor) const
    {
        Expansion result;
        for (std::size_t i = 0; i < size_; ++i) {
            const double product = parts_[i] * factor;
            result.Grow(std::fma(parts_[i], factor, -product));
            result.Grow(product);
        }
        return result;
    }
    Expansion Times(const Expansion& other) const
    {
        Expansion result;
        for (std::size_t i = 0; i < other.size_; ++i)
            result.Add(Times(other.parts_[i]));
        return result;
    }
    int Sign() const
    {
        if (size_ == 0)
            return 0;
        return parts_[size_ - 1] > 0.0 ? 1 : -1;
    }

private:
    static double TwoSum(double a, double b, double* error)
    {
        const double sum = a + b;
        const double bVirtual = sum - a;
        const double aVirtual = sum - bVirtual;
        *error = (a - aVirtual) + (b - bVirtual);
        return sum;
    }

    std::array<double, 200> parts_; // beyond size_ not set
    std::size_t size_ = 0;
};

Expansion Difference(double a, double b)
{
    Expansion result(a);
    result.Grow(-b);
    return result;
}

// (a * b) - (c * d) exactly.
Expansion CrossTerm(const Expansion& a, const Expansion& b, const Expansion& c, const Expansion& d)
{
    Expansion result = a.Times(b);
    result.Add(c.Times(d).Negated());
    return result;
}

int SignOf(double value)
{
    return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0);
}

[[maybe_unused]] bool Finite(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

} // namespace

int ExactOrient3d(const float* a, const float* b, const float* c, const float* d)
{
    assert(Finite(a) && Finite(b) && Finite(c) && Finite(d));
    Expansion ad[3], bd[3], cd[3];
    for (int k = 0; k < 3; ++k) {
        ad[k] = Difference(a[k], d[k]);
        bd[k] = Difference(b[k], d[k]);
        cd[k] = Difference(c[k], d[k]);
    }
    Expansion det = ad[2].Times(CrossTerm(bd[0], cd[1], cd[0], bd[1]));
    det.Add(bd[2].Times(CrossTerm(cd[0], ad[1], ad[0], cd[1])));
    det.Add(cd[2].Times(CrossTerm(ad[0], bd[1], bd[0], ad[1])));
    return det.Sign();
}

namespace {

int ExactOrient2d(const float* a, const float* b, const float* c, int u, int v)
{
    const Expansion acx = Difference(a[u], c[u]), acy = Difference(a[v], c[v]);
    const Expansion bcx = Difference(b[u], c[u]), bcy = Difference(b[v], c[v]);
    return CrossTerm(acx, bcy, acy, bcx).Sign();
}

} // namespace

int Orient2d(const float* a, const float* b, const float* c, int u, int v)
{
    const double acx = double(a[u]) - c[u], acy = double(a[v]) - c[v];
    const double bcx = double(b[u]) - c[u], bcy = double(b[v]) - c[v];
    const double left = acx * bcy, right = acy * bcx;
    const double det = left - right;
    if (std::fabs(det) > kOrient2dBound * (std::fabs(left) + std::fabs(right)))
        return SignOf(det);
    return ExactOrient2d(a, b, c, u, v);
}

} // namespace meshcheck
