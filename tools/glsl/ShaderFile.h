// A shader source file as the viewer's shader manager reads it: its blocks with their
// type codes (GlShaderMgr::shaderTypeNames), names, texts and the file line of each
// block's first content line, so that a line within a block's text maps back to the
// file.
#ifndef SHADER_FILE_H
#define SHADER_FILE_H

#include "FileReport.h"

#include <string>
#include <vector>

struct ShaderBlock {
    int type;
    std::string name;
    std::string text;
    unsigned long long firstLine;

    // The "#beginglsl" line, which stands for the block as a whole.
    unsigned long long BeginLine() const { return firstLine - 1; }
    // The file line of line lineInText (from 1) of the block's text.
    unsigned long long FileLine(int lineInText) const
    {
        return firstLine + static_cast<unsigned long long>(lineInText) - 1;
    }
};

// Type codes of the shader manager's type words.
constexpr int vertexBlock = 0;
constexpr int fragmentBlock = 1;
constexpr int geometryBlock = 2;
constexpr int codeBlock = 3;

// The type word of a type code, as written in a begin line.
const std::string& BlockTypeWord(int type);

// Reads path with the shader manager's own loader, reporting its diagnostics at the
// lines it names; a file that cannot be read at all, or not within the memory there
// is, is marked unreadable. blocks receives every block the loader registered, also
// when it stopped at an error, but their texts only when the file was read.
// True when the file was read without error.
bool LoadShaderFile(const std::string& path, FileReport& report, std::vector<ShaderBlock>& blocks);

// The block named exactly name, or null.
const ShaderBlock* FindBlock(const std::vector<ShaderBlock>& blocks, const std::string& name);

#endif
