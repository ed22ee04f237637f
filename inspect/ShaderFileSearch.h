// Where the inspector finds its shader file: beside its executable (the build folder,
// or a folder the program was copied into), else in the installed data folder
// ../share/vellora relative to the executable's folder. Paths are plain strings.
#ifndef SHADER_FILE_SEARCH_H
#define SHADER_FILE_SEARCH_H

#include <string>
#include <vector>

extern const char inspectShaderFileName[];

// The places to look, in order, for an executable at executablePath.
std::vector<std::string> ShaderFileCandidates(const std::string& executablePath, const std::string& fileName);

// The running executable's path, from /proc/self/exe; empty when it cannot be read.
std::string RunningExecutablePath();

// The first candidate that can be opened for reading, or empty when none can; then
// every place tried is named on standard error.
std::string FindShaderFile(const std::string& executablePath, const std::string& fileName);

// FindShaderFile in two steps, for a caller that says later what went wrong: the
// search alone, silent, and the message of a search that found nothing.
std::string FindShaderFileQuietly(const std::string& executablePath, const std::string& fileName);
void SayShaderFileMissing(const std::string& executablePath, const std::string& fileName);

#endif
