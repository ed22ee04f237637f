/*
 * Builds an ordered list of paths from the executable's location and picks the first that opens.
 * The search and the error message take their list from the same function, so the places named are
 * the places tried. An empty string stands for failure throughout.
 */
#include "ShaderFileSearch.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

const char inspectShaderFileName[] = "Inspect.glsl";

std::vector<std::string> ShaderFileCandidates(const std::string& executablePath, const std::string& fileName)
{
    // The slash is kept: /opt/bin/app gives the prefix /opt/bin/. A path without one, including an
    // empty path, falls back to the current folder.
    const std::string::size_type slash = executablePath.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string("./") : executablePath.substr(0, slash + 1);
    return {prefix + fileName, prefix + "../share/vellora/" + fileName};
}

std::string RunningExecutablePath()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return "";
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::string FindShaderFileQuietly(const std::string& executablePath, const std::string& fileName)
{
    for (const std::string& candidate : ShaderFileCandidates(executablePath, fileName)) {
        if (std::ifstream(candidate).good()) {
            return candidate;
        }
    }
    return "";
}

void SayShaderFileMissing(const std::string& executablePath, const std::string& fileName)
{
    std::fprintf(stderr, "vellora-inspect: error: cannot find the shader file %s; looked for", fileName.c_str());
    for (const std::string& candidate : ShaderFileCandidates(executablePath, fileName)) {
        std::fprintf(stderr, " %s", candidate.c_str());
    }
    std::fprintf(stderr, "\n");
}

std::string FindShaderFile(const std::string& executablePath, const std::string& fileName)
{
    const std::string found = FindShaderFileQuietly(executablePath, fileName);
    if (found.empty()) {
        SayShaderFileMissing(executablePath, fileName);
    }
    return found;
}
