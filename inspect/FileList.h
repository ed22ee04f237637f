// FileList: the model files named by the command line's paths, in one stable order,
// and the part of them one shard checks.
//
// Contract:
// - Each path is a file or a folder. A file is listed as it is, whatever its extension.
//   A folder is walked recursively for regular files whose name ends in "." and one of
//   the extensions (compared without regard to ASCII case; "mesh.xml" matches
//   "a.MESH.XML"). Symbolic links to files count as files; symbolic links to folders
//   are not entered, so that a tree is walked once and a link loop ends nothing.
// - --include and --exclude patterns apply to the files found in folders, matched
//   against the path relative to the folder given: "*", "?" and "[...]" as fnmatch
//   reads them within one path component, "**" as a whole component for any number of
//   components (none included); a pattern without "/" is matched against the file's
//   name alone, at any depth. A file is kept when it matches some include (or there is
//   none) and no exclude.
// - The list is sorted by the listed path's bytes and holds each path once, so that
//   every machine lists the same tree the same way whatever order the file system
//   gives.
// - A path that does not exist, a folder that cannot be read, or a folder without a
//   model file is an error, with a one-line message naming the path.
#ifndef FILE_LIST_H
#define FILE_LIST_H

#include <cstddef>
#include <string>
#include <vector>

struct ListedFile {
    std::string path; // to open: the folder given joined with the relative path, or the file given
    std::string relative; // relative to the folder given; for a file given, the path itself
};

struct FileListOptions {
    std::vector<std::string> extensions; // without the dot, lower case
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};

// The extensions assimp can import, lower case and without the dot.
std::vector<std::string> ImportableExtensions();

// Lists the files of the paths into *files. False with *error set on the first path
// that is missing, unreadable or (a folder) without a model file.
bool ListModelFiles(const std::vector<std::string>& paths, const FileListOptions& options,
    std::vector<ListedFile>* files, std::string* error);

// Whether a relative path matches a pattern as the include and exclude options read it.
bool PathMatches(const std::string& pattern, const std::string& relative);

// One of N disjoint parts of a list, numbered from 1.
struct Shard {
    std::size_t index = 1;
    std::size_t count = 1;
};

// Reads "K/N" with 1 <= K <= N. False with *error set otherwise.
bool ParseShard(const std::string& text, Shard* shard, std::string* error);

// The files whose position in the list, counted from 0, is index-1 modulo count: the
// parts differ in size by one file at the most, every file is in exactly one, and
// files next to each other in the list (often alike, from one folder) go to
// different parts.
std::vector<ListedFile> ShardOf(const std::vector<ListedFile>& files, const Shard& shard);

#endif
