// The floor and surface generators, without a GL context: the worked examples, the
// properties every resolution must have, and a bit-for-bit comparison with a plain
// transcription of the algorithm that evaluates everything per vertex.
#include "AppState.h"
#include "MathConstants.h"
#include "SceneMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using vellora::twoPiFloat;

namespace {

// One generated mesh. vertices is a flat array with floatsPerVertex floats per vertex, the
// position first and, in the surface, the normal at floats 3 to 5. indices holds stripCount
// triangle strips of stripLength entries back to back, with no separator between them.
struct Mesh {
    int floatsPerVertex;
    std::vector<float> vertices;
    std::vector<unsigned int> indices;
    int stripCount;
    int stripLength;

    // Points into vertices, so the pointer is good until that vector is resized or destroyed.
    const float* Vertex(unsigned int v) const { return &vertices[v * floatsPerVertex]; }
};

// Guard values around and after the promised sizes show any write outside them.
constexpr float floatGuard = -12345.0f;
// Neither guard can be a correct result: coordinates stay within 5 of zero, and the highest index
// at n = 80 is 6560.
constexpr unsigned int indexGuard = 0xDEADBEEFu;
constexpr int guardCount = 64;

// batch 0: GenerateSurfaceMesh itself; otherwise the surface with that normal batch width.
Mesh Generate(bool surface, int n, int batch = 0)
{
    Mesh mesh;
    mesh.floatsPerVertex = surface ? surfaceFloatsPerVertex : floorFloatsPerVertex;
    const int vertexCount = surface ? SurfaceVertexCount(n) : FloorVertexCount(n);
    const int indexCount = surface ? SurfaceIndexCount(n) : FloorIndexCount(n);
    // Filling the whole buffer also exposes gaps: an element the generator skips keeps its guard
    // value and fails the later comparisons. The surface at n = 4 gets 17 * 6 + 64 = 166 floats
    // and 36 + 64 = 100 indices.
    mesh.vertices.assign(vertexCount * mesh.floatsPerVertex + guardCount, floatGuard);
    mesh.indices.assign(indexCount + guardCount, indexGuard);
    if (surface && batch != 0) {
        GenerateSurfaceMeshInBatches(n, batch, mesh.vertices.data(), mesh.indices.data());
    } else if (surface) {
        GenerateSurfaceMesh(n, mesh.vertices.data(), mesh.indices.data());
    } else {
        GenerateFloorMesh(n, mesh.vertices.data(), mesh.indices.data());
    }
    // EXPECT, not ASSERT: a fatal assertion needs a function returning void, and this one returns
    // the mesh.
    for (int k = 0; k < guardCount; k++) {
        EXPECT_EQ(mesh.vertices[vertexCount * mesh.floatsPerVertex + k], floatGuard) << "n = " << n;
        EXPECT_EQ(mesh.indices[indexCount + k], indexGuard) << "n = " << n;
    }
    // The guards are cut off so that size comparisons and index scans see the mesh alone.
    mesh.vertices.resize(vertexCount * mesh.floatsPerVertex);
    mesh.indices.resize(indexCount);
    mesh.stripCount = n;
    // A surface strip is the centre plus n vertex pairs, a floor strip n + 1 pairs: 9 and 10
    // indices at n = 4, hence 36 and 40 over the four strips.
    mesh.stripLength = surface ? 2 * n + 1 : 2 * n + 2;
    return mesh;
}

// The algorithm as written, one vertex at a time, trigonometry per vertex.
void NaiveSurface(int n, std::vector<float>& vertices, std::vector<unsigned int>& indices)
{
    // The centre is stored once, as vertex 0 with its normal straight up, and all strips share it;
    // j therefore starts at 1 below.
    vertices = {0, 0, 0, 0, 1, 0};
    for (int i = 0; i < n; i++) {
        for (int j = 1; j <= n; j++) {
            // The order of operations and the float and double conversions here and below are part
            // of the expected result, because the tests compare bits. Dividing before multiplying,
            // or taking the cosine in float, could change the last bit.
            const float theta = (float(i) * twoPiFloat) / float(n);
            const float c = float(std::cos(double(theta)));
            const float s = float(std::sin(double(theta)));
            const float e = float(j) / float(n);
            // The profile along a spoke, for e from 0 at the centre to 1 at the rim. At e = 0.5, r
            // = 1.5 + 0.375 - 0.3125 = 1.5625 and y = 0.25 * 0.5 = 0.125; at e = 1, r = 2 and y =
            // 0.
            const float r = 3.0f * e + 1.5f * e * e - 2.5f * e * e * e;
            const float y = e * e * (1.0f - e);
            // The derivatives of r and y with respect to e, which give the slope the normal is
            // made from.
            const float dr = 3.0f + 3.0f * e - 7.5f * e * e;
            const float dy = 2.0f * e - 3.0f * e * e;
            const float drc = dr * c;
            const float drs = dr * s;
            // The normal is the cross product of the direction around the axis, (-s, 0, c), and
            // the tangent along the spoke, (drc, dy, drs). Near the rim dr turns negative, so the
            // normal there points downwards.
            const double nx = -(double(dy) * double(c));
            const double ny = double(c) * double(drc) + double(s) * double(drs);
            const double nz = -(double(dy) * double(s));
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            vertices.insert(vertices.end(), {r * c, y, r * s, float(nx / len), float(ny / len), float(nz / len)});
        }
    }
    indices.clear();
    for (int i = 0; i < n; i++) {
        // The neighbouring spoke, wrapping from the last to the first so that the surface closes:
        // at n = 4, i = 3 gives k = 0.
        const int k = (i + 1) % n;
        indices.push_back(0);
        for (int j = 1; j <= n; j++) {
            // The neighbour's vertex goes before this spoke's own; swapping the two pushes would
            // turn all the triangles over. Spoke k starts at vertex 1 + k * n, so spoke 1 at n = 4
            // holds vertices 5 to 8.
            indices.push_back(1 + k * n + (j - 1));
            indices.push_back(1 + i * n + (j - 1));
        }
    }
}

// Builds (n + 1) * (n + 1) grid points at height 0, row by row, then one strip between each pair
// of adjacent rows.
void NaiveFloor(int n, std::vector<float>& vertices, std::vector<unsigned int>& indices)
{
    vertices.clear();
    for (int i = 0; i <= n; i++) {
        for (int j = 0; j <= n; j++) {
            // Written as a difference of two weights so that the ends come out as exactly -5 and
            // 5. At n = 3, j = 1 gives (5 - 10) / 3 = -5/3.
            const float x = (5.0f * float(j) - 5.0f * float(n - j)) / float(n);
            const float z = (5.0f * float(i) - 5.0f * float(n - i)) / float(n);
            vertices.insert(vertices.end(), {x, 0.0f, z});
        }
    }
    indices.clear();
    for (int i = 0; i < n; i++) {
        for (int j = 0; j <= n; j++) {
            indices.push_back(i * (n + 1) + j);
            indices.push_back((i + 1) * (n + 1) + j);
        }
    }
}

// Stricter than comparing floats with ==, which takes 0.0 and -0.0 as equal. The size check comes
// first and keeps memcmp within both arrays.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Copies out one strip; strip must lie in 0 to stripCount - 1.
std::vector<unsigned int> Strip(const Mesh& mesh, int strip)
{
    const auto first = mesh.indices.begin() + strip * mesh.stripLength;
    return std::vector<unsigned int>(first, first + mesh.stripLength);
}

// The normal of triangle a, b, c by the right-hand rule, not normalised. It is zero for a triangle
// without area.
void Cross(const float* a, const float* b, const float* c, double out[3])
{
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

} // namespace

// The rows follow (n + 1)^2 and n * (2n + 2) for the floor, n^2 + 1 and n * (2n + 1) for the
// surface: at n = 80, 81 * 81 = 6561 and 80 * 161 = 12880.
TEST(SceneMeshes, CountsFollowTheResolution)
{
    struct Row {
        int n, floorVertices, floorIndices, surfaceVertices, surfaceIndices;
    };
    for (const Row& row : {Row {3, 16, 24, 10, 21}, Row {4, 25, 40, 17, 36}, Row {80, 6561, 12960, 6401, 12880}}) {
        EXPECT_EQ(FloorVertexCount(row.n), row.floorVertices);
        EXPECT_EQ(FloorIndexCount(row.n), row.floorIndices);
        EXPECT_EQ(SurfaceVertexCount(row.n), row.surfaceVertices);
        EXPECT_EQ(SurfaceIndexCount(row.n), row.surfaceIndices);
    }
}

TEST(SceneMeshes, FloorAtTheSmallestResolution)
{
    const Mesh floor = Generate(false, 3);
    const std::vector<unsigned int> expected
        = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 5, 9, 6, 10, 7, 11, 8, 12, 9, 13, 10, 14, 11, 15};
    EXPECT_EQ(floor.indices, expected);
    // Thirds have no exact float value, hence EXPECT_FLOAT_EQ for x and z below.
    const float steps[4] = {-5.0f, -5.0f / 3.0f, 5.0f / 3.0f, 5.0f};
    for (int i = 0; i <= 3; i++) {
        for (int j = 0; j <= 3; j++) {
            const float* v = floor.Vertex(i * 4 + j);
            EXPECT_FLOAT_EQ(v[0], steps[j]);
            EXPECT_EQ(v[1], 0.0f);
            EXPECT_FLOAT_EQ(v[2], steps[i]);
        }
    }
}

TEST(SceneMeshes, SurfaceAtTheStartResolution)
{
    const Mesh surface = Generate(true, 4);
    // Strip 0 is the ordinary case, between spokes 0 and 1; strip 3 is the wrap, pairing spoke 0
    // (vertices 1 to 4) with spoke 3 (13 to 16).
    EXPECT_EQ(Strip(surface, 0), (std::vector<unsigned int> {0, 5, 1, 6, 2, 7, 3, 8, 4}));
    EXPECT_EQ(Strip(surface, 3), (std::vector<unsigned int> {0, 1, 13, 2, 14, 3, 15, 4, 16}));

    const float* centre = surface.Vertex(0);
    EXPECT_EQ(std::vector<float>(centre, centre + 6), (std::vector<float> {0, 0, 0, 0, 1, 0}));
    // Spoke 0 lies in the x-y plane: x and y exactly, z exactly 0.
    const float x[4] = {0.8046875f, 1.5625f, 2.0390625f, 2.0f};
    // With n = 4, e is a multiple of a quarter, so these values are exact in binary and can be
    // compared with EXPECT_EQ.
    const float y[4] = {0.046875f, 0.125f, 0.140625f, 0.0f};
    for (int j = 1; j <= 4; j++) {
        const float* v = surface.Vertex(j);
        EXPECT_EQ(v[0], x[j - 1]);
        EXPECT_EQ(v[1], y[j - 1]);
        EXPECT_EQ(v[2], 0.0f);
        EXPECT_EQ(v[5], 0.0f);
    }
    // At e = 0.75, dr = 1.03125 and dy = -0.1875, so the normal is (0.1875, 1.03125) divided by
    // its length, about 1.04816.
    EXPECT_NEAR(surface.Vertex(3)[3], 0.178885, 1e-6);
    EXPECT_NEAR(surface.Vertex(3)[4], 0.98387, 1e-5);
    // At the rim dr = -1.5 and dy = -1, so the normal is (1, -1.5) / sqrt(3.25): it leans outwards
    // and down.
    EXPECT_NEAR(surface.Vertex(4)[3], 0.5547, 1e-4);
    EXPECT_NEAR(surface.Vertex(4)[4], -0.83205, 1e-5);
}

TEST(SceneMeshes, EveryResolutionIsWellFormedAndFacesUp)
{
    for (int n = minMeshResolution; n <= maxMeshResolution; n++) {
        for (bool surface : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (surface ? "surface" : "floor") << " n = " << n);
            const Mesh mesh = Generate(surface, n);
            const unsigned int vertexCount = mesh.vertices.size() / mesh.floatsPerVertex;
            std::vector<bool> used(vertexCount, false);
            for (unsigned int index : mesh.indices) {
                // Must be fatal: the next line writes used[index].
                ASSERT_LT(index, vertexCount);
                used[index] = true;
            }
            // No vertex may be left out of the strips.
            EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);

            // Triangle k of a strip is (k, k+1, k+2) with every odd one reversed; each
            // must face the side its normals point to (up for the floor).
            for (int strip = 0; strip < mesh.stripCount; strip++) {
                const std::vector<unsigned int> s = Strip(mesh, strip);
                // Written as k + 2 < size because size() - 2 would wrap around for a strip shorter
                // than two.
                for (std::size_t k = 0; k + 2 < s.size(); k++) {
                    // In the floor's first strip at n = 3 (0, 4, 1, 5, ...), triangle 1 is taken
                    // as 4, 5, 1 rather than 4, 1, 5.
                    const unsigned int a = s[k], b = s[k % 2 ? k + 2 : k + 1], c = s[k % 2 ? k + 1 : k + 2];
                    double normal[3];
                    Cross(mesh.Vertex(a), mesh.Vertex(b), mesh.Vertex(c), normal);
                    double along = normal[1];
                    if (surface) {
                        along = 0;
                        // The surface is curved, so the face normal is measured against the sum of
                        // its three corner normals.
                        for (unsigned int v : {a, b, c}) {
                            const float* nv = mesh.Vertex(v) + 3;
                            along += normal[0] * nv[0] + normal[1] * nv[1] + normal[2] * nv[2];
                        }
                    }
                    // Strictly greater, so a triangle that collapses to zero area fails too.
                    ASSERT_GT(along, 0.0) << "strip " << strip << " triangle " << k;
                }
            }

            if (surface) {
                for (unsigned int v = 0; v < vertexCount; v++) {
                    const float* nv = mesh.Vertex(v) + 3;
                    ASSERT_NEAR(
                        std::sqrt(double(nv[0]) * nv[0] + double(nv[1]) * nv[1] + double(nv[2]) * nv[2]), 1.0, 1e-6);
                }
                // The outer ring: radius 2 at height 0, whatever n.
                for (int i = 0; i < n; i++) {
                    const float* rim = mesh.Vertex(1 + i * n + (n - 1));
                    EXPECT_NEAR(std::hypot(rim[0], rim[2]), 2.0, 1e-6);
                    EXPECT_EQ(rim[1], 0.0f);
                }
            } else {
                // The first vertex of the last row; at n = 3 the corners are 0, 3, 12 and 15.
                const int last = n * (n + 1);
                for (int corner : {0, n, last, last + n}) {
                    EXPECT_EQ(std::fabs(mesh.Vertex(corner)[0]), 5.0f);
                    EXPECT_EQ(std::fabs(mesh.Vertex(corner)[2]), 5.0f);
                }
            }
        }
    }
}

TEST(SceneMeshes, GeneratorsMatchAPlainTranscriptionBitForBit)
{
    std::vector<float> vertices;
    std::vector<unsigned int> indices;
    for (int n = minMeshResolution; n <= maxMeshResolution; n++) {
        NaiveFloor(n, vertices, indices);
        const Mesh floor = Generate(false, n);
        EXPECT_TRUE(SameBits(floor.vertices, vertices)) << "floor n = " << n;
        EXPECT_EQ(floor.indices, indices) << "floor n = " << n;

        NaiveSurface(n, vertices, indices);
        const Mesh surface = Generate(true, n);
        EXPECT_TRUE(SameBits(surface.vertices, vertices)) << "surface n = " << n;
        EXPECT_EQ(surface.indices, indices) << "surface n = " << n;
    }
}

// Every width the normals can be formed in, up to the widest this build has, over
// resolutions beyond the generator's block of 128 steps and with every remainder a
// batch can leave: the same bits as the plain transcription, nothing written outside.
TEST(SceneMeshes, EveryNormalBatchWidthGivesTheSameBits)
{
    const int widest = WidestSurfaceNormalBatch();
    // The loop below tries widths 1 and 2, so a build offering a wider one stops here instead of
    // passing with that width untested.
    ASSERT_TRUE(widest == 1 || widest == 2) << widest;
    std::vector<float> vertices;
    std::vector<unsigned int> indices;
    for (int batch : {1, 2}) {
        if (batch > widest) {
            std::printf("normal batch width %d: not supported by this build, not tested\n", batch);
            continue;
        }
        // 133 goes five steps past a block of 128, and odd n leaves one step over when normals are
        // formed in pairs.
        for (int n = 1; n <= 133; n++) {
            NaiveSurface(n, vertices, indices);
            const Mesh surface = Generate(true, n, batch);
            // Fatal, so a faulty width reports its first bad resolution and not all that follow.
            ASSERT_TRUE(SameBits(surface.vertices, vertices)) << "batch " << batch << ", n = " << n;
            ASSERT_EQ(surface.indices, indices) << "batch " << batch << ", n = " << n;
        }
    }
}
