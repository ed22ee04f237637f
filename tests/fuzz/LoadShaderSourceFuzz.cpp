// Feeds arbitrary bytes to the shader source loader as a file and checks the
// registry it leaves behind. Any crash, sanitizer report or broken invariant
// (reported by abort) is a finding.
//
// The input goes into one in-memory file, reopened by path for every load, so the
// loader reads through the same calls as for a file on disk.
#include "GlShaderMgr.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

int inputFd = -1;
std::string inputPath;

bool WriteInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(inputFd, 0) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(inputFd, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stdout, "broken invariant: %s\n", what);
        std::fflush(stdout);
        std::abort();
    }
}

void CheckRegistry()
{
    std::set<std::string> names;
    const std::vector<ShdrInfo>& records = GlShaderMgr::GetShdrInfoList();
    for (std::size_t position = 0; position < records.size(); position++) {
        const ShdrInfo& record = records[position];
        Require(names.insert(record.shaderName).second, "two records share a name");
        Require(GlShaderMgr::FindShdrInfo(record.shaderName) == position, "a name is not found at its record");
        Require(record.shaderType >= 0 && record.shaderType <= 3, "type code outside 0..3");
        Require(record.sourceCode.empty() || record.sourceCode.back() == '\n', "block text without a final line feed");
        Require(record.shaderId == 0, "a block was compiled by loading");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loader reports every bad input on stderr, which would swamp the fuzzer's
    // log. libFuzzer and the sanitizers keep writing to the original stream, which
    // they hold on their own, so only the loader's stream is swapped.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet != nullptr) {
        stderr = quiet;
    }
    inputFd = memfd_create("shader_source", 0);
    if (inputFd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    inputPath = "/proc/self/fd/" + std::to_string(inputFd);
    // The loader reads regular files only; should it refuse the in-memory file,
    // every input would fail alike and the fuzzing would test nothing.
    const std::string block = "#beginglsl codeblock probe\n#endglsl\n";
    Require(WriteInput(reinterpret_cast<const std::uint8_t*>(block.data()), block.size())
            && GlShaderMgr::LoadShaderSource(inputPath.c_str()),
        "the loader does not read the in-memory input file");
    GlShaderMgr::ResetForTesting();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!WriteInput(data, size)) {
        std::perror("writing the input");
        std::abort();
    }
    GlShaderMgr::ResetForTesting();
    const bool loaded = GlShaderMgr::LoadShaderSource(inputPath.c_str());
    CheckRegistry();
    const std::size_t registered = GlShaderMgr::GetShdrInfoList().size();
    Require(!loaded || registered > 0, "a successful load registered nothing");

    // The same bytes again: every name the first load could register is taken.
    Require(!GlShaderMgr::LoadShaderSource(inputPath.c_str()), "a second load of the same bytes succeeded");
    Require(GlShaderMgr::GetShdrInfoList().size() == registered, "a second load of the same bytes added a block");
    CheckRegistry();
    return 0;
}
