// Compiles shaders made of code blocks with glslang, as desktop OpenGL GLSL of the
// version each shader's "#version" line names (1.10 without one), and links them
// into one program with glslang's linker; no GL context is involved. Every problem is
// reported at the line of the file it comes from: each block is a source string of
// its own, so glslang's string and line lead back to the block and its file line
// (unless a #line directive moved them out of the block: then at its begin line).
// Problems of a whole stage, which glslang reports without a line, are reported at
// the begin line of the stage's block.
//
// Ownership: the program owns its glslang shaders and its linked program; glslang
// wants the linked program destroyed before the shaders, which the members' order
// ensures. glslang::InitializeProcess must have run.
#ifndef GLSLANG_PROGRAM_H
#define GLSLANG_PROGRAM_H

#include "FileReport.h"
#include "GlslDeclarations.h"
#include "ShaderFile.h"

#include <glslang/Include/Common.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>
#include <string>
#include <vector>

// One shader: the blocks' texts joined in order. stageBlock is the one block of them
// that has a stage; the others are code blocks.
struct ShaderUnit {
    EShLanguage stage;
    std::vector<const shaderfile::Block*> blocks;
    const shaderfile::Block* stageBlock;
};

// Where a place inside a shader lies in the file: moved when a #line directive put it
// outside its block, and line is then the block's begin line.
struct FilePlace {
    unsigned long long line;
    bool moved;
};

// The glslang stage of a block type with a stage (vertex, fragment, geometry).
EShLanguage StageOfBlockType(int type);

// "vertex", "fragment", "geometry".
const char* StageName(EShLanguage stage);

class GlslangProgram {
public:
    explicit GlslangProgram(std::vector<ShaderUnit> units);
    ~GlslangProgram();

    GlslangProgram(const GlslangProgram&) = delete;
    GlslangProgram& operator=(const GlslangProgram&) = delete;

    // Compiles every shader; true when all of them compiled.
    bool Compile(FileReport& report);

    // Links the shaders after they compiled, and checks that every input a stage
    // reads is an output of the stage before it, which glslang leaves to the GL.
    // True when the program linked without error.
    bool Link(FileReport& report);

    // The compiled shader of stage, or null when there is none or it did not compile.
    const glslang::TIntermediate* Stage(EShLanguage stage) const;
    const ShaderUnit* Unit(EShLanguage stage) const;

    // The layout settings of stage's shader (such as a geometry shader's input
    // primitive), also after it failed to compile; null when there is no such stage.
    const glslang::TIntermediate* Layouts(EShLanguage stage) const;

    // The file line of a location inside stage's shader, and whether a #line
    // directive moved it out of its block; only the line of it.
    FilePlace Place(EShLanguage stage, const glslang::TSourceLoc& loc) const;
    unsigned long long FileLine(EShLanguage stage, const glslang::TSourceLoc& loc) const;

    // The file line that declares a global of stage's shader; the line of its first
    // use, or the stage block's begin line, when no line of the text declares it.
    unsigned long long DeclarationLine(EShLanguage stage, const GlobalVariable& variable) const;

    // The program after a successful Link.
    glslang::TProgram& Linked() { return *program; }

    const std::vector<ShaderUnit>& Units() const { return units; }

private:
    int unit_index(EShLanguage stage) const;
    void report_compile_log(std::size_t unit, FileReport& report) const;
    void report_link_log(FileReport& report) const;
    unsigned long long link_message_line(const std::string& text) const;
    bool check_interfaces(FileReport& report) const;

    std::vector<ShaderUnit> units;
    std::vector<std::unique_ptr<glslang::TShader>> shaders;
    std::vector<bool> compiled;
    std::unique_ptr<glslang::TProgram> program;
};

#endif
