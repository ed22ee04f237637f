// The scene: one-time GL set-up and the drawing of one frame.
// Both need the window's context current.
#ifndef SCENE_H
#define SCENE_H

// Creates the scene's GL objects and shader programs and builds the view matrix.
void InitScene();

// Clears the back buffer and draws the whole frame, then reports GL errors.
void DrawScene();

#endif
