// StlReader: STL files as assimp's importer reads them. A file of exactly 84 bytes
// plus 50 per facet its header counts is binary, one unnamed mesh; otherwise a file
// that starts with "solid" is ASCII, a mesh per solid named by the word after
// "solid". Each facet gives three vertices of their own, all three with the facet's
// normal as stored.
#ifndef STL_READER_H
#define STL_READER_H

#include <string>

#include "DirectRead.h"
#include "MappedFile.h"

DirectReadStatus ReadStl(const ReadInput& input, LoadedModel* model, std::string* reason);

#endif
