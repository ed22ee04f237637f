// Large models at the speed of the file: the real `vellora-inspect --json` on the
// benchmark spheres (binary PLY of 1 and 5 million triangles, binary STL of 1 and 2
// million, ASCII PLY and STL of 1 million), beside assimp's bare ReadFile of the same
// file (no post-processing, in this process, the file in the page cache) and, for the
// STL files, beside admesh's check (`admesh -e`, a process as well). Processes are
// timed from fork to their end, and their peak resident set is the kernel's
// (wait4's ru_maxrss), reported beside the file's size. That peak includes what the
// child had before its exec, this process's resident set at the fork, so the generated
// models' memory goes back to the system first (malloc_trim) and the benchmark's own
// resident set is reported beside it.
//
// The window: `vellora-inspect FILE` on the 1M binary PLY from its start to its first
// frame (FirstFrameExit ends it right after its first buffer swap), beside
// bench_bare_model_window, which reads the same file with the same reader and only
// draws it, ended the same way. Both need a display.
#include "BenchModelFiles.h"
#include "ModelFiles.h"
#include "TempDir.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

TempDir* modelDir = nullptr;

// The model's file, written on first use.
const std::string& ModelPath(const LargeModelFile& model)
{
    return BenchModelPath(model, *modelDir);
}

struct ProcessRun {
    int status = -1; // the exit status, -1 when it did not exit
    double seconds = 0;
    long long peakResidentBytes = 0;
};

// Runs argv (argv[0] looked up in PATH) with its output discarded; preload, when not
// empty, is set as LD_PRELOAD.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::string& preload)
{
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0)
            _exit(127);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (!preload.empty())
            setenv("LD_PRELOAD", preload.c_str(), 1);
        std::vector<char*> arguments;
        for (const std::string& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakResidentBytes = 1024LL * usage.ru_maxrss;
    return run;
}

// This process's resident set in bytes, -1 when it cannot be told.
long long ResidentBytes()
{
    long long pages[2] = {-1, -1};
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages[0], &pages[1]) != 2)
            pages[1] = -1;
        std::fclose(statm);
    }
    return pages[1] < 0 ? -1 : pages[1] * sysconf(_SC_PAGESIZE);
}

void SetFileCounters(benchmark::State& state, long long fileBytes, long long peakBytes)
{
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peakBytes) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(peakBytes) / static_cast<double>(fileBytes);
}

// Times the program on the model's file; statuses other than those accepted stop the
// benchmark with an error.
void TimeProcess(benchmark::State& state, const LargeModelFile& model, std::vector<std::string> argv,
    const std::string& preload, std::vector<int> accepted)
{
    const std::string& path = ModelPath(model);
    argv.push_back(path);
    long long peak = 0;
    // One run first, so that every program finds the file in the page cache.
    RunProcess(argv, preload);
    malloc_trim(0);
    state.counters["forked_from_MB"] = static_cast<double>(ResidentBytes()) / 1e6;
    for (auto _ : state) {
        const ProcessRun run = RunProcess(argv, preload);
        if (std::find(accepted.begin(), accepted.end(), run.status) == accepted.end()) {
            state.SkipWithError((argv[0] + " ended with status " + std::to_string(run.status)).c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakResidentBytes);
    }
    SetFileCounters(state, BenchFileBytes(path), peak);
}

void AssimpReadFile(benchmark::State& state, const LargeModelFile& model)
{
    const std::string& path = ModelPath(model);
    {
        Assimp::Importer warm;
        warm.ReadFile(path, 0);
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(path, 0);
            benchmark::DoNotOptimize(scene);
            if (scene == nullptr) {
                state.SkipWithError(importer.GetErrorString());
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    malloc_trim(0);
    state.counters["file_MB"] = static_cast<double>(BenchFileBytes(path)) / 1e6;
}

bool IsStl(const LargeModelFile& model)
{
    return model.format == ModelFileFormat::StlAscii || model.format == ModelFileFormat::StlBinary;
}

void Register(const std::string& name, const std::function<void(benchmark::State&)>& run)
{
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(2);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TempDir dir;
    if (!dir.Ok())
        return 1;
    modelDir = &dir;
    for (const LargeModelFile& model : LargeModelFiles()) {
        const std::string suffix = std::string("/") + model.name;
        Register("LargeModels/InspectJson" + suffix, [&model](benchmark::State& state) {
            TimeProcess(state, model, {VELLORA_INSPECT_EXE, "--json"}, "", {0, 1});
        });
        Register(
            "LargeModels/AssimpReadFile" + suffix, [&model](benchmark::State& state) { AssimpReadFile(state, model); });
        if (IsStl(model)) {
            Register("LargeModels/Admesh" + suffix, [&model](benchmark::State& state) {
                TimeProcess(state, model, {"admesh", "-e"}, "", {0});
            });
        }
    }
    const LargeModelFile& windowModel = LargeModelFiles().front();
    Register("LargeModels/InspectFirstFrame/" + std::string(windowModel.name), [&windowModel](benchmark::State& state) {
        TimeProcess(state, windowModel, {VELLORA_INSPECT_EXE}, VELLORA_FIRST_FRAME_EXIT, {0});
    });
    Register("LargeModels/BareFirstFrame/" + std::string(windowModel.name), [&windowModel](benchmark::State& state) {
        TimeProcess(state, windowModel, {VELLORA_BARE_WINDOW_EXE}, VELLORA_FIRST_FRAME_EXIT, {0});
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
