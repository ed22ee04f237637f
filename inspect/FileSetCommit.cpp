/*
 * Writes each file under a temporary name beside its target and renames them all only after the
 * last one is flushed. Slot i of a process-wide table holds the temporary name of file i, and the
 * signal handler, the clean-up and the renames all read it. Temporaries installs the handler and,
 * on leaving scope, removes whatever the table still counts, so an early return needs no clean-up
 * of its own. The table is shared, so commits must run one at a time.
 */
#include "FileSetCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The temporary files that exist, for the signal handler: fixed storage, since the
// handler may neither allocate nor lock.
constexpr int kMaxFiles = 16;
constexpr std::size_t kMaxPath = 4096;
char temporaries[kMaxFiles][kMaxPath];
volatile std::sig_atomic_t temporaryCount = 0;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporariesAndEnd(int signal)
{
    for (int i = 0; i < temporaryCount; ++i)
        unlink(temporaries[i]);
    // The signal is blocked while its handler runs, so the raised one waits until the handler
    // returns and then takes the default action.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Installs the handler for the life of the object and removes what is left.
class Temporaries {
public:
    Temporaries()
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals)
            sigaddset(&action.sa_mask, signal);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &action, &saved[i]);
    }
    ~Temporaries()
    {
        // Files go before the old signal actions come back; the other way round, a signal in
        // between could end the process and leave them.
        RemoveAll();
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &saved[i], nullptr);
    }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    // Creates the temporary file for path; its descriptor, or -1 with errno set.
    int Create(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        // "out/a.obj" gives "out/.a.obj.XXXXXX" and "a.obj" gives ".a.obj.XXXXXX"; the same folder
        // lets rename replace the target in one step.
        const std::string pattern = folder + "." + name + ".XXXXXX";
        // The size must stay below kMaxPath to leave room for the terminating null.
        if (temporaryCount >= kMaxFiles || pattern.size() >= kMaxPath) {
            errno = ENAMETOOLONG;
            return -1;
        }
        char* slot = temporaries[temporaryCount];
        std::memcpy(slot, pattern.c_str(), pattern.size() + 1);
        // Held back while the name is made and counted, so that the handler never
        // misses a file.
        const Blocked blocked;
        const int fd = mkstemp(slot);
        if (fd >= 0)
            temporaryCount = temporaryCount + 1;
        return fd;
    }
    const char* Name(int i) const { return temporaries[i]; }
    // The renamed files are no longer temporary.
    void Forget() { temporaryCount = 0; }

    // Blocks the signals for its life.
    class Blocked {
    public:
        Blocked()
        {
            sigset_t set;
            sigemptyset(&set);
            for (const int signal : kSignals)
                sigaddset(&set, signal);
            sigprocmask(SIG_BLOCK, &set, &previous);
        }
        ~Blocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
        Blocked(const Blocked&) = delete;
        Blocked& operator=(const Blocked&) = delete;

    private:
        sigset_t previous;
    };

private:
    void RemoveAll()
    {
        const Blocked blocked;
        for (int i = 0; i < temporaryCount; ++i)
            unlink(temporaries[i]);
        temporaryCount = 0;
    }

    struct sigaction saved[3];
};

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part: of 10 bytes, 4 written leave 6 to write from offset 4. Empty
        // contents skip the loop and succeed.
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool Fail(const std::string& path, std::string* error)
{
    *error = path + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool CommitFileSet(const FileSet& files, std::string* error)
{
    Temporaries temporaries;
    // The umask can only be read by setting it, so it is put back at once. mkstemp makes files
    // private; with a mask of 022, fchmod below gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    for (const auto& [path, bytes] : files) {
        const int fd = temporaries.Create(path);
        if (fd < 0)
            return Fail(path, error);
        const bool written = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
        // Kept because close may overwrite errno before the message is made.
        const int writeError = errno;
        const bool closed = close(fd) == 0;
        if (!written || !closed) {
            errno = written ? errno : writeError;
            return Fail(path, error);
        }
    }
    // Declared after temporaries, so it ends first: on success, Forget has already run when a
    // waiting signal arrives, and the handler removes nothing.
    const Temporaries::Blocked blocked;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (rename(temporaries.Name(static_cast<int>(i)), files[i].first.c_str()) != 0)
            return Fail(files[i].first, error);
    }
    temporaries.Forget();
    return true;
}
