// FileSetCommit: writes a set of files that must appear together (a model file and
// the files beside it that it refers to) so that each appears whole or not at all.
//
// Contract: every file's bytes go first to a new temporary file "FOLDER/.NAME.XXXXXX"
// in its own folder (mode 0666 less the umask), written and flushed to the disk; only
// when all are complete are they renamed over their names, with SIGINT, SIGTERM and
// SIGHUP held back during the renames. On a failure (a folder that cannot be written,
// a full disk, a file too large) every temporary file is removed and nothing has
// changed; while the temporary files exist, those signals remove them before they end
// the process as they would have. One line "PATH: REASON" in *error on failure. (A
// rename that fails after others succeeded, which a sound file system never does with
// a temporary file in the target's own folder, leaves those renamed.)
#ifndef FILE_SET_COMMIT_H
#define FILE_SET_COMMIT_H

#include <string>
#include <utility>
#include <vector>

// (path, bytes) pairs; the last is renamed last.
using FileSet = std::vector<std::pair<std::string, std::string>>;

bool CommitFileSet(const FileSet& files, std::string* error);

#endif
