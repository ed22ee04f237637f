// ImportDeadline: loads a model within a time limit and a memory limit, because some of
// assimp's importers loop forever on damaged files (a PLY header cut short, for one)
// or believe a vertex count in the header and allocate gigabytes. Both limits grow
// with the file's size, far beyond what a sound file of that size needs. The memory
// limit is one of address space, lowered while the importer runs and raised again
// after (not in builds with AddressSanitizer, which reserves terabytes); an
// allocation beyond it fails, and the importer reports that as its reason.
#ifndef IMPORT_DEADLINE_H
#define IMPORT_DEADLINE_H

#include <string>

#include "ModelLoader.h"

// Seconds allowed for loading a file of the given size.
double ImportTimeLimit(long long fileBytes);
// Bytes of address space allowed for the whole process while it loads such a file.
unsigned long long ImportAddressSpaceLimit(long long fileBytes);

// As LoadModel. If loading has not finished within ImportTimeLimit, prints
// "FILE: error: ..." on standard error and ends the process with status 2, since the
// importer cannot be stopped.
bool LoadModelOrGiveUp(const std::string& path, LoadedModel* model, std::string* reason);

#endif
