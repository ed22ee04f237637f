// The shader manager: reads a shader source file of named, typed code blocks into a
// registry, compiles shaders from blocks and links programs.
//
// File format: plain bytes, lines ending at a line feed (a carriage return right
// before it belongs to the line end). A line whose first word starts with
// "#beginglsl" opens a block: second word the type ("vertexshader",
// "fragmentshader", "geometryshader" or "codeblock", any case), third word the
// name (exact case). A line whose first word starts with "#endglsl" closes it.
// Every other line inside a block is appended to its text followed by one line
// feed; lines outside blocks are comments. The file is read by the shader-file
// parser (ShaderFile.h), which needs no GL; this class keeps the registry on top of
// it and prints the parser's diagnostics under its own operation names.
//
// Ownership: the registry and the program list are static and live until exit;
// records are only ever appended, except that ReplaceShaderSource puts a file's new
// blocks in place of all of them for a program that follows its shader file while it
// runs. Every shader and program object made here is owned by the GL context and is
// never deleted here; such a program takes the names made since its last look
// (TakeCreatedObjects), deletes those it no longer uses and takes the deleted programs
// off the program list (ForgetProgram), so that the list stays as long as the
// programs alive however often the file is reloaded. A block that compiles by
// itself is compiled once; later requests return the cached shader.
//
// Failures are reported by the result (false or 0) and a message on standard
// error; nothing throws. Compiling and linking need a current GL context with the
// entry points loaded. Single-threaded.
#ifndef GL_SHADER_MGR_H
#define GL_SHADER_MGR_H

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One code block of the source file.
struct ShdrInfo {
    std::int32_t shaderType; // position of the type word in GlShaderMgr::shaderTypeNames
    std::string shaderName; // as written in the file, case significant
    std::string sourceCode; // every content line followed by one line feed
    GLuint shaderId; // 0 until the block compiles by itself, then the cached shader
    // The file line of the block's first content line (the one after its begin line);
    // 0 for a record not made by the loader.
    unsigned long long firstLine;
};

namespace shaderfile {
struct ParseResult;
}

class GlShaderMgr {
public:
    GlShaderMgr() = delete;

    // Reads the blocks of fileName (a path, shown as written in messages) into the
    // registry, after those of earlier calls. True when the whole file was read and
    // it added at least one block. On failure, the blocks registered before the
    // error stay, including an open one with the text read so far. Only a regular
    // file is read (a FIFO, device or directory is refused without waiting on it);
    // a line longer than 64 MiB, a file larger than 256 MiB, a read error or
    // running out of memory ends the reading with a message and false.
    static bool LoadShaderSource(const char* fileName);

    // Puts the blocks of parsed, the parse of fileName's bytes as they are now, in
    // place of every record (and so of every cached shader), with LoadShaderSource's
    // messages and result. When parsed says the file could not be read, its message
    // is printed and the registry stays as it was. The GL objects stay alive, and so
    // do the programs linked from the records that go. The blocks are moved out of
    // parsed.
    static bool ReplaceShaderSource(const char* fileName, shaderfile::ParseResult& parsed);

    // Lower-cases typeWord in place and appends a record for a valid type word and
    // a name not yet registered; otherwise prints why and returns false.
    static bool AllocateShdrInfo(std::string& typeWord, const std::string& blockName);

    // Position in the registry of the record named exactly name, or the registry's
    // size when there is none.
    static std::size_t FindShdrInfo(const std::string& name);

    // Compiles one block by itself (a vertex, fragment or geometry block); the
    // shader is cached in the block's record. 0 on failure.
    static GLuint CompileShader(const char* name);

    // Compiles count blocks as one shader, their texts joined in the given order.
    // Exactly one of them has a stage; the others are code blocks. Not cached.
    static GLuint CompileShader(int count, const char* const* names);

    // Links the count shaders into a new program and records it. 0 when a shader is
    // not a compiled shader, two share a stage, or the link fails.
    static GLuint LinkProgram(int count, const GLuint* shaderIds);

    // Every shader and program object created since the last call (or since the
    // start), those whose compilation or link failed included, in creation order.
    struct CreatedObjects {
        std::vector<GLuint> shaders;
        std::vector<GLuint> programs;
    };
    static CreatedObjects TakeCreatedObjects();

    static const std::vector<ShdrInfo>& GetShdrInfoList() { return shdrInfoList; }
    static const std::vector<GLuint>& GetProgramList() { return programList; }

    // Takes a program that its user has deleted off the program list (a name that GL
    // may give to a new program later); does nothing for a name not on it.
    static void ForgetProgram(GLuint program);

    // For tests only: forgets every record and program so that a test starts from
    // an empty registry. The GL objects stay alive. The program never calls this.
    static void ResetForTesting();

    // Forgets every record and program, so that the next load starts from an empty
    // registry: for a program that checks several files in turn. The GL objects stay
    // alive, and shaders cached by forgotten records are no longer returned.
    static void Reset();

    // Receives each diagnostic of the loader (LoadShaderSource and the
    // AllocateShdrInfo calls it makes) instead of standard error: the message as it
    // would be printed, without the location line that follows it there, and the
    // file line it is about, 0 when it is about the whole file (it cannot be opened
    // or read to its end, is no regular file or is too large). Running out of memory
    // is still written to standard error, which needs no memory. An empty handler
    // restores standard error.
    using LoadMessageHandler = std::function<void(unsigned long long line, const std::string& message)>;
    static void SetLoadMessageHandler(LoadMessageHandler handler);

    // The type words, indexed by type code; code 3 ("codeblock") has no stage.
    static const std::vector<std::string> shaderTypeNames;
    // The GL shader kind of each type code that has a stage.
    static const std::vector<GLenum> shaderGlTypes;

private:
    static bool register_blocks(shaderfile::ParseResult& parsed, const char* fileName);
    static GLuint compile_blocks(int count, const char* const* names, bool useCache);
    static GLuint check_compiled_ok(GLuint shaderId);
    static bool check_ok_to_link(int count, const GLuint* shaderIds);

    static std::vector<ShdrInfo> shdrInfoList;
    // Position in shdrInfoList of each block name, so that a lookup does not grow
    // with the registry; holds exactly the names of shdrInfoList.
    static std::unordered_map<std::string, std::size_t> shdrIndex;
    static std::vector<GLuint> programList;
    static CreatedObjects createdObjects;
};

#endif
