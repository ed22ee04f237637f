// GlShaderFollow: follows a program's shader file while it runs. Between two frames
// Follow asks the file watcher whether the file's content has settled into something
// new; if so, the shader manager's registry takes the new blocks and every program is
// built again. Only when all of them build do they take the place of the programs in
// use, which are deleted with their shaders; otherwise the programs in use stay, and
// whatever the attempt made is deleted, so that memory stays flat however often the
// file is saved. The messages are the shader manager's, as at start (the block, the
// file line or the compiler's log); a successful reload prints one line naming the
// file on standard output, a failed one a line saying the last programs stay. A file
// that can no longer be read prints the loader's message once and builds nothing.
//
// Watching costs one read(2) per Follow while nothing changes (see FileWatcher.h).
// Needs the context current whenever Follow is called; single-threaded.
#ifndef GL_SHADER_FOLLOW_H
#define GL_SHADER_FOLLOW_H

#include <GL/glew.h>

#include <cstddef>
#include <string>
#include <vector>

#include "FileWatcher.h"

namespace shaderfile {
struct ParseResult;
}

// The blocks a program is built from, in the order BuildProgram takes them.
struct ProgramBlocks {
    const char* const* names;
    std::size_t count;
};

class GlShaderFollow {
public:
    // Watches path from now on; the content the file has now counts as the one the
    // programs in use were built from, so that only a later change rebuilds them.
    // Call it before the start-up load reads the file: a save in between is then seen.
    GlShaderFollow(std::string path, std::vector<ProgramBlocks> programs);

    // True when the programs were replaced: *programs (one per ProgramBlocks, in that
    // order) then holds the new names, and the caller looks up its uniforms again.
    bool Follow(std::vector<GLuint>* programs);

    const filewatch::FileWatcher& Watcher() const { return watcher; }

private:
    bool Rebuild(shaderfile::ParseResult& parsed, std::vector<GLuint>* programs);

    std::string path;
    std::vector<ProgramBlocks> blocks;
    filewatch::FileWatcher watcher;
};

// Deletes program and every shader attached to it that no one has deleted yet, and
// takes it off the shader manager's program list.
void DeleteProgramAndShaders(GLuint program);

#endif
