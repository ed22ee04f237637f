#include "InfoLog.h"

#include <regex>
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

bool is_bookkeeping(const InfoLogMessage& message)
{
    static const std::regex count("[0-9]+ compilation errors?\\..*");
    return std::regex_match(message.text, count) || message.text == "'' : compilation terminated";
}

// Takes a leading "STRING:LINE: " off text into message.
void take_location(std::string& text, InfoLogMessage& message)
{
    static const std::regex location("([0-9]+):([0-9]+): (.*)");
    std::smatch match;
    if (std::regex_match(text, match, location)) {
        message.string = std::stoi(match[1].str());
        message.line = std::stoi(match[2].str());
        text = match[3].str();
    }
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
