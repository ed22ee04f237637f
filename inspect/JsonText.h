// JsonText: the JSON the inspector's reports are made of, written and read back.
//
// Contract:
// - JsonQuoted gives a JSON string literal of any bytes: quotes, backslashes and
//   control characters escaped (a line feed never ends a line of output), bytes that
//   are not UTF-8 replaced by U+FFFD. JsonNumberText gives %.9g, or null when the
//   value is not finite.
// - ReadJson reads one JSON text (RFC 8259, whitespace around it allowed) into a tree
//   and never reads past its input, recurses deeper than kJsonMaxDepth or throws: any
//   bytes at all give a tree or false with the byte offset and a reason. Numbers keep
//   their text as well as their value, so that a tree written again by WriteJson says
//   the same; duplicate keys are an error (a report's fields are looked up by name).
//   \u escapes become UTF-8, a lone surrogate U+FFFD.
// - WriteJson writes a tree on one line, ", " between elements and ": " after keys.
#ifndef JSON_TEXT_H
#define JSON_TEXT_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

std::string JsonQuoted(const std::string& text);
// The length of the UTF-8 sequence at text[at] (at < size), or 0 when the bytes there
// are not one (overlong forms and surrogates are not).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
std::string JsonNumberText(double value);

struct JsonNode {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text; // a string's value, or a number's text
    std::vector<JsonNode> elements;
    std::vector<std::pair<std::string, JsonNode>> members; // in their order

    // The member of an object of that name, or nullptr.
    const JsonNode* Find(const std::string& key) const;
};

const std::size_t kJsonMaxDepth = 64;

bool ReadJson(const std::string& text, JsonNode* node, std::string* error);

std::string WriteJson(const JsonNode& node);

#endif
