// Feeds arbitrary bytes to the direct PLY and STL readers and checks what they give
// back. Any crash, sanitizer report or broken invariant (reported by abort) is a
// finding; so is a reader that takes far more memory than the input's size, which
// the fuzzer's memory limit reports.
#include "DirectRead.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// What the loader relies on: whole triples, normals beside every position or none,
// every index on a vertex; and an empty model with a reason when nothing was read.
void CheckModel(DirectReadStatus status, const LoadedModel& model, const std::string& reason)
{
    if (status != DirectReadStatus::Read) {
        Check(model.meshes.empty(), "a model left behind by a read that did not succeed");
        Check(!reason.empty(), "no reason given");
        return;
    }
    Check(!model.meshes.empty(), "a read without meshes");
    for (const LoadedMesh& mesh : model.meshes) {
        Check(mesh.positions.size() % 3 == 0, "positions not in triples");
        Check(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size(), "normals of another count");
        Check(mesh.indices.size() % 3 == 0, "indices not in triples");
        for (std::uint32_t index : mesh.indices)
            Check(index < mesh.VertexCount(), "an index beyond the vertices");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    LoadedModel model;
    std::string reason;
    CheckModel(ReadPlyBytes(bytes, size, &model, &reason), model, reason);
    reason.clear();
    CheckModel(ReadStlBytes(bytes, size, &model, &reason), model, reason);
    return 0;
}
