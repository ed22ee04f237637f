/*
 * Checks the argument parser by tables: each case holds an argument list and the complete list of
 * items it must give. Parse runs one parser over the arguments until its End item and turns each
 * item into a line of text, and ExpectItems compares those lines with the case's. Since whole
 * lists are compared, a missing, extra or reordered item fails as well as a wrong one. One table
 * covers accepted input, the other the errors that stop the parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentParser.h"

namespace {

using vellora::ArgumentParser;
using vellora::ParsedArgument;

// Every item the parser gives for the arguments, as "option NAME=VALUE", "operand X"
// or "usage error: TEXT", up to the end.
std::vector<std::string> Parse(std::vector<std::string> arguments)
{
    // Stands where a program's own name does; the parser must skip it, as the case with no
    // arguments expects no items. The insert comes before the c_str pointers are taken, because it
    // may move the strings.
    arguments.insert(arguments.begin(), "tool");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    // The third field is the text reported when the option's value is missing, as the "a missing
    // value" case shows.
    ArgumentParser parser(static_cast<int>(argv.size()), argv.data(),
        {{"--flag", false, ""}, {"--count", true, "--count needs a number"}});
    std::vector<std::string> items;
    // Only End stops the loop, so the parser has to give End after a usage error too.
    for (ParsedArgument item = parser.Next(); item.kind != ParsedArgument::Kind::End; item = parser.Next()) {
        switch (item.kind) {
        case ParsedArgument::Kind::Option:
            items.push_back("option " + item.name + "=" + item.value);
            break;
        case ParsedArgument::Kind::Operand:
            items.push_back("operand " + item.value);
            break;
        case ParsedArgument::Kind::UsageError:
            items.push_back("usage error: " + item.value);
            break;
        case ParsedArgument::Kind::End:
            break;
        }
    }
    return items;
}

struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> items;
};

void ExpectItems(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Parse(c.arguments), c.items);
    }
}

TEST(ArgumentParserTest, ReadsOptionsValuesAndOperands)
{
    // The split is at the first equals sign, so --count=a=b yields the value a=b. An option that
    // needs a value takes the next argument even if it starts with a dash. After the first double
    // dash everything is an operand, a second double dash included.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"a flag and an operand", {"--flag", "a"}, {"option --flag=", "operand a"}},
        {"a value as the next argument", {"--count", "3", "a"}, {"option --count=3", "operand a"}},
        {"a value after an equals sign", {"--count=3", "a"}, {"option --count=3", "operand a"}},
        {"an empty value after an equals sign", {"--count="}, {"option --count="}},
        {"a value that starts with a dash", {"--count", "-1"}, {"option --count=-1"}},
        {"a value that holds an equals sign", {"--count=a=b"}, {"option --count=a=b"}},
        {"operands between options", {"a", "--flag", "b"}, {"operand a", "option --flag=", "operand b"}},
        {"a lone dash is an operand", {"-", "--flag"}, {"operand -", "option --flag="}},
        {"an empty operand", {""}, {"operand "}},
        {"a double dash ends the options", {"--", "--flag", "-", "--"}, {"operand --flag", "operand -", "operand --"}},
    };
    ExpectItems(cases);
}

TEST(ArgumentParserTest, UsageErrorsEndTheParse)
{
    // Items before the error are still delivered, but nothing after it: the operand a that follows
    // --nope never shows up. The message names the option without its value, so --nope=1 is
    // reported as '--nope'.
    const std::vector<Case> cases = {
        {"an unknown option", {"--nope", "a"}, {"usage error: unknown option '--nope'"}},
        {"an unknown option with a value", {"--nope=1"}, {"usage error: unknown option '--nope'"}},
        {"a short option", {"-x"}, {"usage error: unknown option '-x'"}},
        {"a missing value", {"a", "--count"}, {"operand a", "usage error: --count needs a number"}},
        {"a value for a flag", {"--flag=1", "a"}, {"usage error: option '--flag' takes no value"}},
        {"a prefix is no option", {"--fla"}, {"usage error: unknown option '--fla'"}},
    };
    ExpectItems(cases);
}

} // namespace
