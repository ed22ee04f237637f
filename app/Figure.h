// The animated figure: two green bars crossed in an X (the cylinder, drawn twice), a
// thin red ring (the torus) and a violet ellipsoid (the sphere) that revolves about
// the figure's vertical axis, once per unit of animPhase. The figure's origin is the
// scene point (-2.5, 2.0, -2.5).
//
// The three primitives are globals that follow meshResolution through
// RemeshPrimitives. Their GL objects are created by InitScene and must be released
// with ReleaseFigurePrimitives while the context is still current.
#ifndef FIGURE_H
#define FIGURE_H

#include "GlGeomCylinder.h"
#include "GlGeomSphere.h"
#include "GlGeomTorus.h"

extern GlGeomSphere figureSphere;
extern GlGeomCylinder figureCylinder;
extern GlGeomTorus figureTorus;

// One animation step when animRunning: animPhase grows by animSpeed and wraps back
// into [0, 1); in single-step mode the step clears animRunning.
void AdvanceAnimation();

// Advances the animation, then draws the four pieces with the current program,
// uploading their model-views through currentModelviewLoc.
void DrawFigure();

// Passes meshResolution to the three primitives; no GL call.
void RemeshPrimitives();

// Deletes the primitives' GL objects; needs the current context.
void ReleaseFigurePrimitives();

#endif
