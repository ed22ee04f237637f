// ImportDeadline: loads a model within the time ImportLimits allows for its size,
// because some of assimp's importers loop forever on damaged files.
#ifndef IMPORT_DEADLINE_H
#define IMPORT_DEADLINE_H

#include <string>

#include "ModelLoader.h"

// As LoadModel. If loading has not finished within ImportTimeLimit, prints
// "FILE: error: ..." on standard error and ends the process with status 2, since the
// importer cannot be stopped.
bool LoadModelOrGiveUp(const std::string& path, LoadedModel* model, std::string* reason);

#endif
