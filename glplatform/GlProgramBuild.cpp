/*
 * Compiles named shader blocks into one linked program, and describes vertex attributes of
 * whichever array buffer is bound when DeclareAttribute runs.
 */
#include "GlProgramBuild.h"

#include <cstdint>
#include <vector>

#include "GlShaderMgr.h"

GLuint BuildProgram(const char* const* blockNames, std::size_t count)
{
    std::vector<GLuint> shaders;
    shaders.reserve(count);
    bool allCompiled = true;
    for (std::size_t i = 0; i < count; ++i) {
        shaders.push_back(GlShaderMgr::CompileShader(blockNames[i]));
        allCompiled = allCompiled && shaders.back() != 0;
    }
    // The list can hold zeros from failed compiles, so linking depends on allCompiled.
    return allCompiled ? GlShaderMgr::LinkProgram(static_cast<int>(shaders.size()), shaders.data()) : 0;
}

const void* ByteOffset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

void DeclareAttribute(GLuint location, GLint components, GLenum type, GLsizei stride, std::size_t offset)
{
    // With GL_TRUE an unsigned byte of 255 reaches the shader as 1.0, not 255.0.
    const GLboolean normalised = type == GL_FLOAT ? GL_FALSE : GL_TRUE;
    glVertexAttribPointer(location, components, type, normalised, stride, ByteOffset(offset));
    glEnableVertexAttribArray(location);
}
