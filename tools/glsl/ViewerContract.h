// What the Vellora viewer needs from its shader file: its four blocks with their
// stages; the simple program (its vertex block and the fragment block) and the
// normals program (its vertex block, the geometry block, the same fragment block),
// which must compile and link; a geometry block that takes triangles; vertex
// attributes only at the locations the viewer feeds (0 position, 1 colour, 2 normal,
// all floats); and the uniforms it sets, active and of the types it sets them as.
#ifndef VIEWER_CONTRACT_H
#define VIEWER_CONTRACT_H

#include "FileReport.h"
#include "ShaderFile.h"

#include <vector>

// Reports each missing or wrong item as one error naming it.
void CheckViewerContract(const std::vector<ShaderBlock>& blocks, FileReport& report);

// Whether CheckViewerContract compiles the block by itself as one of the viewer's
// shaders: it is one of the four, of the type the viewer needs.
bool ViewerCompilesBlock(const ShaderBlock& block);

#endif
