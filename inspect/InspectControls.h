// What the inspector's keys and mouse change: the view, how faces are drawn and which
// normal lines show. Plain state with the operations the input handlers call; the
// window applies it to GL when it draws. Nothing here touches GL.
#ifndef INSPECT_CONTROLS_H
#define INSPECT_CONTROLS_H

#include "InspectCamera.h"

enum class NormalsShown { All, BrokenOnly, None };

// Normal line lengths as a share of the bounding sphere's radius.
constexpr double initialLineScale = 0.05;
constexpr double minLineScale = 0.002;
constexpr double maxLineScale = 0.5;
constexpr double lineScaleStep = 1.25;
// One Home or End press, and one notch of the scroll wheel, change the distance by
// these factors.
constexpr double distanceKeyStep = 1.05;
constexpr double distanceScrollStep = 1.1;

struct InspectControls {
    OrbitView view;
    bool fillMode = true;
    bool cullBackFaces = true;
    NormalsShown normalsShown = NormalsShown::All;
    double lineScale = initialLineScale;
};

// All, then only the broken ones, then none, then all again.
void CycleNormalsShown(InspectControls& controls);

// Longer (steps > 0) or shorter normal lines, kept within their limits.
void ScaleNormalLines(InspectControls& controls, int steps);

// A drag of the cursor by (dx, dy) pixels, y growing downward: the model follows the
// cursor, so dragging right turns its front to the right and dragging down tilts its
// top toward the eye.
void DragView(InspectControls& controls, double dx, double dy);

// Scroll wheel notches, positive away from the user: nearer.
void ScrollView(InspectControls& controls, double notches);

#endif
