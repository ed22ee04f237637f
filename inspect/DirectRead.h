// DirectRead: readers that take the formats of scans and 3D printing (PLY, STL) from
// the file's bytes straight into the loader's flat arrays, without building an
// assimp scene. They give what assimp's import with triangulation (and nothing
// else) gives for the same file: the same meshes in the same order, the same
// vertices, normals and triangles.
//
// A reader only takes what it knows to read as assimp does. Anything else (a PLY
// property layout it does not know, a polygon of more than four corners, an STL line
// of another shape) is NotHandled, and the caller reads the file through assimp.
// Failed is for files that cannot be read at all: cut short, counts the file cannot
// hold, indices out of range. Memory and time stay within a small multiple of the
// file's size whatever its header claims.
#ifndef DIRECT_READ_H
#define DIRECT_READ_H

#include <cstddef>
#include <string>

#include "ModelLoader.h"

enum class DirectReadStatus { Read, NotHandled, Failed };

enum class DirectFormat { None, Ply, Stl };

// The format a direct reader would take the file in, by its name's extension (case
// aside): ".ply" or ".stl"; None for every other name.
DirectFormat DirectFormatOfPath(const std::string& path);

// "PLY", "STL" or "" for None, as a report names the reader.
const char* DirectFormatName(DirectFormat format);

// Reads the file at path in the given format into *model. On NotHandled and Failed
// *model is empty; on Failed *reason says why in one line, on NotHandled what the
// reader did not know (for a log; the caller goes on with assimp).
DirectReadStatus ReadModelDirectly(
    const std::string& path, DirectFormat format, LoadedModel* model, std::string* reason);

// The same for bytes already in memory (the fuzz target and the tests use these).
DirectReadStatus ReadPlyBytes(const char* data, std::size_t size, LoadedModel* model, std::string* reason);
DirectReadStatus ReadStlBytes(const char* data, std::size_t size, LoadedModel* model, std::string* reason);

#endif
