#include "AppState.h"

int meshResolution = 4;

bool animRunning = true;
bool singleStepMode = false;
double animSpeed = 0.01;
double animPhase = 0.0;

bool cullBackFaces = true;
bool fillMode = false;

int normalDisplayMode = 0;

double viewAzimuth = 0.0;
double viewElevation = 0.25;
double viewDistance = 0.0;
MatrixR4 viewMatrix;
MatrixR4 projMatrix;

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
