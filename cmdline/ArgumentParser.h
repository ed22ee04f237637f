// ArgumentParser: the command-line conventions of the project's tools, in one place.
//
// Options are long ones, "--name"; an option that takes a value accepts it as the next
// argument ("--name value") or after an equals sign ("--name=value"). "--" ends the
// options: every argument after it is an operand, even one that starts with "-". A
// lone "-" is an operand too (a tool may read it as standard input). Any other argument
// that starts with "-" and is not a known option is a usage error.
//
// Usage errors are printed as "PROGRAM: error: TEXT" followed by a line that points to
// "PROGRAM --help", on standard error.
#ifndef ARGUMENT_PARSER_H
#define ARGUMENT_PARSER_H

#include <string>
#include <vector>

namespace vellora {

struct KnownOption {
    std::string name; // with its leading "--"
    bool takesValue = false;
    // The usage error when the value is missing, such as "--details needs a count".
    std::string missingValue;
};

struct ParsedArgument {
    enum class Kind { Option, Operand, End, UsageError };
    Kind kind = Kind::End;
    std::string name; // the option's name (Option)
    std::string value; // the option's value, or the operand, or the usage error's text
};

class ArgumentParser {
public:
    // Reads argv[1..argc-1]; argv must outlive the parser.
    ArgumentParser(int argc, const char* const* argv, std::vector<KnownOption> options);

    // The next option or operand, End after the last one, or a UsageError (after which
    // the parser stays at End).
    ParsedArgument Next();

private:
    const KnownOption* find_option(const std::string& name) const;
    ParsedArgument usage_error(std::string text);

    int argc;
    const char* const* argv;
    std::vector<KnownOption> options;
    int next = 1;
    bool optionsEnded = false;
};

// Prints the usage error TEXT of PROGRAM on standard error, as described above.
void PrintUsageError(const char* program, const std::string& text);

} // namespace vellora

#endif
