/*
 * Cuts text into tokens and turns whole tokens into numbers. Tokens are views into the caller's
 * buffer, valid as long as it is, and the caller's *position is the only state between calls.
 * NextToken skips line ends and leaves the rest to NextTokenOnLine; the parsers then take such a
 * token.
 */
#include "TextScan.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace textscan {

namespace {

// strtof takes a leading '+', std::from_chars does not.
std::string_view WithoutPlus(std::string_view token)
{
    // "+5" becomes "5", but "+-5" keeps its plus and is refused later, as strtof would refuse it.
    if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
        token.remove_prefix(1);
    return token;
}

template <typename Real> Real StrToReal(const char* text);

template <> float StrToReal<float>(const char* text)
{
    return std::strtof(text, nullptr);
}

template <> double StrToReal<double>(const char* text)
{
    return std::strtod(text, nullptr);
}

template <typename Real> bool ParseReal(std::string_view token, Real* value)
{
    token = WithoutPlus(token);
    if (token.empty())
        return false;
    const char* end = token.data() + token.size();
    const std::from_chars_result result = std::from_chars(token.data(), end, *value);
    // Refuses "1.5x", though *value may already hold 1.5: callers must not use it after false.
    if (result.ptr != end)
        return false;
    // Beyond the type's range from_chars leaves the value alone where strtof gives
    // zero, a subnormal or infinity; those are rare enough to ask strtof itself.
    if (result.ec == std::errc::result_out_of_range)
        *value = StrToReal<Real>(std::string(token).c_str());
    else if (result.ec != std::errc())
        return false;
    return true;
}

} // namespace

std::string_view NextTokenOnLine(const char** position, const char* end)
{
    const char* p = *position;
    while (p != end && IsBlank(*p))
        ++p;
    const char* begin = p;
    while (p != end && !IsSpace(*p))
        ++p;
    *position = p;
    return std::string_view(begin, static_cast<std::size_t>(p - begin));
}

std::string_view NextToken(const char** position, const char* end)
{
    const char* p = *position;
    while (p != end && IsSpace(*p))
        ++p;
    *position = p;
    return NextTokenOnLine(position, end);
}

void SkipLine(const char** position, const char* end)
{
    const char* p = *position;
    while (p != end && *p != '\n')
        ++p;
    *position = p == end ? p : p + 1;
}

bool ParseFloat(std::string_view token, float* value)
{
    return ParseReal(token, value);
}

bool ParseDouble(std::string_view token, double* value)
{
    return ParseReal(token, value);
}

bool ParseInteger(std::string_view token, long long* value)
{
    token = WithoutPlus(token);
    const char* end = token.data() + token.size();
    const std::from_chars_result result = std::from_chars(token.data(), end, *value);
    // Overflow is a plain failure here, with no fallback as for reals; "12.5" fails because
    // parsing stops at the point.
    return !token.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace textscan
