// ProgressLine: one line of progress on a terminal, rewritten in place ("\r", the
// text, then "erase to the end of the line") and erased when done, so that the
// report and the diagnostics around it stay as they would be without it.
//
// Contract: ProgressWanted says whether to show one at all: only when the descriptor
// is a terminal and the user did not ask for quiet. Show writes
// "[DONE/TOTAL] ELAPSED s NAME" (ShowPercent: "[P%] ELAPSED s NAME") cut to the terminal's width less one column (80
// when it cannot be told), with the name escaped as EscapedName escapes it and cut at a character's boundary; Clear
// erases the line if one is shown; the destructor clears. Writes are single write(2) calls; their failures are ignored,
// since progress is not output.
#ifndef PROGRESS_LINE_H
#define PROGRESS_LINE_H

#include <cstddef>
#include <string>

bool ProgressWanted(int fd, bool quiet);

class ProgressLine {
public:
    explicit ProgressLine(int fd);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(std::size_t done, std::size_t total, const std::string& current, double elapsedSeconds);
    void ShowPercent(int percent, const std::string& current, double elapsedSeconds);
    void Clear();

private:
    void ShowLine(const std::string& head, const std::string& current);
    void Emit(const std::string& bytes);

    int fd;
    bool shown = false;
};

#endif
