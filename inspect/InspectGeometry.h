// What the inspector's window shows of a loaded and analysed model, gathered into the
// arrays the GL scene uploads: the triangles of every analysed mesh in one position
// array (meshes one after another, each in its own coordinates) with 32-bit indices
// into it, the normal lines, and the bounding sphere the camera fits.
// Nothing here touches GL.
#ifndef INSPECT_GEOMETRY_H
#define INSPECT_GEOMETRY_H

#include "InspectCamera.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "NormalLines.h"

#include <cstdint>
#include <vector>

struct InspectGeometry {
    std::vector<float> positions; // 3 per vertex
    std::vector<std::uint32_t> triangles; // 3 per triangle, into positions
    NormalLines lines;
    BoundingSphere sphere {{0.0, 0.0, 0.0}, 1.0};
};

// The report must come from AnalyseModel with every inconsistent and non-manifold edge
// listed and the normal flags asked for (InspectCheckOptions).
InspectGeometry BuildInspectGeometry(const LoadedModel& model, const ModelReport& report);

// The analysis options the window needs: every offender listed and the normal flags
// asked for, which also serves the text report's details.
meshcheck::CheckOptions InspectCheckOptions();

#endif
