#include "InfoLog.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

struct Prefix {
    const char* text;
    Severity severity;
};

// Longer prefixes first: "INTERNAL ERROR: " must not be taken for an unknown line.
const Prefix prefixes[] = {
    {"INTERNAL ERROR: ", Severity::error},
    {"UNIMPLEMENTED: ", Severity::error},
    {"ERROR: ", Severity::error},
    {"WARNING: ", Severity::warning},
    {"NOTE: ", Severity::note},
};

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The decimal number at text[at], with a minus sign if there is one, moving at past
// it; false when there is none. A #line directive can make glslang count lines from
// any number, so numbers are taken whole, and held at the bounds of an int.
bool take_number(const std::string& text, std::size_t& at, int& number)
{
    const bool negative = at < text.size() && text[at] == '-';
    std::size_t end = negative ? at + 1 : at;
    long long value = 0;
    const long long bound = std::numeric_limits<int>::max();
    for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; end++) {
        value = std::min(bound + 1, value * 10 + (text[end] - '0'));
    }
    if (end == (negative ? at + 1 : at)) {
        return false;
    }
    at = end;
    number = static_cast<int>(negative ? std::max(-value, -bound - 1) : std::min(value, bound));
    return true;
}

bool is_bookkeeping(const InfoLogMessage& message)
{
    std::size_t at = 0;
    int count = 0;
    const std::string counted = " compilation error";
    if (take_number(message.text, at, count) && message.text.compare(at, counted.size(), counted) == 0) {
        return true;
    }
    return message.text == "'' : compilation terminated";
}

// Takes a leading "STRING:LINE: " off text into message.
void take_location(std::string& text, InfoLogMessage& message)
{
    std::size_t at = 0;
    int string = 0;
    int line = 0;
    if (!take_number(text, at, string) || text.compare(at, 1, ":") != 0) {
        return;
    }
    at++;
    if (!take_number(text, at, line) || text.compare(at, 2, ": ") != 0) {
        return;
    }
    message.string = string;
    message.line = line;
    text.erase(0, at + 2);
}

} // namespace

std::vector<InfoLogMessage> ParseInfoLog(const std::string& log)
{
    std::vector<InfoLogMessage> messages;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const Prefix* prefix = nullptr;
        for (const Prefix& candidate : prefixes) {
            if (line.compare(0, std::char_traits<char>::length(candidate.text), candidate.text) == 0) {
                prefix = &candidate;
                break;
            }
        }
        if (prefix != nullptr) {
            InfoLogMessage message {prefix->severity, -1, 0, std::string()};
            std::string text = line.substr(std::char_traits<char>::length(prefix->text));
            take_location(text, message);
            message.text = trimmed(text);
            messages.push_back(message);
            continue;
        }
        const std::string continuation = trimmed(line);
        if (continuation.empty()) {
            continue;
        }
        if (messages.empty()) {
            messages.push_back({Severity::error, -1, 0, continuation});
        } else {
            messages.back().text += " " + continuation;
        }
    }
    std::vector<InfoLogMessage> problems;
    for (const InfoLogMessage& message : messages) {
        if (!is_bookkeeping(message)) {
            problems.push_back(message);
        }
    }
    return problems;
}
