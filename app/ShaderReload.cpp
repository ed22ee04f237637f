/*
 * Hands the scene's two program names to a GlShaderFollow before each check and, when it reports a
 * change, takes the names back and sends the uniform state again.
 */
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
// The two programs as the follower takes them; kept between frames, so that a frame
// without a change allocates nothing.
std::vector<GLuint> followedPrograms(2, 0);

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
    // Slot order follows the block lists given at the start: 0 is simpleProgram, 1 is
    // normalsProgram.
    followedPrograms[0] = simpleProgram;
    followedPrograms[1] = normalsProgram;
    if (!shaderFollow->Follow(&followedPrograms)) {
        return;
    }
    simpleProgram = followedPrograms[0];
    normalsProgram = followedPrograms[1];
    // Locations and uniform values belong to one linked program, so the lookup precedes every
    // upload.
    LookUpUniforms();
    UploadProjectionToPrograms();
    // glUniform1i writes to the program in use, so normalsProgram must be current here.
    glUseProgram(normalsProgram);
    glUniform1i(cullBackFacesLoc, cullBackFaces ? 1 : 0);
    CheckGlErrors();
}
