// What the inspector's window shows of a loaded and analysed model, gathered into the
// arrays the GL scene uploads: the triangles of every analysed mesh in one position
// array (meshes one after another, each in its own coordinates) with 32-bit indices
// into it, the triangles of them that the model check found self-intersecting or in an
// inside-out component (a mesh placed several times marks a triangle where any of its
// placements has it), the normal lines and points, and the bounding sphere the camera
// fits.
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
    std::vector<std::uint32_t> intersecting; // 3 per triangle, a copy of some of those
    std::vector<std::uint32_t> insideOut; // alike
    NormalLines lines;
    BoundingSphere sphere {{0.0, 0.0, 0.0}, 1.0};
};

// The report must come from AnalyseModel with every offender listed, the normal flags
// and the inside-out triangles asked for (InspectCheckOptions).
InspectGeometry BuildInspectGeometry(const LoadedModel& model, const ModelReport& report);

// The same in two steps, so that the faces can be shown before the analysis ends:
// first the positions, the triangles and the sphere, from the loaded model alone (the
// meshes with triangles, as AnalyseModel picks them), then the marks of the report on
// faces built of the same model.
InspectGeometry BuildInspectFaces(const LoadedModel& model);
void AddInspectMarks(const LoadedModel& model, const ModelReport& report, InspectGeometry* geometry);
// The triangle marks alone (the self-intersecting and inside-out copies), for faces
// whose lines are those drawn ahead.
void AddMarkedTriangles(const LoadedModel& model, const ModelReport& report, InspectGeometry* geometry);
// Whether the analysed model's normal lines are exactly ProvisionalNormalLines: no
// normal broken (zero or flipped), no bad edge or point, and no mesh that stores only
// zero normals (shown as none); then they need not be built again.
bool LinesAsDrawnAhead(const LoadedModel& model, const ModelReport& report);

// The normal lines of the loaded model before its analysis: every stored normal taken
// as sound (the face directions where a mesh stores none), with no broken normals,
// edges or points. Their sound run is the analysed model's when no normal turns out
// broken (GlInspectScene::HoldsSoundNormalsOf tells).
NormalLines ProvisionalNormalLines(const LoadedModel& model);

// What those lines are built from: one input per mesh with triangles, and the arrays
// of the inputs' own that they point into (beside the model's).
struct ProvisionalLinesInput {
    std::vector<NormalLinesInput> meshes;
    std::vector<std::vector<float>> faceNormals;
    std::vector<std::vector<std::uint8_t>> noFlags;
};
ProvisionalLinesInput ProvisionalNormalLinesInput(const LoadedModel& model);

// The analysis options the window needs: every offender listed, the normal flags and
// the inside-out triangles asked for, which also serves the text report's details.
meshcheck::CheckOptions InspectCheckOptions();

#endif
