// Checks a shader file against what the Vellora viewer needs from it
// (ViewerShaderContract.h): its four blocks with their stages; its two programs,
// which must compile and link; a geometry block that takes triangles; vertex
// attributes only at the locations the viewer feeds (all floats); and the uniforms it
// sets, active and of the types it sets them as.
#ifndef VIEWER_CONTRACT_H
#define VIEWER_CONTRACT_H

#include "FileReport.h"
#include "ShaderFile.h"

#include <vector>

// Reports each missing or wrong item as one error naming it.
void CheckViewerContract(const std::vector<shaderfile::Block>& blocks, FileReport& report);

// Whether CheckViewerContract compiles the block by itself as one of the viewer's
// shaders: it is one of the four, of the type the viewer needs.
bool ViewerCompilesBlock(const shaderfile::Block& block);

#endif
