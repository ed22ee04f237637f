/*
 * Keeps one status line current on a terminal. Both public forms format a short head, then share
 * one path that joins it to the escaped name, cuts the whole to the terminal's width and writes it
 * over the previous line. The flag shown records whether a line is on screen, so clearing again,
 * as the destructor does, writes nothing.
 */
#include "ProgressLine.h"
#include "BatchReport.h"
#include "JsonText.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

const char kEraseToEnd[] = "\x1b[K";

std::size_t TerminalColumns(int fd)
{
    winsize size {};
    // The call can succeed and still report 0 columns, so a zero width also takes the fallback.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The text cut to at most `columns` characters, counting a UTF-8 sequence as one.
std::string CutToColumns(const std::string& text, std::size_t columns)
{
    std::size_t at = 0;
    for (std::size_t used = 0; at < text.size() && used < columns; ++used) {
        // A length of 0 still moves on by one byte, so the loop cannot stall.
        const std::size_t length = Utf8SequenceLength(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

} // namespace

bool ProgressWanted(int fd, bool quiet)
{
    return !quiet && isatty(fd) == 1;
}

ProgressLine::ProgressLine(int fd)
    : fd(fd)
{
}

ProgressLine::~ProgressLine()
{
    Clear();
}

void ProgressLine::Show(std::size_t done, std::size_t total, const std::string& current, double elapsedSeconds)
{
    char head[64];
    std::snprintf(head, sizeof head, "[%zu/%zu] %.1f s ", done, total, elapsedSeconds);
    ShowLine(head, current);
}

void ProgressLine::ShowPercent(int percent, const std::string& current, double elapsedSeconds)
{
    char head[64];
    std::snprintf(head, sizeof head, "[%d%%] %.1f s ", percent, elapsedSeconds);
    ShowLine(head, current);
}

void ProgressLine::ShowLine(const std::string& head, const std::string& current)
{
    const std::size_t columns = TerminalColumns(fd);
    // The free last column keeps the cursor from wrapping, after which "\r" would return to the
    // wrong row.
    const std::string line = CutToColumns(head + EscapedName(current), columns > 1 ? columns - 1 : 1);
    Emit("\r" + line + kEraseToEnd);
    shown = true;
}

void ProgressLine::Clear()
{
    if (!shown)
        return;
    Emit(std::string("\r") + kEraseToEnd);
    shown = false;
}

void ProgressLine::Emit(const std::string& bytes)
{
    const ssize_t ignored = write(fd, bytes.data(), bytes.size());
    (void)ignored;
}
