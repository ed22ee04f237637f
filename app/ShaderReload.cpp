#include "ShaderReload.h"

#include <GL/glew.h>

#include <iterator>
#include <memory>
#include <vector>

#include "AppState.h"
#include "Camera.h"
#include "GlErrors.h"
#include "GlShaderFollow.h"
#include "Scene.h"
#include "ViewerShaderContract.h"

namespace {

std::unique_ptr<GlShaderFollow> shaderFollow;

} // namespace

void StartShaderReload()
{
    using namespace viewershaders;
    shaderFollow = std::make_unique<GlShaderFollow>(sceneShaderFile,
        std::vector<ProgramBlocks> {{simpleProgramBlocks, std::size(simpleProgramBlocks)},
            {normalsProgramBlocks, std::size(normalsProgramBlocks)}});
}

void ReloadShadersIfChanged()
{
    if (!shaderFollow) {
        return;
    }
    std::vector<GLuint> programs {simpleProgram, normalsProgram};
    if (!shaderFollow->Follow(&programs)) {
        return;
    }
    simpleProgram = programs[0];
    normalsProgram = programs[1];
    LookUpUniforms();
    UploadProjectionToPrograms();
    glUseProgram(normalsProgram);
    glUniform1i(cullBackFacesLoc, cullBackFaces ? 1 : 0);
    CheckGlErrors();
}
