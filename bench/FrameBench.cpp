// One frame (DrawScene) at the largest mesh resolution in each normal-display mode, on
// the benchmark's hidden window: the real frame (DrawScene, then glFinish so that the
// driver has rasterised it), and the same DrawScene with every GL call stubbed out,
// which leaves the program's own code. Both report the GL calls and draw calls per
// frame; the stubbed run also the operator new calls per frame, which must be none.
//
// Runs in the folder that holds Vellora.glsl, as the program does.
#include "AllocationCounter.h"
#include "BenchGlContext.h"
#include "GlCallShims.h"

#include "AppState.h"
#include "Camera.h"
#include "Figure.h"
#include "Scene.h"
#include "SceneMeshes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int frameResolution = maxMeshResolution;
constexpr int normalDisplayModes = 3;

GLFWwindow* window = nullptr;

// The program's start-up, with the mesh resolution raised the way the keys raise it.
bool SetUpScene()
{
    InstallGlCallShims();
    SetFixedGlState();
    InitScene();
    OnFramebufferResize(window, 800, 600);
    if (simpleProgram == 0 || normalsProgram == 0) {
        std::fprintf(stderr, "benchmark: the shader programs did not build (is Vellora.glsl here?)\n");
        return false;
    }
    meshResolution = frameResolution;
    BuildFloorMesh();
    BuildSurfaceMesh();
    RemeshPrimitives();
    // The first frame rebuilds the primitives; the benchmark measures the frames after.
    for (int mode = 0; mode < normalDisplayModes; mode++) {
        normalDisplayMode = mode;
        DrawScene();
    }
    glFinish();
    return !TakeGlErrors();
}

void ReportCounts(benchmark::State& state, const GlCallCounts& calls)
{
    state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(calls.all), benchmark::Counter::kAvgIterations);
    state.counters["draw_calls"]
        = benchmark::Counter(static_cast<double>(calls.draws), benchmark::Counter::kAvgIterations);
}

void DrawFrame(benchmark::State& state, int mode)
{
    normalDisplayMode = mode;
    ResetGlCallCounts();
    for (auto _ : state) {
        DrawScene();
        glFinish();
    }
    ReportCounts(state, GetGlCallCounts());
    if (TakeGlErrors()) {
        state.SkipWithError("GL error while drawing");
    }
}

void DrawFrameStubbed(benchmark::State& state, int mode)
{
    normalDisplayMode = mode;
    ResetGlCallCounts();
    SetGlCallsStubbed(true);
    StartCountingAllocations();
    for (auto _ : state) {
        DrawScene();
    }
    const long allocations = StopCountingAllocations().allocations;
    SetGlCallsStubbed(false);
    ReportCounts(state, GetGlCallCounts());
    state.counters["allocations"]
        = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void RegisterFrameBenchmarks()
{
    for (int mode = 0; mode < normalDisplayModes; mode++) {
        const std::string suffix = "/mode:" + std::to_string(mode);
        // The driver rasterises on threads of its own: their time counts as the frame's.
        benchmark::RegisterBenchmark(("frame" + suffix).c_str(), DrawFrame, mode)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("own_code" + suffix).c_str(), DrawFrameStubbed, mode)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    window = BenchWindow();
    if (window == nullptr || !SetUpScene()) {
        return 1;
    }
    benchmark::AddCustomContext("gl_renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::AddCustomContext("gl_version", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    RegisterFrameBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseFigurePrimitives();
    return 0;
}
