/*
 * Draws two crossed bars, a ring and an orbiting ellipsoid from three shared primitives.
 * DrawFigure first advances the phase, then derives a base matrix from viewMatrix; each helper
 * copies that base, adds its own transforms, uploads the result and draws. Remeshing and release
 * act on the same three primitives.
 */
#include "Figure.h"

#include <GL/glew.h>

#include <cmath>

#include "AppState.h"
#include "LinearR4.h"
#include "MathConstants.h"
#include "ModelviewUpload.h"
#include "ViewerShaderContract.h"

using viewershaders::colorAttrib;

using vellora::pi;
using vellora::twoPi;

// These sizes are provisional: InitScene calls RemeshPrimitives before the first draw.
GlGeomSphere figureSphere(6, 6);
GlGeomCylinder figureCylinder(3, 1, 1);
GlGeomTorus figureTorus(6, 6, 0.05f);

namespace {

constexpr double sixthOfPi = pi / 6.0;

// A bar is the cylinder stretched to length 4 with an elliptic cross-section, moved
// off the figure's centre plane along z and tilted in the x-y plane.
void DrawBar(const MatrixR4& figureBase, double offsetZ, double tilt)
{
    // Each call multiplies on the right, so a vertex is scaled first, then tilted, then offset.
    // Scaling after the tilt would skew the bar.
    MatrixR4 modelview = figureBase;
    modelview.TranslateOnRight(0.0, 0.0, offsetZ);
    modelview.RotateOnRight(tilt, 0.0, 0.0, 1.0);
    modelview.ScaleOnRight(0.4, 2.0, 0.2);
    UploadModelview(modelview);
    figureCylinder.Draw();
}

void DrawRing(const MatrixR4& figureBase)
{
    MatrixR4 modelview = figureBase;
    modelview.ScaleOnRight(0.8, 0.8, 0.8);
    UploadModelview(modelview);
    figureTorus.Draw();
}

void DrawEllipsoid(const MatrixR4& figureBase)
{
    MatrixR4 modelview = figureBase;
    // Turning before translating makes the ellipsoid orbit the y axis at radius 1.8 instead of
    // spinning in place; a phase of 0.25 is a quarter turn.
    modelview.RotateOnRight(twoPi * animPhase, 0.0, 1.0, 0.0);
    modelview.TranslateOnRight(0.0, 0.0, 1.8);
    modelview.ScaleOnRight(0.5, 0.2, 1.0);
    UploadModelview(modelview);
    figureSphere.Draw();
}

} // namespace

void AdvanceAnimation()
{
    if (!animRunning) {
        return;
    }
    animPhase += animSpeed;
    if (animPhase >= 1.0) {
        // Subtracting the floor rather than 1 also handles speeds above 1: a phase of 2.3 becomes
        // 0.3, and 1.005 becomes 0.005.
        animPhase -= std::floor(animPhase);
    }
    if (singleStepMode) {
        animRunning = false;
    }
}

void DrawFigure()
{
    AdvanceAnimation();

    MatrixR4 figureBase = viewMatrix;
    figureBase.TranslateOnRight(-2.5, 2.0, -2.5);

    glVertexAttrib3f(colorAttrib, 0.4f, 0.9f, 0.4f);
    DrawBar(figureBase, 0.3, -sixthOfPi);
    DrawBar(figureBase, -0.3, sixthOfPi);

    glVertexAttrib3f(colorAttrib, 0.8f, 0.0f, 0.0f);
    DrawRing(figureBase);

    glVertexAttrib3f(colorAttrib, 0.6f, 0.4f, 1.0f);
    DrawEllipsoid(figureBase);
}

void RemeshPrimitives()
{
    const int n = meshResolution;
    figureSphere.Remesh(n, n);
    figureCylinder.Remesh(n, n, n);
    // The tube radius is passed back unchanged, so only the resolution differs.
    figureTorus.Remesh(n, n, figureTorus.GetTubeRadius());
}

void ReleaseFigurePrimitives()
{
    figureSphere.ReleaseGlObjects();
    figureCylinder.ReleaseGlObjects();
    figureTorus.ReleaseGlObjects();
}
