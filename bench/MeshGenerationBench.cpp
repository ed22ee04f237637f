// Mesh generation at the resolutions the program uses, side by side with the limit (a
// memcpy of the same output bytes) and with the cost of the same mesh arriving in a real
// GL buffer. Generated meshes use the program's own layouts: position + normal (6 floats)
// for the surface and the primitives, position only (3 floats) for the floor, 32-bit
// indices. The surface is also timed with each width its normals can be formed in, and
// assimp's sphere generator is timed as a peer of the primitives.
#include "BenchGlContext.h"

#include "AppState.h"
#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"
#include "SceneMeshes.h"
#include "ViewerShaderContract.h"

#include <assimp/StandardShapes.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using viewershaders::normalAttrib;
using viewershaders::positionAttrib;

constexpr int resolutions[] = {4, 20, 80};

// The layout the program gives its primitives: position and normal, no texture
// coordinates.
constexpr int primitiveFloatsPerVertex = 6;
constexpr int primitiveNormalOffset = 3;

struct MeshSize {
    int vertices;
    int indices;
    int floatsPerVertex;

    std::size_t VertexFloats() const { return static_cast<std::size_t>(vertices) * floatsPerVertex; }
    std::size_t Bytes() const { return VertexFloats() * sizeof(float) + indices * sizeof(unsigned int); }
};

// One mesh at one resolution, generated into memory or uploaded the way the program does it.
class MeshCase {
public:
    virtual ~MeshCase() = default;
    virtual MeshSize Size() const = 0;
    virtual void Generate(float* vertices, unsigned int* indices) = 0;
    // Needs the GL context; false when the data did not arrive in the buffers.
    virtual bool Upload() = 0;
};

template <class Primitive> class PrimitiveCase : public MeshCase {
public:
    template <class... Args>
    explicit PrimitiveCase(Args... args)
        : primitive(args...)
    {
    }
    MeshSize Size() const override
    {
        return {primitive.GetVertexCountUntextured(), primitive.GetNumElements(), primitiveFloatsPerVertex};
    }
    void Generate(float* vertices, unsigned int* indices) override
    {
        primitive.WriteMeshData(vertices, indices, 0, primitiveNormalOffset, -1, primitiveFloatsPerVertex);
    }
    bool Upload() override
    {
        primitive.InitializeAttribLocations(positionAttrib, normalAttrib, -1);
        return primitive.MeshDataWritten();
    }

private:
    Primitive primitive;
};

// The scene's own meshes: generated into caller-sized memory, uploaded by the program's
// builders, which allocate temporary arrays and replace the buffers' data stores.
class SceneMeshCase : public MeshCase {
public:
    using Generator = void (*)(int, float*, unsigned int*);
    SceneMeshCase(int n, MeshSize size, Generator generate, void (*build)())
        : n(n)
        , size(size)
        , generate(generate)
        , build(build)
    {
    }
    MeshSize Size() const override { return size; }
    void Generate(float* vertices, unsigned int* indices) override { generate(n, vertices, indices); }
    bool Upload() override
    {
        CreateSceneObjects();
        meshResolution = n;
        build();
        return true;
    }

private:
    // The builders refill buffers that scene set-up creates; here they are made once.
    static void CreateSceneObjects()
    {
        if (floorVao != 0) {
            return;
        }
        glGenVertexArrays(1, &floorVao);
        glGenVertexArrays(1, &surfaceVao);
        glGenBuffers(2, sceneVbos);
        glGenBuffers(2, sceneEbos);
    }

    int n;
    MeshSize size;
    Generator generate;
    void (*build)();
};

struct MeshKind {
    const char* name;
    std::unique_ptr<MeshCase> (*make)(int n);
};

const MeshKind meshKinds[] = {
    {"floor",
        [](int n) -> std::unique_ptr<MeshCase> {
            const MeshSize size {FloorVertexCount(n), FloorIndexCount(n), floorFloatsPerVertex};
            return std::make_unique<SceneMeshCase>(n, size, GenerateFloorMesh, BuildFloorMesh);
        }},
    {"surface",
        [](int n) -> std::unique_ptr<MeshCase> {
            const MeshSize size {SurfaceVertexCount(n), SurfaceIndexCount(n), surfaceFloatsPerVertex};
            return std::make_unique<SceneMeshCase>(n, size, GenerateSurfaceMesh, BuildSurfaceMesh);
        }},
    {"sphere", [](int n) -> std::unique_ptr<MeshCase> { return std::make_unique<PrimitiveCase<GlGeomSphere>>(n, n); }},
    {"cylinder",
        [](int n) -> std::unique_ptr<MeshCase> { return std::make_unique<PrimitiveCase<GlGeomCylinder>>(n, n, n); }},
    {"torus",
        [](int n) -> std::unique_ptr<MeshCase> { return std::make_unique<PrimitiveCase<GlGeomTorus>>(n, n, 0.05f); }},
};

// Time per vertex, beside the time per mesh that the library reports itself.
void ReportSize(benchmark::State& state, const MeshSize& size)
{
    state.counters["vertices"] = size.vertices;
    state.counters["per_vertex"] = benchmark::Counter(
        size.vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size.Bytes()));
}

void GenerateMesh(benchmark::State& state, const MeshKind& kind, int n)
{
    const std::unique_ptr<MeshCase> mesh = kind.make(n);
    const MeshSize size = mesh->Size();
    std::vector<float> vertices(size.VertexFloats());
    std::vector<unsigned int> indices(size.indices);
    for (auto _ : state) {
        mesh->Generate(vertices.data(), indices.data());
        benchmark::ClobberMemory();
    }
    ReportSize(state, size);
}

// Memory aligned to a cache line, released with free.
struct FreeDeleter {
    void operator()(unsigned char* memory) const { std::free(memory); }
};
using AlignedBytes = std::unique_ptr<unsigned char[], FreeDeleter>;

AlignedBytes AllocateAligned(std::size_t bytes)
{
    constexpr std::size_t line = 64;
    const std::size_t rounded = (bytes + line - 1) / line * line;
    auto* memory = static_cast<unsigned char*>(std::aligned_alloc(line, rounded));
    std::memset(memory, 0, rounded);
    return AlignedBytes(memory);
}

void CopyMeshBytes(benchmark::State& state, const MeshKind& kind, int n)
{
    const std::unique_ptr<MeshCase> mesh = kind.make(n);
    const MeshSize size = mesh->Size();
    // Source and target are both line-aligned: some processors copy ten times slower
    // when the two disagree in their offset within a line, and the limit would then
    // measure that accident. The source holds the real mesh.
    AlignedBytes source = AllocateAligned(size.Bytes());
    mesh->Generate(reinterpret_cast<float*>(source.get()),
        reinterpret_cast<unsigned int*>(source.get() + size.VertexFloats() * sizeof(float)));
    AlignedBytes target = AllocateAligned(size.Bytes());
    for (auto _ : state) {
        std::memcpy(target.get(), source.get(), size.Bytes());
        benchmark::ClobberMemory();
    }
    ReportSize(state, size);
}

void UploadMesh(benchmark::State& state, const MeshKind& kind, int n)
{
    if (BenchWindow() == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::unique_ptr<MeshCase> mesh = kind.make(n);
    bool arrived = true;
    for (auto _ : state) {
        arrived = mesh->Upload() && arrived;
    }
    if (!arrived || TakeGlErrors()) {
        state.SkipWithError("the mesh did not arrive in the GL buffers");
        return;
    }
    ReportSize(state, mesh->Size());
}

// The surface at the largest resolution with each normal batch width this build
// supports, the widest being what GenerateSurfaceMesh uses.
void GenerateSurfaceInBatches(benchmark::State& state, int batch)
{
    const int n = maxMeshResolution;
    const MeshSize size {SurfaceVertexCount(n), SurfaceIndexCount(n), surfaceFloatsPerVertex};
    std::vector<float> vertices(size.VertexFloats());
    std::vector<unsigned int> indices(size.indices);
    for (auto _ : state) {
        GenerateSurfaceMeshInBatches(n, batch, vertices.data(), indices.data());
        benchmark::ClobberMemory();
    }
    ReportSize(state, size);
}

void RegisterSurfaceBatchBenchmarks()
{
    for (int batch : {1, 2}) {
        if (batch > WidestSurfaceNormalBatch()) {
            continue;
        }
        const std::string name = "surface_batch/" + std::to_string(batch);
        benchmark::RegisterBenchmark(name.c_str(), [batch](benchmark::State& state) {
            GenerateSurfaceInBatches(state, batch);
        })->UseRealTime();
    }
}

// The peer: assimp's sphere generator, an icosahedron subdivided tess times and pushed
// out onto the unit sphere, 20 * 4^tess triangles. It writes a triangle soup of
// positions only (three of its own per triangle, no normals, no indices) into a vector
// that is kept between iterations, so its allocation is not timed after the first.
void GenerateAssimpSphere(benchmark::State& state, unsigned int tess)
{
    std::vector<aiVector3D> positions;
    for (auto _ : state) {
        positions.clear();
        Assimp::StandardShapes::MakeSphere(tess, positions);
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
    const double vertices = static_cast<double>(positions.size());
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = vertices / 3.0;
    state.counters["per_vertex"]
        = benchmark::Counter(vertices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RegisterPeerBenchmarks()
{
    for (unsigned int tess : {3u, 4u}) {
        const std::string name = "peer/assimp_sphere/" + std::to_string(tess);
        benchmark::RegisterBenchmark(name.c_str(), [tess](benchmark::State& state) {
            GenerateAssimpSphere(state, tess);
        })->UseRealTime();
    }
}

void RegisterMeshBenchmarks()
{
    using Runner = void (*)(benchmark::State&, const MeshKind&, int);
    const struct {
        const char* prefix;
        Runner run;
    } runners[] = {{"generate", GenerateMesh}, {"memcpy", CopyMeshBytes}, {"upload", UploadMesh}};
    for (const MeshKind& kind : meshKinds) {
        for (int n : resolutions) {
            for (const auto& runner : runners) {
                const std::string name = std::string(runner.prefix) + "/" + kind.name + "/" + std::to_string(n);
                const Runner run = runner.run;
                benchmark::RegisterBenchmark(name.c_str(), [run, &kind, n](benchmark::State& state) {
                    run(state, kind, n);
                })->UseRealTime();
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RegisterMeshBenchmarks();
    RegisterSurfaceBatchBenchmarks();
    RegisterPeerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
