#include "ShaderFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

namespace shaderfile {

namespace {

constexpr std::string_view beginDirective = "#beginglsl";
constexpr std::string_view endDirective = "#endglsl";

// What a line source found.
enum class ReadResult { line, endOfFile, readError, lineTooLong, fileTooLarge };

// Reads a stream a line at a time through one large buffer; content is not limited
// (NUL bytes included), but length is (maxLineLength, maxFileLength), so that a file
// without line feeds, or a huge one, ends in a diagnostic instead of exhausting
// memory. The lines that lie wholly within the file bound are delivered before the
// bound is reported.
class StreamLines {
public:
    explicit StreamLines(std::FILE* file)
        : file(file)
    {
    }

    // The next line without its line end (a line feed, with a carriage return
    // directly before it), or why there is none. The view stays valid until the next
    // call: it points into the read buffer when the line lies within one read, which
    // spares a copy of almost every line.
    ReadResult Next(std::string_view& line)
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
        if (!buffer) {
            buffer.reset(new char[bufferSize]);
        }
        errno = 0;
        std::size_t got = std::fread(buffer.get(), 1, wanted, file);
        if (got < wanted && std::ferror(file)) {
            // The bytes of a failed read are dropped: the file is cut short anyway.
            errorNumber = errno;
            failure = ReadResult::readError;
            return false;
        }
        total += got;
        if (total > maxFileLength) {
            got -= total - maxFileLength;
            total = maxFileLength;
            failure = ReadResult::fileTooLarge;
        }
        end = got;
        return got > 0;
    }

    std::FILE* file;
    static constexpr std::size_t bufferSize = 1 << 18;
    // Made by the first read, so that running out of memory for it is reported like
    // any other; left uninitialised: only the bytes fread delivers are ever read.
    std::unique_ptr<char[]> buffer;
    // The start of a line that runs on past the end of one read.
    std::string carry;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t total = 0;
    ReadResult failure = ReadResult::endOfFile;
    int errorNumber = 0;
};

// The lines of bytes held in memory, within the same bounds as StreamLines and
// delivered alike.
class ByteLines {
public:
    explicit ByteLines(std::string_view bytes)
        : bytes(bytes.substr(0, maxFileLength))
        , beyondBound(bytes.size() > maxFileLength)
    {
    }

    ReadResult Next(std::string_view& line)
    {
        if (position == bytes.size()) {
            return beyondBound ? ReadResult::fileTooLarge : ReadResult::endOfFile;
        }
        const std::size_t lineFeed = bytes.find('\n', position);
        const std::size_t stop = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
        if (stop - position > maxLineLength) {
            return ReadResult::lineTooLong;
        }
        if (lineFeed == std::string_view::npos && beyondBound) {
            return ReadResult::fileTooLarge;
        }
        line = bytes.substr(position, stop - position);
        position = lineFeed == std::string_view::npos ? stop : stop + 1;
        if (lineFeed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return ReadResult::line;
    }

    int ErrorNumber() const { return 0; }

private:
    std::string_view bytes;
    bool beyondBound;
    std::size_t position = 0;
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

// The state machine over the lines of one input; it fills a result and stops at the
// first error.
class Parser {
public:
    explicit Parser(ParseResult& result)
        : result(result)
    {
    }

    // Takes the next line; false when it ended the parse.
    bool Line(std::string_view line)
    {
        std::string_view rest(line);
        const std::string_view firstWord = take_word(rest);
        if (starts_with(firstWord, beginDirective)) {
            if (blockOpen) {
                return fail(Problem::beginInsideBlock, lineNumber, "Unexpected #beginglsl while reading source code.");
            }
            const std::string typeWord = LowerCased(take_word(rest));
            const std::string_view name = take_word(rest);
            const int type = TypeOfWord(typeWord);
            // The type is tested first: a begin line with both faults reports the type.
            if (type < 0) {
                return fail(Problem::invalidType, lineNumber, InvalidTypeText(typeWord));
            }
            if (!names.emplace(name).second) {
                return fail(Problem::duplicateName, lineNumber, DuplicateNameText(name));
            }
            result.blocks.push_back(Block {type, std::string(name), std::string(), lineNumber + 1});
            blockOpen = true;
        } else if (starts_with(firstWord, endDirective)) {
            if (!blockOpen) {
                return fail(Problem::endOutsideBlock, lineNumber, "Unexpected #endglsl encountered.");
            }
            blockOpen = false;
        } else if (blockOpen) {
            // The open block is always the last one.
            std::string& text = result.blocks.back().text;
            text.append(line);
            text.push_back('\n');
        }
        lineNumber++;
        return true;
    }

    // The input ended, for the reason given.
    void End(ReadResult reason, int errorNumber, const std::string& name)
    {
        switch (reason) {
        case ReadResult::readError:
            fail(Problem::readError, 0,
                "Failed to read shader source file " + name + ": " + std::strerror(errorNumber) + ".");
            return;
        case ReadResult::lineTooLong:
            fail(Problem::lineTooLong, lineNumber, "Line longer than " + std::to_string(maxLineLength) + " bytes.");
            return;
        case ReadResult::fileTooLarge:
            fail(Problem::fileTooLarge, 0, "File larger than " + std::to_string(maxFileLength) + " bytes.");
            return;
        case ReadResult::line:
        case ReadResult::endOfFile:
            break;
        }
        if (blockOpen) {
            fail(
                Problem::missingEnd, result.blocks.back().BeginLine(), "Unexpected EOF encountered, missing #endglsl.");
        } else if (result.blocks.empty()) {
            fail(Problem::noBlock, 0, "File contained no #beginglsl line!");
        }
        result.endLine = lineNumber;
    }

    // Memory ran out; the result keeps what was complete before the step that failed.
    // The room for one diagnostic is reserved before the parse starts.
    void OutOfMemory(const std::string& name) noexcept
    {
        result.endLine = lineNumber;
        Diagnostic diagnostic {Problem::outOfMemory, 0, std::string()};
        try {
            diagnostic.text = name.empty() ? "Out of memory while reading the shader source."
                                           : "Out of memory while reading shader source file " + name + ".";
        } catch (const std::bad_alloc&) {
            // Only the text is lost.
        }
        if (result.diagnostics.capacity() > result.diagnostics.size()) {
            result.diagnostics.push_back(std::move(diagnostic));
        }
    }

private:
    bool fail(Problem problem, unsigned long long line, std::string text)
    {
        result.diagnostics.push_back({problem, line, std::move(text)});
        result.endLine = lineNumber;
        return false;
    }

    ParseResult& result;
    bool blockOpen = false;
    unsigned long long lineNumber = 1;
    std::unordered_set<std::string> names;
};

// The strings and blocks grow with the input; running out of memory on a hostile one is
// a failure to report like any other, not a reason to abort. The standard containers
// report exhaustion no other way; they leave the result as it was before the step that
// failed. Lines is a line source: StreamLines or ByteLines.
template <class Lines> ParseResult parse_lines(Lines& lines, const std::string& name)
{
    ParseResult result;
    Parser parser(result);
    try {
        result.diagnostics.reserve(1);
        std::string_view line;
        ReadResult reason = ReadResult::line;
        while ((reason = lines.Next(line)) == ReadResult::line) {
            if (!parser.Line(line)) {
                return result;
            }
        }
        parser.End(reason, lines.ErrorNumber(), name);
    } catch (const std::bad_alloc&) {
        parser.OutOfMemory(name);
    }
    return result;
}

ParseResult failure(Problem problem, std::string text)
{
    ParseResult result;
    result.diagnostics.push_back({problem, 0, std::move(text)});
    return result;
}

// What a file that is not a regular file is, for the text that refuses it; null when
// there is no more telling name.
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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading if it is a regular file; otherwise null, with the reason in
// refusal. Opening does not block: without O_NONBLOCK a FIFO with no writer would wait
// for one for good. A device or FIFO is never read from, since it may deliver bytes
// without end or never deliver any.
FilePointer open_regular_file(const std::string& path, ParseResult& refusal)
{
    refusal.diagnostics.reserve(1);
    const std::string cannotOpen = "Failed to open shader source file " + path + ".";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        refusal = failure(Problem::cannotOpen, cannotOpen);
        return nullptr;
    }
    struct stat status { };
    if (fstat(fd, &status) != 0) {
        close(fd);
        refusal = failure(Problem::cannotOpen, cannotOpen);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        const char* kind = file_kind(status.st_mode);
        refusal = failure(Problem::notRegularFile,
            "Shader source file " + path + " is "
                + (kind != nullptr ? std::string(kind) + ", not a regular file." : "not a regular file."));
        return nullptr;
    }
    // Reads from a regular file never block anyway; the flag goes so that the stream
    // sees an ordinary descriptor. Binary mode: the bytes arrive unchanged and line
    // ends are handled by the reader.
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        refusal = failure(Problem::cannotOpen, cannotOpen);
    }
    return FilePointer(file);
}

} // namespace

int TypeOfWord(std::string_view loweredWord)
{
    const auto match = std::find(std::begin(typeWords), std::end(typeWords), loweredWord);
    return match == std::end(typeWords) ? -1 : static_cast<int>(match - std::begin(typeWords));
}

std::string LowerCased(std::string_view word)
{
    std::string result(word);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

unsigned long long Block::LineCount() const
{
    return static_cast<unsigned long long>(std::count(text.begin(), text.end(), '\n'));
}

bool IsReadFailure(Problem problem)
{
    switch (problem) {
    case Problem::cannotOpen:
    case Problem::notRegularFile:
    case Problem::readError:
    case Problem::fileTooLarge:
    case Problem::lineTooLong:
    case Problem::outOfMemory:
        return true;
    default:
        return false;
    }
}

ParseResult ParseShaderSource(std::string_view bytes)
{
    ByteLines lines(bytes);
    return parse_lines(lines, std::string());
}

ParseResult ReadShaderFile(const std::string& path)
{
    ParseResult refusal;
    FilePointer file;
    try {
        file = open_regular_file(path, refusal);
    } catch (const std::bad_alloc&) {
        Parser(refusal).OutOfMemory(path);
        return refusal;
    }
    if (!file) {
        return refusal;
    }
    return ReadShaderStream(file.get(), path);
}

ParseResult ReadShaderStream(std::FILE* stream, const std::string& name)
{
    StreamLines lines(stream);
    return parse_lines(lines, name);
}

const Block* FindBlock(const std::vector<Block>& blocks, std::string_view name)
{
    for (const Block& block : blocks) {
        if (block.name == name) {
            return &block;
        }
    }
    return nullptr;
}

std::string InvalidTypeText(std::string_view loweredWord)
{
    return "Invalid shader type name `" + std::string(loweredWord) + "'.";
}

std::string DuplicateNameText(std::string_view name)
{
    return "Duplicated shader code block name `" + std::string(name) + "'.";
}

} // namespace shaderfile
