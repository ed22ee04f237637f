#include "GlShaderFollow.h"

#include <cstdio>
#include <utility>

#include "GlProgramBuild.h"
#include "GlShaderMgr.h"
#include "ShaderFile.h"

namespace {

bool Contains(const std::vector<GLuint>& names, GLuint name)
{
    for (const GLuint candidate : names) {
        if (candidate == name) {
            return true;
        }
    }
    return false;
}

// Shaders are only marked: those attached to a program in use go with it.
void DeleteUnused(const GlShaderMgr::CreatedObjects& made, const std::vector<GLuint>& inUse)
{
    for (const GLuint program : made.programs) {
        if (!Contains(inUse, program)) {
            glDeleteProgram(program);
            GlShaderMgr::ForgetProgram(program);
        }
    }
    for (const GLuint shader : made.shaders) {
        glDeleteShader(shader);
    }
}

} // namespace

GlShaderFollow::GlShaderFollow(std::string path, std::vector<ProgramBlocks> programs)
    : path(std::move(path))
    , blocks(std::move(programs))
    , watcher(this->path, filewatch::WatchClock::now())
{
    // A new watcher reports the file at its first poll: that content is the one the
    // start-up load is about to read.
    watcher.Poll(filewatch::WatchClock::now());
}

bool GlShaderFollow::Follow(std::vector<GLuint>* programs)
{
    filewatch::PollResult news = watcher.Poll(filewatch::WatchClock::now());
    if (news.change == filewatch::FileChange::None) {
        return false;
    }
    // An unreadable file is read once more by the parser, which says why in the words
    // the start-up load uses.
    shaderfile::ParseResult parsed = news.change == filewatch::FileChange::Changed
        ? shaderfile::ParseShaderSource(news.content)
        : shaderfile::ReadShaderFile(path);
    return Rebuild(parsed, programs);
}

bool GlShaderFollow::Rebuild(shaderfile::ParseResult& parsed, std::vector<GLuint>* programs)
{
    if (!parsed.Ok() && shaderfile::IsReadFailure(parsed.diagnostics.front().problem)) {
        GlShaderMgr::ReplaceShaderSource(path.c_str(), parsed);
        return false;
    }
    // What was made before this attempt is in use or already gone.
    GlShaderMgr::TakeCreatedObjects();
    GlShaderMgr::ReplaceShaderSource(path.c_str(), parsed);
    std::vector<GLuint> built;
    bool allBuilt = true;
    for (const ProgramBlocks& program : blocks) {
        built.push_back(BuildProgram(program.names, program.count));
        allBuilt = allBuilt && built.back() != 0;
    }
    const GlShaderMgr::CreatedObjects made = GlShaderMgr::TakeCreatedObjects();
    if (!allBuilt) {
        DeleteUnused(made, {});
        std::printf("%s: not reloaded; drawing with the last shaders that built.\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    for (const GLuint old : *programs) {
        if (old != 0) {
            DeleteProgramAndShaders(old);
        }
    }
    DeleteUnused(made, built);
    *programs = std::move(built);
    std::printf("%s: reloaded.\n", path.c_str());
    std::fflush(stdout);
    return true;
}

void DeleteProgramAndShaders(GLuint program)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    std::vector<GLuint> shaders(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0) {
        glGetAttachedShaders(program, count, nullptr, shaders.data());
    }
    for (const GLuint shader : shaders) {
        GLint deleting = GL_FALSE;
        glGetShaderiv(shader, GL_DELETE_STATUS, &deleting);
        if (deleting == GL_FALSE) {
            glDeleteShader(shader);
        }
    }
    glDeleteProgram(program);
    GlShaderMgr::ForgetProgram(program);
}
