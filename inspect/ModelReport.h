// ModelReport: the analysis of every triangle mesh of a loaded model, its totals, and
// the text and JSON forms of the report.
//
// Meshes without triangles (points and lines only) are not analysed; their points and
// lines are only counted. Offender positions are given in the mesh's own coordinates.
#ifndef MODEL_REPORT_H
#define MODEL_REPORT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "MeshCheck.h"
#include "ModelLoader.h"

struct AnalysedMesh {
    std::size_t meshIndex = 0; // into LoadedModel::meshes
    meshcheck::MeshReport check;
};

struct ModelReport {
    std::vector<AnalysedMesh> meshes; // the meshes with triangles, in the scene's order
    meshcheck::MeshCounts total;
    std::size_t vertices = 0; // joined vertices (MeshCounts::vertices)
    std::size_t triangles = 0;
    std::size_t meshesWithoutNormals = 0;
    std::size_t points = 0; // over all meshes, analysed or not
    std::size_t lines = 0;
};

ModelReport AnalyseModel(const LoadedModel& model, const meshcheck::CheckOptions& options);

// 0 when no mesh has zero or flipped normals or inconsistent edges, 1 otherwise.
int ReportExitStatus(const ModelReport& report);

// The table, the totals and one line per kind of problem found; with details > 0 also
// the first offenders of each kind (the report must hold at least that many).
void PrintTextReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);

// One JSON object (UTF-8, a final newline); with details > 0 the object also carries
// the first offenders of each kind, over all meshes, under "details".
void PrintJsonReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);

#endif
