// PlyReader: PLY files, ASCII and binary of either byte order, read as assimp's
// importer reads them: one mesh of the vertex element's positions (x, y, z) and
// normals (nx, ny, nz), of any numeric type, and the face element's vertex index
// lists; triangles as they are, quadrilaterals split as assimp's triangulation splits
// them (from the concave corner, if there is one). Other elements and properties are
// skipped. Without faces the vertices are a point cloud.
#ifndef PLY_READER_H
#define PLY_READER_H

#include <string>

#include "DirectRead.h"
#include "MappedFile.h"

DirectReadStatus ReadPly(const ReadInput& input, LoadedModel* model, std::string* reason);

#endif
