/*
 * Defines the shared state of the application. The settings start from the constants in
 * initialState, while GL names and locations hold 0 until set-up and drawing assign them.
 */
#include "AppState.h"

int meshResolution = initialState::meshResolution;

bool animRunning = initialState::animRunning;
bool singleStepMode = initialState::singleStepMode;
double animSpeed = initialState::animSpeed;
double animPhase = initialState::animPhase;

bool cullBackFaces = initialState::cullBackFaces;
bool fillMode = initialState::fillMode;

int normalDisplayMode = initialState::normalDisplayMode;

double viewAzimuth = initialState::viewAzimuth;
double viewElevation = initialState::viewElevation;
double viewDistance = initialState::viewDistance;
MatrixR4 viewMatrix;
MatrixR4 projMatrix;

// 0 never names a program, so UploadProjection skips both until BuildPrograms has run, and a
// resize may come before that.
GLuint simpleProgram = 0;
GLuint normalsProgram = 0;
GLint simpleProjLoc = 0;
GLint simpleModelviewLoc = 0;
GLint normalsProjLoc = 0;
GLint normalsModelviewLoc = 0;
GLint drawEdgesLoc = 0;
GLint cullBackFacesLoc = 0;
GLint currentModelviewLoc = 0;

GLuint floorVao = 0;
GLuint surfaceVao = 0;
GLuint sceneVbos[2] = {0, 0};
GLuint sceneEbos[2] = {0, 0};

float matrixUploadFloats[16];
