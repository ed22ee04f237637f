#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DefectModels.h"
#include "InspectRun.h"
#include "JsonReader.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

namespace {

// The JSON names of the counts, and where the models keep their expected values.
const std::pair<const char*, std::size_t meshcheck::MeshCounts::*> kCounts[] = {
    {"degenerate_triangles", &meshcheck::MeshCounts::degenerateTriangles},
    {"zero_normals", &meshcheck::MeshCounts::zeroNormals},
    {"non_unit_normals", &meshcheck::MeshCounts::nonUnitNormals},
    {"flipped_normals", &meshcheck::MeshCounts::flippedNormals},
    {"boundary_edges", &meshcheck::MeshCounts::boundaryEdges},
    {"non_manifold_edges", &meshcheck::MeshCounts::nonManifoldEdges},
    {"inconsistent_edges", &meshcheck::MeshCounts::inconsistentEdges},
};

// The number under key, or -1 when it is missing or not a number.
double NumberAt(const JsonValue& object, const std::string& key)
{
    const JsonValue* value = object.Find(key);
    return value != nullptr && value->type == JsonValue::Type::Number ? value->number : -1.0;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

JsonValue ParseOrFail(const InspectRun& run)
{
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(run.out, &json, &error)) << error << "\n" << run.description;
    return json;
}

// Two objects: "first", a triangle whose one normal is turned against it, and "second",
// a triangle without normals with a line and a point of its own.
const char kTwoObjects[] = "o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 -1\nf 1//1 2//1 3//1\n"
                           "o second\nv 0 0 1\nv 1 0 1\nv 1 1 1\nf 4 6 5\nl 4 5\np 6\n";

} // namespace

class InspectDefectModels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    std::string Write(const DefectModel& model)
    {
        const std::string path = dir.File(model.name + ".ply");
        std::string error;
        EXPECT_TRUE(WritePly(path, model, &error)) << error;
        return path;
    }

    TempDir dir;
};

TEST_F(InspectDefectModels, JsonCountsAreExactlyThoseTheModelsWereMadeWith)
{
    for (const DefectModel& model : DefectModels()) {
        SCOPED_TRACE(model.name);
        const std::string path = Write(model);
        const InspectRun run = RunInspect({"--report", "--json", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(model.expected.HasSevereProblems() ? 1 : 0, run.exitStatus) << run.description;
        EXPECT_EQ("", run.err);
        const JsonValue json = ParseOrFail(run);
        EXPECT_EQ((std::vector<std::string> {"file", "reader", "meshes", "total"}), json.Keys());
        ASSERT_NE(nullptr, json.Find("file"));
        EXPECT_EQ(path, json.Find("file")->text);
        ASSERT_NE(nullptr, json.Find("reader"));
        EXPECT_EQ("PLY", json.Find("reader")->text);
        const JsonValue* meshes = json.Find("meshes");
        ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 1) << run.out;
        const JsonValue& mesh = meshes->elements[0];
        const JsonValue& total = *json.Find("total");
        EXPECT_EQ(double(model.VertexCount()), NumberAt(mesh, "vertices"));
        EXPECT_EQ(double(model.TriangleCount()), NumberAt(mesh, "triangles"));
        ASSERT_NE(nullptr, mesh.Find("has_normals"));
        EXPECT_EQ(!model.normals.empty(), mesh.Find("has_normals")->boolean);
        for (const auto& [key, count] : kCounts) {
            EXPECT_EQ(double(model.expected.*count), NumberAt(mesh, key)) << key;
            EXPECT_EQ(double(model.expected.*count), NumberAt(total, key)) << key;
        }
        EXPECT_EQ(1.0, NumberAt(total, "meshes"));
        EXPECT_EQ(model.normals.empty() ? 1.0 : 0.0, NumberAt(total, "meshes_without_normals"));
        EXPECT_EQ(double(model.VertexCount()), NumberAt(total, "vertices"));
        EXPECT_EQ(double(model.TriangleCount()), NumberAt(total, "triangles"));
    }
}

TEST_F(InspectDefectModels, TextReportExplainsExactlyTheProblemsFound)
{
    struct Case {
        const char* model;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"cube_backward_face", {"flipped normals: 4:", "inconsistent edges: 4:", "light it from behind"},
            {"boundary edges:", "degenerate triangles:", "no problems found"}},
        {"sheet_without_normals", {"meshes without normals: 1:", "boundary edges: 14:"}, {"flipped normals:"}},
        {"sheet_fin", {"non-manifold edges: 1:", "boundary edges: 16:"}, {"inconsistent edges:"}},
        {"sphere_nan_normals", {"zero or non-finite normals: 5:", "non-unit normals: 2:"}, {"flipped normals:"}},
    };
    const std::vector<DefectModel> models = DefectModels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto model
            = std::find_if(models.begin(), models.end(), [&](const DefectModel& m) { return m.name == c.model; });
        ASSERT_NE(models.end(), model);
        const std::string path = Write(*model);
        const InspectRun run = RunInspect({"--report", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(model->expected.HasSevereProblems() ? 1 : 0, run.exitStatus);
        EXPECT_NE(std::string::npos, run.out.find("file: " + path + "\nreader: PLY\n")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ntotal ")) << run.out;
        for (const std::string& text : c.present)
            EXPECT_NE(std::string::npos, run.out.find(text)) << text << "\n" << run.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(std::string::npos, run.out.find(text)) << text << "\n" << run.out;
    }
    const std::string sound = Write(MakeSphere(10, 6));
    const InspectRun run = RunInspect({"--report", sound});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_NE(std::string::npos, run.out.find("no problems found")) << run.out;
}

TEST_F(InspectDefectModels, DetailsListTheFirstOffendersWithTheirPositions)
{
    const DefectModel cube = DefectModels()[1];
    ASSERT_EQ("cube_backward_face", cube.name);
    const std::string path = Write(cube);

    const InspectRun text = RunInspect({"--report", "--details", "2", path});
    EXPECT_EQ(1, text.exitStatus) << text.description;
    // The backward face's corners are vertices 4 to 7, the first four at x = +1.
    EXPECT_NE(std::string::npos,
        text.out.find("first flipped normals:\n  mesh 0: vertex 4 at (1, -1, -1)\n"
                      "  mesh 0: vertex 5 at (1, 1, -1)\n\n"))
        << text.out;
    EXPECT_NE(std::string::npos, text.out.find("first inconsistent edges:\n  mesh 0: edge of vertices 4 and 5 at"))
        << text.out;
    EXPECT_EQ(std::string::npos, text.out.find("vertex 6")) << text.out;

    const InspectRun json = RunInspect({"--json", "--details", "3", path});
    EXPECT_EQ(1, json.exitStatus) << json.description;
    const JsonValue root = ParseOrFail(json);
    const JsonValue* details = root.Find("details");
    ASSERT_NE(nullptr, details) << json.out;
    const JsonValue* flipped = details->Find("flipped_normals");
    ASSERT_TRUE(flipped != nullptr && flipped->elements.size() == 3) << json.out;
    for (std::size_t i = 0; i < 3; ++i) {
        const JsonValue& offender = flipped->elements[i];
        const double vertex = NumberAt(offender, "vertex");
        EXPECT_EQ(4.0 + double(i), vertex);
        const JsonValue* position = offender.Find("position");
        ASSERT_TRUE(position != nullptr && position->elements.size() == 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cube.positions[3 * (4 + i) + k], position->elements[k].number);
    }
    const JsonValue* edges = details->Find("inconsistent_edges");
    ASSERT_TRUE(edges != nullptr && edges->elements.size() == 3) << json.out;
    const JsonValue* vertices = edges->elements[0].Find("vertices");
    ASSERT_TRUE(vertices != nullptr && vertices->elements.size() == 2);
    EXPECT_EQ(4.0, vertices->elements[0].number);
    EXPECT_EQ(5.0, vertices->elements[1].number);
    ASSERT_NE(nullptr, details->Find("boundary_edges"));
    EXPECT_TRUE(details->Find("boundary_edges")->elements.empty());

    const InspectRun none = RunInspect({"--report", "--details", "0", path});
    EXPECT_EQ(std::string::npos, none.out.find("first ")) << none.out;
}

TEST_F(InspectDefectModels, MeshesAreReportedApartAndSummed)
{
    const std::string path = dir.File("two.obj");
    WriteText(path, kTwoObjects);
    const InspectRun run = RunInspect({"--json", path});
    EXPECT_EQ(1, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("reader"));
    EXPECT_EQ("assimp", json.Find("reader")->text);
    const JsonValue* meshes = json.Find("meshes");
    ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 2) << run.out;
    EXPECT_EQ("first", meshes->elements[0].Find("name")->text);
    EXPECT_EQ("second", meshes->elements[1].Find("name")->text);
    EXPECT_EQ(3.0, NumberAt(meshes->elements[0], "flipped_normals"));
    EXPECT_TRUE(meshes->elements[0].Find("has_normals")->boolean);
    EXPECT_FALSE(meshes->elements[1].Find("has_normals")->boolean);
    const JsonValue& total = *json.Find("total");
    EXPECT_EQ(2.0, NumberAt(total, "meshes"));
    EXPECT_EQ(1.0, NumberAt(total, "meshes_without_normals"));
    EXPECT_EQ(6.0, NumberAt(total, "vertices"));
    EXPECT_EQ(2.0, NumberAt(total, "triangles"));
    EXPECT_EQ(3.0, NumberAt(total, "flipped_normals"));
    EXPECT_EQ(6.0, NumberAt(total, "boundary_edges"));
    EXPECT_EQ(1.0, NumberAt(total, "points"));
    EXPECT_EQ(1.0, NumberAt(total, "lines"));
}

// Meshes without triangles are not listed, so a list position is not a mesh number:
// each entry carries its index in the file, the one the details name.
TEST_F(InspectDefectModels, JsonMeshesCarryTheIndexTheDetailsName)
{
    const std::string path = dir.File("mixed.obj");
    WriteText(path,
        "o wire\nv 0 0 0\nv 1 0 0\nl 1 2\n"
        "o dots\nv 0 2 0\np 3\n"
        "o face\nv 0 0 1\nv 1 0 1\nv 0 1 1\nvn 0 0 -1\nf 4//1 5//1 6//1\n");
    const InspectRun run = RunInspect({"--json", "--details", "5", path});
    EXPECT_EQ(1, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    const JsonValue* meshes = json.Find("meshes");
    ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 1) << run.out;
    const JsonValue& face = meshes->elements[0];
    EXPECT_EQ("face", face.Find("name")->text);
    const double index = NumberAt(face, "index");
    EXPECT_GE(index, 2.0) << run.out;
    const JsonValue* flipped = json.Find("details")->Find("flipped_normals");
    ASSERT_TRUE(flipped != nullptr && flipped->elements.size() == 3) << run.out;
    for (const JsonValue& offender : flipped->elements)
        EXPECT_EQ(index, NumberAt(offender, "mesh")) << run.out;
    // The text report numbers the mesh alike.
    const InspectRun text = RunInspect({"--report", "--details", "1", path});
    EXPECT_NE(std::string::npos, text.out.find("  mesh " + std::to_string(int(index)) + " face: vertex 0 at"))
        << text.out;
}

TEST_F(InspectDefectModels, JsonStringsStayValidForAnyFileName)
{
    // Quotes, a backslash, a tab and a byte that is not UTF-8.
    const std::string name = "we\"ird\\\tname\xff.ply";
    const std::string path = dir.File(name);
    std::string error;
    const DefectModel sheet = MakeSheet(1, 1, true);
    ASSERT_TRUE(WritePly(path, sheet, &error)) << error;
    const InspectRun run = RunInspect({"--json", path});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("file"));
    EXPECT_EQ(dir.File("we\"ird\\\tname\xEF\xBF\xBD.ply"), json.Find("file")->text);
}

TEST_F(InspectDefectModels, UnreadableFilesEndWithOneLineAndStatusTwo)
{
    WriteText(dir.File("garbage.ply"), "this is not a model\n\x01\x02\x03");
    WriteText(dir.File("empty.ply"), "");
    // Three vertices and the first of a thousand faces; the importer reads the rest
    // from beyond the end of the file.
    WriteText(dir.File("truncated.ply"),
        std::string("ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nelement face 1000\nproperty list uchar uint vertex_indices\nend_header\n")
            + std::string(36, '\0') + std::string("\3\0\0\0\0\1\0\0\0\2\0\0\0", 13));
    // Assimp's PLY reader loops forever on a header cut short; the inspector gives up.
    WriteText(dir.File("cut_header.ply"), "ply\nformat binary_little_endian 1.0\nelem");
    const std::string paths[] = {dir.File("missing.obj"), dir.File("garbage.ply"), dir.File("empty.ply"),
        dir.File("truncated.ply"), dir.File("cut_header.ply"), dir.Path()};
    for (const std::string& path : paths) {
        for (const char* format : {"--report", "--json"}) {
            SCOPED_TRACE(path + " " + format);
            const InspectRun run = RunInspect({format, path}, std::chrono::seconds(60));
            ASSERT_TRUE(run.finished && run.exited) << run.description;
            EXPECT_EQ(2, run.exitStatus) << run.description;
            EXPECT_EQ("", run.out);
            EXPECT_EQ(0u, run.err.rfind(path + ": error: ", 0)) << run.err;
            EXPECT_GT(run.err.size(), path.size() + 10) << "a reason is given: " << run.err;
            EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << "one line: " << run.err;
        }
    }
}

// An OFF header promising 300 million vertices makes the importer allocate for all of
// them; the inspector's own memory limit turns that into status 2, whatever limits the
// caller sets. Not in AddressSanitizer builds, where the inspector sets no limit.
TEST_F(InspectDefectModels, HugeVertexCountsStopAtTheMemoryLimit)
{
#ifdef VELLORA_UNDER_ASAN
    GTEST_SKIP() << "the inspector sets no address-space limit under AddressSanitizer";
#endif
    const std::string path = dir.File("huge.off");
    WriteText(path, "OFF\n300000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    const InspectRun run = RunInspect({"--json", path});
    ASSERT_TRUE(run.finished && run.exited) << run.description;
    EXPECT_EQ(2, run.exitStatus) << run.description;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.rfind(path + ": error: ", 0)) << run.err;
    rusage usage;
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
    // 300 million vertices take 3.6 GB as floats alone.
    EXPECT_LT(usage.ru_maxrss, 1L << 20) << "largest resident size of a child, in KiB";
}

// Every prefix of a model file ends in a report or in status 2, never in a crash.
TEST_F(InspectDefectModels, TruncatedFilesNeverCrash)
{
    for (const DefectModel& model : DefectModels()) {
        const std::string path = Write(model);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t header = bytes.find("end_header\n") + 11;
        ASSERT_LT(header, bytes.size());
        // Cuts inside the header are left to the unreadable-file test: the importer may
        // hang on them until the time limit.
        for (const std::size_t length : {std::size_t(0), header, header + 7, header + (bytes.size() - header) / 2,
                 bytes.size() - 13, bytes.size() - 1}) {
            SCOPED_TRACE(model.name + " cut to " + std::to_string(length) + " bytes");
            const std::string cut = dir.File("cut.ply");
            WriteText(cut, bytes.substr(0, length));
            const InspectRun run = RunInspect({"--json", cut});
            ASSERT_TRUE(run.finished && run.exited) << run.description;
            EXPECT_TRUE(run.exitStatus >= 0 && run.exitStatus <= 2) << run.description;
            if (run.exitStatus == 2) {
                EXPECT_EQ("", run.out);
            } else {
                ParseOrFail(run);
            }
        }
    }
}

// The report goes to a full device: the inspector must say that it is lost and fail,
// whatever the status the report itself would have given.
TEST_F(InspectDefectModels, LostOutputIsOneLineAndStatusTwo)
{
    const std::string sound = Write(MakeSphere(10, 6));
    const std::string broken = Write(DefectModels()[1]);
    const std::vector<std::vector<std::string>> runs
        = {{"--json", sound}, {"--report", broken}, {"--json", "--details", "3", broken}, {"--help"}, {"--version"}};
    for (const std::vector<std::string>& arguments : runs) {
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full", VELLORA_INSPECT_EXE};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments[0]);
        ProcessOptions options;
        options.executable = "/bin/sh";
        options.arguments = shell;
        options.environment = SanitizerEnvironment();
        ProcessRunner process(options);
        ASSERT_TRUE(process.Start()) << process.Error();
        ASSERT_TRUE(process.Wait(std::chrono::seconds(30))) << process.Describe();
        ASSERT_TRUE(process.Exited()) << process.Describe();
        EXPECT_EQ(
            "vellora-inspect: error: cannot write the standard output: No space left on device\n", process.Stderr());
        EXPECT_EQ(2, process.ExitStatus());
    }
}

TEST(InspectCommandLine, UsageErrorsEndWithStatusTwo)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir.File("model.ply");
    std::string error;
    ASSERT_TRUE(WritePly(file, MakeSheet(1, 1, true), &error)) << error;
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no FILE given"},
        {{"--report"}, "no FILE given"},
        {{"--bogus", file}, "unknown option '--bogus'"},
        {{file, "--details"}, "--details needs a count"},
        {{"--details", "-1", file}, "--details needs a count"},
        {{"--details", "two", file}, "--details needs a count"},
        {{"--details", "3x", file}, "--details needs a count"},
        {{"--details", "99999999999999999999999", file}, "--details needs a count"},
        {{file, file}, "more than one FILE given"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const InspectRun run = RunInspect(c.arguments);
        EXPECT_TRUE(run.exited) << run.description;
        EXPECT_EQ(2, run.exitStatus) << run.description;
        EXPECT_EQ("", run.out);
        EXPECT_EQ(0u, run.err.rfind("vellora-inspect: error: ", 0)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("--help")) << run.err;
    }
}

TEST(InspectCommandLine, HelpAndVersion)
{
    const InspectRun help = RunInspect({"--help"});
    EXPECT_EQ(0, help.exitStatus) << help.description;
    EXPECT_EQ(0u, help.out.find("Usage: vellora-inspect [--report] [--json] [--details N] FILE\n")) << help.out;
    for (const char* option : {"--report", "--json", "--details N", "--version", "Exit status"})
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    EXPECT_EQ("", help.err);
    // --help wins over everything after it, even a bad option.
    EXPECT_EQ(0, RunInspect({"--help", "--bogus"}).exitStatus);

    const InspectRun version = RunInspect({"--version"});
    EXPECT_EQ(0, version.exitStatus) << version.description;
    EXPECT_EQ(std::string("vellora-inspect ") + VELLORA_VERSION + "\n", version.out);
}

TEST(InspectCommandLine, DoubleDashEndsTheOptions)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const DefectModel sheet = MakeSheet(2, 2, true);
    std::string error;
    ASSERT_TRUE(WritePly(dir.File("-model.ply"), sheet, &error)) << error;
    const InspectRun run
        = RunInspect({"--json", "--", "-model.ply"}, std::chrono::seconds(30), SanitizerEnvironment(), dir.Path());
    EXPECT_EQ(0, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("total")) << run.out;
    EXPECT_EQ(double(sheet.TriangleCount()), NumberAt(*json.Find("total"), "triangles"));
    EXPECT_EQ(2, RunInspect({"-model.ply"}, std::chrono::seconds(30), SanitizerEnvironment(), dir.Path()).exitStatus);
}

// Every option that takes a value takes it after an equals sign as well; a value given
// to an option that takes none is a usage error.
TEST(InspectCommandLine, ValuesFollowAnEqualsSignAsWell)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir.File("cube.ply");
    std::string error;
    ASSERT_TRUE(WritePly(file, DefectModels()[1], &error)) << error;
    const InspectRun spaced = RunInspect({"--report", "--details", "2", file});
    const InspectRun joined = RunInspect({"--report", "--details=2", file});
    EXPECT_EQ(1, joined.exitStatus) << joined.description;
    EXPECT_NE(std::string::npos, joined.out.find("first flipped normals:")) << joined.out;
    EXPECT_EQ(spaced.out, joined.out);

    const InspectRun flagged = RunInspect({"--report=yes", file});
    EXPECT_EQ(2, flagged.exitStatus) << flagged.description;
    EXPECT_EQ("", flagged.out);
    EXPECT_EQ(0u, flagged.err.rfind("vellora-inspect: error: option '--report' takes no value\n", 0)) << flagged.err;
}
