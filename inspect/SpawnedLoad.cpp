#include "SpawnedLoad.h"
#include "ImportLimits.h"
#include "IsolatedLoad.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

// Long and odd enough that no one passes it by chance; it starts with "--" so that an
// older program given it stops at a usage error instead of loading a file named so.
const char kSpawnedLoadArgument[] = "--vellora-internal-spawned-load-7c1e9a";

namespace {

const char kLoadedTag = 'L';
const char kFailedTag = 'F';

// Past the import's own time limit, which the spawned process enforces, the time its
// start, its transfer and its end may take.
const double kSpareSeconds = 5.0;

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads fd to its end or until the deadline; false at the deadline.
bool ReadUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string* bytes)
{
    char buffer[65536];
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                  .count();
        if (left <= 0)
            return false;
        pollfd ready {fd, POLLIN, 0};
        const int got = poll(&ready, 1, static_cast<int>(left));
        if (got < 0 && errno != EINTR)
            return true;
        if (got <= 0)
            continue;
        const ssize_t size = read(fd, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0)
            return true;
        bytes->append(buffer, static_cast<std::size_t>(size));
    }
}

std::string ExitReason(int status)
{
    if (WIFSIGNALED(status))
        return "the import's process ended by signal " + std::to_string(WTERMSIG(status));
    return "the import's process ended without a result (exit status "
        + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
}

// Spawns the program in the hidden mode with its standard output on outFd; the pid,
// or -1 with *why.
pid_t Spawn(const std::string& path, int outFd, int inFd, std::string* why)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, inFd);
    // A group of its own, which the grandchild joins: one kill ends both.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The window's handlers and blocked signals are not the load's.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = "/proc/self/exe";
    std::string argument = kSpawnedLoadArgument;
    std::string file = path;
    char* argv[] = {program.data(), argument.data(), file.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        *why = std::strerror(error);
        return -1;
    }
    return pid;
}

bool ReadRecord(const std::string& bytes, int status, LoadedModel* model, std::string* reason)
{
    if (!bytes.empty() && bytes[0] == kFailedTag) {
        *reason = bytes.substr(1);
        return false;
    }
    if (bytes.empty() || bytes[0] != kLoadedTag) {
        *reason = ExitReason(status);
        return false;
    }
    return ReadSerialisedModel(bytes, model, reason);
}

} // namespace

bool IsSpawnedLoadCall(int argc, char** argv)
{
    return argc == 3 && std::strcmp(argv[1], kSpawnedLoadArgument) == 0;
}

int RunSpawnedLoad(const std::string& path)
{
    LoadedModel model;
    std::string reason;
    const std::string record = LoadModelIsolated(path, &model, &reason) ? SerialisedModel(model) : kFailedTag + reason;
    return WriteAll(STDOUT_FILENO, record) ? 0 : 1;
}

SpawnedLoad::~SpawnedLoad()
{
    Stop();
}

void SpawnedLoad::Stop()
{
    std::lock_guard<std::mutex> lock(guard);
    stopped = true;
    if (group > 0)
        kill(-group, SIGKILL);
}

bool SpawnedLoad::Load(const std::string& path, LoadedModel* model, std::string* reason)
{
    *model = LoadedModel();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *reason = std::string("could not start the import: ") + std::strerror(errno);
        return false;
    }
    std::string why;
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!stopped)
            pid = Spawn(path, out[1], out[0], &why);
        else
            why = "stopped";
        group = pid;
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        *reason = "could not start the import: " + why;
        return false;
    }
    const double seconds = ImportTimeLimit(FileBytes(path)) + kSpareSeconds;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::string bytes;
    const bool ended = ReadUntil(out[0], deadline, &bytes);
    close(out[0]);
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!ended)
            kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        // The group's leader is reaped: its number may be reused, and is never killed again.
        group = -1;
    }
    if (!ended) {
        *reason = "import timed out after " + std::to_string(static_cast<long long>(seconds)) + " s";
        return false;
    }
    return ReadRecord(bytes, status, model, reason);
}
