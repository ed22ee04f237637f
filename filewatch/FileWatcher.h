// FileWatcher: follows one file from a single-threaded loop and says, when polled,
// whether its content has changed since the content last reported or accepted.
//
// Watching: the file's folder is watched with inotify (one non-blocking, close-on-exec
// descriptor per watcher, one watch on the folder), so that every way of saving is
// seen: writing in place, writing another file and renaming it over the file, deleting
// and creating again; the file may be absent for any time. Events on other entries of
// the folder are read and dropped. Without a watch the watcher stats the file, at most
// once per statInterval: when inotify cannot be set up (no descriptor left), when
// forcePolling asks so, and while the folder cannot be watched (missing, replaced,
// moved away, the watch limit reached), in which case adding the watch is retried at
// the same pace and, once it is back, the file is checked once as after an event.
// A symbolic link is read through, but only the link's folder is watched; without a
// watch a change shows in stat's device, inode, size, mode, modification or change
// time, so a rewrite of equal size within one tick of the file system's clock goes
// unseen until the next change.
//
// Settling: an event (or a change seen by stat) starts or extends a burst; the file is
// read once the burst has settled, at the first poll at least settleTime after its
// last event, or at the first poll longestBurst after its first event if it never
// settles (then the next event starts a new burst). Polled every frame, a save is
// reported within settleTime plus one frame of its last write, without a watch within
// statInterval plus settleTime plus one frame (with the defaults and 60 frames a
// second, 0.12 s and 0.22 s). Without a watch the file is stat'ed once more before
// reading, and a change then extends the burst. The whole file is read within the
// poll, on the caller's thread, in 64 KiB reads.
//
// Comparing: the bytes read are compared (length and a 64-bit hash; two different
// contents of one length collide with a probability of about 2^-64) with the last
// content reported or accepted. Equal bytes report nothing, so a touch or a rewrite of
// the same bytes costs one read of the file and no more. A file that cannot be read
// (missing, a directory or other non-regular file, larger than maxBytes, a read error)
// reports Unreadable with the reason, once; it is reported again only with another
// reason. The first readable content after an Unreadable report is reported as
// Changed even when the bytes are those of before, so the caller learns the file is
// back. A new watcher knows no content: its first poll reads the file at once and
// reports it (Changed or Unreadable), unless the caller accepts what it read itself.
//
// Cost of a poll while nothing changes: with a watch, one read(2) of the descriptor
// that returns EAGAIN; without one, a comparison of times and one stat(2) per
// statInterval (and that read(2) while the descriptor waits for the folder to come
// back). No allocation, no clock reading (the time comes in as an argument, any
// steady clock's value; tests pass made-up times), no thread, no signal. The file is
// opened only when a burst settles. Failures of the watch itself are never reported:
// the watcher falls back to stat.
//
// Use from one thread. Fd() may be waited on with poll(2) or select(2) for events;
// NextPoll() says by when the next poll is needed even without one.
#ifndef FILE_WATCHER_H
#define FILE_WATCHER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace filewatch {

using WatchClock = std::chrono::steady_clock;

struct WatchOptions {
    // A burst is over after this long without an event.
    std::chrono::milliseconds settleTime {100};
    // A burst that goes on longer is read anyway.
    std::chrono::milliseconds longestBurst {2000};
    // Without a watch, the file is stat'ed (and the watch retried) at most this often.
    std::chrono::milliseconds statInterval {100};
    // A larger file is Unreadable.
    std::size_t maxBytes = std::size_t {1} << 30;
    // Never use inotify: stat only.
    bool forcePolling = false;
};

enum class FileChange {
    None, // nothing to do
    Changed, // content holds the file's new bytes
    Unreadable, // reason says why the file cannot be read
};

struct PollResult {
    FileChange change = FileChange::None;
    std::string content;
    std::string reason; // e.g. "No such file or directory"
};

class FileWatcher {
public:
    // Starts watching path (relative paths are taken from the working directory now
    // and later). Never fails: without inotify it stats. The first poll, at now or
    // later, reads the file.
    FileWatcher(std::string path, WatchClock::time_point now, const WatchOptions& options = {});
    ~FileWatcher();
    FileWatcher(FileWatcher&& other) noexcept;
    FileWatcher& operator=(FileWatcher&& other) noexcept;
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Takes content (which the caller read from the file itself) or an unreadable file
    // as the state already known, so that only a difference from it is reported. The
    // file is checked once more a settleTime after now, for a change that came between
    // the caller's read and the watch.
    void AcceptContent(std::string_view content, WatchClock::time_point now);
    void AcceptUnreadable(std::string reason, WatchClock::time_point now);

    // Reads the pending events (or stats when due) and, when a burst has settled, the
    // file. now must not go back between calls.
    PollResult Poll(WatchClock::time_point now);

    // Whether an event is waiting for its burst to settle.
    bool Pending() const { return pending; }
    // The latest time for the next poll, or nothing when only an event can bring news
    // (then wait on Fd()).
    std::optional<WatchClock::time_point> NextPoll() const;
    // The inotify descriptor, readable when events wait; -1 when stat is all there is.
    int Fd() const { return inotifyFd; }
    // Whether the folder is watched right now (else the file is stat'ed).
    bool HasWatch() const { return watchId >= 0; }
    const std::string& Path() const { return path; }

private:
    enum class Known { Nothing, Content, Unreadable };

    // The identity of the file as stat shows it (or why stat failed).
    struct StatStamp {
        int error = 0;
        std::uint64_t device = 0, inode = 0, size = 0, mode = 0;
        std::int64_t modifiedNs = 0, changedNs = 0;
        bool operator==(const StatStamp& other) const;
        bool operator!=(const StatStamp& other) const { return !(*this == other); }
    };
    static StatStamp TakeStamp(const std::string& path);

    void Release();
    bool AddWatch();
    void DropWatch();
    void ReadEvents(WatchClock::time_point now);
    void CheckWithoutWatch(WatchClock::time_point now);
    void NoteEvent(WatchClock::time_point now);
    WatchClock::time_point DueTime() const;
    bool StillChanging(WatchClock::time_point now);
    PollResult ReadAndCompare();

    std::string path;
    std::string folder;
    std::string name;
    WatchOptions options;
    int inotifyFd = -1;
    int watchId = -1;

    bool pending = false;
    WatchClock::time_point burstStart;
    WatchClock::time_point lastEvent;
    WatchClock::time_point nextStat;
    StatStamp stamp;

    Known known = Known::Nothing;
    std::uint64_t knownHash = 0;
    std::size_t knownSize = 0;
    std::string knownReason;
};

} // namespace filewatch

#endif
