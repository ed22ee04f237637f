// BuildFloorMesh and BuildSurfaceMesh against a real context: they replace the data
// stores of the scene's buffers with exactly what the generators produce.
#include "AppState.h"
#include "GlTestContext.h"
#include "SceneMeshes.h"

#include <vector>

namespace {

// Rebuilds both scene meshes at several resolutions and compares the buffer contents, read back
// from GL, with arrays the test generates itself. The fixture puts fresh vertex arrays and buffers
// into the scene's globals, and restores the earlier names and resolution at the end. Each round
// sets meshResolution, generates the expected data, builds, then checks at once, since the check
// reads through the vertex array the build leaves bound.
class SceneMeshesUpload : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal failure in the base SetUp ends only that function, so this one must stop by
        // itself before making GL calls.
        if (HasFatalFailure()) {
            return;
        }
        savedResolution = meshResolution;
        saved = {floorVao, surfaceVao, sceneVbos[0], sceneVbos[1], sceneEbos[0], sceneEbos[1]};
        GLuint vertexArrays[2];
        glGenVertexArrays(2, vertexArrays);
        floorVao = vertexArrays[0];
        surfaceVao = vertexArrays[1];
        glGenBuffers(2, sceneVbos);
        glGenBuffers(2, sceneEbos);
    }

    void TearDown() override
    {
        // googletest runs TearDown even when SetUp stopped early, and saved is then still empty
        // and must not be indexed.
        if (window == nullptr) {
            return;
        }
        glBindVertexArray(0);
        const GLuint vertexArrays[2] = {floorVao, surfaceVao};
        glDeleteVertexArrays(2, vertexArrays);
        glDeleteBuffers(2, sceneVbos);
        glDeleteBuffers(2, sceneEbos);
        meshResolution = savedResolution;
        floorVao = saved[0];
        surfaceVao = saved[1];
        sceneVbos[0] = saved[2];
        sceneVbos[1] = saved[3];
        sceneEbos[0] = saved[4];
        sceneEbos[1] = saved[5];
        GlTest::TearDown();
    }

    // The store's own size sets the vector's length, so a store of the wrong size fails the
    // comparison too: 300 bytes of float give 75 elements.
    template <typename T> static std::vector<T> ReadBack(GLenum target)
    {
        GLint bytes = 0;
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bytes);
        std::vector<T> data(bytes / sizeof(T));
        glGetBufferSubData(target, 0, bytes, data.data());
        return data;
    }

    // Checks that vao is bound and records ebo, and that the two buffers hold the mesh.
    void ExpectUploaded(GLuint vao, GLuint vbo, GLuint ebo, const std::vector<float>& vertices,
        const std::vector<unsigned int>& indices)
    {
        GLint bound = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), vao) << "the mesh's vertex array stays bound";
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), ebo);
        // The array-buffer binding is not vertex-array state, so vbo is bound here; the element
        // buffer comes with the bound vertex array.
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        EXPECT_EQ(ReadBack<float>(GL_ARRAY_BUFFER), vertices);
        EXPECT_EQ(ReadBack<unsigned int>(GL_ELEMENT_ARRAY_BUFFER), indices);
    }

    int savedResolution = 0;
    std::vector<GLuint> saved;
};

} // namespace

TEST_F(SceneMeshesUpload, BuildersReplaceTheBuffersWithTheGeneratedMeshes)
{
    // A second build at another resolution must replace the stores, not keep the old size.
    for (int n : {7, minMeshResolution, maxMeshResolution}) {
        SCOPED_TRACE(n);
        meshResolution = n;
        std::vector<float> vertices(FloorVertexCount(n) * floorFloatsPerVertex);
        std::vector<unsigned int> indices(FloorIndexCount(n));
        GenerateFloorMesh(n, vertices.data(), indices.data());
        BuildFloorMesh();
        ExpectUploaded(floorVao, sceneVbos[0], sceneEbos[0], vertices, indices);

        vertices.assign(SurfaceVertexCount(n) * surfaceFloatsPerVertex, 0.0f);
        indices.assign(SurfaceIndexCount(n), 0);
        GenerateSurfaceMesh(n, vertices.data(), indices.data());
        BuildSurfaceMesh();
        ExpectUploaded(surfaceVao, sceneVbos[1], sceneEbos[1], vertices, indices);
    }
    // The last ExpectUploaded left the surface's vertex buffer bound, so its usage is the one
    // read.
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
}
