/*
 * Turns inotify events or stat differences into one read of the file per settled burst of changes.
 * Poll drives it: ReadEvents and CheckWithoutWatch record a burst through NoteEvent, DueTime says
 * when it is over, and ReadAndCompare then reads the file and sets it against the known state. A
 * watchId of -1 switches the object to stat, while inotifyFd stays open so that the watch can be
 * added again. The caller supplies the time, and nothing here sleeps or waits.
 */
#include "FileWatcher.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filewatch {

namespace {

// The folder events that can change what the path names; IN_IGNORED, IN_UNMOUNT and
// IN_Q_OVERFLOW come without asking.
constexpr std::uint32_t entryEvents
    = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Each of these ends the use of the watch: it follows the folder itself and not its path, so after
// a move it would report on a folder the path no longer names.
constexpr std::uint32_t folderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

std::string ErrorText(int error)
{
    return std::generic_category().message(error);
}

// bits must lie in 1 to 63, since a shift by 64 is undefined; the callers pass 31 and 27.
std::uint64_t Rotate(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t Scramble(std::uint64_t word)
{
    return Rotate(word * 0x87c37b91114253d5ULL, 31) * 0x4cf5ad432745937fULL;
}

// Eight bytes a step, so that hashing keeps up with reading.
std::uint64_t ContentHash(std::string_view bytes)
{
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = Rotate(hash ^ Scramble(word), 27) * 5 + 0x52dce729;
    }
    // The 0 to 7 bytes left over go into a zeroed word: 19 bytes make two full steps and a tail of
    // 3. A final zero byte would leave the tail as it was, so the length is mixed in as well.
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    hash ^= Scramble(tail) ^ bytes.size();
    hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdULL;
    hash = (hash ^ (hash >> 33)) * 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 33);
}

struct FileRead {
    bool ok = false;
    std::string bytes;
    std::string reason;
};

FileRead Failed(std::string reason)
{
    FileRead read;
    read.reason = std::move(reason);
    return read;
}

std::string TooLarge(std::size_t maxBytes)
{
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

// Reads up to end of file, not up to the size stat gave: the file may grow meanwhile.
FileRead ReadOpenFile(int fd, std::size_t sizeHint, std::size_t maxBytes)
{
    constexpr std::size_t chunk = 64 * 1024;
    FileRead read;
    // One byte more than stat said, so that the read finding the end needs no growth.
    read.bytes.resize(std::min(sizeHint, maxBytes) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == read.bytes.size()) {
            read.bytes.resize(filled + chunk);
        }
        const ssize_t got = ::read(fd, &read.bytes[filled], read.bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Failed(ErrorText(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (filled > maxBytes) {
            return Failed(TooLarge(maxBytes));
        }
    }
    read.bytes.resize(filled);
    read.ok = true;
    return read;
}

FileRead ReadWholeFile(const std::string& path, std::size_t maxBytes)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the caller's loop.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Failed(ErrorText(errno));
    }
    struct stat info { };
    FileRead read;
    if (::fstat(fd, &info) != 0) {
        // The text is made before the close below, which may overwrite errno.
        read = Failed(ErrorText(errno));
    } else if (S_ISDIR(info.st_mode)) {
        read = Failed(ErrorText(EISDIR));
    } else if (!S_ISREG(info.st_mode)) {
        read = Failed("not a regular file");
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        read = Failed(TooLarge(maxBytes));
    } else {
        read = ReadOpenFile(fd, static_cast<std::size_t>(info.st_size), maxBytes);
    }
    ::close(fd);
    return read;
}

} // namespace

bool FileWatcher::StatStamp::operator==(const StatStamp& other) const
{
    return error == other.error && device == other.device && inode == other.inode && size == other.size
        && mode == other.mode && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

FileWatcher::StatStamp FileWatcher::TakeStamp(const std::string& path)
{
    StatStamp stamp;
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        // The other fields stay 0 after a failed stat, so two stamps of a missing file are equal,
        // while a file that appears or a different error makes them differ.
        stamp.error = errno;
        return stamp;
    }
    constexpr std::int64_t nsPerSecond = 1000000000;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.mode = info.st_mode;
    stamp.modifiedNs = info.st_mtim.tv_sec * nsPerSecond + info.st_mtim.tv_nsec;
    stamp.changedNs = info.st_ctim.tv_sec * nsPerSecond + info.st_ctim.tv_nsec;
    return stamp;
}

FileWatcher::FileWatcher(std::string watchedPath, WatchClock::time_point now, const WatchOptions& watchOptions)
    : path(std::move(watchedPath))
    , options(watchOptions)
{
    // Splits at the last slash: a/b.txt gives folder a and name b.txt, /b.txt gives folder / and
    // b.txt alone gives folder "." instead. The member path is used because watchedPath has been
    // moved from.
    const std::string::size_type slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    assert(!name.empty() && "the path must name a file, not end in a slash");

    if (!options.forcePolling) {
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    // The watch is set before the first poll reads the file, so a change made after that read
    // still raises an event.
    if (inotifyFd >= 0) {
        AddWatch();
    }
    stamp = TakeStamp(path);
    nextStat = now + options.statInterval;
    // Nothing is known yet: the first poll reads the file.
    pending = true;
    burstStart = now;
    // Dating the last event back by settleTime makes DueTime equal to now, so the first poll need
    // not wait.
    lastEvent = now - options.settleTime;
}

FileWatcher::~FileWatcher()
{
    Release();
}

FileWatcher::FileWatcher(FileWatcher&& other) noexcept
{
    *this = std::move(other);
}

FileWatcher& FileWatcher::operator=(FileWatcher&& other) noexcept
{
    if (this != &other) {
        Release();
        path = std::move(other.path);
        folder = std::move(other.folder);
        name = std::move(other.name);
        options = other.options;
        // The source is left with -1, so its destructor does not close the descriptor now used
        // here.
        inotifyFd = std::exchange(other.inotifyFd, -1);
        watchId = std::exchange(other.watchId, -1);
        pending = other.pending;
        burstStart = other.burstStart;
        lastEvent = other.lastEvent;
        nextStat = other.nextStat;
        stamp = other.stamp;
        known = other.known;
        knownHash = other.knownHash;
        knownSize = other.knownSize;
        knownReason = std::move(other.knownReason);
    }
    return *this;
}

void FileWatcher::Release()
{
    if (inotifyFd >= 0) {
        ::close(inotifyFd); // takes the watch with it
    }
    inotifyFd = -1;
    watchId = -1;
}

void FileWatcher::AcceptContent(std::string_view content, WatchClock::time_point now)
{
    known = Known::Content;
    knownHash = ContentHash(content);
    knownSize = content.size();
    knownReason.clear();
    // With pending cleared first, NoteEvent starts a new burst at now; an older burstStart could
    // bring the check forward.
    pending = false;
    NoteEvent(now);
}

void FileWatcher::AcceptUnreadable(std::string reason, WatchClock::time_point now)
{
    known = Known::Unreadable;
    knownReason = std::move(reason);
    pending = false;
    NoteEvent(now);
}

// Events are taken in before the due time is tested, so one that has just arrived can still put
// off the read. When ReadEvents loses the watch it sets nextStat to now, and the same poll then
// tries to watch the folder again.
PollResult FileWatcher::Poll(WatchClock::time_point now)
{
    if (inotifyFd >= 0) {
        ReadEvents(now);
    }
    if (!HasWatch() && now >= nextStat) {
        CheckWithoutWatch(now);
    }
    if (!pending || now < DueTime() || StillChanging(now)) {
        return {};
    }
    // Cleared before the read: with a watch, an event raised meanwhile stays queued and starts a
    // new burst at the next poll.
    pending = false;
    return ReadAndCompare();
}

std::optional<WatchClock::time_point> FileWatcher::NextPoll() const
{
    std::optional<WatchClock::time_point> next;
    if (pending) {
        next = DueTime();
    }
    if (!HasWatch()) {
        next = next ? std::min(*next, nextStat) : nextStat;
    }
    return next;
}

bool FileWatcher::AddWatch()
{
    const int id
        = ::inotify_add_watch(inotifyFd, folder.c_str(), entryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    watchId = id >= 0 ? id : -1;
    return HasWatch();
}

void FileWatcher::DropWatch()
{
    // After IN_IGNORED the kernel has removed the watch already; the call then fails
    // harmlessly.
    ::inotify_rm_watch(inotifyFd, watchId);
    watchId = -1;
}

void FileWatcher::ReadEvents(WatchClock::time_point now)
{
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // An overflow event has wd -1, so it must be tested before the watch id. Events were
            // lost and one may have concerned the file, so it counts as an event of the file.
            if (event->mask & IN_Q_OVERFLOW) {
                NoteEvent(now);
            } else if (event->wd != watchId || watchId < 0) {
                continue; // a watch dropped before
            } else if (event->mask & folderGoneEvents) {
                DropWatch();
                nextStat = now;
                NoteEvent(now);
            } else if (event->len > 0 && name == event->name) {
                // Events on the folder itself have len 0 and no name. The name ends at its first
                // zero byte, so the padding counted in len does not disturb the comparison.
                NoteEvent(now);
            }
        }
    }
}

void FileWatcher::CheckWithoutWatch(WatchClock::time_point now)
{
    nextStat = now + options.statInterval;
    // stamp is not renewed on this path. If the watch is lost later, the old stamp may differ and
    // cost one extra read, which reports nothing when the bytes are equal.
    if (inotifyFd >= 0 && AddWatch()) {
        NoteEvent(now); // whatever happened unwatched is checked once
        return;
    }
    const StatStamp current = TakeStamp(path);
    if (current != stamp) {
        stamp = current;
        NoteEvent(now);
    }
}

void FileWatcher::NoteEvent(WatchClock::time_point now)
{
    if (!pending) {
        pending = true;
        burstStart = now;
    }
    lastEvent = now;
}

WatchClock::time_point FileWatcher::DueTime() const
{
    // With the defaults, events from 0 ms to 1950 ms would settle at 2050 ms, but the longest
    // burst makes the read due at 2000 ms; a single event at 0 ms is due at 100 ms.
    return std::min(lastEvent + options.settleTime, burstStart + options.longestBurst);
}

bool FileWatcher::StillChanging(WatchClock::time_point now)
{
    // Past the longest burst the answer is no without a stat, or a file that keeps changing would
    // put off its read for ever. With a watch, ReadEvents has already noted the changes.
    if (HasWatch() || now >= burstStart + options.longestBurst) {
        return false;
    }
    const StatStamp current = TakeStamp(path);
    if (current == stamp) {
        return false;
    }
    stamp = current;
    NoteEvent(now);
    return true;
}

PollResult FileWatcher::ReadAndCompare()
{
    FileRead read = ReadWholeFile(path, options.maxBytes);
    PollResult result;
    if (!read.ok) {
        if (known == Known::Unreadable && knownReason == read.reason) {
            return result;
        }
        known = Known::Unreadable;
        knownReason = read.reason;
        result.change = FileChange::Unreadable;
        result.reason = std::move(read.reason);
        return result;
    }
    const std::uint64_t hash = ContentHash(read.bytes);
    // known is tested too because knownHash and knownSize keep their old values while the file is
    // unreadable.
    if (known == Known::Content && knownHash == hash && knownSize == read.bytes.size()) {
        return result;
    }
    known = Known::Content;
    knownHash = hash;
    knownSize = read.bytes.size();
    knownReason.clear();
    result.change = FileChange::Changed;
    result.content = std::move(read.bytes);
    return result;
}

} // namespace filewatch
