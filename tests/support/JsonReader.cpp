/*
 * Parses JSON by recursive descent over one string, with a single cursor, at, that the parsing
 * methods share and move past what they accept. parse_value picks the method by the first
 * character, and arrays and objects call it again for their contents. Results are built in place
 * in the caller's JsonValue, so a failed parse can leave it partly filled. Failure travels up as
 * false, while the cursor and the first recorded reason stay put for the error message.
 */
#include "JsonReader.h"

#include <cstdlib>
#include <cstring>

namespace {

class Parser {
public:
    explicit Parser(const std::string& text)
        : text(text)
    {
    }

    bool ParseDocument(JsonValue* value, std::string* error)
    {
        skip_space();
        // The comma operator skips trailing space before the end is tested. For "1 2" the number
        // leaves at on 1, the skip moves it to 2, and as the size is 3 the error reads "at byte 2:
        // text after the value".
        bool ok = parse_value(value, 0) && (skip_space(), at == text.size() || fail("text after the value"));
        if (!ok)
            *error = "at byte " + std::to_string(at) + ": " + why;
        return ok;
    }

private:
    // The first reason wins, which is the innermost one: a bad escape inside a member name stays
    // "bad escape" although parse_object then calls fail with "member name expected". It returns
    // false so that callers can return its result directly.
    bool fail(const char* reason)
    {
        if (why.empty())
            why = reason;
        return false;
    }

    void skip_space()
    {
        // strchr also matches the terminator of its own list, so a zero byte in the text needs the
        // extra test or it would pass as space.
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0')
            ++at;
    }

    bool take(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // Moves the cursor only on a full match. What follows the word is not looked at: "truex"
    // yields true here, and the leftover x is refused by whoever expects a comma, a bracket or the
    // end.
    bool take_word(const char* word)
    {
        const std::size_t length = std::strlen(word);
        if (text.compare(at, length, word) != 0)
            return false;
        at += length;
        return true;
    }

    bool parse_value(JsonValue* value, int depth)
    {
        // Bounds the recursion, so that a long run of opening brackets ends in an error instead of
        // exhausting the stack. The outermost value has depth 0, so depth 64 is still accepted.
        if (depth > 64)
            return fail("nested too deeply");
        if (at >= text.size())
            return fail("value expected");
        const char c = text[at];
        if (c == '{')
            return parse_object(value, depth);
        if (c == '[')
            return parse_array(value, depth);
        if (c == '"') {
            value->type = JsonValue::Type::String;
            return parse_string(&value->text);
        }
        if (take_word("true") || take_word("false")) {
            value->type = JsonValue::Type::Bool;
            value->boolean = c == 't';
            return true;
        }
        if (take_word("null")) {
            value->type = JsonValue::Type::Null;
            return true;
        }
        // Anything unrecognised ends up here too, so a stray letter is reported as "number
        // expected".
        return parse_number(value);
    }

    bool parse_number(JsonValue* value)
    {
        const std::size_t start = at;
        take('-');
        // A leading zero stands alone: "012" gives 0 with the cursor on the 1, which the caller
        // then rejects.
        if (take('0')) {
        } else if (at < text.size() && text[at] >= '1' && text[at] <= '9') {
            skip_digits();
        } else {
            return fail("number expected");
        }
        if (take('.') && !skip_digits())
            return fail("digits expected after the point");
        // The sign is optional, so its result is dropped by the comma and only the digits decide:
        // "1e+" fails, "1e5" and "1e+5" pass.
        if ((take('e') || take('E')) && ((take('+') || take('-')), !skip_digits()))
            return fail("digits expected in the exponent");
        value->type = JsonValue::Type::Number;
        // strtod gets only the span checked above, because by itself it would also take forms such
        // as "inf" or hexadecimal.
        value->number = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }

    bool skip_digits()
    {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at > start;
    }

    // Expects the cursor on the opening quote and appends to *out, which callers pass in empty.
    bool parse_string(std::string* out)
    {
        ++at; // the opening quote
        while (at < text.size()) {
            // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and
            // fail the control character test below.
            const auto c = static_cast<unsigned char>(text[at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (at >= text.size())
                break;
            const char e = text[at++];
            const char* simple = std::strchr("\"\\/bfnrt", e);
            if (simple != nullptr && e != '\0') {
                *out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else if (e == 'u') {
                if (at + 4 > text.size())
                    return fail("short \\u escape");
                char* end = nullptr;
                const std::string hex = text.substr(at, 4);
                const long code = std::strtol(hex.c_str(), &end, 16);
                if (*end != '\0')
                    return fail("bad \\u escape");
                at += 4;
                append_utf8(static_cast<unsigned>(code), out);
            } else {
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    // Surrogate pairs are not joined; the programs under test escape only control
    // characters.
    static void append_utf8(unsigned code, std::string* out)
    {
        // For example 0xE9 takes the two-byte form: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives
        // 0xA9.
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool parse_array(JsonValue* value, int depth)
    {
        value->type = JsonValue::Type::Array;
        ++at;
        skip_space();
        if (take(']'))
            return true;
        // A comma always demands another value, so "[1,]" fails at the bracket with "number
        // expected".
        do {
            skip_space();
            value->elements.emplace_back();
            if (!parse_value(&value->elements.back(), depth + 1))
                return false;
            skip_space();
        } while (take(','));
        return take(']') || fail("',' or ']' expected");
    }

    bool parse_object(JsonValue* value, int depth)
    {
        value->type = JsonValue::Type::Object;
        ++at;
        skip_space();
        if (take('}'))
            return true;
        do {
            skip_space();
            std::string key;
            if (at >= text.size() || text[at] != '"' || !parse_string(&key))
                return fail("member name expected");
            // Looked up before the new member is added, or the name would find itself.
            if (value->Find(key) != nullptr)
                return fail("duplicate member name");
            skip_space();
            if (!take(':'))
                return fail("':' expected");
            skip_space();
            value->members.emplace_back(key, JsonValue());
            if (!parse_value(&value->members.back().second, depth + 1))
                return false;
            skip_space();
        } while (take(','));
        return take('}') || fail("',' or '}' expected");
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& text;
    std::size_t at = 0;
    std::string why;
};

} // namespace

// Searches linearly and returns a pointer into this value, which must not be used after the value
// is gone.
const JsonValue* JsonValue::Find(const std::string& key) const
{
    for (const auto& member : members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

// The names come in document order, as parse_object appends members while it reads them.
std::vector<std::string> JsonValue::Keys() const
{
    std::vector<std::string> keys;
    for (const auto& member : members)
        keys.push_back(member.first);
    return keys;
}

// Clears *value first, because the parser appends to its text, elements and members and would
// otherwise add to an earlier result.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error)
{
    *value = JsonValue();
    return Parser(text).ParseDocument(value, error);
}
