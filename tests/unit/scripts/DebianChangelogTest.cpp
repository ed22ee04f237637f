// cmake/DebianChangelog.cmake, run by the real CMake on small Markdown changelogs: the
// Debian changelog it writes, read back, and the headings it refuses.
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Converts markdown as the packages' changelog of version; the output file's text in
// *written when it succeeded.
CommandResult Convert(const TempDir& dir, const std::string& markdown, const std::string& version, std::string* written)
{
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before CMake opens it.
        std::ofstream(dir.File("CHANGELOG.md")) << markdown;
    }
    const std::string output = dir.File("changelog");
    // Tests call this repeatedly in one directory. Without the removal, a refused conversion would
    // leave the previous call's changelog to be read back as its own. The result is ignored
    // because on the first call there is nothing to remove.
    std::remove(output.c_str());
    const CommandResult result
        = RunCommand({"cmake", "-DINPUT=" + dir.File("CHANGELOG.md"), "-DOUTPUT=" + output, "-DPACKAGE=vellora",
                         "-DVERSION=" + version, "-DMAINTAINER=Some One <one@example.org>", "-P",
                         VELLORA_SOURCE_DIR "/cmake/DebianChangelog.cmake"},
            std::chrono::seconds(60));
    // If CMake wrote no file, the open fails, nothing is copied and *written becomes the empty
    // string, which the refusal test relies on.
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    *written = text.str();
    return result;
}

TEST(DebianChangelog, SectionsBecomeEntriesWithWrappedItemsAndDatedTrailers)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The input packs several conversions together: text before the first section is dropped, a
    // semicolon, CMake's list separator, has to survive, a link shrinks to its text, an indented
    // line joins its item before wrapping, and a plain paragraph becomes an item.
    const std::string markdown = "# Changelog\n\nIntroduction, not part of any entry.\n\n"
                                 "## 2.1.0 (2027-02-28)\n\n"
                                 "- A change; with a semicolon and a [link](docs/x.md) in a line that is long enough "
                                 "to be wrapped\n  onto the next line, continued here.\n"
                                 "- Another.\n\n"
                                 "## 2.0.0 (2024-01-01)\n\nA paragraph of its own.\n";
    std::string written;
    const CommandResult result = Convert(dir, markdown, "2.1.0", &written);
    ASSERT_TRUE(result.Succeeded()) << result.error << result.stderrText;
    // The whole file is compared, so blank lines and indentation count. The first item line is 77
    // columns wide; the next word, "wrapped", would make it 85.
    EXPECT_EQ(written,
        "vellora (2.1.0) unstable; urgency=medium\n"
        "\n"
        "  * A change; with a semicolon and a link in a line that is long enough to be\n"
        "    wrapped onto the next line, continued here.\n"
        "  * Another.\n"
        "\n"
        " -- Some One <one@example.org>  Sun, 28 Feb 2027 00:00:00 +0000\n"
        "\n"
        "vellora (2.0.0) unstable; urgency=medium\n"
        "\n"
        "  * A paragraph of its own.\n"
        "\n"
        " -- Some One <one@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n");
}

struct DateCase {
    const char* date;
    const char* trailerDate;
};

// Days of the week across January and February (counted with the year before), a leap
// day and the turn of a century.
TEST(DebianChangelog, TheTrailerCarriesTheDayOfTheWeek)
{
    // 2000 is divisible by 400 and has a 29 February, 2100 is not and has none: counting one there
    // would turn Monday, 1 March 2100 into Tuesday.
    const DateCase cases[] = {
        {"2026-12-24", "Thu, 24 Dec 2026"},
        {"2000-02-29", "Tue, 29 Feb 2000"},
        {"2025-01-31", "Fri, 31 Jan 2025"},
        {"1999-12-31", "Fri, 31 Dec 1999"},
        {"2100-03-01", "Mon, 01 Mar 2100"},
    };
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.date);
        std::string written;
        const CommandResult result
            = Convert(dir, std::string("## 1.0.0 (") + c.date + ")\n\n- A change.\n", "1.0.0", &written);
        ASSERT_TRUE(result.Succeeded()) << result.error << result.stderrText;
        // The search text starts at the > that closes the maintainer's address and runs to the
        // line feed, so it also pins the two spaces before the date.
        EXPECT_NE(written.find(std::string(">  ") + c.trailerDate + " 00:00:00 +0000\n"), std::string::npos) << written;
    }
}

struct RefusedCase {
    const char* label;
    const char* markdown;
    const char* message; // the start of CMake's message, which it wraps at about 80 columns
};

TEST(DebianChangelog, RefusesUndatedHeadingsAndAnotherNewestVersion)
{
    // Each input is converted as version 1.0.0. In the first, the undated heading is the third
    // line, hence the 3 in the message; the other two fail on comparing the newest section, which
    // is empty when there is no heading.
    const RefusedCase cases[] = {
        {"no date", "# Changelog\n\n## 1.0.0\n\n- A change.\n", "CHANGELOG.md:3: error: a section heading must read"},
        {"another version", "## 0.9.0 (2026-01-01)\n\n- A change.\n", "the newest section is \"0.9.0\""},
        {"no section", "# Changelog\n", "the newest section is \"\""},
    };
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string written;
        const CommandResult result = Convert(dir, c.markdown, "1.0.0", &written);
        // A refusal exits with a nonzero status, so only finished can be required here, not
        // Succeeded().
        ASSERT_TRUE(result.finished) << result.error;
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.stderrText.find(c.message), std::string::npos) << result.stderrText;
        EXPECT_EQ(written, "");
    }
}

} // namespace
