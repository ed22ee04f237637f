/*
 * Picks a direct reader from a file's extension and runs it over the file's bytes, mapped from
 * disk or already in memory. Both routes wrap the bytes in a ReadInput, and the status of the PLY
 * or STL reader is passed on unchanged.
 */
#include "DirectRead.h"
#include "MappedFile.h"
#include "PlyReader.h"
#include "StlReader.h"

#include <cctype>

namespace {

// The extension must be given in lower case, since only the path's characters are lowered: "A.STL"
// matches ".stl".
bool HasExtension(const std::string& path, const char* extension)
{
    const std::size_t length = std::char_traits<char>::length(extension);
    if (path.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = path[path.size() - length + i];
        // The cast keeps bytes above 127 from reaching tolower as negative values, which it does
        // not allow.
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i])
            return false;
    }
    return true;
}

ReadInput BytesInput(const char* data, std::size_t size)
{
    ReadInput input;
    input.begin = data;
    input.end = data + size;
    return input;
}

} // namespace

DirectFormat DirectFormatOfPath(const std::string& path)
{
    if (HasExtension(path, ".ply"))
        return DirectFormat::Ply;
    if (HasExtension(path, ".stl"))
        return DirectFormat::Stl;
    return DirectFormat::None;
}

const char* DirectFormatName(DirectFormat format)
{
    switch (format) {
    case DirectFormat::Ply:
        return "PLY";
    case DirectFormat::Stl:
        return "STL";
    case DirectFormat::None:
        break;
    }
    return "";
}

DirectReadStatus ReadModelDirectly(
    const std::string& path, DirectFormat format, LoadedModel* model, std::string* reason)
{
    model->meshes.clear();
    if (format == DirectFormat::None) {
        *reason = "no direct reader for the format";
        return DirectReadStatus::NotHandled;
    }
    MappedFile file(path);
    if (!file.Ok()) {
        *reason = file.Error();
        return DirectReadStatus::Failed;
    }
    if (file.Size() == 0) {
        *reason = "the file is empty";
        return DirectReadStatus::Failed;
    }
    ReadInput input = BytesInput(file.Data(), file.Size());
    // The mapping ends with this function, so the reader may use input's pointers only during its
    // call.
    input.mapping = &file;
    const DirectReadStatus status
        = format == DirectFormat::Ply ? ReadPly(input, model, reason) : ReadStl(input, model, reason);
    // A reader that stops midway may have added meshes; a caller that goes on to another reader
    // must not see them.
    if (status != DirectReadStatus::Read)
        model->meshes.clear();
    return status;
}

DirectReadStatus ReadPlyBytes(const char* data, std::size_t size, LoadedModel* model, std::string* reason)
{
    const DirectReadStatus status = ReadPly(BytesInput(data, size), model, reason);
    if (status != DirectReadStatus::Read)
        model->meshes.clear();
    return status;
}

DirectReadStatus ReadStlBytes(const char* data, std::size_t size, LoadedModel* model, std::string* reason)
{
    return ReadStl(BytesInput(data, size), model, reason);
}
