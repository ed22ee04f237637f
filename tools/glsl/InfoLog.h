// Splits a glslang info log into its messages. A message starts at a line with a
// severity prefix ("ERROR: ", "WARNING: " and the like); indented lines after it
// continue it and are joined onto it, so that every message is one line. A message
// that carries a location ("ERROR: 2:15: ...") names the source string, counted from
// 0, and the line within that string, counted from 1, or as a #line directive set
// them (negative ones included). glslang's closing counts
// ("2 compilation errors.  No code generated.") and the note that it stopped after an
// error are not problems of the source and are left out.
#ifndef INFO_LOG_H
#define INFO_LOG_H

#include "FileReport.h"

#include <string>
#include <vector>

struct InfoLogMessage {
    Severity severity;
    int string; // -1: no location
    int line;
    std::string text;
};

std::vector<InfoLogMessage> ParseInfoLog(const std::string& log);

#endif
