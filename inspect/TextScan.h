// TextScan: tokens and numbers of the text model formats. Numbers are read to the
// value strtof (or strtod) gives for the same text, but a token counts only when all
// of it is the number.
#ifndef TEXT_SCAN_H
#define TEXT_SCAN_H

#include <string_view>

namespace textscan {

// Blanks separate tokens within a line; a line ends at '\n' ('\r' before it is a blank).
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
inline bool IsSpace(char c)
{
    return IsBlank(c) || c == '\n';
}

// The next token of [*position, end) after any blanks, without crossing a line's end
// (empty at the line's end); *position goes past it.
std::string_view NextTokenOnLine(const char** position, const char* end);
// The same, crossing line ends.
std::string_view NextToken(const char** position, const char* end);
// Past the next '\n' (or to end).
void SkipLine(const char** position, const char* end);

bool ParseFloat(std::string_view token, float* value);
bool ParseDouble(std::string_view token, double* value);
bool ParseInteger(std::string_view token, long long* value);

} // namespace textscan

#endif
