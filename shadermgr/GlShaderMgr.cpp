#include "GlShaderMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

const std::vector<std::string> GlShaderMgr::shaderTypeNames
    = {"vertexshader", "fragmentshader", "geometryshader", "codeblock"};
const std::vector<GLenum> GlShaderMgr::shaderGlTypes = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER};
std::vector<ShdrInfo> GlShaderMgr::shdrInfoList;
std::unordered_map<std::string, std::size_t> GlShaderMgr::shdrIndex;
std::vector<GLuint> GlShaderMgr::programList;

namespace {

constexpr std::string_view beginDirective = "#beginglsl";
constexpr std::string_view endDirective = "#endglsl";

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

bool fail_at(const char* message, unsigned long long lineNumber, const char* fileName)
{
    loaderLine = lineNumber;
    report_load_message(message);
    print_location(lineNumber, fileName);
    return false;
}

// Clears the loader's line when a load ends by any path, so that later messages
// outside a file carry line 0.
struct LoaderLineReset {
    ~LoaderLineReset() { loaderLine = 0; }
};

// What ReadLine found.
enum class ReadResult { line, endOfFile, readError, lineTooLong, fileTooLarge };

// Reads a file a line at a time through one large buffer; content is not limited
// (NUL bytes included), but length is: one line may hold at most maxLineLength bytes
// (a carriage return that ends it included) and the whole file maxFileLength, so
// that a file without line feeds, or a huge one, ends in a message instead of
// exhausting memory. Both bounds lie far beyond any real shader source.
class LineReader {
public:
    static constexpr std::size_t maxLineLength = std::size_t(64) << 20;
    static constexpr std::size_t maxFileLength = std::size_t(256) << 20;

    explicit LineReader(std::FILE* file)
        : file(file)
        , buffer(new char[bufferSize])
    {
    }

    // The next line without its line end (a line feed, with a carriage return
    // directly before it), or why there is none. The view stays valid until the next
    // call: it points into the read buffer when the line lies within one read, which
    // spares a copy of almost every line.
    ReadResult ReadLine(std::string_view& line)
    {
        carry.clear();
        bool gotBytes = false;
        while (begin < end || refill()) {
            gotBytes = true;
            const char* start = buffer.get() + begin;
            const std::size_t available = end - begin;
            const void* lineFeed = std::memchr(start, '\n', available);
            const std::size_t length = lineFeed == nullptr
                ? available
                : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start);
            // The carriage return that may end the line still counts here.
            if (carry.size() + length > maxLineLength) {
                return ReadResult::lineTooLong;
            }
            if (lineFeed == nullptr) {
                carry.append(start, available);
                begin = end;
                continue;
            }
            begin += length + 1;
            if (carry.empty()) {
                line = std::string_view(start, length);
            } else {
                carry.append(start, length);
                line = carry;
            }
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            return ReadResult::line;
        }
        if (failure != ReadResult::endOfFile) {
            return failure;
        }
        line = carry;
        return gotBytes ? ReadResult::line : ReadResult::endOfFile;
    }

    // The system's reason for a read error.
    int ErrorNumber() const { return errorNumber; }

private:
    bool refill()
    {
        begin = 0;
        end = 0;
        if (failure != ReadResult::endOfFile) {
            return false;
        }
        // One byte more than the bound may hold tells a file of exactly the bound
        // from a longer one.
        const std::size_t wanted = std::min(bufferSize, maxFileLength + 1 - total);
        errno = 0;
        const std::size_t got = std::fread(buffer.get(), 1, wanted, file);
        if (got < wanted && std::ferror(file)) {
            // The bytes of a failed read are dropped: the file is cut short anyway.
            errorNumber = errno;
            failure = ReadResult::readError;
            return false;
        }
        total += got;
        if (total > maxFileLength) {
            failure = ReadResult::fileTooLarge;
            return false;
        }
        end = got;
        return got > 0;
    }

    std::FILE* file;
    // Left uninitialised: only the bytes fread delivers are ever read.
    static constexpr std::size_t bufferSize = 1 << 18;
    std::unique_ptr<char[]> buffer;
    // The start of a line that runs on past the end of one read.
    std::string carry;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t total = 0;
    ReadResult failure = ReadResult::endOfFile;
    int errorNumber = 0;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next word of text (empty when there is none); text keeps what follows it.
std::string_view take_word(std::string_view& text)
{
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) {
        start++;
    }
    std::size_t stop = start;
    while (stop < text.size() && !is_blank(text[stop])) {
        stop++;
    }
    const std::string_view word = text.substr(start, stop - start);
    text.remove_prefix(stop);
    return word;
}

bool starts_with(std::string_view word, std::string_view prefix)
{
    return word.substr(0, prefix.size()) == prefix;
}

void to_lower_ascii(std::string& word)
{
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What a file that is not a regular file is, for the message that rejects it; null
// when there is no more telling name.
const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return nullptr;
}

std::FILE* fail_to_open(const char* fileName)
{
    report_load_message(
        std::string("GlShaderMgr::LoadShaderSource: Failed to open shader source file ") + fileName + ".");
    return nullptr;
}

// Opens fileName for reading if it is a regular file; otherwise prints why not and
// returns null. Opening does not block: without O_NONBLOCK a FIFO with no writer
// would wait for one for good. A device or FIFO is never read from, since it may
// deliver bytes without end or never deliver any.
std::FILE* open_regular_file(const char* fileName)
{
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return fail_to_open(fileName);
    }
    struct stat status { };
    if (fstat(fd, &status) != 0) {
        close(fd);
        return fail_to_open(fileName);
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        const char* kind = file_kind(status.st_mode);
        report_load_message(std::string("GlShaderMgr::LoadShaderSource: Shader source file ") + fileName + " is "
            + (kind != nullptr ? std::string(kind) + ", not a regular file." : "not a regular file."));
        return nullptr;
    }
    // Reads from a regular file never block anyway; the flag goes so that the
    // stream sees an ordinary descriptor. Binary mode: the bytes arrive unchanged
    // and line ends are handled by the reader.
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return fail_to_open(fileName);
    }
    return file;
}

// Writes the out-of-memory report without allocating.
void print_out_of_memory(const char* fileName)
{
    std::fputs("GlShaderMgr::LoadShaderSource: Out of memory while reading shader source file ", stderr);
    std::fputs(fileName, stderr);
    std::fputs(".\n", stderr);
    std::fflush(stderr);
}

std::string read_failure_message(ReadResult result, int errorNumber, const char* fileName)
{
    const std::string prefix = "GlShaderMgr::LoadShaderSource: ";
    switch (result) {
    case ReadResult::readError:
        return prefix + "Failed to read shader source file " + fileName + ": " + std::strerror(errorNumber) + ".";
    case ReadResult::lineTooLong:
        return prefix + "Line longer than " + std::to_string(LineReader::maxLineLength) + " bytes.";
    case ReadResult::fileTooLarge:
        return prefix + "File larger than " + std::to_string(LineReader::maxFileLength) + " bytes.";
    case ReadResult::line:
    case ReadResult::endOfFile:
        break;
    }
    assert(false && "not a failure");
    return prefix;
}

} // namespace

bool GlShaderMgr::LoadShaderSource(const char* fileName)
{
    assert(fileName != nullptr);
    // The loader's strings and records grow with the file; running out of memory on
    // a hostile one is a failure to report like any other, not a reason to abort.
    // This is the one place where the project meets exceptions: the standard
    // containers report exhaustion no other way. They leave the registry as it was
    // before the step that failed, and the file is closed while unwinding.
    try {
        const std::unique_ptr<std::FILE, FileCloser> file(open_regular_file(fileName));
        return file && read_source(file.get(), fileName);
    } catch (const std::bad_alloc&) {
        print_out_of_memory(fileName);
        return false;
    }
}

bool GlShaderMgr::read_source(std::FILE* file, const char* fileName)
{
    const std::size_t sizeAtEntry = shdrInfoList.size();
    bool blockOpen = false;
    unsigned long long lineNumber = 1;
    LineReader reader(file);
    const LoaderLineReset lineReset;
    std::string_view line;
    ReadResult result = ReadResult::line;
    for (; (result = reader.ReadLine(line)) == ReadResult::line; lineNumber++) {
        loaderLine = lineNumber;
        std::string_view rest(line);
        const std::string_view firstWord = take_word(rest);
        if (starts_with(firstWord, beginDirective)) {
            if (blockOpen) {
                return fail_at("GlShaderMgr::LoadShaderSource: Unexpected #beginglsl while reading source code.",
                    lineNumber, fileName);
            }
            std::string typeWord(take_word(rest));
            const std::string blockName(take_word(rest));
            if (!AllocateShdrInfo(typeWord, blockName)) {
                print_location(lineNumber, fileName);
                return false;
            }
            shdrInfoList.back().firstLine = lineNumber + 1;
            blockOpen = true;
        } else if (starts_with(firstWord, endDirective)) {
            if (!blockOpen) {
                return fail_at("GlShaderMgr::LoadShaderSource: Unexpected #endglsl encountered.", lineNumber, fileName);
            }
            blockOpen = false;
        } else if (blockOpen) {
            // The open block is always the last record.
            std::string& text = shdrInfoList.back().sourceCode;
            text.append(line);
            text.push_back('\n');
        }
    }
    if (result != ReadResult::endOfFile) {
        // A file that cannot be read to its end is at fault as a whole, a line too
        // long where it stands; standard error shows the line either way.
        loaderLine = result == ReadResult::lineTooLong ? lineNumber : 0;
        report_load_message(read_failure_message(result, reader.ErrorNumber(), fileName));
        print_location(lineNumber, fileName);
        return false;
    }
    if (blockOpen) {
        return fail_at(
            "GlShaderMgr::LoadShaderSource: Unexpected EOF encountered, missing #endglsl.", lineNumber, fileName);
    }
    if (shdrInfoList.size() == sizeAtEntry) {
        return fail_at("GlShaderMgr::LoadShaderSource: File contained no #beginglsl line!", lineNumber, fileName);
    }
    return true;
}

bool GlShaderMgr::AllocateShdrInfo(std::string& typeWord, const std::string& blockName)
{
    to_lower_ascii(typeWord);
    const auto match = std::find(shaderTypeNames.begin(), shaderTypeNames.end(), typeWord);
    if (match == shaderTypeNames.end()) {
        report_load_message("GlShaderMgr::AllocateShdrInfo: Invalid shader type name `" + typeWord + "'.");
        return false;
    }
    const auto entry = shdrIndex.try_emplace(blockName, shdrInfoList.size());
    if (!entry.second) {
        report_load_message("GlShaderMgr::AllocateShdrInfo: Duplicated shader code block name `" + blockName + "'.");
        return false;
    }
    const auto shaderType = static_cast<std::int32_t>(match - shaderTypeNames.begin());
    // The index must never name a record that is not there, also when memory runs
    // out here; the loader reports that.
    try {
        shdrInfoList.push_back(ShdrInfo {shaderType, blockName, std::string(), 0, 0});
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
    std::int32_t stage = codeBlockType;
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
            // The quote opened before the name is never closed: intended; keep it, the text is relied on as it stands.
            print_line(std::string("GlShaderMgr::CompileShader: No shader with name '") + name + ".");
            return 0;
        }
        const ShdrInfo& info = shdrInfoList[position];
        if (info.shaderType != codeBlockType) {
            if (stage != codeBlockType) {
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
    if (stage == codeBlockType) {
        print_line(std::string("GlShaderMgr::CompileShader: Cannot compile code block '") + names[0] + "' by itself!");
        return 0;
    }
    if (useCache && shdrInfoList[firstRecord].shaderId != 0) {
        return shdrInfoList[firstRecord].shaderId;
    }

    const GLuint shader = glCreateShader(shaderGlTypes[static_cast<std::size_t>(stage)]);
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
            // The space before the line feed is intended; keep it, the text is relied on as it stands.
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
