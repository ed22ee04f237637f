// The direct PLY and STL readers beside assimp's bare import (ReadFile without any
// post-processing) and beside reading the file's bytes, on generated spheres: binary
// PLY of 1 and 5 million triangles, binary STL of 1 and 2 million, and ASCII PLY
// and STL of 1 million. Every run reports the file's size and, from one read before
// the timed ones, made as a program makes it (the allocator's memory handed back to
// the system first, so that the read pays for its pages), its time and the peak
// resident set it added to the process (the kernel's high-water mark, reset before
// the read) and that peak per byte of the file. The timed reads that follow reuse
// the allocator's memory and so show the parsing alone.
#include "BenchModelFiles.h"
#include "DirectRead.h"
#include "ModelFiles.h"
#include "TempDir.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

TempDir* modelDir = nullptr;

// The model's file, written on first use.
const std::string& ModelPath(const LargeModelFile& model)
{
    return BenchModelPath(model, *modelDir);
}

// A field of /proc/self/status in bytes (the kernel gives kilobytes).
long long StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return 1024 * std::atoll(line.c_str() + prefix.size());
    }
    return -1;
}

// The resident set's high-water mark starts again from the present size.
bool ResetPeakResidentSet()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

using Reader = std::function<bool(const std::string& path, std::string* error)>;

struct SingleRead {
    long long peakAdded = -1; // bytes; -1 when it cannot be told
    double milliseconds = 0;
};

// One read as a program makes it, into memory the allocator first has to get from
// the system: its time, and what it added to the peak resident set.
SingleRead ReadOnce(const Reader& read, const std::string& path)
{
    SingleRead once;
    malloc_trim(0);
    const bool reset = ResetPeakResidentSet();
    const long long before = StatusBytes("VmRSS");
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    read(path, &error);
    once.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    malloc_trim(0);
    const long long peak = StatusBytes("VmHWM");
    if (reset && before >= 0 && peak >= 0)
        once.peakAdded = peak - before;
    return once;
}

void Run(benchmark::State& state, const LargeModelFile& sphereFile, const Reader& read)
{
    const std::string& path = ModelPath(sphereFile);
    const long long fileBytes = BenchFileBytes(path);
    // The file in the page cache for every reader alike.
    std::string error;
    if (!read(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const SingleRead once = ReadOnce(read, path);
    const long long peak = once.peakAdded;
    for (auto _ : state) {
        if (!read(path, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["first_read_ms"] = once.milliseconds;
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(fileBytes);
    state.SetBytesProcessed(state.iterations() * fileBytes);
}

bool ReadDirectly(const std::string& path, std::string* error)
{
    LoadedModel model;
    const DirectReadStatus status = ReadModelDirectly(path, DirectFormatOfPath(path), &model, error);
    benchmark::DoNotOptimize(model.meshes.data());
    if (status != DirectReadStatus::Read && error->empty())
        *error = "not read";
    return status == DirectReadStatus::Read;
}

bool ReadWithAssimp(const std::string& path, std::string* error)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    benchmark::DoNotOptimize(scene);
    if (scene == nullptr)
        *error = importer.GetErrorString();
    return scene != nullptr;
}

// The floor: the file's bytes read into memory in one go.
bool ReadBytes(const std::string& path, std::string* error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(BenchFileBytes(path)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    benchmark::DoNotOptimize(bytes.data());
    if (done != bytes.size())
        *error = "cannot read " + path;
    return done == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TempDir dir;
    if (!dir.Ok())
        return 1;
    modelDir = &dir;
    const std::pair<const char*, Reader> readers[]
        = {{"Direct", ReadDirectly}, {"AssimpBare", ReadWithAssimp}, {"FileBytes", ReadBytes}};
    for (const LargeModelFile& sphereFile : LargeModelFiles()) {
        for (const auto& [name, reader] : readers) {
            const std::string fullName = std::string("ModelReaders/") + name + "/" + sphereFile.name;
            benchmark::RegisterBenchmark(fullName.c_str(),
                [&sphereFile, reader = reader](benchmark::State& state) { Run(state, sphereFile, reader); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
