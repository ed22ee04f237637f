// The figure: the scene's one moving object, and the program's only user of the
// reusable primitives. Each frame it composes every piece's model-view from the current
// view matrix (nothing is cached, because the view may have changed) and draws the
// pieces with whatever program the drawing pass has made current. The animation phase
// moves once per drawing pass, so in a mode that draws the geometry twice per frame the
// figure moves twice as fast.
//
// The primitive objects are globals because both the key handler (RemeshPrimitives)
// and the frame reach them. Their GL objects exist from InitScene on; because globals
// are destroyed only after the context is gone, ReleaseFigurePrimitives must free them
// while it is still current.
#ifndef FIGURE_H
#define FIGURE_H

#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"

extern GlGeomSphere figureSphere;
extern GlGeomCylinder figureCylinder;
extern GlGeomTorus figureTorus;

// Moves animPhase on by animSpeed, kept in [0, 1), while the animation runs; a single
// step stops it again after moving.
void AdvanceAnimation();

// Advances the animation, then draws the pieces; the model-views go through
// currentModelviewLoc.
void DrawFigure();

// Gives the primitives the scene's mesh resolution. Makes no GL call: each primitive
// rebuilds at its next Draw, so several key presses between frames cost one rebuild.
void RemeshPrimitives();

// Deletes the primitives' GL objects; needs the current context.
void ReleaseFigurePrimitives();

#endif
