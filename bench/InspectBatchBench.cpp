// Checking many model files, each in a child process of its own:
// - the cost of isolation: a tiny model file loaded in the process itself beside the
//   same load in a forked child that sends its result back through a pipe, and a
//   child that does nothing (fork, pipes, wait) alone;
// - scheduling: a batch of files whose fake check spins the processor for a fixed
//   time, with 1 job beside 8, so that the speed-up shows what the scheduler leaves
//   of the processors (real imports come on top of that).
#include "BatchRun.h"
#include "DefectModels.h"
#include "IsolatedRun.h"
#include "ModelLoader.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

IsolationLimits BenchLimits()
{
    IsolationLimits limits;
    limits.seconds = 60;
    limits.addressSpaceBytes = 1ull << 30;
    return limits;
}

// A tiny model file: a sphere of 48 triangles as binary PLY, about 1.5 KB.
class TinyModel {
public:
    TinyModel()
    {
        std::string error;
        if (!dir.Ok() || !WritePly(Path(), MakeSphere(8, 4), &error)) {
            std::fprintf(stderr, "cannot write the tiny model: %s\n", error.c_str());
            std::abort();
        }
    }
    std::string Path() const { return dir.File("tiny.ply"); }

private:
    TempDir dir;
};

std::string LoadSummary(const std::string& path)
{
    LoadedModel model;
    std::string reason;
    if (!LoadModel(path, &model, &reason))
        return reason;
    return std::to_string(model.meshes.size()) + " " + std::to_string(model.meshes[0].TriangleCount());
}

void BM_TinyFileLoadedInProcess(benchmark::State& state)
{
    const TinyModel model;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadSummary(model.Path()));
}
BENCHMARK(BM_TinyFileLoadedInProcess)->Unit(benchmark::kMillisecond);

void BM_TinyFileLoadedInChild(benchmark::State& state)
{
    const TinyModel model;
    for (auto _ : state) {
        const IsolatedOutcome outcome = RunIsolated([&] { return LoadSummary(model.Path()); }, BenchLimits());
        if (!outcome.ok)
            state.SkipWithError(outcome.reason.c_str());
        benchmark::DoNotOptimize(outcome.result);
    }
}
BENCHMARK(BM_TinyFileLoadedInChild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyChild(benchmark::State& state)
{
    for (auto _ : state) {
        const IsolatedOutcome outcome = RunIsolated([] { return std::string("{}"); }, BenchLimits());
        benchmark::DoNotOptimize(outcome.result);
    }
}
BENCHMARK(BM_EmptyChild)->Unit(benchmark::kMillisecond)->UseRealTime();

// Spins the processor for the given time: a check that costs CPU, not waiting.
void Spin(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    volatile unsigned sink = 0;
    while (std::chrono::steady_clock::now() < end)
        sink = sink + 1;
}

void BM_ScheduleBusyFiles(benchmark::State& state)
{
    const std::size_t fileCount = 64;
    std::vector<ListedFile> files;
    for (std::size_t i = 0; i < fileCount; ++i)
        files.push_back({"fake/" + std::to_string(i) + ".obj", std::to_string(i) + ".obj"});
    BatchOptions options;
    options.jobs = static_cast<std::size_t>(state.range(0));
    options.limits = [](const ListedFile&) { return BenchLimits(); };
    const FileCheck check = [](const ListedFile&) {
        Spin(std::chrono::milliseconds(20));
        return FileResult();
    };
    for (auto _ : state) {
        const std::vector<FileResult> results = CheckFiles(files, check, options, {});
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["files_per_second"]
        = benchmark::Counter(static_cast<double>(fileCount * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScheduleBusyFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
