#include "SceneMeshes.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <vector>

#include "AppState.h"
#include "MathConstants.h"

namespace {

constexpr float floorHalfSize = 5.0f;
// Column coordinates or profile points held at a time: one block for every resolution
// the program uses.
constexpr int coordinateBlock = 128;

// The surface's profile at parameter e in (0, 1]: radius, height and their slopes,
// all in float.
struct Profile {
    float radius;
    float height;
    float radiusSlope;
    float heightSlope;
};

Profile ProfileAt(float e)
{
    Profile p;
    p.radius = 3.0f * e + 1.5f * e * e - 2.5f * e * e * e;
    p.height = e * e * (1.0f - e);
    p.radiusSlope = 3.0f + 3.0f * e - 7.5f * e * e;
    p.heightSlope = 2.0f * e - 3.0f * e * e;
    return p;
}

// The unit normal of the surface at a profile point on a spoke: the cross product of
// the angular direction (-sin, 0, cos) with the profile tangent (r' cos, y', r' sin),
// which is (-y' cos, r', -y' sin). It is formed in double from the float values; the
// tangent's horizontal components are float products, so y is r' (cos^2 + sin^2) as
// evaluated, not exactly r'.
void WriteSurfaceNormal(float* out, float sinTheta, float cosTheta, const Profile& p)
{
    const double tangentX = p.radiusSlope * cosTheta;
    const double tangentZ = p.radiusSlope * sinTheta;
    const double nx = -(static_cast<double>(p.heightSlope) * cosTheta);
    const double ny = cosTheta * tangentX + sinTheta * tangentZ;
    const double nz = -(static_cast<double>(p.heightSlope) * sinTheta);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    out[0] = static_cast<float>(nx / length);
    out[1] = static_cast<float>(ny / length);
    out[2] = static_cast<float>(nz / length);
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

void GenerateSurfaceMesh(int n, float* vertices, unsigned int* indices)
{
    assert(n > 0);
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
    Profile profiles[coordinateBlock];
    for (int jFirst = 1; jFirst <= n; jFirst += coordinateBlock) {
        const int jEnd = std::min(n + 1, jFirst + coordinateBlock);
        for (int j = jFirst; j < jEnd; j++) {
            profiles[j - jFirst] = ProfileAt(static_cast<float>(j) / steps);
        }
        for (int i = 0; i < n; i++) {
            const float theta = (static_cast<float>(i) * twoPiFloat) / steps;
            const float cosTheta = static_cast<float>(std::cos(static_cast<double>(theta)));
            const float sinTheta = static_cast<float>(std::sin(static_cast<double>(theta)));
            v = vertices + (1 + static_cast<std::size_t>(i) * n + (jFirst - 1)) * surfaceFloatsPerVertex;
            for (int j = jFirst; j < jEnd; j++) {
                const Profile& p = profiles[j - jFirst];
                v[0] = p.radius * cosTheta;
                v[1] = p.height;
                v[2] = p.radius * sinTheta;
                WriteSurfaceNormal(v + 3, sinTheta, cosTheta, p);
                v += surfaceFloatsPerVertex;
            }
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
