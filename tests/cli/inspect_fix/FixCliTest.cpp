// vellora-inspect --fix: the mended file as it reads back in every output format, what
// survives the round trip, the refusals and failures that must leave everything as it
// was, and every model of assimp-testmodels mended into PLY.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DefectModels.h"
#include "FolderListing.h"
#include "InspectRun.h"
#include "JsonReader.h"
#include "MeshCheck.h"
#include "MeshRepair.h"
#include "ProcessRunner.h"
#include "ModelLoader.h"
#include "TempDir.h"

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The model file as the inspector reads it, all meshes checked together.
struct ReadBack {
    bool ok = false;
    std::string reason;
    meshcheck::MeshCounts counts;
    bool allHaveNormals = true;
    std::size_t triangles = 0;
};

ReadBack ReadModel(const std::string& path)
{
    ReadBack back;
    LoadedModel model;
    back.ok = LoadModel(path, &model, &back.reason);
    std::vector<meshcheck::MeshPlacement> placements;
    for (const LoadedMesh& mesh : model.meshes) {
        if (mesh.TriangleCount() == 0)
            continue;
        placements.push_back({mesh.View(), nullptr});
        back.allHaveNormals = back.allHaveNormals && mesh.HasNormals();
        back.triangles += mesh.TriangleCount();
    }
    meshcheck::CheckOptions options;
    options.findSelfIntersections = false;
    back.counts = meshcheck::CheckModel(placements, options).counts;
    return back;
}

// The defect models that --fix mends entirely, and one of all of them side by side.
const char* const kMendable[] = {"cube_backward_face", "sphere_inside_out", "sphere_inward_normals",
    "sphere_nan_normals", "sheet_degenerate_triangles", "sheet_degenerate_facet", "cube_duplicate_triangle"};

DefectModel Named(const std::string& name)
{
    for (DefectModel& model : DefectModels()) {
        if (model.name == name)
            return model;
    }
    ADD_FAILURE() << "no defect model " << name;
    return DefectModel();
}

// Every mendable model with normals, each moved 4 further along x, in one mesh.
DefectModel AllInOne()
{
    DefectModel all;
    all.name = "all_mendable";
    int shift = 0;
    for (const char* name : kMendable) {
        const DefectModel model = Named(name);
        if (model.normals.empty())
            continue;
        const auto base = static_cast<std::uint32_t>(all.VertexCount());
        for (std::size_t i = 0; i < model.positions.size(); ++i)
            all.positions.push_back(model.positions[i] + (i % 3 == 0 ? 4.0f * shift : 0.0f));
        all.normals.insert(all.normals.end(), model.normals.begin(), model.normals.end());
        for (const std::uint32_t index : model.indices)
            all.indices.push_back(base + index);
        ++shift;
    }
    return all;
}

const std::vector<std::string> kOutputFormats = {"ply", "obj", "stl", "glb", "gltf"};
const std::vector<std::string> kFixedModels
    = {"cube_backward_face", "sphere_inside_out", "sphere_inward_normals", "sphere_nan_normals",
        "sheet_degenerate_triangles", "sheet_degenerate_facet", "cube_duplicate_triangle", "all_mendable"};

} // namespace

class FixDefectModels : public ::testing::TestWithParam<std::tuple<std::string, std::string>> { };

TEST_P(FixDefectModels, MendedFileReadsBackWithNoneOfTheMendedKind)
{
    const auto& [name, extension] = GetParam();
    const DefectModel model = name == "all_mendable" ? AllInOne() : Named(name);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir.File(name + ".ply"), out = dir.File("mended." + extension);
    std::string error;
    ASSERT_TRUE(WritePly(file, model, &error)) << error;
    const meshcheck::MeshCounts before = ReadModel(file).counts;
    // What should have been written: the model mended in memory.
    std::vector<float> normals = model.normals;
    std::vector<std::uint32_t> indices = model.indices;
    meshcheck::MendMesh({model.positions.data(), model.VertexCount(), &normals, &indices});
    DefectModel mendedModel = model;
    mendedModel.normals = normals;
    mendedModel.indices = indices;
    const meshcheck::MeshCounts reference = meshcheck::CheckMesh(mendedModel.View()).counts;
    const std::string original = ReadBytes(file);

    const InspectRun run = RunInspect({"--fix", out, file});
    ASSERT_EQ(0, run.exitStatus) << run.description;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(original, ReadBytes(file));
    const ReadBack after = ReadModel(out);
    ASSERT_TRUE(after.ok) << after.reason;
    EXPECT_EQ(0u, after.counts.degenerateTriangles);
    EXPECT_EQ(0u, after.counts.duplicateTriangles);
    EXPECT_EQ(0u, after.counts.inconsistentEdges);
    EXPECT_EQ(0u, after.counts.insideOut);
    EXPECT_EQ(0u, after.counts.zeroNormals);
    EXPECT_EQ(0u, after.counts.nonUnitNormals);
    EXPECT_EQ(0u, after.counts.flippedNormals);
    // (Some formats, STL among them, store normals whatever the mesh has.)
    if (!model.normals.empty()) {
        EXPECT_TRUE(after.allHaveNormals);
    }
    // The points of the triangles kept (those of removed triangles only go with them),
    // the triangles less the removed ones, and the volume the mended arrays have.
    EXPECT_EQ(reference.points, after.counts.points);
    if (before.degenerateTriangles == 0) {
        EXPECT_EQ(before.points, after.counts.points);
    }
    EXPECT_EQ(model.TriangleCount() - before.degenerateTriangles - before.duplicateTriangles, after.triangles);
    EXPECT_NEAR(std::fabs(reference.volume), std::fabs(after.counts.volume), 1e-9 * std::fabs(reference.volume));
    // Where the input's volume is well defined, the same as the input's.
    if (before.inconsistentEdges == 0 && before.nonManifoldEdges == 0) {
        EXPECT_NEAR(std::fabs(before.volume), std::fabs(after.counts.volume), 1e-9 * std::fabs(before.volume));
    }
    // The report is of the mended file, after the changes.
    EXPECT_NE(std::string::npos, run.out.find("\nfile: " + out + "\n")) << run.out;
    std::vector<std::string> names = FolderEntries(dir.Path());
    names.erase(std::remove(names.begin(), names.end(), "mended.bin"), names.end());
    names.erase(std::remove(names.begin(), names.end(), "mended.mtl"), names.end());
    std::vector<std::string> expected {name + ".ply", "mended." + extension};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FixDefectModels,
    ::testing::Combine(::testing::ValuesIn(kFixedModels), ::testing::ValuesIn(kOutputFormats)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, std::string>>& info) {
        return std::get<0>(info.param) + "_" + std::get<1>(info.param);
    });

TEST(FixOutput, ListsTheChangesThenTheReportAndCountsThemInJson)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string error;
    ASSERT_TRUE(WritePly(dir.File("cube.ply"), Named("cube_backward_face"), &error)) << error;
    InspectRun run = RunInspect({"--fix", dir.File("a.ply"), dir.File("cube.ply")});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_EQ(0u, run.out.rfind("triangles turned to agree with their neighbours: 2\n\nfile: " + dir.File("a.ply"), 0))
        << run.out;

    run = RunInspect({"--json", "--fix=" + dir.File("b.ply"), dir.File("cube.ply")});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    JsonValue json;
    ASSERT_TRUE(ParseJson(run.out, &json, &error)) << error << run.out;
    const JsonValue* changes = json.Find("changes");
    ASSERT_NE(nullptr, changes);
    EXPECT_EQ(2.0, changes->Find("triangles_turned")->number);
    EXPECT_EQ(0.0, changes->Find("normals_replaced")->number);
    ASSERT_NE(nullptr, json.Find("total"));
    EXPECT_EQ(0.0, json.Find("total")->Find("inconsistent_edges")->number);
    EXPECT_EQ(dir.File("b.ply"), json.Find("file")->text);

    // A mesh without normals gets some only when asked.
    ASSERT_TRUE(WritePly(dir.File("sheet.ply"), Named("sheet_without_normals"), &error)) << error;
    run = RunInspect({"--fix", dir.File("c.ply"), dir.File("sheet.ply")});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_FALSE(ReadModel(dir.File("c.ply")).allHaveNormals);
    run = RunInspect({"--fix", dir.File("d.ply"), "--add-normals", dir.File("sheet.ply")});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_TRUE(ReadModel(dir.File("d.ply")).allHaveNormals);
    EXPECT_EQ(0u, ReadModel(dir.File("d.ply")).counts.flippedNormals);
}

// Materials and texture coordinates -------------------------------------------------------

namespace {

// A textured, painted square of two triangles, the second wound backwards.
const char kSquareObj[] = "mtllib square.mtl\nusemtl painted\n"
                          "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                          "vt 0 0\nvt 0.25 0\nvt 0.25 0.5\nvt 0 0.5\nvn 0 0 1\n"
                          "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 4/4/1 3/3/1\n";
const char kSquareMtl[] = "newmtl painted\nKd 0.2 0.4 0.6\nmap_Kd square.png\n";

// (x, y, z, u, v) of every vertex of every mesh.
std::set<std::vector<float>> TexturedCorners(const aiScene& scene)
{
    std::set<std::vector<float>> corners;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        for (unsigned v = 0; v < mesh.mNumVertices && mesh.HasTextureCoords(0); ++v) {
            const aiVector3D& p = mesh.mVertices[v];
            const aiVector3D& t = mesh.mTextureCoords[0][v];
            corners.insert({p.x, p.y, p.z, t.x, t.y});
        }
    }
    return corners;
}

bool HasPaintedMaterial(const aiScene& scene)
{
    for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
        aiColor3D colour;
        aiString texture;
        if (scene.mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS
            && std::fabs(colour.r - 0.2f) < 1e-6f && std::fabs(colour.g - 0.4f) < 1e-6f
            && std::fabs(colour.b - 0.6f) < 1e-6f
            && scene.mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS
            && std::string(texture.C_Str()).find("square.png") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(FixRoundTrip, KeepsMaterialsAndTextureCoordinatesWhereTheFormatHoldsThem)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteText(dir.File("square.obj"), kSquareObj);
    WriteText(dir.File("square.mtl"), kSquareMtl);
    Assimp::Importer original;
    const aiScene* source = original.ReadFile(dir.File("square.obj"), 0);
    ASSERT_NE(nullptr, source);
    const std::set<std::vector<float>> corners = TexturedCorners(*source);
    ASSERT_EQ(4u, corners.size());
    ASSERT_TRUE(HasPaintedMaterial(*source));
    // Which formats keep what.
    const std::tuple<const char*, bool, bool> formats[]
        = {{"obj", true, true}, {"gltf", true, true}, {"glb", true, true}, {"ply", false, true}};
    for (const auto& [extension, material, uv] : formats) {
        SCOPED_TRACE(extension);
        const std::string out = dir.File(std::string("fixed.") + extension);
        const InspectRun run = RunInspect({"--fix", out, dir.File("square.obj")});
        ASSERT_EQ(0, run.exitStatus) << run.description;
        EXPECT_NE(std::string::npos, run.out.find("triangles turned to agree with their neighbours: 1\n"));
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(out, 0);
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        if (material) {
            EXPECT_TRUE(HasPaintedMaterial(*scene));
        }
        if (uv) {
            EXPECT_EQ(corners, TexturedCorners(*scene));
        }
        EXPECT_EQ(0u, ReadModel(out).counts.inconsistentEdges);
    }
}

// Refusals and failures -------------------------------------------------------------------

namespace {

struct Refusal {
    const char* name;
    // Prepares the folder (FILE is model.ply in it) and gives the arguments.
    std::vector<std::string> (*prepare)(const TempDir& dir);
    // The path the one diagnostic line must start with.
    std::string (*blamed)(const TempDir& dir);
};

std::string Out(const TempDir& dir)
{
    return dir.File("out.ply");
}
std::string File(const TempDir& dir)
{
    return dir.File("model.ply");
}

const Refusal kRefusals[] = {
    {"an existing OUT without --force",
        [](const TempDir& dir) {
            WriteText(Out(dir), "earlier\n");
            return std::vector<std::string> {"--fix", Out(dir), File(dir)};
        },
        Out},
    {"OUT that is FILE, even with --force",
        [](const TempDir& dir) {
            return std::vector<std::string> {"--force", "--fix", File(dir), File(dir)};
        },
        File},
    {"OUT a symbolic link to FILE",
        [](const TempDir& dir) {
            EXPECT_EQ(0, symlink("model.ply", Out(dir).c_str()));
            return std::vector<std::string> {"--force", "--fix", Out(dir), File(dir)};
        },
        Out},
    {"OUT a hard link to FILE",
        [](const TempDir& dir) {
            EXPECT_EQ(0, link(File(dir).c_str(), Out(dir).c_str()));
            return std::vector<std::string> {"--force", "--fix", Out(dir), File(dir)};
        },
        Out},
    {"OUT naming FILE through another path",
        [](const TempDir& dir) {
            EXPECT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
            return std::vector<std::string> {"--force", "--fix=" + dir.File("sub/../model.ply"), File(dir)};
        },
        [](const TempDir& dir) { return dir.File("sub/../model.ply"); }},
    {"an extension assimp cannot export",
        [](const TempDir& dir) {
            return std::vector<std::string> {"--fix", dir.File("out.xyz"), File(dir)};
        },
        [](const TempDir& dir) { return dir.File("out.xyz"); }},
    {"a folder that does not exist",
        [](const TempDir& dir) {
            return std::vector<std::string> {"--fix", dir.File("none/out.ply"), File(dir)};
        },
        [](const TempDir& dir) { return dir.File("none/out.ply"); }},
    {"a folder that is a file",
        [](const TempDir& dir) {
            return std::vector<std::string> {"--fix", dir.File("model.ply/out.ply"), File(dir)};
        },
        [](const TempDir& dir) { return dir.File("model.ply/out.ply"); }},
    {"an existing side file of OUT without --force",
        [](const TempDir& dir) {
            WriteText(dir.File("out.bin"), "earlier\n");
            return std::vector<std::string> {"--fix", dir.File("out.gltf"), File(dir)};
        },
        [](const TempDir& dir) { return dir.File("out.bin"); }},
    {"a side file of OUT that is a file of FILE's model, even with --force",
        [](const TempDir& dir) {
            // The material library's name is the one the glTF's buffer file gets.
            WriteText(dir.File("src.obj"), "mtllib shared.bin\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
            WriteText(dir.File("shared.bin"), "newmtl red\nKd 1 0 0\n");
            return std::vector<std::string> {"--force", "--fix", dir.File("shared.gltf"), dir.File("src.obj")};
        },
        [](const TempDir& dir) { return dir.File("shared.bin"); }},
    {"a FILE that is no model",
        [](const TempDir& dir) {
            WriteText(dir.File("text.ply"), "not a model\n");
            return std::vector<std::string> {"--fix", Out(dir), dir.File("text.ply")};
        },
        [](const TempDir& dir) { return dir.File("text.ply"); }},
};

// Every entry of the folder by name: a file's bytes, a link's target, or a folder.
std::vector<std::pair<std::string, std::string>> Contents(const TempDir& dir)
{
    std::vector<std::pair<std::string, std::string>> contents;
    for (const std::string& name : FolderEntries(dir.Path())) {
        struct stat info;
        std::string content = "?";
        if (lstat(dir.File(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            content = ReadBytes(dir.File(name));
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t size = readlink(dir.File(name).c_str(), target, sizeof target);
            content = "-> " + std::string(target, size > 0 ? static_cast<std::size_t>(size) : 0);
        } else if (S_ISDIR(info.st_mode)) {
            content = "folder";
        }
        contents.emplace_back(name, content);
    }
    return contents;
}

void ExpectRefused(const InspectRun& run, const std::string& blamed)
{
    EXPECT_TRUE(run.finished && run.exited) << run.description;
    EXPECT_EQ(2, run.exitStatus) << run.description;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.rfind(blamed + ": error: ", 0)) << run.err;
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
}

} // namespace

TEST(FixRefusals, EachLeavesEveryFileAsItWas)
{
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        TempDir dir;
        ASSERT_TRUE(dir.Ok());
        std::string error;
        ASSERT_TRUE(WritePly(File(dir), Named("cube_backward_face"), &error)) << error;
        const std::vector<std::string> arguments = refusal.prepare(dir);
        const auto before = Contents(dir);
        ExpectRefused(RunInspect(arguments), refusal.blamed(dir));
        EXPECT_EQ(before, Contents(dir));
    }
}

TEST(FixRefusals, ForceReplacesAnExistingOutWhole)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string error;
    ASSERT_TRUE(WritePly(File(dir), Named("sphere_inside_out"), &error)) << error;
    WriteText(Out(dir), "earlier\n");
    const std::string original = ReadBytes(File(dir));
    const InspectRun run = RunInspect({"--force", "--fix", Out(dir), File(dir)});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_EQ(original, ReadBytes(File(dir)));
    EXPECT_EQ((std::vector<std::string> {"model.ply", "out.ply"}), FolderEntries(dir.Path()));
    EXPECT_EQ(0u, ReadModel(Out(dir)).counts.insideOut);
}

// A disk that fills up: the child may write files of at most a few KiB, and a write
// beyond that fails (its signal ignored, as the child inherits).
TEST(FixRefusals, AFailedWriteLeavesNoFileBehind)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string error;
    ASSERT_TRUE(WritePly(File(dir), MakeSphere(64, 32), &error)) << error;
    const auto before = Contents(dir);
    rlimit previous;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    const InspectRun run = RunInspect({"--fix", dir.File("out.obj"), File(dir)});
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &previous));
    std::signal(SIGXFSZ, previousHandler);
    // The first file written that fails, the material file or the model.
    const std::string blamed = run.err.substr(0, run.err.find(": error: "));
    EXPECT_TRUE(blamed == dir.File("out.obj") || blamed == dir.File("out.mtl")) << run.err;
    ExpectRefused(run, blamed);
    EXPECT_NE(std::string::npos, run.err.find("File too large")) << run.err;
    EXPECT_EQ(before, Contents(dir));
}

// An interrupt while the files are written: the child is stopped by SIGTERM as soon as
// its temporary file appears, and must leave the folder as it was. A child that
// finishes before its temporary file is seen is tried again, with a larger model.
TEST(FixRefusals, AnInterruptedWriteLeavesNoFileBehind)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    bool caught = false;
    for (int attempt = 0; attempt < 4 && !caught; ++attempt) {
        std::string error;
        ASSERT_TRUE(WritePly(File(dir), MakeSphere(400 << attempt, 200 << attempt), &error)) << error;
        std::remove(dir.File("out.obj").c_str());
        std::remove(dir.File("out.mtl").c_str());
        const auto before = Contents(dir);
        ProcessOptions options;
        options.executable = VELLORA_INSPECT_EXE;
        options.arguments = {"--fix", dir.File("out.obj"), File(dir)};
        options.environment = SanitizerEnvironment();
        ProcessRunner runner(options);
        ASSERT_TRUE(runner.Start()) << runner.Error();
        while (runner.Running() && !caught) {
            for (const std::string& name : FolderEntries(dir.Path()))
                caught = caught || name.rfind(".out.", 0) == 0;
            runner.ReadOutputFor(std::chrono::milliseconds(0));
        }
        if (caught)
            kill(runner.Pid(), SIGTERM);
        ASSERT_TRUE(runner.Wait(std::chrono::seconds(60))) << runner.Describe();
        if (!caught)
            continue;
        // Either it ended by the signal with nothing left, or it had just renamed its
        // files (the signals wait for that) and ended with them whole.
        if (runner.Exited()) {
            EXPECT_EQ(0, runner.ExitStatus()) << runner.Describe();
            EXPECT_TRUE(ReadModel(dir.File("out.obj")).ok);
        } else {
            EXPECT_EQ(SIGTERM, runner.TermSignal()) << runner.Describe();
            EXPECT_EQ(before, Contents(dir));
        }
    }
    if (!caught)
        GTEST_SKIP() << "every run finished before its temporary file was seen";
}

// assimp-testmodels ---------------------------------------------------------------------

namespace {

const std::string kModelsRoot = VELLORA_ASSIMP_MODELS_DIR;

void CollectFiles(const std::string& dir, std::vector<std::string>* files)
{
    for (const std::string& name : FolderEntries(dir)) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            CollectFiles(path, files);
        else
            files->push_back(path);
    }
}

// Empty when the run ended as it must; otherwise what was wrong.
std::string JudgeFix(const std::string& out, const InspectRun& run)
{
    if (!run.finished)
        return "did not end within the time limit";
    if (!run.exited)
        return "ended by signal " + std::to_string(run.signal);
    for (const char* marker : {"Sanitizer", "runtime error:"}) {
        if (run.err.find(marker) != std::string::npos)
            return "sanitizer report";
    }
    if (run.exitStatus == 2) {
        if (!run.out.empty() || run.err.find('\n') != run.err.size() - 1)
            return "status 2 without exactly the one diagnostic line";
        if (run.err.find("cannot be read back") != std::string::npos)
            return "the mended file does not read back";
        return "";
    }
    if (run.exitStatus != 0 && run.exitStatus != 1)
        return "exit status " + std::to_string(run.exitStatus);
    LoadedModel model;
    std::string reason;
    if (!LoadModel(out, &model, &reason))
        return "the mended file does not read back: " + reason;
    return "";
}

} // namespace

TEST(FixAssimpTestModels, EveryFileMendsIntoPlyOrEndsWithStatusTwo)
{
    struct stat info;
    if (stat(kModelsRoot.c_str(), &info) != 0)
        GTEST_SKIP() << kModelsRoot << " is missing: install Debian's assimp-testmodels (scripts/test does)";
    std::vector<std::string> files;
    CollectFiles(kModelsRoot, &files);
    ASSERT_FALSE(files.empty());
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::atomic<std::size_t> next(0);
    std::atomic<std::size_t> mended(0);
    std::mutex mutex;
    std::vector<std::string> failures;
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const std::string out = dir.File(std::to_string(i) + ".ply");
            const InspectRun run = RunInspect({"--fix", out, files[i]}, std::chrono::seconds(90));
            const std::string verdict = JudgeFix(out, run);
            mended += run.exitStatus == 2 ? 0 : 1;
            if (!verdict.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(files[i] + ": " + verdict + "\n" + run.description.substr(0, 2000));
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 7; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // Most files are models the inspector reads.
    EXPECT_GT(mended.load(), files.size() / 3);
    // Only mended files, no temporary ones.
    for (const std::string& name : FolderEntries(dir.Path()))
        EXPECT_NE('.', name[0]) << name;
}
