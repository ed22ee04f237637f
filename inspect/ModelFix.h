// ModelFix: vellora-inspect --fix OUT FILE. Reads FILE with everything assimp keeps
// (materials, texture coordinates, colours, the node hierarchy and its transforms),
// mends its meshes as MeshRepair.h says, judging their windings in world space as
// the nodes place them, and writes the result to OUT in the format OUT's extension
// names, then reads OUT back and reports on it.
//
// FILE is never written. OUT, and every file the exporter writes beside it, is made
// by FileSetCommit: whole or not at all. Refused with one line and status 2, before
// anything is written: an extension assimp cannot export, an existing output file
// without --force, an output file that is FILE itself or another file its import read
// (by device and inode, so through any path or link) even with --force, and every
// failure to import, export or write.
#ifndef MODEL_FIX_H
#define MODEL_FIX_H

#include "CommandLine.h"

// The whole --fix run; its exit status (that of the mended model's report, or 2).
int RunFix(const InspectOptions& options);

#endif
