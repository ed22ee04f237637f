// Checking the shipped shader file with `vellora-glsl --viewer`, beside the viewer's own
// start-up to its first frame (needs a display), each as a whole process run from the
// folder that holds Vellora.glsl. The viewer runs with a preloaded library that ends it
// right after its first buffer swap (FirstFrameExit.cpp). A run that does not end with
// status 0 stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs the program in VELLORA_BIN_DIR with its output discarded, after setting the
// environment variable (when name is not null); the exit status, or -1.
int RunProgram(const std::vector<std::string>& argv, const char* name, const char* value)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || chdir(VELLORA_BIN_DIR) != 0) {
            _exit(127);
        }
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (name != nullptr) {
            setenv(name, value, 1);
        }
        std::vector<char*> arguments;
        for (const std::string& argument : argv) {
            arguments.push_back(const_cast<char*>(argument.c_str()));
        }
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void TimeRuns(benchmark::State& state, const std::vector<std::string>& argv, const char* name, const char* value)
{
    for (auto _ : state) {
        const int status = RunProgram(argv, name, value);
        if (status != 0) {
            state.SkipWithError((argv[0] + " ended with status " + std::to_string(status)).c_str());
            break;
        }
    }
}

void BM_CheckShaderFile(benchmark::State& state)
{
    TimeRuns(state, {VELLORA_GLSL_EXE, "--viewer", "Vellora.glsl"}, nullptr, nullptr);
}

void BM_ViewerFirstFrame(benchmark::State& state)
{
    TimeRuns(state, {VELLORA_EXE}, "LD_PRELOAD", VELLORA_FIRST_FRAME_EXIT);
}

} // namespace

BENCHMARK(BM_CheckShaderFile)->Name("startup/check_shader_file")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerFirstFrame)->Name("startup/viewer_first_frame")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
