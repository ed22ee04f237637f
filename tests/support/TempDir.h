// A fresh directory of a test's own, made with mkdtemp under the system's temporary
// directory (TMPDIR when set), so that parallel runs and other users never share a
// file name. The directory and everything in it is removed when the object goes
// (unless kept), entries without permissions included; symbolic links are removed,
// never followed.
// Needs no test framework, so benchmarks can use it too.
#ifndef TEMP_DIR_H
#define TEMP_DIR_H

#include <string>

class TempDir {
public:
    // Creates the directory; on failure Ok() is false, Path() is empty and a line
    // saying why went to standard error.
    TempDir();
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !path.empty(); }
    // The directory's absolute path, without a trailing slash.
    const std::string& Path() const { return path; }
    // The path of an entry of the directory (name may hold slashes).
    std::string File(const std::string& name) const { return path + "/" + name; }

    // Leaves the directory and its contents in place when the object goes, for
    // instance as the evidence of a failing test.
    void Keep() { kept = true; }

private:
    std::string path;
    bool kept = false;
};

#endif
