// ImportDeadline: loads a model with a time limit, because some of assimp's importers
// loop forever on damaged files (a PLY header cut short, for one). The limit grows
// with the file's size, far beyond what a sound file of that size needs.
#ifndef IMPORT_DEADLINE_H
#define IMPORT_DEADLINE_H

#include <string>

#include "ModelLoader.h"

// Seconds allowed for loading a file of the given size.
double ImportTimeLimit(long long fileBytes);

// As LoadModel. If loading has not finished within ImportTimeLimit, prints
// "FILE: error: ..." on standard error and ends the process with status 2, since the
// importer cannot be stopped.
bool LoadModelOrGiveUp(const std::string& path, LoadedModel* model, std::string* reason);

#endif
