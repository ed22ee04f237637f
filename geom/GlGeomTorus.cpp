#include "GlGeomTorus.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "MathConstants.h"

using vellora::twoPiFloat;

namespace {

constexpr int minCount = 3;
// Tube positions whose sine and cosine are held at a time: one pass for every side
// count the limits allow.
constexpr int tubeBlock = 256;

// One position around the tube: p points away from the centre circle in the ring's
// plane, q upward; together with its texture t-coordinate.
struct TubePosition {
    float p;
    float q;
    float texT;
};

} // namespace

GlGeomTorus::GlGeomTorus(int sides, int rings, float tubeRadius)
    : GlGeomBase("GlGeomTorus")
    , sideCount(sides)
    , ringCount(rings)
    , tubeRadius(tubeRadius)
{
}

int GlGeomTorus::GetNumElements() const
{
    return ringCount * sideCount * 6;
}

int GlGeomTorus::GetVertexCountTextured() const
{
    return (ringCount + 1) * (sideCount + 1);
}

int GlGeomTorus::GetVertexCountUntextured() const
{
    return ringCount * sideCount;
}

void GlGeomTorus::Remesh(int sides, int rings, float tubeRadius)
{
    if (sides == sideCount && rings == ringCount && tubeRadius == this->tubeRadius) {
        return;
    }
    sideCount = ClampCount(sides, minCount);
    ringCount = ClampCount(rings, minCount);
    this->tubeRadius = tubeRadius;
    MarkOutOfDate();
}

void GlGeomTorus::Draw()
{
    PrepareDraw(IsOutOfDate());
    DrawElements();
}

void GlGeomTorus::WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset,
    int vertNormalOffset, int vertTexCoordOffset, unsigned int stride) const
{
    assert(vertPosOffset >= 0 && stride > 0);
    const bool hasNormals = vertNormalOffset >= 0;
    const bool textured = vertTexCoordOffset >= 0;
    const int n = sideCount;
    const int m = ringCount;
    const float r = tubeRadius;
    const int rowLength = textured ? n + 1 : n;
    const int rings = textured ? m + 1 : m;

    auto tubeAt = [n](int j) {
        const float phi = static_cast<float>(j % n) * twoPiFloat / static_cast<float>(n);
        return TubePosition {-CosOf(phi), -SinOf(phi), static_cast<float>(j) / static_cast<float>(n)};
    };

    TubePosition tube[tubeBlock];
    for (int jFirst = 0; jFirst < rowLength; jFirst += tubeBlock) {
        const int jEnd = std::min(rowLength, jFirst + tubeBlock);
        for (int j = jFirst; j < jEnd; j++) {
            tube[j - jFirst] = tubeAt(j);
        }
        for (int i = 0; i < rings; i++) {
            const float theta = static_cast<float>(i % m) * twoPiFloat / static_cast<float>(m);
            const float u = -SinOf(theta);
            const float v = -CosOf(theta);
            const float texS = static_cast<float>(i) / static_cast<float>(m);
            float* vertex = VBOdataBuffer + static_cast<std::size_t>(i * rowLength + jFirst) * stride;
            for (int j = jFirst; j < jEnd; j++, vertex += stride) {
                const TubePosition& at = tube[j - jFirst];
                const float w = r * at.p + 1.0f;
                PutVec3(vertex, vertPosOffset, w * u, r * at.q, w * v);
                if (hasNormals) {
                    PutVec3(vertex, vertNormalOffset, at.p * u, at.q, at.p * v);
                }
                if (textured) {
                    PutVec2(vertex, vertTexCoordOffset, texS, at.texT);
                }
            }
        }
    }

    // Without a seam the last ring and the last tube position wrap around to the first.
    unsigned int* toEbo = EBOdataBuffer;
    for (int i = 0; i < m; i++) {
        const int nextRing = textured ? i + 1 : (i + 1) % m;
        const unsigned int a = i * rowLength;
        const unsigned int b = nextRing * rowLength;
        for (int k = 0; k < n; k++) {
            // Not (k + 1) % n: a division per cell would cost more than the rest of it.
            const int kNext = textured || k + 1 < n ? k + 1 : 0;
            toEbo[0] = b + k;
            toEbo[1] = a + kNext;
            toEbo[2] = a + k;
            toEbo[3] = b + k;
            toEbo[4] = b + kNext;
            toEbo[5] = a + kNext;
            toEbo += 6;
        }
    }
}
