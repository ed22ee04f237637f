/*
 * Generates a closed cylinder of radius 1 around the y axis, from y = -1 to y = 1, as two ringed
 * caps and a side. The vertex buffer holds the bottom cap, the top cap and then the side column by
 * column, and the index loops rely on that order. Remesh changes the counts and marks the buffers;
 * Draw has them refilled if needed. The count methods size the buffers, so they must change
 * together with WriteMeshData.
 */
#include "GlGeomCylinder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "MathConstants.h"

using vellora::twoPiFloat;

namespace {

constexpr int minSlices = 3;
// WriteMeshData divides by the stack and ring counts, so neither may be 0.
constexpr int minStacksOrRings = 1;

} // namespace

GlGeomCylinder::GlGeomCylinder(int slices, int stacks, int rings)
    : GlGeomBase("GlGeomCylinder")
    , sliceCount(slices)
    , stackCount(stacks)
    , capRingCount(rings)
{
}

// Each slice has 2 triangles per stack and, in each cap, 1 at the centre plus 2 for every further
// ring. With 3 slices, 1 stack and 1 ring that is 6 side and 6 cap triangles, and the formula
// gives (3 * 6 - 6) * 3 = 36 indices.
int GlGeomCylinder::GetNumElements() const
{
    return ((stackCount + 2 * capRingCount) * 6 - 6) * sliceCount;
}

// The side has one column more than there are slices, for the seam; each cap has its rings and one
// centre. Counts of 3, 1 and 1 give 8 + 8 = 16 vertices, against 14 untextured.
int GlGeomCylinder::GetVertexCountTextured() const
{
    return (stackCount + 1) * (sliceCount + 1) + 2 * (sliceCount * capRingCount + 1);
}

int GlGeomCylinder::GetVertexCountUntextured() const
{
    return (stackCount + 2 * capRingCount + 1) * sliceCount + 2;
}

void GlGeomCylinder::Remesh(int slices, int stacks, int rings)
{
    if (slices == sliceCount && stacks == stackCount && rings == capRingCount) {
        return;
    }
    sliceCount = ClampCount(slices, minSlices);
    stackCount = ClampCount(stacks, minStacksOrRings);
    capRingCount = ClampCount(rings, minStacksOrRings);
    // Only the mark is set and no GL call is made, so Remesh needs no current context.
    MarkOutOfDate();
}

void GlGeomCylinder::Draw()
{
    PrepareDraw(IsOutOfDate());
    DrawElements();
}

void GlGeomCylinder::WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset,
    int vertNormalOffset, int vertTexCoordOffset, unsigned int stride) const
{
    assert(vertPosOffset >= 0 && stride > 0);
    const bool hasNormals = vertNormalOffset >= 0;
    const bool textured = vertTexCoordOffset >= 0;
    const int s = sliceCount;
    const int t = stackCount;
    const int r = capRingCount;
    // With 4 slices and 2 rings a cap has 9 vertices: the bottom takes 0 to 8, the top 9 to 17,
    // and the side starts at 18.
    const int capVertices = s * r + 1;
    const int sideStart = 2 * capVertices;

    // A cap vertex at (x, z): the bottom cap's s-coordinate runs mirrored to the top's.
    auto writeCapPair = [=](int bottomVertex, float x, float z) {
        float* bottom = VBOdataBuffer + static_cast<std::size_t>(bottomVertex) * stride;
        float* top = bottom + static_cast<std::size_t>(capVertices) * stride;
        PutVec3(bottom, vertPosOffset, x, -1.0f, z);
        PutVec3(top, vertPosOffset, x, 1.0f, z);
        if (hasNormals) {
            PutVec3(bottom, vertNormalOffset, 0.0f, -1.0f, 0.0f);
            PutVec3(top, vertNormalOffset, 0.0f, 1.0f, 0.0f);
        }
        if (textured) {
            const float a = (x + 1.0f) * 0.5f;
            const float b = (1.0f - z) * 0.5f;
            PutVec2(bottom, vertTexCoordOffset, 1.0f - a, b);
            PutVec2(top, vertTexCoordOffset, a, b);
        }
    };

    writeCapPair(0, 0.0f, 0.0f);
    const int columns = textured ? s + 1 : s;
    for (int i = 0; i < columns; i++) {
        // The remainder gives the seam column the angle 0 exactly, so its positions equal those of
        // column 0 and no crack opens; texS still reaches 1 there.
        const float theta = static_cast<float>(i % s) * twoPiFloat / static_cast<float>(s);
        const float u = -SinOf(theta);
        const float w = -CosOf(theta);
        if (i < s) {
            for (int k = 1; k <= r; k++) {
                const float rho = static_cast<float>(k) / static_cast<float>(r);
                writeCapPair(r * i + k, rho * u, rho * w);
            }
        }
        const float texS = static_cast<float>(i) / static_cast<float>(s);
        float* v = VBOdataBuffer + static_cast<std::size_t>(sideStart + (t + 1) * i) * stride;
        for (int j = 0; j <= t; j++, v += stride) {
            const float tj = static_cast<float>(j) / static_cast<float>(t);
            PutVec3(v, vertPosOffset, u, tj + tj - 1.0f, w);
            if (hasNormals) {
                PutVec3(v, vertNormalOffset, u, 0.0f, w);
            }
            if (textured) {
                PutVec2(v, vertTexCoordOffset, texS, tj);
            }
        }
    }

    unsigned int* toEbo = EBOdataBuffer;
    auto emit = [&toEbo](unsigned int a, unsigned int b, unsigned int c) {
        toEbo[0] = a;
        toEbo[1] = b;
        toEbo[2] = c;
        toEbo += 3;
    };
    // Cap vertex of column i, ring k is ringStart(i) + k, in either cap.
    const unsigned int topCentre = capVertices;
    // Seen from above, the columns run counter-clockwise from -z towards -x. The bottom is seen
    // from below, so next comes before here; the top cap uses the opposite order.
    for (int i = 0; i < s; i++) {
        const unsigned int here = r * i;
        const unsigned int next = r * ((i + 1) % s);
        emit(0, next + 1, here + 1);
        for (int k = 1; k < r; k++) {
            emit(here + k, next + k, next + k + 1);
            emit(here + k, next + k + 1, here + k + 1);
        }
    }
    for (int i = 0; i < s; i++) {
        const unsigned int here = topCentre + r * i;
        const unsigned int next = topCentre + r * ((i + 1) % s);
        emit(topCentre, here + 1, next + 1);
        for (int k = 1; k < r; k++) {
            emit(next + k, here + k, here + k + 1);
            emit(next + k, here + k + 1, next + k + 1);
        }
    }
    // The side alone uses the seam column when there is one.
    for (int i = 0; i < s; i++) {
        const int nextColumn = textured ? i + 1 : (i + 1) % s;
        const unsigned int here = sideStart + (t + 1) * i;
        const unsigned int next = sideStart + (t + 1) * nextColumn;
        // From outside, next lies to the right of here. The two triangles of each quad share the
        // diagonal from lower right to upper left.
        for (int j = 0; j < t; j++) {
            emit(next + j, here + j + 1, here + j);
            emit(next + j, next + j + 1, here + j + 1);
        }
    }
}
