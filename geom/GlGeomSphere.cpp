#include "GlGeomSphere.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "MathConstants.h"

using vellora::piFloat;
using vellora::twoPiFloat;

namespace {

constexpr int minCount = 3;
// Levels whose sine and cosine are held at a time: one pass for every stack count the
// limits allow.
constexpr int levelBlock = 256;

// One latitude level: its t-coordinate and the sine and cosine of its polar angle.
struct Level {
    float tj;
    float sinPhi;
    float cosPhi;
};

} // namespace

GlGeomSphere::GlGeomSphere(int slices, int stacks)
    : GlGeomBase("GlGeomSphere")
    , sliceCount(slices)
    , stackCount(stacks)
{
}

int GlGeomSphere::GetNumElements() const
{
    return (6 * stackCount - 6) * sliceCount;
}

int GlGeomSphere::GetVertexCountTextured() const
{
    return (stackCount - 1) * (sliceCount + 1) + 2;
}

int GlGeomSphere::GetVertexCountUntextured() const
{
    return (stackCount - 1) * sliceCount + 2;
}

int GlGeomSphere::VertexIndex(int i, int j, bool textured) const
{
    if (j == 0) {
        return 0;
    }
    if (j == stackCount) {
        return 1;
    }
    const int column = textured ? i : i % sliceCount;
    return 1 + j + (stackCount - 1) * column;
}

void GlGeomSphere::Remesh(int slices, int stacks)
{
    if (slices == sliceCount && stacks == stackCount) {
        return;
    }
    sliceCount = ClampCount(slices, minCount);
    stackCount = ClampCount(stacks, minCount);
}

bool GlGeomSphere::IsOutOfDate() const
{
    // Buffers whose last filling failed are out of date whatever the counts say.
    return builtSliceCount != sliceCount || builtStackCount != stackCount || !MeshDataWritten();
}

void GlGeomSphere::Draw()
{
    if (PrepareDraw(IsOutOfDate())) {
        builtSliceCount = sliceCount;
        builtStackCount = stackCount;
    }
    DrawElements();
}

void GlGeomSphere::WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset,
    int vertNormalOffset, int vertTexCoordOffset, unsigned int stride) const
{
    // clang-format off
    assert(vertPosOffset >= 0 && stride>0);
    // clang-format on
    const bool hasNormals = vertNormalOffset >= 0;
    const bool textured = vertTexCoordOffset >= 0;
    const int s = sliceCount;
    const int t = stackCount;

    auto levelAt = [t](int j) {
        const float tj = static_cast<float>(j) / static_cast<float>(t);
        const float phi = tj * piFloat;
        return Level {tj, j < t ? SinOf(phi) : 0.0f, CosOf(phi)};
    };
    auto writeVertex = [=](int vertex, float sinTheta, float cosTheta, const Level& level, float texS) {
        float* v = VBOdataBuffer + static_cast<std::size_t>(vertex) * stride;
        const float x = -(level.sinPhi * sinTheta);
        const float y = -level.cosPhi;
        const float z = -(level.sinPhi * cosTheta);
        PutVec3(v, vertPosOffset, x, y, z);
        if (hasNormals) {
            PutVec3(v, vertNormalOffset, x, y, z);
        }
        if (textured) {
            PutVec2(v, vertTexCoordOffset, texS, level.tj);
        }
    };

    // The poles belong to column 0, whose angle is 0.
    const float sinTheta0 = SinOf(0.0f);
    const float cosTheta0 = CosOf(0.0f);
    writeVertex(0, sinTheta0, cosTheta0, levelAt(0), 0.5f);
    writeVertex(1, sinTheta0, cosTheta0, levelAt(t), 0.5f);

    // Without texture coordinates column s is column 0 again with the same values, so it
    // is not written a second time.
    const int columns = textured ? s + 1 : s;
    Level levels[levelBlock];
    for (int jFirst = 1; jFirst < t; jFirst += levelBlock) {
        const int jEnd = std::min(t, jFirst + levelBlock);
        for (int j = jFirst; j < jEnd; j++) {
            levels[j - jFirst] = levelAt(j);
        }
        for (int i = 0; i < columns; i++) {
            const float theta = static_cast<float>(i % s) * twoPiFloat / static_cast<float>(s);
            const float sinTheta = SinOf(theta);
            const float cosTheta = CosOf(theta);
            const float texS = static_cast<float>(i) / static_cast<float>(s);
            const int columnStart = 1 + (t - 1) * i;
            for (int j = jFirst; j < jEnd; j++) {
                writeVertex(columnStart + j, sinTheta, cosTheta, levels[j - jFirst], texS);
            }
        }
    }

    // Column c's inner level j is vertex 1 + (t - 1) * c + j; levels 0 and t are the poles.
    unsigned int* toEbo = EBOdataBuffer;
    for (int i = 0; i < s; i++) {
        const int next = textured ? i + 1 : (i + 1) % s;
        const unsigned int here = 1 + (t - 1) * i;
        const unsigned int there = 1 + (t - 1) * next;
        for (int j = 1; j < t; j++) {
            const unsigned int below = j == 1 ? 0u : here + j - 1;
            const unsigned int above = j == t - 1 ? 1u : there + j + 1;
            toEbo[0] = below;
            toEbo[1] = there + j;
            toEbo[2] = here + j;
            toEbo[3] = here + j;
            toEbo[4] = there + j;
            toEbo[5] = above;
            toEbo += 6;
        }
    }
    assert(toEbo - EBOdataBuffer == GetNumElements());
}
