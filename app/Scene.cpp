/*
 * Sets up the GL objects of the scene and draws its frames. InitScene creates the buffers and
 * their layouts, fills the meshes, prepares the figure and builds the programs. DrawScene then
 * chooses one or two passes by normalDisplayMode; each pass selects a program through UseProgram
 * and calls DrawGeometry, whose uploads rely on the currentModelviewLoc set there.
 */
#include "Scene.h"

#include <GL/glew.h>

#include <cstddef>

#include "AppState.h"
#include "ModelviewUpload.h"
#include "Camera.h"
#include "Figure.h"
#include "GlErrors.h"
#include "GlProgramBuild.h"
#include "GlShaderMgr.h"
#include "SceneMeshes.h"
#include "ViewerShaderContract.h"

using viewershaders::colorAttrib;
using viewershaders::normalAttrib;
using viewershaders::positionAttrib;

namespace {

// The attribute pointers are declared while the buffers are still empty: the
// builders refill the same buffer names, so the pointers stay valid.
void DeclareSceneLayouts()
{
    // The vertex array must be bound first, because it records the element buffer and attribute
    // pointers that follow.
    glBindVertexArray(floorVao);
    glBindBuffer(GL_ARRAY_BUFFER, sceneVbos[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sceneEbos[0]);
    DeclareAttribute(positionAttrib, 3, GL_FLOAT, floorFloatsPerVertex * sizeof(float), 0);

    glBindVertexArray(surfaceVao);
    glBindBuffer(GL_ARRAY_BUFFER, sceneVbos[1]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sceneEbos[1]);
    DeclareAttribute(positionAttrib, 3, GL_FLOAT, surfaceFloatsPerVertex * sizeof(float), 0);
    // Position and normal are interleaved, so the normal starts 3 floats into each vertex.
    DeclareAttribute(normalAttrib, 3, GL_FLOAT, surfaceFloatsPerVertex * sizeof(float), 3 * sizeof(float));
}

void BuildPrograms()
{
    GlShaderMgr::LoadShaderSource(sceneShaderFile);
    simpleProgram = BuildProgram(viewershaders::simpleProgramBlocks);
    // The fragment block is the one compiled for the simple program: both programs
    // share that shader object.
    normalsProgram = BuildProgram(viewershaders::normalsProgramBlocks);
}

// One draw call per strip; strip i starts stripLength * i indices into the buffer.
void DrawStrips(int stripCount, int stripLength)
{
    for (int i = 0; i < stripCount; i++) {
        // With n = 4 a floor strip has 10 indices, so strip 2 starts at index 20, which is byte
        // 80.
        const std::size_t firstIndex = static_cast<std::size_t>(i) * static_cast<std::size_t>(stripLength);
        glDrawElements(GL_TRIANGLE_STRIP, stripLength, GL_UNSIGNED_INT, ByteOffset(firstIndex * sizeof(GLuint)));
    }
}

void UseProgram(GLuint program, GLint modelviewLoc)
{
    glUseProgram(program);
    // Locations belong to one program, so this changes together with it; otherwise UploadModelview
    // would write to the wrong uniform.
    currentModelviewLoc = modelviewLoc;
}

} // namespace

void LookUpUniforms()
{
    using namespace viewershaders;
    // A failed look-up yields -1, and glUniform calls silently ignore that location.
    simpleProjLoc = glGetUniformLocation(simpleProgram, projectionMatrixUniform.name);
    simpleModelviewLoc = glGetUniformLocation(simpleProgram, modelviewMatrixUniform.name);
    normalsProjLoc = glGetUniformLocation(normalsProgram, projectionMatrixUniform.name);
    normalsModelviewLoc = glGetUniformLocation(normalsProgram, modelviewMatrixUniform.name);
    drawEdgesLoc = glGetUniformLocation(normalsProgram, drawEdgesUniform.name);
    cullBackFacesLoc = glGetUniformLocation(normalsProgram, cullBackFacesUniform.name);
}

void SetFixedGlState()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // This and the culling below must match the initial fillMode and cullBackFaces. The toggles
    // flip the flag before setting GL, so after a mismatch the first key press would change
    // nothing on screen.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_CULL_FACE);
}

// Needs the current context. The projection is not uploaded here: the new programs receive it from
// UploadProjectionToPrograms or the next resize.
void InitScene()
{
    GLuint vertexArrays[2];
    glGenVertexArrays(2, vertexArrays);
    floorVao = vertexArrays[0];
    surfaceVao = vertexArrays[1];
    glGenBuffers(2, sceneVbos);
    glGenBuffers(2, sceneEbos);
    DeclareSceneLayouts();

    BuildFloorMesh();
    BuildSurfaceMesh();
    CheckGlErrors();

    // Replaces the constructor sizes with meshResolution, so the figure starts as fine as the
    // floor and surface.
    RemeshPrimitives();
    figureSphere.InitializeAttribLocations(positionAttrib, normalAttrib, -1);
    figureCylinder.InitializeAttribLocations(positionAttrib, normalAttrib, -1);
    figureTorus.InitializeAttribLocations(positionAttrib, normalAttrib, -1);
    CheckGlErrors();
    UpdateViewMatrix();
    CheckGlErrors();

    BuildPrograms();
    LookUpUniforms();
    CheckGlErrors();
}

void DrawScene()
{
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GLfloat farDepth = 1.0f;
    glClearBufferfv(GL_COLOR, 0, black);
    glClearBufferfv(GL_DEPTH, 0, &farDepth);

    switch (normalDisplayMode) {
    case 0:
        UseProgram(simpleProgram, simpleModelviewLoc);
        DrawGeometry();
        break;
    case 1:
        UseProgram(normalsProgram, normalsModelviewLoc);
        // Set after UseProgram, since the uniform goes to whichever program is current.
        glUniform1i(drawEdgesLoc, 1);
        DrawGeometry();
        break;
    case 2:
        UseProgram(normalsProgram, normalsModelviewLoc);
        glUniform1i(drawEdgesLoc, 0);
        DrawGeometry();
        // Not cleared in between: the scene is depth-tested against the normals.
        UseProgram(simpleProgram, simpleModelviewLoc);
        DrawGeometry();
        break;
    // OnKey keeps the mode within 0 to 2; any other value would show just the cleared frame.
    default:
        break;
    }
    CheckGlErrors();
}

void DrawGeometry()
{
    const int n = meshResolution;

    glBindVertexArray(floorVao);
    // The floor's vertex array has no normal array, so this constant upward normal serves all its
    // vertices.
    glVertexAttrib3f(normalAttrib, 0.0f, 1.0f, 0.0f);
    glVertexAttrib3f(colorAttrib, 1.0f, 0.4f, 0.4f);
    UploadModelview(viewMatrix);
    // Must agree with GenerateFloorMesh: n strips of n + 1 vertex pairs, so n = 4 gives 4 strips
    // of 10, the 40 indices of FloorIndexCount.
    DrawStrips(n, 2 * n + 2);

    glBindVertexArray(surfaceVao);
    MatrixR4 surfaceModelview = viewMatrix;
    surfaceModelview.TranslateOnRight(2.5, 0.65, 2.5);
    // Applied to the vertices before the translation. The profile's outer radius of 2 becomes 3,
    // and its peak height of 4/27 becomes about 1.33, on top of the 0.65 offset.
    surfaceModelview.ScaleOnRight(1.5, 9.0, 1.5);
    glVertexAttrib3f(colorAttrib, 1.0f, 0.8f, 0.4f);
    UploadModelview(surfaceModelview);
    // One strip per spoke: the shared centre vertex, then n pairs, which makes 9 indices for n =
    // 4.
    DrawStrips(n, 2 * n + 1);
    CheckGlErrors();

    DrawFigure();
}
