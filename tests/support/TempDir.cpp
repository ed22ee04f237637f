#include "TempDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Removes path and, for a directory, everything below it. A directory a test left
// without permissions is opened up first; a symbolic link is removed as a link.
void RemoveTree(const fs::path& path)
{
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::directory) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
            RemoveTree(entry->path());
        }
    }
    fs::remove(path, error);
}

} // namespace

TempDir::TempDir()
{
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
        std::fprintf(stderr, "TempDir: no temporary directory: %s\n", error.message().c_str());
        return;
    }
    std::string pattern = (base / "vellora-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "TempDir: mkdtemp(%s) failed: %s\n", pattern.c_str(), std::strerror(errno));
        return;
    }
    path = fs::absolute(pattern, error).string();
}

TempDir::~TempDir()
{
    if (Ok() && !kept) {
        RemoveTree(path);
    }
}
