// The application state: process-wide globals shared by the keyboard, the camera and
// the scene. They are touched on the main thread only, and hold their initial values
// from load. Angles are radians; GL names are plain unsigned names owned by the
// application for the whole run (nothing here deletes them).
#ifndef APP_STATE_H
#define APP_STATE_H

#include <GL/glew.h>

#include "LinearR4.h"

// The initial values of the state below, which it holds from load, and the size the
// window opens with. They are named once here so that whatever puts the start state
// back (the tests do) uses the same numbers.
namespace initialState {
constexpr int windowWidth = 800;
constexpr int windowHeight = 600;
constexpr int meshResolution = 4;
constexpr bool animRunning = true;
constexpr bool singleStepMode = false;
constexpr double animSpeed = 0.01;
constexpr double animPhase = 0.0;
// Culling on and wireframe, as the fixed GL state set at start has them.
constexpr bool cullBackFaces = true;
constexpr bool fillMode = false;
constexpr int normalDisplayMode = 0;
constexpr double viewAzimuth = 0.0;
constexpr double viewElevation = 0.25;
constexpr double viewDistance = 0.0;
} // namespace initialState

// Mesh resolution of the floor, the surface and the figure's primitives: 3 to 80.
constexpr int minMeshResolution = 3;
constexpr int maxMeshResolution = 80;
extern int meshResolution;

// Animation run state, phase in [0, 1) and phase step per drawing pass.
extern bool animRunning;
extern bool singleStepMode;
extern double animSpeed;
extern double animPhase;

// Mirrors of GL state: face culling and polygon mode (false is wireframe).
extern bool cullBackFaces;
extern bool fillMode;

// 0: the scene; 1: normals and edges; 2: normals under the scene.
extern int normalDisplayMode;

// Camera inputs and the matrices built from them (all zero until first built).
extern double viewAzimuth;
extern double viewElevation;
extern double viewDistance;
extern MatrixR4 viewMatrix;
extern MatrixR4 projMatrix;

// Shader programs (0 when building one failed) and their uniform locations.
extern GLuint simpleProgram;
extern GLuint normalsProgram;
extern GLint simpleProjLoc;
extern GLint simpleModelviewLoc;
extern GLint normalsProjLoc;
extern GLint normalsModelviewLoc;
extern GLint drawEdgesLoc;
extern GLint cullBackFacesLoc;
// The model-view location of the program the current drawing pass uses.
extern GLint currentModelviewLoc;

// The floor's and the surface's GL objects; element 0 of a pair is the floor's.
extern GLuint floorVao;
extern GLuint surfaceVao;
extern GLuint sceneVbos[2];
extern GLuint sceneEbos[2];

// The one scratch array for matrix uploads: filled by ExportToFloats and used at once.
extern float matrixUploadFloats[16];

#endif
