// MappedFile: a file's bytes mapped read-only into memory, for readers that go
// through them once from start to end. Pages a reader has gone past can be handed
// back, so that the file's bytes never all count towards the resident set at once.
#ifndef MAPPED_FILE_H
#define MAPPED_FILE_H

#include <cstddef>
#include <string>

class MappedFile {
public:
    // Maps the file; on failure Ok() is false and Error() says why.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool Ok() const { return error.empty(); }
    const std::string& Error() const { return error; }
    const char* Data() const { return data; }
    std::size_t Size() const { return size; }

    // The reader will not look before position again: the pages wholly before it
    // may leave memory (they come back from the file if looked at after all). Cheap
    // when called often; it acts once a few megabytes have gone by.
    void ReleaseBefore(const char* position);

private:
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t released = 0;
    std::string error;
};

// The bytes a reader works on, and the mapping they come from when there is one.
struct ReadInput {
    const char* begin = nullptr;
    const char* end = nullptr;
    MappedFile* mapping = nullptr;

    std::size_t Size() const { return static_cast<std::size_t>(end - begin); }
    void ReleaseBefore(const char* position) const
    {
        if (mapping != nullptr)
            mapping->ReleaseBefore(position);
    }
};

#endif
