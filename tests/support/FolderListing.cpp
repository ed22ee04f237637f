/*
 * Collects a directory's names with readdir and sorts them, because readdir promises no order; a
 * folder that fails to open gives an empty list.
 */
#include "FolderListing.h"

#include <dirent.h>

#include <algorithm>

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* handle = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(handle)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(handle);
    }
    std::sort(names.begin(), names.end());
    return names;
}
