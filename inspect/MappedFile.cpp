/*
 * Maps a regular file whole and hands its pages back as the reader moves on. The constructor
 * either sets data and size or leaves a message in error, and an empty file leaves all three
 * unset, which counts as success. ReleaseBefore moves released forward in page multiples.
 */
#include "MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Handing pages back costs a system call; a few megabytes at a time keeps that rare.
constexpr std::size_t kReleaseStep = 8u << 20;

std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

MappedFile::MappedFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open the file");
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        error = SystemError("cannot tell the file's size");
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (info.st_size > 0) {
        size = static_cast<std::size_t>(info.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            error = SystemError("cannot map the file");
            // Size returns to zero so that a null data never goes with a length.
            size = 0;
        } else {
            data = static_cast<const char*>(mapped);
            madvise(mapped, size, MADV_SEQUENTIAL);
        }
    }
    // The mapping outlives its descriptor, so closing here is right on every path.
    close(fd);
}

MappedFile::~MappedFile()
{
    if (data != nullptr)
        munmap(const_cast<char*>(data), size);
}

void MappedFile::ReleaseBefore(const char* position)
{
    if (data == nullptr || position < data)
        return;
    const std::size_t offset = static_cast<std::size_t>(position - data);
    if (offset < released + kReleaseStep)
        return;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded down, since the page holding position is still needed: with 4096-byte pages, offset
    // 8393608 gives end 8392704.
    const std::size_t end = offset / page * page;
    if (end > released) {
        madvise(const_cast<char*>(data) + released, end - released, MADV_DONTNEED);
        released = end;
    }
}
