/*
 * Turns JSON text into a tree of JsonNode and back, checking or repairing UTF-8 on the way.
 * ReadJson runs one Reader over the text: a recursive descent in which a single position moves
 * forward and the first failure ends everything with a byte offset and a reason. WriteJson walks
 * the tree recursively, quoting strings with JsonQuoted. The two directions treat bad bytes
 * differently: reading refuses malformed UTF-8, while writing puts U+FFFD in its place. Both rely
 * on Utf8Length to decide what is well formed.
 */
#include "JsonText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// The length of the UTF-8 sequence at bytes[i], or 0 when it is not one (overlong
// forms and surrogates excluded).
std::size_t Utf8Length(const unsigned char* bytes, std::size_t i, std::size_t size)
{
    const unsigned char c = bytes[i];
    std::size_t length = 0;
    // Only the second byte's range depends on the lead byte. After E0 or F0 a higher low bound
    // excludes overlong forms, after ED a lower high bound excludes surrogates, and after F4 it
    // excludes code points above U+10FFFF. For example ED A0 80 would spell U+D800, but A0 is
    // above 9F, so the result is 0.
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    // The size test must come before the reads of bytes[i + 1], which may lie past the end when a
    // sequence is cut short.
    if (length == 0 || i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
            return 0;
    }
    return length;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; it checks neither, so Escape
// replaces lone surrogates first. For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9.
void AppendUtf8(unsigned code, std::string* out)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

const unsigned kReplacement = 0xFFFD;

// Reads one document and is then spent, as the position and the reason are not reset. It keeps a
// reference to the text, which must outlive it. Throughout, `at` never exceeds text.size(), which
// the subtraction in Hex4 and the calls of text.compare depend on.
class Reader {
public:
    explicit Reader(const std::string& text)
        : text(text)
    {
    }

    bool Document(JsonNode* node, std::string* error)
    {
        SkipSpace();
        bool ok = Value(node, 0);
        if (ok) {
            SkipSpace();
            ok = at == text.size() || Fail("text after the value");
        }
        // The position is where reading stopped, as callers return at once after a failure. "[1,]"
        // gives "byte 3: not a JSON value".
        if (!ok)
            *error = "byte " + std::to_string(at) + ": " + reason;
        return ok;
    }

private:
    // Keeps the first reason, so the innermost and most exact one survives when callers fail in
    // turn: a key with bad UTF-8 is reported as such, not as "expected a key".
    bool Fail(const char* why)
    {
        if (reason.empty())
            reason = why;
        return false;
    }

    bool AtEnd() const { return at >= text.size(); }
    // The '\0' at the end matches no character the grammar looks for, so callers need no separate
    // end test.
    char Peek() const { return AtEnd() ? '\0' : text[at]; }

    void SkipSpace()
    {
        while (!AtEnd() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    bool Literal(const char* word)
    {
        const std::size_t length = std::strlen(word);
        // compare() clamps the length to what is left, so a truncated "tru" is merely unequal.
        if (text.compare(at, length, word) != 0)
            return Fail("not a JSON value");
        at += length;
        return true;
    }

    bool Value(JsonNode* node, std::size_t depth)
    {
        // Bounds the recursion through Object and Array, and with it the stack used. The outermost
        // value has depth 0; the 1 in "[[1]]" has depth 2.
        if (depth >= kJsonMaxDepth)
            return Fail("nested too deeply");
        switch (Peek()) {
        case '{':
            node->type = JsonNode::Type::Object;
            return Object(node, depth);
        case '[':
            node->type = JsonNode::Type::Array;
            return Array(node, depth);
        case '"':
            node->type = JsonNode::Type::String;
            return String(&node->text);
        case 't':
            node->type = JsonNode::Type::Bool;
            node->boolean = true;
            return Literal("true");
        case 'f':
            node->type = JsonNode::Type::Bool;
            return Literal("false");
        case 'n':
            // Sets no type: the node was default-constructed just before and stays as it was.
            return Literal("null");
        default:
            node->type = JsonNode::Type::Number;
            return Number(node);
        }
    }

    bool Object(JsonNode* node, std::size_t depth)
    {
        ++at;
        SkipSpace();
        if (Peek() == '}') {
            ++at;
            return true;
        }
        std::unordered_set<std::string> keys;
        while (true) {
            SkipSpace();
            std::string key;
            if (Peek() != '"' || !String(&key))
                return Fail("expected a key");
            if (!keys.insert(key).second)
                return Fail("duplicate key");
            SkipSpace();
            if (Peek() != ':')
                return Fail("expected ':'");
            ++at;
            SkipSpace();
            node->members.emplace_back(key, JsonNode());
            // The pointer to the last member stays valid during the call, since the nested value
            // adds only to its own node's lists.
            if (!Value(&node->members.back().second, depth + 1))
                return false;
            SkipSpace();
            if (Peek() == '}') {
                ++at;
                return true;
            }
            if (Peek() != ',')
                return Fail("expected ',' or '}'");
            ++at;
        }
    }

    bool Array(JsonNode* node, std::size_t depth)
    {
        ++at;
        SkipSpace();
        if (Peek() == ']') {
            ++at;
            return true;
        }
        while (true) {
            SkipSpace();
            node->elements.emplace_back();
            // After a comma a value must follow, so the ']' of "[1,]" ends up in Number and fails
            // there.
            if (!Value(&node->elements.back(), depth + 1))
                return false;
            SkipSpace();
            if (Peek() == ']') {
                ++at;
                return true;
            }
            if (Peek() != ',')
                return Fail("expected ',' or ']'");
            ++at;
        }
    }

    bool Hex4(unsigned* code)
    {
        if (text.size() - at < 4)
            return Fail("a \\u escape cut short");
        *code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return Fail("a \\u escape with a non-hex digit");
            *code = *code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    bool Escape(std::string* out)
    {
        const char c = text[at++];
        static const char kSimple[] = "\"\"\\\\//b\bf\fn\nr\rt\t";
        // The table holds pairs, the escape's letter and then the character it stands for. The
        // bound k + 1 leaves out the terminating zero.
        for (std::size_t k = 0; k + 1 < sizeof kSimple; k += 2) {
            if (c == kSimple[k]) {
                *out += kSimple[k + 1];
                return true;
            }
        }
        if (c != 'u')
            return Fail("an unknown escape");
        unsigned code = 0;
        if (!Hex4(&code))
            return false;
        if (code >= 0xD800 && code < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
            const std::size_t mark = at;
            at += 2;
            unsigned low = 0;
            if (!Hex4(&low))
                return false;
            if (low >= 0xDC00 && low < 0xE000)
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            else
                at = mark;
        }
        AppendUtf8(code >= 0xD800 && code < 0xE000 ? kReplacement : code, out);
        return true;
    }

    bool String(std::string* out)
    {
        ++at;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        while (!AtEnd()) {
            const unsigned char c = bytes[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20)
                return Fail("a control character in a string");
            if (c == '\\') {
                ++at;
                // Escape reads a character without testing for the end, so the test has to come
                // first.
                if (AtEnd() || !Escape(out))
                    return Fail("a string cut short");
                continue;
            }
            const std::size_t length = Utf8Length(bytes, at, text.size());
            if (length == 0)
                return Fail("a string that is not UTF-8");
            out->append(text, at, length);
            at += length;
        }
        return Fail("a string cut short");
    }

    bool Digits()
    {
        const std::size_t start = at;
        while (!AtEnd() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at > start;
    }

    bool Number(JsonNode* node)
    {
        const std::size_t start = at;
        if (Peek() == '-')
            ++at;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // refuses the 1.
        if (Peek() == '0')
            ++at;
        else if (!Digits())
            return Fail("not a JSON value");
        if (Peek() == '.') {
            ++at;
            if (!Digits())
                return Fail("a number without digits after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at;
            if (Peek() == '+' || Peek() == '-')
                ++at;
            if (!Digits())
                return Fail("a number without an exponent");
        }
        // The spelling is kept beside the value, so that Write can reproduce digits a double would
        // lose.
        node->text = text.substr(start, at - start);
        node->number = std::strtod(node->text.c_str(), nullptr);
        return true;
    }

    const std::string& text;
    std::size_t at = 0;
    std::string reason;
};

void Write(const JsonNode& node, std::string* out)
{
    switch (node.type) {
    case JsonNode::Type::Null:
        *out += "null";
        break;
    case JsonNode::Type::Bool:
        *out += node.boolean ? "true" : "false";
        break;
    // The text takes precedence over the number, so a changed number in a node that was read shows
    // only once its text is cleared.
    case JsonNode::Type::Number:
        *out += node.text.empty() ? JsonNumberText(node.number) : node.text;
        break;
    case JsonNode::Type::String:
        *out += JsonQuoted(node.text);
        break;
    case JsonNode::Type::Array:
        *out += '[';
        for (std::size_t i = 0; i < node.elements.size(); ++i) {
            *out += i == 0 ? "" : ", ";
            Write(node.elements[i], out);
        }
        *out += ']';
        break;
    case JsonNode::Type::Object:
        *out += '{';
        for (std::size_t i = 0; i < node.members.size(); ++i) {
            *out += i == 0 ? "" : ", ";
            *out += JsonQuoted(node.members[i].first) + ": ";
            Write(node.members[i].second, out);
        }
        *out += '}';
        break;
    }
}

} // namespace

std::string JsonQuoted(const std::string& text)
{
    std::string json = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        const std::size_t length = Utf8Length(bytes, i, text.size());
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (length == 0) {
            AppendUtf8(kReplacement, &json);
        } else {
            json.append(text, i, length);
        }
        // A malformed sequence is skipped one byte at a time, each byte giving its own U+FFFD: a
        // final E2 82 gives two.
        i += length == 0 ? 1 : length;
    }
    return json + "\"";
}

// `at` must be below text.size(), as the byte there is read before any bounds test.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    return Utf8Length(reinterpret_cast<const unsigned char*>(text.data()), at, text.size());
}

std::string JsonNumberText(double value)
{
    // JSON has no spelling for infinities or NaN.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // Nine significant digits bring a float back exactly, but a double may lose its last ones.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Searches linearly and returns a pointer into this node's members, valid only while they are
// unchanged.
const JsonNode* JsonNode::Find(const std::string& key) const
{
    for (const auto& member : members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

// Clears the node before reading, so the text must not be a string inside it. After a failure the
// node holds whatever was read up to there; the error is written only then.
bool ReadJson(const std::string& text, JsonNode* node, std::string* error)
{
    *node = JsonNode();
    return Reader(text).Document(node, error);
}

std::string WriteJson(const JsonNode& node)
{
    std::string out;
    Write(node, &out);
    return out;
}
