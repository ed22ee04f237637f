// The model inspector on generated tori of 1 and 2 million triangles, written as
// binary PLY files with normals, side by side with assimp:
// - assimp's import of the file with the inspector's steps (triangulation, joining of
//   identical vertices, sorting by primitive type);
// - the inspector's whole load (that import, the scene check and the copy into arrays);
// - the analysis of the loaded arrays (all counts, welding and edges included); its
//   counters give the peak of extra heap memory it took, beside the size of the
//   loaded vertex and index data;
// - assimp's own checking steps (data-structure validation, degenerate search,
//   in-facing normal repair) applied to the imported scene;
// - the model-level analysis with every check (self-intersections included) on the
//   loaded meshes placed as they are, beside assimp's ReadFile of the same file
//   without any post-processing; its counters give its peak of extra heap memory too.
//   It runs on as many threads as the machine has (at most 16), and on one.
// - a crowded model: a binary STL of the same 1000 torus triangles stacked 600 times,
//   its whole load beside the model-level analysis (many equal triangles in the same
//   cells of the self-intersection search, and edges used 1200 times).
#include "DefectModels.h"
#include "MathConstants.h"
#include "MeshCheck.h"
#include "ModelLoader.h"
#include "TempDir.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

using vellora::twoPi;

namespace {

// Heap bytes in use through operator new, and the peak since the last reset. Each
// block carries its size in a header of one maximal alignment unit.
std::atomic<long long> heapInUse(0);
std::atomic<long long> heapPeak(0);
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedNew(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const long long now = heapInUse += static_cast<long long>(size);
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) { }
    return static_cast<char*>(block) + kHeader;
}

void CountedDelete(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    heapInUse -= static_cast<long long>(*static_cast<std::size_t*>(block));
    std::free(block);
}

// The steps of the inspector's import through assimp before it left the joining of
// vertices to the analysis and read PLY files itself: the peer the analysis was first
// measured against.
const unsigned kInspectorSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType;
const unsigned kAssimpChecks
    = aiProcess_ValidateDataStructure | aiProcess_FindDegenerates | aiProcess_FixInfacingNormals;

struct BenchModel {
    std::string path;
    LoadedModel loaded;
};

TempDir* modelDir = nullptr;

// The model of the given millions of triangles, written and loaded on first use.
const BenchModel& Model(int millions)
{
    static std::unique_ptr<BenchModel> models[3];
    std::unique_ptr<BenchModel>& model = models[millions];
    if (model)
        return *model;
    model = std::make_unique<BenchModel>();
    model->path = modelDir->File("torus_" + std::to_string(millions) + "m.ply");
    std::string error;
    // 1000 x 500 quads per million triangles.
    if (!WritePly(model->path, MakeTorus(1000 * millions, 500), &error)
        || !LoadModel(model->path, &model->loaded, &error)) {
        std::fprintf(stderr, "bench_inspect: %s\n", error.c_str());
        std::exit(1);
    }
    return *model;
}

void ReportTriangles(benchmark::State& state, int millions)
{
    state.counters["triangles"] = 1e6 * millions;
    state.counters["per_triangle"] = benchmark::Counter(
        1e6 * millions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The loaded data the analyses read: positions, normals and indices.
long long LoadedBytes(const LoadedModel& loaded)
{
    long long bytes = 0;
    for (const LoadedMesh& mesh : loaded.meshes)
        bytes += static_cast<long long>(sizeof(float) * (mesh.positions.size() + mesh.normals.size())
            + sizeof(std::uint32_t) * mesh.indices.size());
    return bytes;
}

void ReportMemory(benchmark::State& state, long long loadedBytes, long long extraPeak)
{
    state.counters["loaded_bytes"] = static_cast<double>(loadedBytes);
    state.counters["extra_peak_bytes"] = static_cast<double>(extraPeak);
    state.counters["extra_per_loaded"] = static_cast<double>(extraPeak) / static_cast<double>(loadedBytes);
}

void AssimpImport(benchmark::State& state, int millions)
{
    const std::string& path = Model(millions).path;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, kInspectorSteps);
        benchmark::DoNotOptimize(scene);
        if (scene == nullptr)
            state.SkipWithError(importer.GetErrorString());
    }
    ReportTriangles(state, millions);
}

void InspectorLoad(benchmark::State& state, int millions)
{
    const std::string& path = Model(millions).path;
    for (auto _ : state) {
        LoadedModel loaded;
        std::string error;
        if (!LoadModel(path, &loaded, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.meshes.data());
    }
    ReportTriangles(state, millions);
}

void Analysis(benchmark::State& state, int millions)
{
    const LoadedModel& loaded = Model(millions).loaded;
    long long extraPeak = 0;
    for (auto _ : state) {
        const long long base = heapInUse.load();
        heapPeak = base;
        for (const LoadedMesh& mesh : loaded.meshes) {
            const meshcheck::MeshReport report = meshcheck::CheckMesh(mesh.View());
            benchmark::DoNotOptimize(report.counts.boundaryEdges);
            if (report.counts.HasSevereProblems() || report.counts.boundaryEdges != 0)
                state.SkipWithError("the generated torus is not sound");
        }
        extraPeak = std::max(extraPeak, heapPeak.load() - base);
    }
    ReportTriangles(state, millions);
    ReportMemory(state, LoadedBytes(loaded), extraPeak);
}

void AssimpReadFile(benchmark::State& state, int millions)
{
    const std::string& path = Model(millions).path;
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path, 0);
        benchmark::DoNotOptimize(scene);
        if (scene == nullptr)
            state.SkipWithError(importer.GetErrorString());
    }
    ReportTriangles(state, millions);
}

void ModelAnalysisThreads(benchmark::State& state, int millions, unsigned threads)
{
    const LoadedModel& loaded = Model(millions).loaded;
    std::vector<meshcheck::MeshPlacement> placements;
    for (const LoadedMesh& mesh : loaded.meshes)
        placements.push_back({mesh.View(), nullptr});
    long long extraPeak = 0;
    for (auto _ : state) {
        const long long base = heapInUse.load();
        heapPeak = base;
        meshcheck::CheckOptions options;
        options.threads = threads;
        const meshcheck::MeshReport report = meshcheck::CheckModel(placements, options);
        benchmark::DoNotOptimize(report.counts.selfIntersections);
        const meshcheck::MeshCounts& counts = report.counts;
        if (counts.HasSevereProblems() || counts.boundaryEdges != 0 || counts.components != 1
            || counts.closedComponents != 1 || counts.insideOut != 0 || counts.selfIntersections != 0
            || counts.nonManifoldVertices != 0 || counts.duplicateTriangles != 0)
            state.SkipWithError("the generated torus is not sound");
        extraPeak = std::max(extraPeak, heapPeak.load() - base);
    }
    ReportTriangles(state, millions);
    ReportMemory(state, LoadedBytes(loaded), extraPeak);
}

// As many threads as the machine has (at most 16), and one.
void ModelAnalysis(benchmark::State& state, int millions)
{
    ModelAnalysisThreads(state, millions, 0);
}

void ModelAnalysisOneThread(benchmark::State& state, int millions)
{
    ModelAnalysisThreads(state, millions, 1);
}

const BenchModel& CrowdedModel()
{
    static std::unique_ptr<BenchModel> model;
    if (model)
        return *model;
    model = std::make_unique<BenchModel>();
    model->path = modelDir->File("crowded_600k.stl");
    DefectModel stack = MakeTorus(25, 20);
    const std::vector<std::uint32_t> once = stack.indices;
    for (int copy = 1; copy < 600; ++copy)
        stack.indices.insert(stack.indices.end(), once.begin(), once.end());
    std::string error;
    if (!WriteStl(model->path, stack, &error) || !LoadModel(model->path, &model->loaded, &error)) {
        std::fprintf(stderr, "bench_inspect: %s\n", error.c_str());
        std::exit(1);
    }
    return *model;
}

void CrowdedLoad(benchmark::State& state)
{
    const std::string& path = CrowdedModel().path;
    for (auto _ : state) {
        LoadedModel loaded;
        std::string error;
        if (!LoadModel(path, &loaded, &error))
            state.SkipWithError(error.c_str());
    }
    state.counters["triangles"] = 600e3;
}

void CrowdedModelAnalysis(benchmark::State& state)
{
    const LoadedModel& loaded = CrowdedModel().loaded;
    std::vector<meshcheck::MeshPlacement> placements;
    for (const LoadedMesh& mesh : loaded.meshes)
        placements.push_back({mesh.View(), nullptr});
    for (auto _ : state) {
        const meshcheck::MeshReport report = meshcheck::CheckModel(placements);
        if (report.counts.duplicateTriangles != 599000 || report.counts.selfIntersections != 0)
            state.SkipWithError("the stacked torus is not 600 copies of a sound one");
    }
    state.counters["triangles"] = 600e3;
}

void AssimpChecks(benchmark::State& state, int millions)
{
    const std::string& path = Model(millions).path;
    for (auto _ : state) {
        // Each run needs a freshly imported scene, as the steps change it.
        state.PauseTiming();
        Assimp::Importer importer;
        const bool imported = importer.ReadFile(path, kInspectorSteps) != nullptr;
        state.ResumeTiming();
        if (!imported || importer.ApplyPostProcessing(kAssimpChecks) == nullptr)
            state.SkipWithError(importer.GetErrorString());
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    ReportTriangles(state, millions);
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedNew(size);
}
void* operator new[](std::size_t size)
{
    return CountedNew(size);
}
void operator delete(void* pointer) noexcept
{
    CountedDelete(pointer);
}
void operator delete[](void* pointer) noexcept
{
    CountedDelete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    CountedDelete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    CountedDelete(pointer);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TempDir dir;
    if (!dir.Ok())
        return 1;
    modelDir = &dir;
    using Runner = void (*)(benchmark::State&, int);
    const std::pair<const char*, Runner> runs[] = {{"AssimpImport", AssimpImport}, {"InspectorLoad", InspectorLoad},
        {"Analysis", Analysis}, {"AssimpChecks", AssimpChecks}, {"AssimpReadFile", AssimpReadFile},
        {"ModelAnalysis", ModelAnalysis}, {"ModelAnalysisOneThread", ModelAnalysisOneThread}};
    for (const auto& [name, run] : runs) {
        for (int millions : {1, 2}) {
            const std::string fullName = std::string("Inspect/") + name + "/" + std::to_string(millions) + "M";
            benchmark::RegisterBenchmark(
                fullName.c_str(), [run = run, millions](benchmark::State& state) { run(state, millions); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (const auto& [name, run] : {std::pair<const char*, void (*)(benchmark::State&)> {"CrowdedLoad", CrowdedLoad},
             {"CrowdedModelAnalysis", CrowdedModelAnalysis}}) {
        benchmark::RegisterBenchmark((std::string("Inspect/") + name + "/600k").c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
