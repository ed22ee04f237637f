// The inspector's window at 1 and 2 million triangles, on the benchmark's GL context,
// drawing into a 1024 x 768 framebuffer object (the window's starting size):
//
// - first_frame: from reading the model file to the first frame rasterised: import,
//   analysis, the text report (to /dev/null), the window's geometry and normal lines,
//   the shader build and upload, one frame and glFinish. Process start and window
//   creation are not included; counters give each phase in seconds.
// - frame: one frame of the open window (filled, every normal shown) and glFinish.
//
// The models are UV spheres with every tenth normal turned inward, written as binary
// PLY files into a fresh temporary folder. With --write_models_to=DIR the program
// only writes them into DIR (sphere_1m.ply, sphere_2m.ply), for timing the real
// program on them.
#include "BenchGlContext.h"
#include "DefectModels.h"
#include "GlInspectScene.h"
#include "InspectGeometry.h"
#include "InspectWindow.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "ShaderFileSearch.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int sphereStacks = 501; // 1000 triangles per slice

std::string shaderFile;
GLuint framebuffer = 0;

std::string modelFolder;

std::string ModelPath(int millions)
{
    return modelFolder + "/sphere_" + std::to_string(millions) + "m.ply";
}

bool WriteModel(int millions)
{
    DefectModel sphere = MakeSphere(1000 * millions, sphereStacks);
    for (std::size_t v = 0; v < sphere.VertexCount(); v += 10) {
        for (int k = 0; k < 3; k++) {
            sphere.normals[3 * v + k] = -sphere.normals[3 * v + k];
        }
    }
    std::string error;
    if (!WritePly(ModelPath(millions), sphere, &error)) {
        std::fprintf(stderr, "benchmark: %s\n", error.c_str());
        return false;
    }
    return true;
}

// A framebuffer object of the window's starting size, bound for drawing.
bool BindWindowSizedFramebuffer()
{
    GLuint renderbuffers[2];
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, inspectWindowWidth, inspectWindowHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, inspectWindowWidth, inspectWindowHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && !TakeGlErrors();
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Opened {
    LoadedModel model;
    InspectGeometry geometry;
    GlInspectScene scene;
    double phases[5] = {0, 0, 0, 0, 0}; // import, analysis, report, geometry, upload and first frame
};

bool OpenModel(const std::string& path, Opened* opened)
{
    auto start = std::chrono::steady_clock::now();
    std::string reason;
    if (!LoadModel(path, &opened->model, &reason)) {
        std::fprintf(stderr, "benchmark: %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    opened->phases[0] = Since(start);
    start = std::chrono::steady_clock::now();
    const ModelReport report = AnalyseModel(opened->model, InspectCheckOptions());
    opened->phases[1] = Since(start);
    start = std::chrono::steady_clock::now();
    std::FILE* sink = std::fopen("/dev/null", "w");
    PrintTextReport(sink, path, opened->model, report, 0);
    std::fclose(sink);
    opened->phases[2] = Since(start);
    start = std::chrono::steady_clock::now();
    opened->geometry = BuildInspectGeometry(opened->model, report);
    opened->phases[3] = Since(start);
    start = std::chrono::steady_clock::now();
    if (!opened->scene.Create(shaderFile, opened->geometry)) {
        return false;
    }
    opened->scene.Draw(InspectControls(), inspectWindowWidth, inspectWindowHeight);
    glFinish();
    opened->phases[4] = Since(start);
    return !TakeGlErrors();
}

void FirstFrame(benchmark::State& state, int millions)
{
    const char* names[5] = {"import_s", "analysis_s", "report_s", "geometry_s", "upload_and_draw_s"};
    double sums[5] = {0, 0, 0, 0, 0};
    for (auto _ : state) {
        Opened opened;
        if (!OpenModel(ModelPath(millions), &opened)) {
            state.SkipWithError("the model did not open");
            return;
        }
        for (int k = 0; k < 5; k++) {
            sums[k] += opened.phases[k];
        }
        state.PauseTiming();
        opened.scene.Release();
        state.ResumeTiming();
    }
    for (int k = 0; k < 5; k++) {
        state.counters[names[k]] = benchmark::Counter(sums[k], benchmark::Counter::kAvgIterations);
    }
    state.counters["triangles"] = 1e6 * millions;
}

void Frame(benchmark::State& state, int millions, NormalsShown shown)
{
    Opened opened;
    if (!OpenModel(ModelPath(millions), &opened)) {
        state.SkipWithError("the model did not open");
        return;
    }
    InspectControls controls;
    controls.normalsShown = shown;
    for (auto _ : state) {
        opened.scene.Draw(controls, inspectWindowWidth, inspectWindowHeight);
        glFinish();
    }
    opened.scene.Release();
    if (TakeGlErrors()) {
        state.SkipWithError("GL error while drawing");
    }
    state.counters["triangles"] = 1e6 * millions;
    state.counters["line_vertices"] = static_cast<double>(opened.geometry.lines.vertices.size());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string writeFlag = "--write_models_to=";
    if (argc == 2 && std::string(argv[1]).rfind(writeFlag, 0) == 0) {
        modelFolder = std::string(argv[1]).substr(writeFlag.size());
        return WriteModel(1) && WriteModel(2) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (BenchWindow() == nullptr || !BindWindowSizedFramebuffer()) {
        return 1;
    }
    TempDir dir;
    modelFolder = dir.Path();
    shaderFile = FindShaderFile(RunningExecutablePath(), inspectShaderFileName);
    if (!dir.Ok() || shaderFile.empty() || !WriteModel(1) || !WriteModel(2)) {
        return 1;
    }
    benchmark::AddCustomContext("gl_renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    for (int millions : {1, 2}) {
        const std::string size = "/triangles:" + std::to_string(millions) + "M";
        benchmark::RegisterBenchmark(("first_frame" + size).c_str(), FirstFrame, millions)
            ->UseRealTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame" + size + "/normals:all").c_str(), Frame, millions, NormalsShown::All)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame" + size + "/normals:none").c_str(), Frame, millions, NormalsShown::None)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
