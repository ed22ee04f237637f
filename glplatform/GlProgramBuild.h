// GlProgramBuild: building a program from named blocks of the shader manager, and
// declaring vertex attributes of a bound buffer, as every GL program of the project
// does them. Needs the current context with the entry points loaded.
#ifndef GL_PROGRAM_BUILD_H
#define GL_PROGRAM_BUILD_H

#include <GL/glew.h>

#include <cstddef>
#include <initializer_list>

// Compiles every named block, all of them even after a failure so that each failure
// is reported, and links them when all compiled; 0 otherwise (the shader manager has
// said why).
GLuint BuildProgram(const char* const* blockNames, std::size_t count);
inline GLuint BuildProgram(std::initializer_list<const char*> blockNames)
{
    return BuildProgram(blockNames.begin(), blockNames.size());
}
template <std::size_t count> GLuint BuildProgram(const char* const (&blockNames)[count])
{
    return BuildProgram(blockNames, count);
}

// A byte offset into the bound buffer, in the pointer form GL takes it.
const void* ByteOffset(std::size_t bytes);

// Declares attribute location as components values of type per vertex, stride bytes
// apart and starting offset bytes into the bound array buffer, and enables it.
// Integer types are normalised to 0..1.
void DeclareAttribute(GLuint location, GLint components, GLenum type, GLsizei stride, std::size_t offset);

#endif
