#include "GlShaderMgr.h"

#include "ShaderFile.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

const std::vector<std::string> GlShaderMgr::shaderTypeNames(
    std::begin(shaderfile::typeWords), std::end(shaderfile::typeWords));
const std::vector<GLenum> GlShaderMgr::shaderGlTypes = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER};
std::vector<ShdrInfo> GlShaderMgr::shdrInfoList;
std::unordered_map<std::string, std::size_t> GlShaderMgr::shdrIndex;
std::vector<GLuint> GlShaderMgr::programList;
GlShaderMgr::CreatedObjects GlShaderMgr::createdObjects;

namespace {

GlShaderMgr::LoadMessageHandler loadMessageHandler;
// The line the loader is at, which its diagnostics are about; 0 outside a file.
unsigned long long loaderLine = 0;

// Names and logs may hold any byte, '%' and NUL included: they are written as data.
void print_line(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void print_raw(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// A diagnostic of the loader: to the handler with its line when there is one.
void report_load_message(const std::string& text)
{
    if (loadMessageHandler) {
        loadMessageHandler(loaderLine, text);
    } else {
        print_line(text);
    }
}

// The handler has the line already.
void print_location(unsigned long long lineNumber, const char* fileName)
{
    if (!loadMessageHandler) {
        print_line("     Error on line " + std::to_string(lineNumber) + " of " + fileName + ".");
    }
}

// Clears the loader's line when a load ends by any path, so that later messages
// outside a file carry line 0.
struct LoaderLineReset {
    ~LoaderLineReset() { loaderLine = 0; }
};

// glShaderSource takes GLint lengths; a longer text goes in several pieces, which
// the GL joins again.
void add_source_pieces(const std::string& text, std::vector<const GLchar*>& texts, std::vector<GLint>& lengths)
{
    const std::size_t maxPiece = static_cast<std::size_t>(std::numeric_limits<GLint>::max());
    std::size_t done = 0;
    do {
        const std::size_t piece = std::min(maxPiece, text.size() - done);
        texts.push_back(text.data() + done);
        lengths.push_back(static_cast<GLint>(piece));
        done += piece;
    } while (done < text.size());
}

// Prints heading, the object's info log and a line feed. Shader and program logs
// are fetched alike; only the entry points differ.
void print_info_log(
    const char* heading, GLuint object, PFNGLGETSHADERIVPROC getParameter, PFNGLGETSHADERINFOLOGPROC getInfoLog)
{
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    length = std::max(length, 0);
    std::vector<GLchar> log(static_cast<std::size_t>(length) + 1, '\0');
    if (length > 0) {
        getInfoLog(object, length, nullptr, log.data());
    }
    log[static_cast<std::size_t>(length)] = '\0';
    print_raw(heading + std::string(log.data()) + "\n");
}

// Writes the out-of-memory report without allocating.
void print_out_of_memory(const char* fileName)
{
    std::fputs("GlShaderMgr::LoadShaderSource: Out of memory while reading shader source file ", stderr);
    std::fputs(fileName, stderr);
    std::fputs(".\n", stderr);
    std::fflush(stderr);
}

// The operation whose message a diagnostic of the parser stands for.
const char* operation_of(shaderfile::Problem problem)
{
    const bool registration
        = problem == shaderfile::Problem::invalidType || problem == shaderfile::Problem::duplicateName;
    return registration ? "GlShaderMgr::AllocateShdrInfo: " : "GlShaderMgr::LoadShaderSource: ";
}

// Prints the diagnostic that ended the parse of fileName at endLine, with the location
// line except when the file could not be opened or memory ran out. The handler gets
// the line a read failure is about (0 for the file as a whole) and the line counter
// for the content's errors, as the location line shows it.
void report_parse_failure(const shaderfile::Diagnostic& diagnostic, unsigned long long endLine, const char* fileName)
{
    using shaderfile::Problem;
    if (diagnostic.problem == Problem::outOfMemory) {
        print_out_of_memory(fileName);
        return;
    }
    const bool opened = diagnostic.problem != Problem::cannotOpen && diagnostic.problem != Problem::notRegularFile;
    loaderLine = shaderfile::IsReadFailure(diagnostic.problem) ? diagnostic.line : endLine;
    report_load_message(operation_of(diagnostic.problem) + diagnostic.text);
    if (opened) {
        print_location(endLine, fileName);
    }
}

} // namespace

bool GlShaderMgr::LoadShaderSource(const char* fileName)
{
    assert(fileName != nullptr);
    // The parser reports running out of memory itself; registering the blocks may
    // run out as well. This is the one place where the project meets exceptions: the
    // standard containers report exhaustion no other way. They leave the registry as
    // it was before the step that failed.
    try {
        shaderfile::ParseResult parsed = shaderfile::ReadShaderFile(fileName);
        return register_blocks(parsed, fileName);
    } catch (const std::bad_alloc&) {
        print_out_of_memory(fileName);
        return false;
    }
}

bool GlShaderMgr::ReplaceShaderSource(const char* fileName, shaderfile::ParseResult& parsed)
{
    assert(fileName != nullptr);
    if (!parsed.Ok() && shaderfile::IsReadFailure(parsed.diagnostics.front().problem)) {
        report_parse_failure(parsed.diagnostics.front(), parsed.endLine, fileName);
        return false;
    }
    try {
        shdrInfoList.clear();
        shdrIndex.clear();
        return register_blocks(parsed, fileName);
    } catch (const std::bad_alloc&) {
        print_out_of_memory(fileName);
        return false;
    }
}

// The blocks go into the registry in file order, each as its begin line would have
// registered it, so that a name registered by an earlier load stops the load there;
// then the parser's own error, if any. The texts are moved: a file near the size bound
// is not held twice.
bool GlShaderMgr::register_blocks(shaderfile::ParseResult& parsed, const char* fileName)
{
    const LoaderLineReset lineReset;
    for (shaderfile::Block& block : parsed.blocks) {
        loaderLine = block.BeginLine();
        std::string typeWord = shaderTypeNames[static_cast<std::size_t>(block.type)];
        if (!AllocateShdrInfo(typeWord, block.name)) {
            print_location(block.BeginLine(), fileName);
            return false;
        }
        ShdrInfo& record = shdrInfoList.back();
        record.sourceCode = std::move(block.text);
        record.firstLine = block.firstLine;
    }
    if (parsed.Ok()) {
        return true;
    }
    report_parse_failure(parsed.diagnostics.front(), parsed.endLine, fileName);
    return false;
}

bool GlShaderMgr::AllocateShdrInfo(std::string& typeWord, const std::string& blockName)
{
    typeWord = shaderfile::LowerCased(typeWord);
    const int type = shaderfile::TypeOfWord(typeWord);
    if (type < 0) {
        report_load_message("GlShaderMgr::AllocateShdrInfo: " + shaderfile::InvalidTypeText(typeWord));
        return false;
    }
    const auto entry = shdrIndex.try_emplace(blockName, shdrInfoList.size());
    if (!entry.second) {
        report_load_message("GlShaderMgr::AllocateShdrInfo: " + shaderfile::DuplicateNameText(blockName));
        return false;
    }
    // The index must never name a record that is not there, also when memory runs
    // out here; the loader reports that.
    try {
        shdrInfoList.push_back(ShdrInfo {type, blockName, std::string(), 0, 0});
    } catch (const std::bad_alloc&) {
        shdrIndex.erase(entry.first);
        throw;
    }
    return true;
}

std::size_t GlShaderMgr::FindShdrInfo(const std::string& name)
{
    const auto entry = shdrIndex.find(name);
    return entry == shdrIndex.end() ? shdrInfoList.size() : entry->second;
}

GLuint GlShaderMgr::CompileShader(const char* name)
{
    return compile_blocks(1, &name, true);
}

GLuint GlShaderMgr::CompileShader(int count, const char* const* names)
{
    return compile_blocks(count, names, false);
}

GLuint GlShaderMgr::compile_blocks(int count, const char* const* names, bool useCache)
{
    assert(count >= 1 && names != nullptr);
    std::int32_t stage = shaderfile::codeBlock;
    std::size_t firstRecord = 0;
    std::vector<const GLchar*> texts;
    std::vector<GLint> lengths;
    for (int i = 0; i < count; i++) {
        const char* name = names[i];
        if (name == nullptr || name[0] == '\0') {
            print_line("GlShaderMgr::CompileShader: Null shader name not permitted.");
            return 0;
        }
        const std::size_t position = FindShdrInfo(name);
        if (position == shdrInfoList.size()) {
            // The quote opened before the name is never closed: intended. The shader
            // manager's GL tests and docs/shader-file.md quote the text as it stands,
            // and scripts that compare the viewer's output rely on it.
            print_line(std::string("GlShaderMgr::CompileShader: No shader with name '") + name + ".");
            return 0;
        }
        const ShdrInfo& info = shdrInfoList[position];
        if (info.shaderType != shaderfile::codeBlock) {
            if (stage != shaderfile::codeBlock) {
                print_line(
                    "GlShaderMgr::CompileShader: Found two code blocks specifying shader type: should be exactly "
                    "one!");
                return 0;
            }
            stage = info.shaderType;
        }
        if (i == 0) {
            firstRecord = position;
        }
        add_source_pieces(info.sourceCode, texts, lengths);
    }
    if (stage == shaderfile::codeBlock) {
        print_line(std::string("GlShaderMgr::CompileShader: Cannot compile code block '") + names[0] + "' by itself!");
        return 0;
    }
    if (useCache && shdrInfoList[firstRecord].shaderId != 0) {
        return shdrInfoList[firstRecord].shaderId;
    }

    const GLuint shader = glCreateShader(shaderGlTypes[static_cast<std::size_t>(stage)]);
    createdObjects.shaders.push_back(shader);
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    glCompileShader(shader);
    if (check_compiled_ok(shader) != 0) {
        if (useCache) {
            shdrInfoList[firstRecord].shaderId = shader;
        }
        return shader;
    }
    print_raw(std::string("   Above errors from compiling: ") + names[0] + ".\n");
    return 0;
}

GLuint GlShaderMgr::check_compiled_ok(GLuint shaderId)
{
    if (!glIsShader(shaderId)) {
        print_raw("GlShaderMgr compilation: Not a shader! Possibly an allocation error.\n");
        return 0;
    }
    GLint compiled = 0;
    glGetShaderiv(shaderId, GL_COMPILE_STATUS, &compiled);
    if (compiled != 0) {
        return shaderId;
    }
    print_info_log(
        "GlShaderMgr compilation::Shader compilation failed!\n", shaderId, glGetShaderiv, glGetShaderInfoLog);
    return 0;
}

bool GlShaderMgr::check_ok_to_link(int count, const GLuint* shaderIds)
{
    assert(count <= 0 || shaderIds != nullptr);
    std::vector<GLint> seenStages;
    for (int i = 0; i < count; i++) {
        const GLuint shader = shaderIds[i];
        GLint compiled = 0;
        if (glIsShader(shader)) {
            glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        }
        if (compiled == 0) {
            // The space before the line feed is intended: the shader manager's GL tests
            // compare the text byte for byte, as scripts that compare the viewer's
            // output do.
            print_raw("GlShaderMgr::check_ok_to_link: Shader is not valid or did not compile. \n");
            return false;
        }
        GLint stage = 0;
        glGetShaderiv(shader, GL_SHADER_TYPE, &stage);
        if (std::find(seenStages.begin(), seenStages.end(), stage) != seenStages.end()) {
            print_raw("GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same type!\n");
            return false;
        }
        seenStages.push_back(stage);
    }
    return true;
}

GLuint GlShaderMgr::LinkProgram(int count, const GLuint* shaderIds)
{
    if (!check_ok_to_link(count, shaderIds)) {
        return 0;
    }
    const GLuint program = glCreateProgram();
    createdObjects.programs.push_back(program);
    for (int i = 0; i < count; i++) {
        glAttachShader(program, shaderIds[i]);
    }
    glLinkProgram(program);
    if (!glIsProgram(program)) {
        print_raw("GlShaderMgr linking: Not a shader program! Possibly an allocation error.\n");
        return 0;
    }
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        print_info_log(
            "GlShaderMgr linking: Shader program link failed!\n", program, glGetProgramiv, glGetProgramInfoLog);
        return 0;
    }
    programList.push_back(program);
    return program;
}

void GlShaderMgr::ForgetProgram(GLuint program)
{
    const auto found = std::find(programList.begin(), programList.end(), program);
    if (found != programList.end()) {
        programList.erase(found);
    }
}

GlShaderMgr::CreatedObjects GlShaderMgr::TakeCreatedObjects()
{
    return std::exchange(createdObjects, CreatedObjects());
}

void GlShaderMgr::ResetForTesting()
{
    Reset();
}

void GlShaderMgr::Reset()
{
    shdrInfoList.clear();
    shdrIndex.clear();
    programList.clear();
}

void GlShaderMgr::SetLoadMessageHandler(LoadMessageHandler handler)
{
    loadMessageHandler = std::move(handler);
}
