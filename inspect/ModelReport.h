// ModelReport: the analysis of every triangle mesh of a loaded model and of the whole
// model those meshes make when placed by the scene's nodes, the totals, the exit
// status, and the text and JSON forms of the report.
//
// Each mesh with triangles is checked in its own coordinates (its counts, summed in
// the totals, are the file's meshes as stored); the model is checked once more with
// every placement in world space, positions welded across meshes, and its counts
// decide the exit status. Self-intersections are searched at the model level only (a
// pair may well span two meshes). When the model is one mesh placed without a
// transform, the one check serves both. Meshes without triangles (points and lines
// only) are not analysed; their points and lines are only counted. The details list
// the model's offenders, each by its mesh, placement and number in the mesh, with its
// position in world space. Names, severities and meanings of the kinds come from
// meshcheck/ProblemKinds.h. A report borrows the loaded model's arrays: it is valid
// while the model lives unchanged.
#ifndef MODEL_REPORT_H
#define MODEL_REPORT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "MeshCheck.h"
#include "ModelLoader.h"
#include "ProblemKinds.h"

struct AnalysedMesh {
    std::size_t meshIndex = 0; // into LoadedModel::meshes
    meshcheck::MeshReport check;

    // The mesh stores normals that are all exactly zero, judged as none.
    bool StoresZeroNormals() const { return !check.zeroNormalsStored.empty() && check.zeroNormalsStored[0]; }
};

struct ModelReport {
    std::vector<AnalysedMesh> meshes; // the meshes with triangles, in the scene's order
    meshcheck::MeshCounts total; // its selfIntersections are not searched
    std::size_t vertices = 0; // joined vertices (MeshCounts::vertices)
    std::size_t triangles = 0;
    std::size_t meshesWithoutNormals = 0; // zero normals stored count as none
    std::size_t points = 0; // point primitives over all meshes, analysed or not
    std::size_t lines = 0;

    // The model: the placements of the meshes with triangles, the scene index of each
    // placement's mesh, and its check.
    std::vector<meshcheck::MeshPlacement> placements;
    std::vector<std::size_t> placementMesh;
    std::size_t placedTriangles = 0;
    const meshcheck::MeshReport& Model() const { return modelIsOnlyMesh ? meshes[0].check : model; }

    meshcheck::MeshReport model;
    bool modelIsOnlyMesh = false; // the one mesh's check is the model's
};

// The options' offenderLimit, findSelfIntersections and threads apply to every check;
// normal flags are kept per mesh, inside-out triangles for the model.
ModelReport AnalyseModel(const LoadedModel& model, const meshcheck::CheckOptions& options);

// 1 when a kind of failOn has a non-zero model count, 0 otherwise.
int ReportExitStatus(const ModelReport& report, meshcheck::KindSet failOn = meshcheck::DefaultFailOn());

// The table (a row per mesh, the totals, the model), the model's measures, then the
// problems the model has grouped by severity, each explained in a line; with
// details > 0 also the first offenders of each kind (the report must hold at least
// that many).
void PrintTextReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);

// One JSON object (UTF-8, a final newline): "generator", "file", the "kinds" table,
// "meshes", "total" and "model"; with details > 0 the object also carries the first
// offenders of each kind in the model under "details".
void PrintJsonReport(
    std::FILE* out, const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);

// What PrintTextReport and PrintJsonReport write, as a string; empty when no stream in
// memory can be opened.
std::string TextReport(
    const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);
std::string JsonReport(
    const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details);

#endif
