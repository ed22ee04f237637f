// Feeds arbitrary bytes to the shader-file parser, as bytes in memory and as a file,
// and checks what it returns. Any crash, sanitizer report or broken invariant
// (reported by abort) is a finding.
//
// The input also goes into one in-memory file, read by path for every input, so the
// file reader runs through the same calls as for a file on disk; it must give the
// same result as the parse of the bytes. A clean result is written back as a file of
// its blocks, which must parse to the same blocks again.
#include "ShaderFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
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

unsigned long long LineCount(std::string_view bytes)
{
    unsigned long long count = 0;
    for (const char c : bytes) {
        count += c == '\n' ? 1 : 0;
    }
    return bytes.empty() || bytes.back() == '\n' ? count : count + 1;
}

void CheckResult(const shaderfile::ParseResult& result, std::string_view bytes)
{
    using shaderfile::Problem;
    std::set<std::string> names;
    unsigned long long lastLine = 0;
    for (const shaderfile::Block& block : result.blocks) {
        Require(names.insert(block.name).second, "two blocks share a name");
        Require(block.type >= shaderfile::vertexBlock && block.type <= shaderfile::codeBlock, "type code outside 0..3");
        Require(block.text.empty() || block.text.back() == '\n', "block text without a final line feed");
        Require(block.BeginLine() > lastLine, "blocks out of file order");
        Require(block.FileLine(block.LineCount()) < result.endLine, "a block's text runs past the end of the parse");
        Require(shaderfile::FindBlock(result.blocks, block.name) == &block, "a name is not found at its block");
        lastLine = block.FileLine(block.LineCount());
    }
    Require(result.endLine >= 1 && result.endLine <= LineCount(bytes) + 1, "the parse ended outside the input");
    Require(result.diagnostics.size() <= 1, "more than the one error that ends the parse");
    Require(!result.Ok() || !result.blocks.empty(), "a clean parse without blocks");
    if (result.Ok()) {
        Require(result.endLine == LineCount(bytes) + 1, "a clean parse did not read every line");
        return;
    }
    const shaderfile::Diagnostic& diagnostic = result.diagnostics.front();
    Require(!diagnostic.text.empty(), "a diagnostic without a text");
    Require(diagnostic.line <= result.endLine, "a diagnostic after the end of the parse");
    if (diagnostic.problem == Problem::missingEnd) {
        Require(diagnostic.line == result.blocks.back().BeginLine(), "a missing end line not at the open block");
    } else if (diagnostic.problem == Problem::noBlock) {
        Require(diagnostic.line == 0 && result.blocks.empty(), "no block, but with a line or blocks");
    } else if (diagnostic.line != 0 || !shaderfile::IsReadFailure(diagnostic.problem)) {
        Require(diagnostic.line == result.endLine, "an error not at the line that ended the parse");
    }
}

bool SameBlocks(const std::vector<shaderfile::Block>& a, const std::vector<shaderfile::Block>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].text != b[i].text) {
            return false;
        }
    }
    return true;
}

bool SameResults(const shaderfile::ParseResult& a, const shaderfile::ParseResult& b)
{
    if (!SameBlocks(a.blocks, b.blocks) || a.endLine != b.endLine || a.diagnostics.size() != b.diagnostics.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.diagnostics.size(); i++) {
        const shaderfile::Diagnostic& x = a.diagnostics[i];
        const shaderfile::Diagnostic& y = b.diagnostics[i];
        if (x.problem != y.problem || x.line != y.line || x.text != y.text) {
            return false;
        }
    }
    return true;
}

// The blocks written as a file again, with CR LF line ends: the parser takes one
// carriage return off a line, so a line of text that ends in one keeps it.
std::string Rewritten(const std::vector<shaderfile::Block>& blocks)
{
    std::string file;
    for (const shaderfile::Block& block : blocks) {
        file += std::string("#beginglsl ") + shaderfile::typeWords[block.type] + " " + block.name + "\r\n";
        for (std::size_t start = 0; start < block.text.size();) {
            const std::size_t end = block.text.find('\n', start);
            file += block.text.substr(start, end - start) + "\r\n";
            start = end + 1;
        }
        file += "#endglsl\r\n";
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    inputFd = memfd_create("shader_source", 0);
    if (inputFd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    inputPath = "/proc/self/fd/" + std::to_string(inputFd);
    // The reader reads regular files only; should it refuse the in-memory file,
    // every input would fail alike and the fuzzing would test nothing.
    const std::string block = "#beginglsl codeblock probe\n#endglsl\n";
    Require(WriteInput(reinterpret_cast<const std::uint8_t*>(block.data()), block.size())
            && shaderfile::ReadShaderFile(inputPath).Ok(),
        "the reader does not read the in-memory input file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const shaderfile::ParseResult parsed = shaderfile::ParseShaderSource(bytes);
    CheckResult(parsed, bytes);

    if (!WriteInput(data, size)) {
        std::perror("writing the input");
        std::abort();
    }
    Require(SameResults(shaderfile::ReadShaderFile(inputPath), parsed), "the file and the bytes parse differently");

    if (parsed.Ok()) {
        const shaderfile::ParseResult again = shaderfile::ParseShaderSource(Rewritten(parsed.blocks));
        Require(again.Ok() && SameBlocks(again.blocks, parsed.blocks), "the blocks written again parse differently");
    }
    return 0;
}
