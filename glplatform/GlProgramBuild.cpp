#include "GlProgramBuild.h"

#include <cstdint>
#include <vector>

#include "GlShaderMgr.h"

GLuint BuildProgram(std::initializer_list<const char*> blockNames)
{
    std::vector<GLuint> shaders;
    shaders.reserve(blockNames.size());
    bool allCompiled = true;
    for (const char* name : blockNames) {
        shaders.push_back(GlShaderMgr::CompileShader(name));
        allCompiled = allCompiled && shaders.back() != 0;
    }
    return allCompiled ? GlShaderMgr::LinkProgram(static_cast<int>(shaders.size()), shaders.data()) : 0;
}

const void* ByteOffset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

void DeclareAttribute(GLuint location, GLint components, GLenum type, GLsizei stride, std::size_t offset)
{
    const GLboolean normalised = type == GL_FLOAT ? GL_FALSE : GL_TRUE;
    glVertexAttribPointer(location, components, type, normalised, stride, ByteOffset(offset));
    glEnableVertexAttribArray(location);
}
