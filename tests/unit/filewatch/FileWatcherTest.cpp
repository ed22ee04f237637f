/*
 * Drives a file watcher through saves, deletions and folder swaps, once with inotify and once with
 * stat polling, and checks what each poll reports. A change is first noticed, which makes the
 * watcher pending, and is read and reported only after the file has been quiet for the settle
 * time. WatcherFixture holds the temporary folder, the watcher and a made-up clock that tests
 * advance by hand, so settle times are checked to the millisecond without sleeping. Options and
 * the file path have to be set before the watcher is started. Inotify events still arrive in real
 * time, so Notice waits for them while the made-up clock stands still.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileWatcher.h"
#include "TempDir.h"

using filewatch::FileChange;
using filewatch::FileWatcher;
using filewatch::PollResult;
using filewatch::WatchClock;
using filewatch::WatchOptions;
using namespace std::chrono_literals;

namespace {

enum class Mode { Inotify, Polling };

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores.
std::string ModeName(Mode mode)
{
    return mode == Mode::Inotify ? "Inotify" : "Polling";
}

// Every write moves the modification time to a second of its own, so that stat tells
// the writes apart however coarse the file system's clock.
void StampModified(const std::string& path)
{
    // Shared by every file and test in the process, so no two stamps are alike: the first write
    // gets 1000000000, the next 1000000001.
    static long second = 1000000000;
    const struct timespec times[2] = {{second, 0}, {second, 0}};
    ++second;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// The callers choose between O_TRUNC and O_APPEND. A failed ASSERT returns only from the function
// it stands in, so the test is marked as failed but the caller carries on.
void WriteBytes(const std::string& path, const std::string& bytes, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
    ASSERT_EQ(0, ::close(fd));
    // Has to come after the write, which would otherwise set the modification time back to the
    // current time.
    StampModified(path);
}

void WriteInPlace(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes, O_TRUNC);
}

void Append(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, bytes, O_APPEND);
}

void RenameOver(const std::string& path, const std::string& bytes)
{
    // Lies in the same folder as the target, so the rename stays within one file system and swaps
    // the file in one step. The path then leads to a new inode, and the stamp given to the
    // temporary file goes with it.
    const std::string temporary = path + ".new~";
    WriteInPlace(temporary, bytes);
    ASSERT_EQ(0, ::rename(temporary.c_str(), path.c_str()));
}

// Leaves a moment without any file, and the new file may be a different inode; a watcher bound to
// the old file itself would lose track here.
void DeleteAndCreate(const std::string& path, const std::string& bytes)
{
    ASSERT_EQ(0, ::unlink(path.c_str()));
    WriteInPlace(path, bytes);
}

struct SaveWay {
    const char* name;
    void (*save)(const std::string& path, const std::string& bytes);
};

const SaveWay saveWays[] = {
    {"InPlace", WriteInPlace},
    {"RenameOver", RenameOver},
    {"DeleteAndCreate", DeleteAndCreate},
};

// Drives a watcher of a file in a fresh folder with a made-up clock.
class WatcherFixture {
public:
    // Only the options are prepared here. The watcher does not exist until StartWatching, so a
    // test can still change options or file in between.
    explicit WatcherFixture(Mode watchMode)
        : mode(watchMode)
    {
        options.forcePolling = mode == Mode::Polling;
    }

    // Writes content, starts the watcher and takes its first report.
    void Start(const std::string& content)
    {
        // The file must exist before the first poll, which is then bound to report its content.
        // Taking that report here means that later polls in the test can only speak of later
        // changes.
        WriteInPlace(file, content);
        StartWatching();
        ASSERT_EQ(mode == Mode::Inotify, watcher->HasWatch());
        const PollResult first = watcher->Poll(now);
        ASSERT_EQ(FileChange::Changed, first.change);
        ASSERT_EQ(content, first.content);
    }

    // Uses file, now and options as they are at this call; calling it again replaces the watcher.
    void StartWatching() { watcher.emplace(file, now, options); }

    // Lets the watcher see what was just done to the folder: with inotify it polls,
    // the clock standing still, until the kernel's event has come; without, the clock
    // moves on by one stat interval. Returns what that poll said.
    PollResult Notice()
    {
        if (mode == Mode::Polling) {
            return After(options.statInterval);
        }
        // Measured on the real clock because the kernel delivers events in real time, whereas now
        // does not move in this loop.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            PollResult result = watcher->Poll(now);
            // Pending means the change was seen and is settling; a result other than None means it
            // was already reported. Either way there is nothing left to wait for.
            if (watcher->Pending() || result.change != FileChange::None) {
                return result;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no event came for " << file;
                return result;
            }
            // Waits up to 20 ms for an event. For a descriptor of -1 the system's poll ignores the
            // entry and simply sleeps that long.
            struct pollfd ready = {watcher->Fd(), POLLIN, 0};
            ::poll(&ready, 1, 20);
        }
    }

    // Moves the clock on and polls.
    PollResult After(std::chrono::milliseconds step)
    {
        // The only place where the made-up clock moves, so a test's time is the sum of its steps.
        now += step;
        return watcher->Poll(now);
    }

    // Notices the change and expects the report a settle time later, not before.
    void ExpectChangedTo(const std::string& content)
    {
        // If the change is noticed at time t, the poll at t + settleTime - 1ms must stay silent
        // and the one at t + settleTime must report. The limit itself therefore counts as settled.
        EXPECT_EQ(FileChange::None, Notice().change);
        EXPECT_EQ(FileChange::None, After(options.settleTime - 1ms).change);
        const PollResult result = After(1ms);
        EXPECT_EQ(FileChange::Changed, result.change);
        EXPECT_EQ(content, result.content);
        EXPECT_FALSE(watcher->Pending());
    }

    void ExpectNothingAfterSettling()
    {
        EXPECT_EQ(FileChange::None, Notice().change);
        EXPECT_EQ(FileChange::None, After(options.settleTime).change);
        // Shows that the wait is over and was decided as no change, not that the report is merely
        // late.
        EXPECT_FALSE(watcher->Pending());
    }

    Mode mode;
    WatchOptions options;
    TempDir dir;
    // Initialised from dir, so it has to stay declared after it.
    std::string file = dir.File("Shaders.glsl");
    // Apart from the test on the real clock, this is the only time the watcher is given.
    WatchClock::time_point now = WatchClock::time_point {} + 1h;
    // Declared last and so destroyed first, while the folder it watches still exists. Empty until
    // StartWatching.
    std::optional<FileWatcher> watcher;
};

class FileWatcherTest : public testing::TestWithParam<Mode>, public WatcherFixture {
protected:
    // GetParam is static, so it can be used while the base classes are still being built.
    FileWatcherTest()
        : WatcherFixture(GetParam())
    {
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, FileWatcherTest, testing::Values(Mode::Inotify, Mode::Polling),
    [](const testing::TestParamInfo<Mode>& info) { return ModeName(info.param); });

class FileWatcherSaveTest : public testing::TestWithParam<std::tuple<Mode, SaveWay>>, public WatcherFixture {
protected:
    FileWatcherSaveTest()
        : WatcherFixture(std::get<0>(GetParam()))
    {
    }
    void Save(const std::string& bytes) { std::get<1>(GetParam()).save(file, bytes); }
};

// Two modes times three ways to save make six runs of each test. The names join both parts, as in
// InotifyRenameOver, and must differ from each other.
INSTANTIATE_TEST_SUITE_P(ModesAndSaves, FileWatcherSaveTest,
    testing::Combine(testing::Values(Mode::Inotify, Mode::Polling), testing::ValuesIn(saveWays)),
    [](const testing::TestParamInfo<std::tuple<Mode, SaveWay>>& info) {
        return ModeName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

TEST_P(FileWatcherSaveTest, ReportsEachSaveOnceWhenSettled)
{
    Start("first");
    Save("second, longer");
    ExpectChangedTo("second, longer");
    // A second report of the same save would show up here.
    EXPECT_EQ(FileChange::None, After(1s).change);

    // Saves again because the first save may have replaced the inode; the watch has to outlive
    // that.
    Save("third");
    ExpectChangedTo("third");
}

TEST_P(FileWatcherSaveTest, TheSameBytesSavedAgainReportNothing)
{
    // The second save has a new modification time, so the watcher does notice it. Only comparing
    // the bytes with those last reported can keep it silent.
    Start("unchanged");
    Save("unchanged");
    ExpectNothingAfterSettling();
    // Still watching.
    Save("changed");
    ExpectChangedTo("changed");
}

TEST_P(FileWatcherTest, ATouchReportsNothing)
{
    Start("content");
    // Changes the times but no bytes. With inotify, Notice fails unless the watcher takes this
    // change of attributes as a reason to look again.
    StampModified(file);
    ExpectNothingAfterSettling();
}

TEST_P(FileWatcherTest, ABurstOfWritesIsReadOnceWhenItHasSettled)
{
    Start("");
    WriteInPlace(file, "");
    std::string whole;
    for (const char* piece : {"piece one; ", "piece two; ", "piece three; ", "piece four"}) {
        Append(file, piece);
        whole += piece;
        EXPECT_EQ(FileChange::None, Notice().change);
        // Half a settle time is too short to trigger the read, and the next piece starts the wait
        // afresh. After the last piece, noticed at t, the clock stands at t + settleTime / 2; the
        // two polls below bring it to one millisecond before t + settleTime and then exactly
        // there.
        EXPECT_EQ(FileChange::None, After(options.settleTime / 2).change);
    }
    EXPECT_EQ(FileChange::None, After(options.settleTime / 2 - 1ms).change);
    const PollResult result = After(1ms);
    EXPECT_EQ(FileChange::Changed, result.change);
    EXPECT_EQ(whole, result.content);
    EXPECT_EQ(FileChange::None, After(1s).change);
}

TEST_P(FileWatcherTest, ABurstThatNeverSettlesIsReadAfterTheLongestBurst)
{
    Start("");
    const WatchClock::time_point start = now;
    PollResult result;
    // Relies on a fresh PollResult holding None. The bound of twice the longest burst ends the
    // loop if no report ever comes.
    while (result.change == FileChange::None && now - start < 2 * options.longestBurst) {
        Append(file, "x");
        result = Notice();
        if (result.change == FileChange::None) {
            result = After(options.settleTime / 2);
        }
    }
    EXPECT_EQ(FileChange::Changed, result.change);
    // How many appends fit in before the read depends on the mode and the options, so only some
    // content is required, not an exact length.
    EXPECT_FALSE(result.content.empty());
    EXPECT_GE(now - start, options.longestBurst);
    // The clock moves in steps, so the report may come late: polling adds a stat interval before
    // the burst is noticed, and the limit can fall between two polls.
    EXPECT_LE(now - start, options.longestBurst + options.statInterval + options.settleTime);
}

TEST_P(FileWatcherTest, ADeletedFileIsUnreadableOnceAndReportedWhenBack)
{
    Start("content");
    ASSERT_EQ(0, ::unlink(file.c_str()));
    EXPECT_EQ(FileChange::None, Notice().change);
    const PollResult gone = After(options.settleTime);
    EXPECT_EQ(FileChange::Unreadable, gone.change);
    EXPECT_EQ("No such file or directory", gone.reason);

    // A file that comes and goes within the burst: still missing, nothing new to say.
    WriteInPlace(file, "brief");
    // Removed before any poll. In polling mode no stat ever sees the file, while inotify delivers
    // events about a file that is already gone; both must end in silence, since the reason has not
    // changed.
    ASSERT_EQ(0, ::unlink(file.c_str()));
    ExpectNothingAfterSettling();

    // Another reason is reported.
    ASSERT_EQ(0, ::mkdir(file.c_str(), 0755));
    EXPECT_EQ(FileChange::None, Notice().change);
    const PollResult folder = After(options.settleTime);
    EXPECT_EQ(FileChange::Unreadable, folder.change);
    EXPECT_EQ("Is a directory", folder.reason);
    // The folder occupies the file's name and has to go before the file can be written again.
    ASSERT_EQ(0, ::rmdir(file.c_str()));

    // Back with the bytes of before: reported, so that the caller knows it is back.
    WriteInPlace(file, "content");
    ExpectChangedTo("content");
}

TEST_P(FileWatcherTest, AFolderMadeLaterIsWatchedOnceItIsThere)
{
    const std::string folder = dir.File("later");
    // Start cannot be used here: it writes the file first, and the folder does not exist yet.
    file = folder + "/Shaders.glsl";
    StartWatching();
    EXPECT_FALSE(watcher->HasWatch());
    const PollResult missing = watcher->Poll(now);
    EXPECT_EQ(FileChange::Unreadable, missing.change);
    EXPECT_EQ("No such file or directory", missing.reason);

    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    WriteInPlace(file, "late");
    // With no folder there is nothing for inotify to watch, so in both modes the watcher finds the
    // newcomer by its regular stat. That is why the clock is moved by one interval instead of
    // calling Notice.
    EXPECT_EQ(FileChange::None, After(options.statInterval).change);
    EXPECT_EQ(mode == Mode::Inotify, watcher->HasWatch());
    const PollResult found = After(options.settleTime);
    EXPECT_EQ(FileChange::Changed, found.change);
    EXPECT_EQ("late", found.content);

    // This save has to come through the watch that was just set up, not through the stat that
    // found the folder.
    WriteInPlace(file, "later still");
    ExpectChangedTo("later still");
}

TEST_P(FileWatcherTest, FollowsTheFileIntoAFolderPutInThePlaceOfItsOwn)
{
    const std::string folder = dir.File("shaders");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    file = folder + "/Shaders.glsl";
    Start("old folder");

    // An inotify watch belongs to the inode, not to the path, so it goes along with the renamed
    // folder. The watcher has to notice that and watch the new folder under the old path.
    ASSERT_EQ(0, ::rename(folder.c_str(), (folder + ".old").c_str()));
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    WriteInPlace(file, "new folder");
    ExpectChangedTo("new folder");
    EXPECT_EQ(mode == Mode::Inotify, watcher->HasWatch());

    WriteInPlace(file, "new folder, saved again");
    ExpectChangedTo("new folder, saved again");
}

TEST_P(FileWatcherTest, AcceptedContentIsNotReportedAgain)
{
    WriteInPlace(file, "read by the caller");
    StartWatching();
    // Takes the place of the first report, so the first poll, which would otherwise report
    // Changed, has nothing to say. Start is avoided because it insists on that report.
    watcher->AcceptContent("read by the caller", now);
    EXPECT_EQ(FileChange::None, watcher->Poll(now).change);
    EXPECT_EQ(FileChange::None, After(options.settleTime).change);
    EXPECT_FALSE(watcher->Pending());

    RenameOver(file, "saved");
    ExpectChangedTo("saved");
}

TEST_P(FileWatcherTest, AChangeMadeBeforeTheWatchBeganIsFoundAfterAccepting)
{
    WriteInPlace(file, "saved after the caller read it");
    StartWatching();
    watcher->AcceptContent("what the caller read", now);
    EXPECT_EQ(FileChange::None, watcher->Poll(now).change);
    // The write came before the watch, so no event will ever announce it and Notice would wait in
    // vain. The watcher has to check the file by itself one settle time after accepting.
    const PollResult result = After(options.settleTime);
    EXPECT_EQ(FileChange::Changed, result.change);
    EXPECT_EQ("saved after the caller read it", result.content);
}

TEST_P(FileWatcherTest, AnAcceptedUnreadableFileIsReportedOnlyWhenItCanBeRead)
{
    StartWatching();
    // The accepted reason equals the one a read would give now, so it counts as already reported.
    watcher->AcceptUnreadable("No such file or directory", now);
    EXPECT_EQ(FileChange::None, After(options.settleTime).change);

    WriteInPlace(file, "here at last");
    ExpectChangedTo("here at last");
}

TEST_P(FileWatcherTest, FollowsTheFileOnTheRealClock)
{
    WriteInPlace(file, "before");
    watcher.emplace(file, WatchClock::now(), options);
    EXPECT_EQ("before", watcher->Poll(WatchClock::now()).content);

    RenameOver(file, "after");
    const auto deadline = WatchClock::now() + 5s;
    PollResult result;
    while (result.change == FileChange::None && WatchClock::now() < deadline) {
        // Waits as a caller without frames would: on the descriptor, until the next poll is due.
        const std::optional<WatchClock::time_point> next = watcher->NextPoll();
        // Rounded up, so that 12.3 ms become 13 and the wait does not end just before the poll is
        // due, which would make the loop spin. A time already past gives a negative wait, which is
        // raised to 0 below because the system's poll takes a negative timeout as endless. Without
        // a descriptor that call gets no entries and only sleeps.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>((next ? *next : deadline) - WatchClock::now());
        struct pollfd ready = {watcher->Fd(), POLLIN, 0};
        ::poll(&ready, watcher->Fd() >= 0 ? 1 : 0, static_cast<int>(std::max(wait.count(), 0L)));
        result = watcher->Poll(WatchClock::now());
    }
    EXPECT_EQ(FileChange::Changed, result.change);
    EXPECT_EQ("after", result.content);
}

TEST(FileWatcherInotifyTest, ItsDescriptorIsNonBlockingCloseOnExecAndReadableOnEvents)
{
    WatcherFixture fixture(Mode::Inotify);
    fixture.Start("a");
    const int fd = fixture.watcher->Fd();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(fixture.watcher->NextPoll()) << "idle, only an event brings news";

    WriteInPlace(fixture.file, "b");
    struct pollfd ready = {fd, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&ready, 1, 5000));
    // This poll takes in the event but reports nothing yet; from here on the settle time decides,
    // and NextPoll names its end exactly.
    EXPECT_EQ(FileChange::None, fixture.watcher->Poll(fixture.now).change);
    EXPECT_TRUE(fixture.watcher->Pending());
    EXPECT_EQ(fixture.now + fixture.options.settleTime, fixture.watcher->NextPoll());
}

TEST(FileWatcherInotifyTest, OtherFilesOfTheFolderAreNoEvent)
{
    WatcherFixture fixture(Mode::Inotify);
    fixture.Start("a");
    WriteInPlace(fixture.dir.File("Other.glsl"), "other");
    // Both this name and its temporary one begin with the watched file's name, so a comparison by
    // prefix would wrongly match.
    RenameOver(fixture.dir.File("Shaders.glsl.bak"), "backup");
    struct pollfd ready = {fixture.watcher->Fd(), POLLIN, 0};
    // Without this wait the next poll could run before the events arrive, and its silence would
    // prove nothing.
    ASSERT_EQ(1, ::poll(&ready, 1, 5000)) << "the folder's events have come";
    EXPECT_EQ(FileChange::None, fixture.watcher->Poll(fixture.now).change);
    EXPECT_FALSE(fixture.watcher->Pending());
    // Events left unread would keep the descriptor readable, and a caller waiting on it would wake
    // again and again.
    EXPECT_EQ(0, ::poll(&ready, 1, 0)) << "all read";
}

TEST(FileWatcherPollingTest, StatsAtMostOncePerInterval)
{
    WatcherFixture fixture(Mode::Polling);
    fixture.Start("a");
    EXPECT_EQ(-1, fixture.watcher->Fd());
    EXPECT_EQ(fixture.now + fixture.options.statInterval, fixture.watcher->NextPoll());

    WriteInPlace(fixture.file, "bb");
    // One millisecond before the interval is over the changed file must not even be noticed; at
    // the full interval it is noticed, and the settle time starts there.
    EXPECT_EQ(FileChange::None, fixture.After(fixture.options.statInterval - 1ms).change);
    EXPECT_FALSE(fixture.watcher->Pending());
    EXPECT_EQ(FileChange::None, fixture.After(1ms).change);
    EXPECT_TRUE(fixture.watcher->Pending());
    EXPECT_EQ(fixture.now + fixture.options.settleTime, fixture.watcher->NextPoll());
}

TEST(FileWatcherPollingTest, AWriteSinceTheLastStatPutsTheReadOff)
{
    WatcherFixture fixture(Mode::Polling);
    fixture.options.statInterval = 250ms;
    fixture.Start("a");
    WriteInPlace(fixture.file, "ab");
    EXPECT_EQ(FileChange::None, fixture.After(fixture.options.statInterval).change);
    // Falls between two stats, so nothing tells the watcher of it until it looks at the file again
    // before reading.
    Append(fixture.file, "c");
    // The first write was noticed at statInterval, so its read is due now. The stat before the
    // read finds a new size and time, and the read moves to statInterval + 2 * settleTime, where
    // the whole "abc" is reported.
    EXPECT_EQ(FileChange::None, fixture.After(fixture.options.settleTime).change);
    EXPECT_TRUE(fixture.watcher->Pending());
    const PollResult result = fixture.After(fixture.options.settleTime);
    EXPECT_EQ(FileChange::Changed, result.change);
    EXPECT_EQ("abc", result.content);
}

// The lambdas in the table capture nothing and so convert to plain function pointers. The fifo
// case also catches a blocking open, which would hang because nobody opens the other end for
// writing.
struct UnreadableCase {
    const char* name;
    void (*make)(const std::string& path);
    const char* reason;
};

const UnreadableCase unreadableCases[] = {
    {"Missing", [](const std::string&) {}, "No such file or directory"},
    {"Folder", [](const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); }, "Is a directory"},
    {"Fifo", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); }, "not a regular file"},
    {"TooLarge", [](const std::string& path) { WriteInPlace(path, "12345"); }, "larger than 4 bytes"},
};

TEST(FileWatcherUnreadableTest, SaysWhyTheFileCannotBeRead)
{
    for (const UnreadableCase& unreadable : unreadableCases) {
        SCOPED_TRACE(unreadable.name);
        WatcherFixture fixture(Mode::Inotify);
        // One byte less than the five that the TooLarge case writes.
        fixture.options.maxBytes = 4;
        unreadable.make(fixture.file);
        // Not Start, which would create a regular file and expect its content as the first report.
        fixture.StartWatching();
        const PollResult result = fixture.watcher->Poll(fixture.now);
        EXPECT_EQ(FileChange::Unreadable, result.change);
        EXPECT_EQ(unreadable.reason, result.reason);
        EXPECT_EQ(FileChange::None, fixture.After(1s).change);
    }
}

TEST(FileWatcherUnreadableTest, AFileOfExactlyTheLargestSizeIsRead)
{
    WatcherFixture fixture(Mode::Inotify);
    fixture.options.maxBytes = 4;
    // The assertions are inside Start, which requires a first report of Changed with all four
    // bytes; the size limit is therefore inclusive.
    fixture.Start("1234");
}

} // namespace
