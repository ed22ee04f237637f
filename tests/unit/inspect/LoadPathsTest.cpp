// The loader without assimp's joining of identical vertices, and with the direct
// readers, against assimp's import with that joining as the inspector did it before,
// file by file over every model of Debian's assimp-testmodels that loads: every count
// of the report must come out the same, the vertex count and the normals' counts (which
// the joining decided before and the analysis's own joining decides now) included.
// Each file is loaded in a child process of its own, since some of assimp's importers
// crash or hang on the damaged files among the models.
#include <gtest/gtest.h>

#include <assimp/postprocess.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IsolatedRun.h"
#include "ModelLoader.h"
#include "ModelReport.h"

namespace {

const unsigned kJoinedSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType;

// Every count of the report, one line per analysed mesh and one for the total.
std::string CountsText(const LoadedModel& model)
{
    meshcheck::CheckOptions options;
    options.offenderLimit = 0;
    const ModelReport report = AnalyseModel(model, options);
    std::ostringstream text;
    const auto line = [&](const std::string& label, const meshcheck::MeshCounts& c, std::size_t triangles) {
        char volume[40];
        std::snprintf(volume, sizeof volume, "%a", c.volume);
        text << label << ": vertices " << c.vertices << " triangles " << triangles << " degenerate "
             << c.degenerateTriangles << " zero " << c.zeroNormals << " non-unit " << c.nonUnitNormals << " flipped "
             << c.flippedNormals << " boundary " << c.boundaryEdges << " non-manifold " << c.nonManifoldEdges
             << " inconsistent " << c.inconsistentEdges << " loops " << c.boundaryLoops << " nm-vertices "
             << c.nonManifoldVertices << " duplicates " << c.duplicateTriangles << " intersections "
             << c.selfIntersections << " inside-out " << c.insideOut << " points " << c.points << " components "
             << c.components << " closed " << c.closedComponents << " volume " << volume << "\n";
    };
    for (const AnalysedMesh& mesh : report.meshes)
        line("mesh " + std::to_string(mesh.meshIndex), mesh.check.counts, model.meshes[mesh.meshIndex].TriangleCount());
    line("total", report.total, report.triangles);
    text << "meshes " << model.meshes.size() << " without normals " << report.meshesWithoutNormals << " points "
         << report.points << " lines " << report.lines << "\n";
    return text.str();
}

// In the child: "joined" counts, a line "--- READER", the loader's counts; or "skip"
// when assimp cannot load the file with joining.
std::string BothPaths(const std::string& path)
{
    LoadedModel joined;
    std::string reason;
    if (!LoadModelThroughAssimp(path, kJoinedSteps, &joined, &reason))
        return "skip";
    const std::string before = CountsText(joined);
    joined = LoadedModel();
    LoadedModel loaded;
    if (!LoadModel(path, &loaded, &reason))
        return before + "--- fails: " + reason + "\n";
    return before + "--- " + loaded.reader + "\n" + CountsText(loaded);
}

std::vector<std::string> AssimpTestModels()
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELLORA_ASSIMP_MODELS_DIR, error)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The files whose counts differ, the counts that do, and why.
const std::map<std::string, std::vector<std::string>> kKnownDifferences = {
    // 69 bytes short: assimp reads its last three vertices from beyond the end of its
    // buffer, the direct reader refuses the file.
    {"PLY/pond.0.ply", {"fails"}},
    // Numbers in text: the direct readers round them exactly, assimp's parser is at
    // times a unit in the last place off, which moves the volume in its 8th digit.
    {"PLY/Wuson.ply", {"volume"}},
    {"STL/Spider_ascii.stl", {"volume"}},
    // Four normals are NaN: assimp's joining takes a NaN normal for equal to any other
    // at its position and joins two of them into other vertices; the analysis joins a
    // NaN normal with nothing, so it counts each of the four.
    {"Q3D/earth.q3o", {"vertices", "zero"}},
};

// The counts text with the values of the named counts left out.
std::string Without(std::string text, const std::vector<std::string>& counts)
{
    for (const std::string& count : counts) {
        const std::string key = " " + count + " ";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
            const std::size_t end = text.find_first_of(" \n", at + key.size());
            text.erase(at + key.size(), end - at - key.size());
        }
    }
    return text;
}

std::string Relative(const std::string& path)
{
    return path.substr(std::string(VELLORA_ASSIMP_MODELS_DIR).size() + 1);
}

TEST(LoadPaths, EveryModelOfAssimpsTestModelsGivesTheCountsOfTheJoinedImport)
{
    const std::vector<std::string> paths = AssimpTestModels();
    if (paths.empty())
        GTEST_SKIP() << "no files in " << VELLORA_ASSIMP_MODELS_DIR;
    std::size_t compared = 0, direct = 0;
    RunIsolatedTasks(
        paths.size(), 8,
        [&](std::size_t i) {
            IsolatedTask task;
            task.check = [path = paths[i]] { return BothPaths(path); };
            task.limits.seconds = 60;
            task.limits.addressSpaceBytes = 4ull << 30;
            return task;
        },
        [&](std::size_t i, IsolatedOutcome&& outcome) {
            if (!outcome.ok || outcome.result == "skip")
                return;
            const std::string& result = outcome.result;
            const std::size_t split = result.find("--- ");
            ASSERT_NE(std::string::npos, split) << paths[i];
            const std::size_t readerEnd = result.find('\n', split);
            const std::string reader = result.substr(split + 4, readerEnd - split - 4);
            const std::string before = result.substr(0, split), after = result.substr(readerEnd + 1);
            ++compared;
            direct += reader == "PLY" || reader == "STL" ? 1 : 0;
            const auto known = kKnownDifferences.find(Relative(paths[i]));
            const std::vector<std::string> differing
                = known != kKnownDifferences.end() ? known->second : std::vector<std::string>();
            if (!differing.empty() && differing[0] == "fails") {
                EXPECT_EQ(0u, reader.rfind("fails", 0)) << paths[i] << ": " << reader;
                return;
            }
            EXPECT_EQ(Without(before, differing), Without(after, differing))
                << paths[i] << " (read by " << reader << ")";
            // A known difference that went away is out of date.
            if (!differing.empty()) {
                EXPECT_NE(before, after) << paths[i];
            }
        });
    // Most of the models load; the PLY and STL ones through the direct readers.
    EXPECT_GE(compared, 300u);
    EXPECT_GE(direct, 14u);
    std::printf("compared %zu models, %zu read directly\n", compared, direct);
}

} // namespace
