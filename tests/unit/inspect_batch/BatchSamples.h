// Results of a small run for the report tests: a clean file, files with problems
// (one of a kind the table lacks), unreadable files, and names and reasons holding
// everything that needs escaping somewhere: a line feed, quotes, markup, a backslash,
// a control character, a byte that is not UTF-8, and letters beyond ASCII.
#ifndef BATCH_SAMPLES_H
#define BATCH_SAMPLES_H

#include <string>
#include <vector>

#include "BatchReport.h"

inline std::vector<ProblemKind> SampleKinds()
{
    return {{"flipped_normals", meshcheck::Severity::Error, "normals point into the surface"},
        {"boundary_edges", meshcheck::Severity::Warning, "edges of one triangle: the surface has holes"},
        {"degenerate_triangles", meshcheck::Severity::Note, "triangles of zero area"}};
}

inline std::vector<FileResult> SampleResults()
{
    std::vector<FileResult> files(6);
    files[0] = {"assets/clean.obj", "clean.obj", 0, "", 0.012, {}, "{\"file\": \"assets/clean.obj\", \"meshes\": []}"};
    files[1] = {"assets/cars/wheel.ply", "cars/wheel.ply", 1, "", 0.5, {{"flipped_normals", 3}, {"boundary_edges", 12}},
        "{\"file\": \"assets/cars/wheel.ply\", \"total\": {}}"};
    files[2] = {"assets/we\nird \"<&>'\\\x01\xff\xc3\xa9.stl", "we\nird \"<&>'\\\x01\xff\xc3\xa9.stl", 2,
        "import crashed (signal 11): <bad> & \"worse\"", 0.003, {}, ""};
    files[3] = {"assets/sub dir/odd.dae", "sub dir/odd.dae", 1, "", 1.25, {{"self_intersections", 2}}, "{}"};
    files[4] = {"assets/slow.fbx", "slow.fbx", 2, "import timed out after 10 s", 10.0, {}, ""};
    files[5] = {"/abs/path/given.obj", "/abs/path/given.obj", 0, "", 0.001, {}, "{\"meshes\": [1, 2.5e-3]}"};
    return files;
}

inline ReportContext SampleContext()
{
    ReportContext context;
    context.toolName = "vellora-inspect";
    context.toolVersion = "1.2.3";
    context.informationUri = "https://example.org/vellora";
    context.kinds = SampleKinds();
    context.seconds = 11.75;
    context.timestamp = "2026-12-24T08:00:00";
    context.hostname = "builder";
    return context;
}

#endif
