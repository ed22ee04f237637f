#include "SceneMeshes.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "AppState.h"
#include "MathConstants.h"

using vellora::twoPiFloat;

namespace {

constexpr float floorHalfSize = 5.0f;
// Column coordinates or profile points held at a time: one block for every resolution
// the program uses.
constexpr int coordinateBlock = 128;

// The dome's profile (radius, height and their slopes at parameter e in (0, 1]) for a
// block of points, computed in float once for all spokes; one array per quantity, so
// that the vector kernels load several points at once.
struct ProfileBlock {
    float radius[coordinateBlock];
    float height[coordinateBlock];
    float radiusSlope[coordinateBlock];
    float heightSlope[coordinateBlock];

    void Set(int k, float e)
    {
        radius[k] = 3.0f * e + 1.5f * e * e - 2.5f * e * e * e;
        height[k] = e * e * (1.0f - e);
        radiusSlope[k] = 3.0f + 3.0f * e - 7.5f * e * e;
        heightSlope[k] = 2.0f * e - 3.0f * e * e;
    }
};

// The points of one spoke whose normals a kernel writes: count points from profile
// index first on, the normal of point k at normals + k * surfaceFloatsPerVertex.
struct SpokeRun {
    float* normals;
    const ProfileBlock* profile;
    int first;
    int count;
    float cosTheta;
    float sinTheta;
};

// The unit normal at one point of a spoke: the direction around the axis crossed with
// the profile's tangent, which points to the upper, outer side. The work is done in
// double, but the tangent's horizontal parts are rounded to float first; the last bits
// of every stored normal depend on that, so it must stay.
void WriteNormal(float* out, float sinTheta, float cosTheta, float radiusSlope, float heightSlope)
{
    const float tangentX = radiusSlope * cosTheta;
    const float tangentZ = radiusSlope * sinTheta;
    const double nx = -(static_cast<double>(heightSlope) * cosTheta);
    const double ny = static_cast<double>(cosTheta) * tangentX + static_cast<double>(sinTheta) * tangentZ;
    const double nz = -(static_cast<double>(heightSlope) * sinTheta);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    out[0] = static_cast<float>(nx / length);
    out[1] = static_cast<float>(ny / length);
    out[2] = static_cast<float>(nz / length);
}

void WriteNormalsOneByOne(const SpokeRun& run)
{
    for (int k = 0; k < run.count; k++) {
        const int j = run.first + k;
        WriteNormal(run.normals + static_cast<std::size_t>(k) * surfaceFloatsPerVertex, run.sinTheta, run.cosTheta,
            run.profile->radiusSlope[j], run.profile->heightSlope[j]);
    }
}

// The square root and the three divisions of every normal bound the generator. The
// SSE2 kernel below (every x86-64 processor has SSE2) forms two normals at once with
// exactly the operations of WriteNormal in the same order: IEEE multiplication,
// addition, division and square root are correctly rounded in every lane, and the
// float-double conversions round as the scalar ones do, so it writes the same bits.
// Four at a time with AVX measured only about 7 % faster on the development machine,
// whose divider takes a 256-bit division about as long as two 128-bit ones: not worth
// a dispatch at run time.
#if defined(__SSE2__)

// Stores the two normals held in lanes 0 and 1 of x, y and z.
void StoreNormalPair(float* normals, __m128 x, __m128 y, __m128 z)
{
    alignas(16) float xs[4];
    alignas(16) float ys[4];
    alignas(16) float zs[4];
    _mm_store_ps(xs, x);
    _mm_store_ps(ys, y);
    _mm_store_ps(zs, z);
    for (int lane = 0; lane < 2; lane++) {
        float* out = normals + static_cast<std::size_t>(lane) * surfaceFloatsPerVertex;
        out[0] = xs[lane];
        out[1] = ys[lane];
        out[2] = zs[lane];
    }
}

__m128 LoadTwoFloats(const float* from)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
}

// Two normals at a time, the odd one left over by WriteNormal.
void WriteNormalsInPairs(const SpokeRun& run)
{
    const __m128 cosF = _mm_set1_ps(run.cosTheta);
    const __m128 sinF = _mm_set1_ps(run.sinTheta);
    const __m128d cosD = _mm_set1_pd(run.cosTheta);
    const __m128d sinD = _mm_set1_pd(run.sinTheta);
    // Negation flips the sign bit, as unary minus does (0 - x would turn -0 into +0).
    const __m128d signBit = _mm_set1_pd(-0.0);
    int k = 0;
    for (; k + 2 <= run.count; k += 2) {
        const int j = run.first + k;
        const __m128 radiusSlope = LoadTwoFloats(run.profile->radiusSlope + j);
        const __m128d heightSlope = _mm_cvtps_pd(LoadTwoFloats(run.profile->heightSlope + j));
        const __m128d tangentX = _mm_cvtps_pd(_mm_mul_ps(radiusSlope, cosF));
        const __m128d tangentZ = _mm_cvtps_pd(_mm_mul_ps(radiusSlope, sinF));
        const __m128d nx = _mm_xor_pd(_mm_mul_pd(heightSlope, cosD), signBit);
        const __m128d ny = _mm_add_pd(_mm_mul_pd(cosD, tangentX), _mm_mul_pd(sinD, tangentZ));
        const __m128d nz = _mm_xor_pd(_mm_mul_pd(heightSlope, sinD), signBit);
        const __m128d length
            = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, nx), _mm_mul_pd(ny, ny)), _mm_mul_pd(nz, nz)));
        StoreNormalPair(run.normals + static_cast<std::size_t>(k) * surfaceFloatsPerVertex,
            _mm_cvtpd_ps(_mm_div_pd(nx, length)), _mm_cvtpd_ps(_mm_div_pd(ny, length)),
            _mm_cvtpd_ps(_mm_div_pd(nz, length)));
    }
    WriteNormalsOneByOne({run.normals + static_cast<std::size_t>(k) * surfaceFloatsPerVertex, run.profile,
        run.first + k, run.count - k, run.cosTheta, run.sinTheta});
}

#endif

using NormalKernel = void (*)(const SpokeRun&);

NormalKernel KernelOfWidth(int width)
{
    switch (width) {
#if defined(__SSE2__)
    case 2:
        return WriteNormalsInPairs;
#endif
    default:
        return WriteNormalsOneByOne;
    }
}

// Replaces the data stores of the given buffers with the vertices and indices; the
// vertex array object is bound first so that it records the element buffer.
void Upload(
    GLuint vao, GLuint vbo, GLuint ebo, const std::vector<float>& vertices, const std::vector<unsigned int>& indices)
{
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(
        GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned int)),
        indices.data(), GL_STATIC_DRAW);
}

} // namespace

int FloorVertexCount(int n)
{
    return (n + 1) * (n + 1);
}

int FloorIndexCount(int n)
{
    return 2 * n * (n + 1);
}

int SurfaceVertexCount(int n)
{
    return n * n + 1;
}

int SurfaceIndexCount(int n)
{
    return n * (2 * n + 1);
}

void GenerateFloorMesh(int n, float* vertices, unsigned int* indices)
{
    assert(n > 0);
    const float cells = static_cast<float>(n);
    // Written as 5j - 5(n-j), not -5 + 10j/n: the corners are then exactly +-5 and the
    // grid is symmetric to the last bit.
    auto coordinate = [=](int k) {
        return (floorHalfSize * static_cast<float>(k) - floorHalfSize * static_cast<float>(n - k)) / cells;
    };
    // Every row has the same column coordinates: each is computed once per block of
    // columns, not once per vertex.
    float columnX[coordinateBlock];
    const int columns = n + 1;
    for (int jFirst = 0; jFirst < columns; jFirst += coordinateBlock) {
        const int jEnd = std::min(columns, jFirst + coordinateBlock);
        for (int j = jFirst; j < jEnd; j++) {
            columnX[j - jFirst] = coordinate(j);
        }
        for (int i = 0; i <= n; i++) {
            const float z = coordinate(i);
            float* v = vertices + (static_cast<std::size_t>(i) * columns + jFirst) * floorFloatsPerVertex;
            for (int j = jFirst; j < jEnd; j++) {
                v[0] = columnX[j - jFirst];
                v[1] = 0.0f;
                v[2] = z;
                v += floorFloatsPerVertex;
            }
        }
    }
    unsigned int* index = indices;
    for (int i = 0; i < n; i++) {
        const unsigned int row = static_cast<unsigned int>(i * (n + 1));
        const unsigned int nextRow = row + static_cast<unsigned int>(n + 1);
        for (int j = 0; j <= n; j++) {
            *index++ = row + static_cast<unsigned int>(j);
            *index++ = nextRow + static_cast<unsigned int>(j);
        }
    }
}

int WidestSurfaceNormalBatch()
{
#if defined(__SSE2__)
    return 2;
#else
    return 1;
#endif
}

void GenerateSurfaceMesh(int n, float* vertices, unsigned int* indices)
{
    GenerateSurfaceMeshInBatches(n, WidestSurfaceNormalBatch(), vertices, indices);
}

void GenerateSurfaceMeshInBatches(int n, int batch, float* vertices, unsigned int* indices)
{
    assert(n > 0);
    assert(batch == 1 || batch == WidestSurfaceNormalBatch());
    const NormalKernel writeNormals = KernelOfWidth(batch);
    const float steps = static_cast<float>(n);
    float* v = vertices;
    v[0] = 0.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
    v[3] = 0.0f;
    v[4] = 1.0f;
    v[5] = 0.0f;
    // Every spoke has the same profile: it is computed once per block of steps, and the
    // spokes are written a block of steps at a time.
    ProfileBlock profile;
    for (int jFirst = 1; jFirst <= n; jFirst += coordinateBlock) {
        const int jEnd = std::min(n + 1, jFirst + coordinateBlock);
        for (int j = jFirst; j < jEnd; j++) {
            profile.Set(j - jFirst, static_cast<float>(j) / steps);
        }
        for (int i = 0; i < n; i++) {
            const float theta = (static_cast<float>(i) * twoPiFloat) / steps;
            const float cosTheta = static_cast<float>(std::cos(static_cast<double>(theta)));
            const float sinTheta = static_cast<float>(std::sin(static_cast<double>(theta)));
            float* const spoke
                = vertices + (1 + static_cast<std::size_t>(i) * n + (jFirst - 1)) * surfaceFloatsPerVertex;
            v = spoke;
            for (int k = 0; k < jEnd - jFirst; k++) {
                v[0] = profile.radius[k] * cosTheta;
                v[1] = profile.height[k];
                v[2] = profile.radius[k] * sinTheta;
                v += surfaceFloatsPerVertex;
            }
            writeNormals({spoke + 3, &profile, 0, jEnd - jFirst, cosTheta, sinTheta});
        }
    }
    unsigned int* index = indices;
    for (int i = 0; i < n; i++) {
        const unsigned int spoke = static_cast<unsigned int>(1 + i * n);
        const unsigned int nextSpoke = static_cast<unsigned int>(1 + ((i + 1) % n) * n);
        *index++ = 0;
        for (int j = 0; j < n; j++) {
            *index++ = nextSpoke + static_cast<unsigned int>(j);
            *index++ = spoke + static_cast<unsigned int>(j);
        }
    }
}

void BuildFloorMesh()
{
    const int n = meshResolution;
    std::vector<float> vertices(static_cast<std::size_t>(FloorVertexCount(n)) * floorFloatsPerVertex);
    std::vector<unsigned int> indices(static_cast<std::size_t>(FloorIndexCount(n)));
    GenerateFloorMesh(n, vertices.data(), indices.data());
    Upload(floorVao, sceneVbos[0], sceneEbos[0], vertices, indices);
}

void BuildSurfaceMesh()
{
    const int n = meshResolution;
    std::vector<float> vertices(static_cast<std::size_t>(SurfaceVertexCount(n)) * surfaceFloatsPerVertex);
    std::vector<unsigned int> indices(static_cast<std::size_t>(SurfaceIndexCount(n)));
    GenerateSurfaceMesh(n, vertices.data(), indices.data());
    Upload(surfaceVao, sceneVbos[1], sceneEbos[1], vertices, indices);
}
