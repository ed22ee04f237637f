/*
 * Turns the given paths into a sorted list of model files without duplicates, and cuts such a list
 * into shards. A path that is not a folder is taken as it is; a folder is walked recursively, and
 * its files pass an extension test and then the include and exclude globs. Entries of all paths
 * gather in one vector that is sorted at the end, so the order in which the system returns folder
 * entries does not show. ShardOf needs that fixed order for separate runs to agree on their parts.
 */
#include "FileList.h"
#include "BatchReport.h"

#include <assimp/Importer.hpp>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, stay as
// they are.
std::string LowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Keeps empty components: "/a" gives "" and "a", "a/" gives "a" and "", and "" gives one empty
// component.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Pattern components from p on against path components from n on; "**" takes any
// number of components.
bool ComponentsMatch(
    const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path, std::size_t n)
{
    if (p == pattern.size())
        return n == path.size();
    if (pattern[p] == "**") {
        for (std::size_t skip = n; skip <= path.size(); ++skip) {
            if (ComponentsMatch(pattern, p + 1, path, skip))
                return true;
        }
        return false;
    }
    return n < path.size() && fnmatch(pattern[p].c_str(), path[n].c_str(), 0) == 0
        && ComponentsMatch(pattern, p + 1, path, n + 1);
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& relative)
{
    return std::any_of(
        patterns.begin(), patterns.end(), [&](const std::string& p) { return PathMatches(p, relative); });
}

// Expects the extensions in lower case without the dot. Something must stand before the dot:
// "a.obj" passes (5 > 4), ".obj" does not (4 > 4).
bool HasModelExtension(const std::string& name, const std::vector<std::string>& extensions)
{
    const std::string lower = LowerCase(name);
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
        return lower.size() > extension.size() + 1 && lower[lower.size() - extension.size() - 1] == '.'
            && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0;
    });
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Carries each path in two forms: relative to the root for the globs, and joined to the root for
// opening. It does not own options and files, so both must outlive it.
class FolderWalk {
public:
    FolderWalk(const std::string& root, const FileListOptions& options, std::vector<ListedFile>* files)
        : root(root)
        , options(options)
        , files(files)
    {
    }

    // Walks the folder below root at relative ("" for root itself).
    bool Walk(const std::string& relative, std::string* error)
    {
        const std::string folder = Join(relative);
        DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
        if (dir == nullptr) {
            *error = EscapedName(folder) + ": cannot read the folder: " + std::strerror(errno);
            return false;
        }
        // All names are read and the folder is closed before any is visited, so a deep tree does
        // not hold one open folder per level.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : names) {
            if (!Visit(relative.empty() ? name : relative + "/" + name, error))
                return false;
        }
        return true;
    }

private:
    bool Visit(const std::string& relative, std::string* error)
    {
        const std::string path = Join(relative);
        struct stat info;
        // lstat does not follow links, so a link to a folder is skipped and a link to a parent
        // cannot make the walk endless. A link to a regular file is accepted further down.
        if (lstat(path.c_str(), &info) != 0)
            return true; // gone since the folder was read
        if (S_ISDIR(info.st_mode))
            return Walk(relative, error);
        const bool isFile = S_ISREG(info.st_mode) || (S_ISLNK(info.st_mode) && IsRegularFile(path));
        const std::string name = relative.substr(relative.rfind('/') + 1);
        if (isFile && HasModelExtension(name, options.extensions) && Selected(relative))
            files->push_back({path, relative});
        return true;
    }

    bool Selected(const std::string& relative) const
    {
        // An exclude match wins over an include match.
        return (options.include.empty() || MatchesAny(options.include, relative))
            && !MatchesAny(options.exclude, relative);
    }

    std::string Join(const std::string& relative) const
    {
        // Leaves out "./", so a file found under "." has the same path as one named directly, and
        // the two count as duplicates.
        if (root == ".")
            return relative;
        if (relative.empty())
            return root;
        return root.back() == '/' ? root + relative : root + "/" + relative;
    }

    const std::string root;
    const FileListOptions& options;
    std::vector<ListedFile>* files;
};

// The folder as given, without the slashes at its end ("/" stays "/").
std::string TrimSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool ListPath(
    const std::string& path, const FileListOptions& options, std::vector<ListedFile>* files, std::string* error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *error = EscapedName(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        // Named directly, so neither the extension test nor the globs are applied.
        files->push_back({path, path});
        return true;
    }
    // The vector already holds the entries of earlier paths, so only its growth shows that this
    // folder gave something.
    const std::size_t before = files->size();
    FolderWalk walk(TrimSlashes(path), options, files);
    if (!walk.Walk("", error))
        return false;
    if (files->size() == before) {
        *error = EscapedName(path) + ": the folder holds no model file";
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> ImportableExtensions()
{
    std::string list; // "*.3ds;*.obj;..."
    Assimp::Importer().GetExtensionList(list);
    std::vector<std::string> extensions;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        std::string item = list.substr(start, end - start);
        if (item.compare(0, 2, "*.") == 0)
            item.erase(0, 2);
        if (!item.empty())
            extensions.push_back(LowerCase(item));
        start = end + 1;
    }
    return extensions;
}

bool PathMatches(const std::string& pattern, const std::string& relative)
{
    if (pattern.find('/') == std::string::npos)
        return fnmatch(pattern.c_str(), relative.substr(relative.rfind('/') + 1).c_str(), 0) == 0;
    return ComponentsMatch(SplitPath(pattern), 0, SplitPath(relative), 0);
}

bool ListModelFiles(const std::vector<std::string>& paths, const FileListOptions& options,
    std::vector<ListedFile>* files, std::string* error)
{
    files->clear();
    for (const std::string& path : paths) {
        if (!ListPath(path, options, files, error))
            return false;
    }
    const auto byPath = [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; };
    // Brings equal paths together for unique and, being stable, keeps the entry listed first: for
    // "m" then "m/a.stl", the one with relative "a.stl" stays.
    std::stable_sort(files->begin(), files->end(), byPath);
    const auto samePath = [](const ListedFile& a, const ListedFile& b) { return a.path == b.path; };
    files->erase(std::unique(files->begin(), files->end(), samePath), files->end());
    return true;
}

bool ParseShard(const std::string& text, Shard* shard, std::string* error)
{
    const auto number = [](const std::string& digits, std::size_t* value) {
        // Nine digits at most, 999999999, fit an unsigned long of 32 bits, so stoul cannot
        // overflow and throw.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stoul(digits);
        return true;
    };
    const std::size_t slash = text.find('/');
    Shard parsed;
    if (slash == std::string::npos || !number(text.substr(0, slash), &parsed.index)
        || !number(text.substr(slash + 1), &parsed.count) || parsed.index < 1 || parsed.index > parsed.count) {
        *error = "the shard must be K/N with 1 <= K <= N, not '" + text + "'";
        return false;
    }
    *shard = parsed;
    return true;
}

std::vector<ListedFile> ShardOf(const std::vector<ListedFile>& files, const Shard& shard)
{
    std::vector<ListedFile> part;
    // Deals the files out in turn: of 7 files, shard 2/3 takes indices 1 and 4, and 1/3 takes 0, 3
    // and 6. With fewer files than parts, some shards are empty.
    for (std::size_t i = shard.index - 1; i < files.size(); i += shard.count)
        part.push_back(files[i]);
    return part;
}
