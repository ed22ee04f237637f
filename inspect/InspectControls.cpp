/*
 * Applies key presses, drags and scrolling to the InspectControls passed in, editing it in place;
 * view changes go through TurnView and ScaleViewDistance, which wrap or clamp the result.
 */
#include "InspectControls.h"

#include <algorithm>
#include <cmath>

void CycleNormalsShown(InspectControls& controls)
{
    switch (controls.normalsShown) {
    case NormalsShown::All:
        controls.normalsShown = NormalsShown::BrokenOnly;
        break;
    case NormalsShown::BrokenOnly:
        controls.normalsShown = NormalsShown::None;
        break;
    case NormalsShown::None:
        controls.normalsShown = NormalsShown::All;
        break;
    }
}

void ScaleNormalLines(InspectControls& controls, int steps)
{
    const double scaled = controls.lineScale * std::pow(lineScaleStep, steps);
    controls.lineScale = std::clamp(scaled, minLineScale, maxLineScale);
}

void DragView(InspectControls& controls, double dx, double dy)
{
    // The azimuth step is negated: 50 pixels to the right lower it by 0.5, moving the eye left.
    TurnView(controls.view, -orbitAngleStep * dx, orbitAngleStep * dy);
}

void ScrollView(InspectControls& controls, double notches)
{
    ScaleViewDistance(controls.view, std::pow(distanceScrollStep, -notches));
}
