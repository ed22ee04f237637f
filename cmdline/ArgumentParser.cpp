/*
 * Walks argv once, handing out one result per call to Next; the position and the end-of-options
 * flag persist between calls. An argument that looks like an option is split at its first '=' and
 * matched by exact name against the known options. Callers loop until End or UsageError.
 */
#include "ArgumentParser.h"

#include <cstdio>
#include <utility>

namespace vellora {

ArgumentParser::ArgumentParser(int argc, const char* const* argv, std::vector<KnownOption> options)
    : argc(argc)
    , argv(argv)
    , options(std::move(options))
{
}

const KnownOption* ArgumentParser::find_option(const std::string& name) const
{
    for (const KnownOption& option : options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

ParsedArgument ArgumentParser::usage_error(std::string text)
{
    // Ends the loop in Next for good, so later calls fall through to End.
    next = argc;
    return {ParsedArgument::Kind::UsageError, "", std::move(text)};
}

ParsedArgument ArgumentParser::Next()
{
    while (next < argc) {
        const std::string argument = argv[next++];
        const bool looksLikeOption = argument.size() > 1 && argument[0] == '-';
        if (optionsEnded || !looksLikeOption) {
            return {ParsedArgument::Kind::Operand, "", argument};
        }
        if (argument == "--") {
            // Tested after the operand check, so a second "--" comes back as an operand.
            optionsEnded = true;
            continue;
        }
        // With no '=', npos makes substr take the whole argument; "--name=a=b" gives "--name" and
        // "a=b".
        const std::string::size_type equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const KnownOption* option = find_option(name);
        if (option == nullptr) {
            return usage_error("unknown option '" + name + "'");
        }
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                return usage_error("option '" + name + "' takes no value");
            }
            return {ParsedArgument::Kind::Option, name, ""};
        }
        // "--name=" counts as an empty value, not a missing one.
        if (equals != std::string::npos) {
            return {ParsedArgument::Kind::Option, name, argument.substr(equals + 1)};
        }
        if (next >= argc) {
            return usage_error(option->missingValue);
        }
        // Taken whatever it looks like: in "--name --", the "--" is the value and options
        // continue.
        return {ParsedArgument::Kind::Option, name, argv[next++]};
    }
    return {};
}

void PrintUsageError(const char* program, const std::string& text)
{
    std::fprintf(stderr, "%s: error: %s\nTry '%s --help' for more information.\n", program, text.c_str(), program);
}

} // namespace vellora
