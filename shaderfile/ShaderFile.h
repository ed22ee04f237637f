// ShaderFile: reads a shader source file of named, typed code blocks into its blocks
// and its diagnostics. No GL, no global state: every call stands alone, so any thread
// may call it, and a caller that keeps a registry (the shader manager) or reloads a
// file while a program runs builds on the result.
//
// Format: plain bytes, lines ending at a line feed (a carriage return right before it
// belongs to the line end; the last line needs no line feed). A line's first word is
// its first run of non-blank bytes (blanks: space, tab, line feed, vertical tab, form
// feed, carriage return). A line whose first word starts with "#beginglsl" opens a
// block: second word the type word (typeWords, any case), third word the name (exact
// case; missing words are empty, later words are ignored). A line whose first word
// starts with "#endglsl" closes it. Every other line inside a block is appended to its
// text, exactly as read, followed by one line feed; lines outside blocks are comments.
//
// Errors, each ending the parse at once (later lines are not read): a begin line inside
// a block, an end line outside one, a type word not in typeWords, a name used twice in
// the file, end of file inside a block, a file without blocks. Bounds: a line may hold
// at most maxLineLength bytes, the whole input maxFileLength; beyond them the parse
// ends with a diagnostic. Running out of memory also ends it with a diagnostic; nothing
// throws.
//
// Result: the blocks begun before the parse ended, in file order, and the diagnostics
// (at present at most one, the error that ended the parse). After an error the last
// block may be unfinished: its text is what was read of it. Diagnostic texts are
// single sentences without the file name, except where a text names the file itself.
#ifndef SHADER_FILE_H
#define SHADER_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace shaderfile {

// Type codes: the position of the type word in typeWords.
constexpr int vertexBlock = 0;
constexpr int fragmentBlock = 1;
constexpr int geometryBlock = 2;
constexpr int codeBlock = 3;
inline constexpr const char* typeWords[] = {"vertexshader", "fragmentshader", "geometryshader", "codeblock"};

// The type code of a lower-case type word, or -1 when it is none.
int TypeOfWord(std::string_view loweredWord);

// word with A to Z made a to z and every other byte unchanged, as type words are
// matched.
std::string LowerCased(std::string_view word);

// Bounds of one input; both lie far beyond any real shader source.
constexpr std::size_t maxLineLength = std::size_t(64) << 20; // a carriage return that ends it included
constexpr std::size_t maxFileLength = std::size_t(256) << 20;

struct Block {
    int type; // a type code
    std::string name;
    std::string text; // every content line followed by one line feed
    // The line (from 1) of the block's first content line, the one after its begin line.
    unsigned long long firstLine;

    // The "#beginglsl" line, which stands for the block as a whole.
    unsigned long long BeginLine() const { return firstLine - 1; }
    // The file line of line lineInText (from 1) of the block's text.
    unsigned long long FileLine(unsigned long long lineInText) const { return firstLine + lineInText - 1; }
    // The number of lines of the text.
    unsigned long long LineCount() const;
};

enum class Problem {
    // The input as a whole could not be read.
    cannotOpen,
    notRegularFile,
    readError,
    fileTooLarge,
    outOfMemory,
    // Errors of the content.
    lineTooLong,
    beginInsideBlock,
    endOutsideBlock,
    invalidType,
    duplicateName,
    missingEnd,
    noBlock,
};

// Whether the input could not be read at all, as opposed to an error in its content.
bool IsReadFailure(Problem problem);

struct Diagnostic {
    Problem problem;
    // The line the diagnostic is about: that of the offending line, for a missing end
    // line the begin line of the block left open; 0 when it is about the input as a
    // whole (it could not be read, has no block).
    unsigned long long line;
    std::string text; // e.g. "Unexpected #endglsl encountered."
};

struct ParseResult {
    std::vector<Block> blocks;
    std::vector<Diagnostic> diagnostics;
    // The line the parse ended at: the offending line, or one past the last line when
    // it ended at the end of the input (1 for an empty input).
    unsigned long long endLine = 1;

    bool Ok() const { return diagnostics.empty(); }
};

// Parses bytes, held by the caller.
ParseResult ParseShaderSource(std::string_view bytes);

// Reads and parses the file at path. Only a regular file is read: a FIFO, device or
// directory is refused without waiting on it or reading from it. path is also the name
// the texts show.
ParseResult ReadShaderFile(const std::string& path);

// Reads and parses an open stream from its position to its end (such as standard
// input); name is what the texts call it. The stream stays open.
ParseResult ReadShaderStream(std::FILE* stream, const std::string& name);

// The block named exactly name, or null.
const Block* FindBlock(const std::vector<Block>& blocks, std::string_view name);

// The diagnostic texts of a type word and a name that a caller checks itself.
std::string InvalidTypeText(std::string_view loweredWord);
std::string DuplicateNameText(std::string_view name);

} // namespace shaderfile

#endif
