// The scene: the fixed GL state, the one-time set-up and the drawing of one frame.
//
// Set-up creates the floor's and the surface's vertex arrays and buffers (attribute 0
// position, 2 normal; 1, the colour, is always a constant attribute), prepares the
// figure's primitives, builds the view matrix and the two shader programs from
// "Vellora.glsl" in the working directory, and looks up their uniforms. A program
// that fails to build is 0 and the frames go on without it, its GL errors reported.
//
// A frame clears to black and draws the floor, the surface and the figure once or
// twice by normalDisplayMode: 0 the scene in its colours; 1 normals and triangle edges
// from the normals program; 2 the normals, then the scene over them.
//
// All of it needs the window's context current. The GL objects live for the run.
#ifndef SCENE_H
#define SCENE_H

// Depth test with GL_LEQUAL, wireframe polygons, back faces culled: the state the
// application state's flags start from.
void SetFixedGlState();

// The shader file, read from the working directory.
inline constexpr const char* sceneShaderFile = "Vellora.glsl";

void InitScene();

// The six uniform locations of the two programs, looked up again; made even when a
// program is 0: the GL then reports the look-ups as errors.
void LookUpUniforms();

void DrawScene();

// Floor, surface and figure with whatever program is current, every model-view
// uploaded through currentModelviewLoc.
void DrawGeometry();

#endif
