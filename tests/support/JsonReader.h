// JsonReader: a strict reader of one JSON text into a tree, for tests that check the
// JSON output of the project's programs. Numbers are kept as doubles (exact for
// counts below 2^53); object members keep their order; duplicate keys are an error.
#ifndef JSON_READER_H
#define JSON_READER_H

#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> elements;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of an object, or nullptr when it has none of that name.
    const JsonValue* Find(const std::string& key) const;
    // The keys of an object, in order.
    std::vector<std::string> Keys() const;
};

// Parses text (surrounding whitespace allowed). False, with the byte offset and a
// reason in *error, when it is not exactly one valid JSON value.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

#endif
