// Loading a shader source file with GlShaderMgr::LoadShaderSource, beside reading the
// same file line by line with nothing else done (the limit). The files are generated in
// a temporary folder: blocks of GLSL-like lines with comment lines between them, an
// 8 KiB file and a large one (50 MB unless --large_file_bytes=N says otherwise, so that
// a quick run can use a small file).
#include "GlShaderMgr.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr long long smallFileBytes = 8 * 1024;
constexpr long long defaultLargeFileBytes = 50LL * 1000 * 1000;
// Lines per block: a large block, as a real shader file has, so that the registry's
// linear name look-up stays a small part of the work.
constexpr int linesPerBlock = 1000;

const char* const bodyLines[] = {
    "    vec4 position = modelviewMatrix * vec4(vertPos, 1.0);",
    "    gl_Position = projectionMatrix * position;",
    "    // The normal goes to the geometry stage in view coordinates.",
    "",
    "\tvNormal = normalize(mat3(modelviewMatrix) * vertNormal);  ",
    "    theColor = vertColor;",
};

// Writes blocks until the file holds at least the given number of bytes; false on a
// write error.
bool WriteShaderFile(const std::string& path, long long bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    long long written = 0;
    auto put = [&](const std::string& line) {
        written += static_cast<long long>(line.size()) + 1;
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
    };
    // A while loop: put, not the loop itself, advances written.
    int block = 0;
    while (written < bytes) {
        put("A comment between blocks, ignored by the loader.");
        put("#beginglsl vertexshader vertexShader_" + std::to_string(block++));
        for (int line = 0; line < linesPerBlock && written < bytes; line++) {
            put(bodyLines[line % (sizeof(bodyLines) / sizeof(bodyLines[0]))]);
        }
        put("#endglsl");
    }
    return std::fclose(file) == 0;
}

void ReportThroughput(benchmark::State& state, const std::string& fileName)
{
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(fileName));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void LoadShaderSource(benchmark::State& state, const std::string& fileName)
{
    for (auto _ : state) {
        // Every run starts from an empty registry; the emptying is not the loader's cost.
        state.PauseTiming();
        GlShaderMgr::ResetForTesting();
        state.ResumeTiming();
        if (!GlShaderMgr::LoadShaderSource(fileName.c_str())) {
            state.SkipWithError("LoadShaderSource failed");
            return;
        }
    }
    state.counters["blocks"] = static_cast<double>(GlShaderMgr::GetShdrInfoList().size());
    GlShaderMgr::ResetForTesting();
    ReportThroughput(state, fileName);
}

void ReadLines(benchmark::State& state, const std::string& fileName)
{
    char* line = nullptr;
    std::size_t capacity = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(fileName.c_str(), "r");
        if (file == nullptr) {
            state.SkipWithError("cannot open the file");
            break;
        }
        long long lines = 0;
        while (getline(&line, &capacity, file) >= 0) {
            lines++;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    std::free(line);
    ReportThroughput(state, fileName);
}

// Takes --large_file_bytes=N out of the arguments; the default when it is absent.
long long TakeLargeFileBytes(int& argc, char** argv)
{
    const char* const flag = "--large_file_bytes=";
    long long bytes = defaultLargeFileBytes;
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            bytes = std::atoll(argv[i] + std::strlen(flag));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const long long largeFileBytes = TakeLargeFileBytes(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const TempDir folder;
    if (!folder.Ok()) {
        return 1;
    }
    const struct {
        const char* label;
        long long bytes;
    } files[] = {{"small", smallFileBytes}, {"large", largeFileBytes}};
    for (const auto& file : files) {
        const std::string path = folder.File(std::string(file.label) + ".glsl");
        if (!WriteShaderFile(path, file.bytes)) {
            std::fprintf(stderr, "benchmark: cannot write %s\n", path.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("load/") + file.label).c_str(), LoadShaderSource, path)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("read_lines/") + file.label).c_str(), ReadLines, path)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
