// The names in a folder, for tests that check which files a program left behind.
// Needs no test framework.
#ifndef FOLDER_LISTING_H
#define FOLDER_LISTING_H

#include <string>
#include <vector>

// The entries of the folder, sorted, without . and ..; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& dir);

#endif
