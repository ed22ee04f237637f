/*
 * Runs the mesh inspector as a child process on model files written to a temporary directory, then
 * checks its exit status, standard output and standard error. The expected numbers come from the
 * defect models themselves, and the shared table of problem kinds links a count in MeshCounts to
 * its JSON key. Most tests follow one path: write a file, run the inspector, make sure it exited,
 * then search the text or parse the JSON. Status 0 stands for a report without failing problems, 1
 * for a report with some, and 2 for a usage error, an unreadable file or lost output. The checks
 * of exit come before those of content, since a child that was killed or timed out has no status
 * or full output to judge.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DefectModels.h"
#include "InspectRun.h"
#include "InspectTestModels.h"
#include "JsonReader.h"
#include "ProblemKinds.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

namespace {

using meshcheck::kProblemKindCount;
using meshcheck::kProblemKinds;
using meshcheck::MeshCounts;

// Whether a model's expected counts fail the default check.
bool FailsByDefault(const MeshCounts& counts)
{
    // Uses the library's own default list, so the status a test expects moves with that list and
    // is not a second copy of it.
    return meshcheck::Fails(counts, meshcheck::DefaultFailOn());
}

// Searched in the whole model only, so absent from the meshes and the total.
bool ModelOnly(const meshcheck::ProblemKind& kind)
{
    // Compares the pointer to member rather than the name, so a renamed JSON key does not change
    // which kind is singled out.
    return kind.count == &MeshCounts::selfIntersections;
}

// The number under key, or -1 when it is missing or not a number.
double NumberAt(const JsonValue& object, const std::string& key)
{
    // A count or an index cannot be negative, so -1 can stand for "absent" and make a comparison
    // with an expected count fail. A JSON null or a string under the key gives -1 too.
    const JsonValue* value = object.Find(key);
    return value != nullptr && value->type == JsonValue::Type::Number ? value->number : -1.0;
}

// Binary mode keeps line ends and zero bytes as given, and writing a std::string goes by its
// length, not up to the first zero. The temporary stream is closed at the end of the statement, so
// the content has reached the file before a child process opens it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one. On bad JSON the failure is recorded and the caller goes on with whatever the
// parser left, which is why callers check the result of Find before they follow it.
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

// GoogleTest builds a new fixture object for each test, so the tests do not share a TempDir object
// or depend on the files of another test.
class InspectDefectModels : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use dir without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Names the file after the model, so several models can lie side by side in one directory. A
    // failed write is recorded but the path is still returned; the inspector's run then fails as
    // well.
    std::string Write(const DefectModel& model)
    {
        const std::string path = dir.File(model.name + ".ply");
        std::string error;
        EXPECT_TRUE(WritePly(path, model, &error)) << error;
        return path;
    }

    TempDir dir;
};

// Takes the models one by one through the whole JSON document: its keys, the mesh, the total and
// the model. An ASSERT that fails ends the test at that model, and the trace names which one it
// was.
TEST_F(InspectDefectModels, JsonCountsAreExactlyThoseTheModelsWereMadeWith)
{
    for (const DefectModel& model : DefectModels()) {
        SCOPED_TRACE(model.name);
        const std::string path = Write(model);
        // With both formats asked for, the output must still be one JSON document, as the parsing
        // below requires.
        const InspectRun run = RunInspect({"--report", "--json", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(FailsByDefault(model.expected) ? 1 : 0, run.exitStatus) << run.description;
        EXPECT_EQ("", run.err);
        const JsonValue json = ParseOrFail(run);
        // Vectors compare element by element, so this pins the order of the keys as well as their
        // set. A new top-level key has to be added here. There is no "details" key, because
        // --details was not given.
        EXPECT_EQ((std::vector<std::string> {"generator", "file", "reader", "kinds", "meshes", "total", "model"}),
            json.Keys());
        ASSERT_NE(nullptr, json.Find("file"));
        EXPECT_EQ(path, json.Find("file")->text);
        ASSERT_NE(nullptr, json.Find("reader"));
        EXPECT_EQ("PLY", json.Find("reader")->text);
        const JsonValue* meshes = json.Find("meshes");
        // A PLY file gives a single mesh. The size is checked first because elements[0] below is
        // not checked by itself.
        ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 1) << run.out;
        const JsonValue& mesh = meshes->elements[0];
        const JsonValue& total = *json.Find("total");
        EXPECT_EQ(double(model.VertexCount()), NumberAt(mesh, "vertices"));
        EXPECT_EQ(double(model.TriangleCount()), NumberAt(mesh, "triangles"));
        // A model can hold normals that are stored as zeros. Those count as having none, so the
        // flag must be false although the list of normals may not be empty.
        const bool hasNormals = !model.normals.empty() && !model.storesZeroNormals;
        ASSERT_NE(nullptr, mesh.Find("has_normals"));
        EXPECT_EQ(hasNormals, mesh.Find("has_normals")->boolean);
        ASSERT_NE(nullptr, mesh.Find("zero_normals_stored"));
        EXPECT_EQ(model.storesZeroNormals, mesh.Find("zero_normals_stored")->boolean);
        const JsonValue* whole = json.Find("model");
        ASSERT_NE(nullptr, whole);
        // With one mesh placed once, the mesh, the total and the whole model must agree on a
        // count. Self-intersections are the exception: their key must be missing from mesh and
        // total, which NumberAt turns into -1, while the model still carries the number.
        for (std::size_t k = 0; k < kProblemKindCount; ++k) {
            const std::string key = kProblemKinds[k].name;
            // The table stores a pointer to a member of MeshCounts, so this reads the expected
            // count of kind k without naming the field. A kind added to the table is covered by
            // this loop without a change here.
            const double expected = double(model.expected.*kProblemKinds[k].count);
            EXPECT_EQ(expected, NumberAt(*whole, key)) << key;
            EXPECT_EQ(ModelOnly(kProblemKinds[k]) ? -1.0 : expected, NumberAt(mesh, key)) << key;
            EXPECT_EQ(ModelOnly(kProblemKinds[k]) ? -1.0 : expected, NumberAt(total, key)) << key;
        }
        EXPECT_EQ(double(model.expected.points), NumberAt(*whole, "points"));
        EXPECT_EQ(double(model.expected.components), NumberAt(*whole, "components"));
        EXPECT_EQ(double(model.expected.closedComponents), NumberAt(*whole, "closed_components"));
        EXPECT_EQ(1.0, NumberAt(*whole, "placements"));
        EXPECT_EQ(1.0, NumberAt(total, "meshes"));
        // The total counts meshes, not vertices, so with one mesh this is either 0 or 1.
        EXPECT_EQ(hasNormals ? 0.0 : 1.0, NumberAt(total, "meshes_without_normals"));
        EXPECT_EQ(double(model.VertexCount()), NumberAt(total, "vertices"));
        EXPECT_EQ(double(model.TriangleCount()), NumberAt(total, "triangles"));
    }
}

TEST_F(InspectDefectModels, TextReportExplainsExactlyTheProblemsFound)
{
    // The texts in present must occur in the report and those in absent must not. The absent ones
    // stop at the colon after the title and leave out the number, so they catch a line with
    // whatever count.
    struct Case {
        const char* model;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The colon after a number closes it on the right and the title closes it on the left:
    // "flipped normals: 4:" matches neither a count of 14 nor one of 40. For the cube, the
    // backward face has four corners with flipped normals and four edges where it meets its
    // neighbours, hence 4 and 4.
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
        // A case whose name matches no model stops the test here, before the iterator is followed.
        ASSERT_NE(models.end(), model);
        const std::string path = Write(*model);
        const InspectRun run = RunInspect({"--report", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(FailsByDefault(model->expected) ? 1 : 0, run.exitStatus);
        // One search for both lines proves that they stand next to each other and in this order.
        EXPECT_NE(std::string::npos, run.out.find("file: " + path + "\nreader: PLY\n")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ntotal ")) << run.out;
        for (const std::string& text : c.present)
            EXPECT_NE(std::string::npos, run.out.find(text)) << text << "\n" << run.out;
        for (const std::string& text : c.absent)
            EXPECT_EQ(std::string::npos, run.out.find(text)) << text << "\n" << run.out;
    }
    // The counterpart to the cases above: a model without problems must say so in words and end
    // with status 0.
    const std::string sound = Write(MakeSphere(10, 6));
    const InspectRun run = RunInspect({"--report", sound});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    EXPECT_NE(std::string::npos, run.out.find("no problems found")) << run.out;
}

TEST_F(InspectDefectModels, DetailsListTheFirstOffendersWithTheirPositions)
{
    // Taken by position, then checked by name, so a change in the order of the models shows up
    // here and not as puzzling vertex numbers further down.
    const DefectModel cube = DefectModels()[1];
    ASSERT_EQ("cube_backward_face", cube.name);
    const std::string path = Write(cube);

    // The cube has four flipped normals and two are asked for. The blank line at the end of the
    // expected text shows that the list stops after vertex 5.
    const InspectRun text = RunInspect({"--report", "--details", "2", path});
    EXPECT_EQ(1, text.exitStatus) << text.description;
    // The backward face's corners are vertices 4 to 7, the first four at x = +1.
    EXPECT_NE(std::string::npos,
        text.out.find("first flipped normals:\n  mesh 0: vertex 4 at (1, -1, -1)\n"
                      "  mesh 0: vertex 5 at (1, 1, -1)\n\n"))
        << text.out;
    EXPECT_NE(std::string::npos, text.out.find("first inconsistent edges:\n  mesh 0: edge of vertices 4 and 5 at"))
        << text.out;
    // Vertex 6 would be the third offender, so its absence confirms the limit of 2 over the whole
    // report.
    EXPECT_EQ(std::string::npos, text.out.find("vertex 6")) << text.out;

    // Asks for three of the four offenders, so the size of 3 below comes from the limit and not
    // from running out of them.
    const InspectRun json = RunInspect({"--json", "--details", "3", path});
    EXPECT_EQ(1, json.exitStatus) << json.description;
    const JsonValue root = ParseOrFail(json);
    const JsonValue* details = root.Find("details");
    ASSERT_NE(nullptr, details) << json.out;
    const JsonValue* flipped = details->Find("flipped_normals");
    ASSERT_TRUE(flipped != nullptr && flipped->elements.size() == 3) << json.out;
    // Offender i must be vertex 4 + i, and its position must equal what was written. Positions lie
    // as x, y, z one after the other: for i = 1 and k = 2 the index is 3 * 5 + 2 = 17, the z of
    // vertex 5.
    for (std::size_t i = 0; i < 3; ++i) {
        const JsonValue& offender = flipped->elements[i];
        const double vertex = NumberAt(offender, "vertex");
        EXPECT_EQ(4.0 + double(i), vertex);
        const JsonValue* position = offender.Find("position");
        ASSERT_TRUE(position != nullptr && position->elements.size() == 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(cube.positions[3 * (4 + i) + k], position->elements[k].number);
    }
    // An edge is named by its two end vertices, the lower number first here, and the same edge 4
    // to 5 leads the list in the text report.
    const JsonValue* edges = details->Find("inconsistent_edges");
    ASSERT_TRUE(edges != nullptr && edges->elements.size() == 3) << json.out;
    const JsonValue* vertices = edges->elements[0].Find("vertices");
    ASSERT_TRUE(vertices != nullptr && vertices->elements.size() == 2);
    EXPECT_EQ(4.0, vertices->elements[0].number);
    EXPECT_EQ(5.0, vertices->elements[1].number);
    // A kind without offenders keeps its key with an empty list, so a reader of the JSON need not
    // tell "none" from "not looked for". The cube is closed and has no boundary edges.
    ASSERT_NE(nullptr, details->Find("boundary_edges"));
    EXPECT_TRUE(details->Find("boundary_edges")->elements.empty());

    // Zero is a valid count, unlike -1, and leaves out the "first ..." headings altogether.
    const InspectRun none = RunInspect({"--report", "--details", "0", path});
    EXPECT_EQ(std::string::npos, none.out.find("first ")) << none.out;
}

// Covers the sums over several meshes, and the normals being judged mesh by mesh: the missing
// normals of "second" must not hide the flipped ones of "first".
TEST_F(InspectDefectModels, MeshesAreReportedApartAndSummed)
{
    const std::string path = dir.File("two.obj");
    WriteText(path, kTwoObjects);
    const InspectRun run = RunInspect({"--json", path});
    EXPECT_EQ(1, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("reader"));
    // The reader's name tells which way the file was read: the PLY models say "PLY", this OBJ file
    // says "assimp".
    EXPECT_EQ("assimp", json.Find("reader")->text);
    const JsonValue* meshes = json.Find("meshes");
    ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 2) << run.out;
    EXPECT_EQ("first", meshes->elements[0].Find("name")->text);
    EXPECT_EQ("second", meshes->elements[1].Find("name")->text);
    // Normals are counted per corner vertex, so one triangle turned against its normal gives 3,
    // not 1.
    EXPECT_EQ(3.0, NumberAt(meshes->elements[0], "flipped_normals"));
    EXPECT_TRUE(meshes->elements[0].Find("has_normals")->boolean);
    EXPECT_FALSE(meshes->elements[1].Find("has_normals")->boolean);
    const JsonValue& total = *json.Find("total");
    EXPECT_EQ(2.0, NumberAt(total, "meshes"));
    EXPECT_EQ(1.0, NumberAt(total, "meshes_without_normals"));
    // Each triangle brings three vertices and three open edges, so both sums are 3 + 3 = 6. The
    // line and the point of "second" refer to vertices its triangle already has; they add to
    // "lines" and "points" but must not raise the vertex or triangle sums.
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
    // The wire and the dots come before the face on purpose of the numbering: they take up mesh
    // indexes in the file yet do not appear in the list.
    const std::string path = dir.File("mixed.obj");
    WriteText(path,
        "o wire\nv 0 0 0\nv 1 0 0\nl 1 2\n"
        "o dots\nv 0 2 0\np 3\n"
        "o face\nv 0 0 1\nv 1 0 1\nv 0 1 1\nvn 0 0 -1\nf 4//1 5//1 6//1\n");
    // The limit of 5 is above the three offenders there are, so the list ends at 3.
    const InspectRun run = RunInspect({"--json", "--details", "5", path});
    EXPECT_EQ(1, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    const JsonValue* meshes = json.Find("meshes");
    ASSERT_TRUE(meshes != nullptr && meshes->elements.size() == 1) << run.out;
    const JsonValue& face = meshes->elements[0];
    EXPECT_EQ("face", face.Find("name")->text);
    const double index = NumberAt(face, "index");
    // Two objects without triangles precede the face, so its index cannot be below 2 although it
    // is entry 0 of the list. The actual number is read from the output and must then match what
    // the details say.
    EXPECT_GE(index, 2.0) << run.out;
    const JsonValue* flipped = json.Find("details")->Find("flipped_normals");
    ASSERT_TRUE(flipped != nullptr && flipped->elements.size() == 3) << run.out;
    for (const JsonValue& offender : flipped->elements)
        EXPECT_EQ(index, NumberAt(offender, "mesh")) << run.out;
    // The text report numbers the mesh alike.
    const InspectRun text = RunInspect({"--report", "--details", "1", path});
    // The index is turned into an int first, because std::to_string of a double would give
    // "2.000000". Vertices are numbered within their mesh: the face's first corner is vertex 0
    // here although the OBJ file calls it 4.
    EXPECT_NE(std::string::npos, text.out.find("  mesh " + std::to_string(int(index)) + " face: vertex 0 at"))
        << text.out;
}

TEST_F(InspectDefectModels, JsonStringsStayValidForAnyFileName)
{
    // Quotes, a backslash, a tab and a byte that is not UTF-8.
    const std::string name = "we\"ird\\\tname\xff.ply";
    // A Linux file name may hold bytes other than '/' and zero, so this name can exist on disk
    // even though JSON text cannot carry it as it is.
    const std::string path = dir.File(name);
    std::string error;
    const DefectModel sheet = MakeSheet(1, 1, true);
    ASSERT_TRUE(WritePly(path, sheet, &error)) << error;
    const InspectRun run = RunInspect({"--json", path});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("file"));
    // The parser undoes the escapes, so the quote, the backslash and the tab must come back
    // unchanged. The byte that is not UTF-8 becomes U+FFFD, whose UTF-8 form is the three bytes EF
    // BF BD. The reported name is therefore not usable as a path in this case.
    EXPECT_EQ(dir.File("we\"ird\\\tname\xEF\xBF\xBD.ply"), json.Find("file")->text);
}

// In the truncated file the data are sized to match its header: 36 zero bytes are three vertices
// of three 4-byte floats, and 13 bytes are one face, a count byte and three 4-byte indices. Its
// string is built with an explicit length because it holds zero bytes, at the first of which a
// plain literal would end.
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
    // No file is written for missing.obj, so the list also covers a path that does not exist.
    const std::string paths[] = {dir.File("missing.obj"), dir.File("garbage.ply"), dir.File("empty.ply"),
        dir.File("truncated.ply"), dir.File("cut_header.ply")};
    for (const std::string& path : paths) {
        for (const char* format : {"--report", "--json"}) {
            SCOPED_TRACE(path + " " + format);
            // The longer wait leaves room for the inspector to give up by itself on the cut
            // header. The check below wants a normal exit, so being stopped by the test's time
            // limit would count as a failure.
            const InspectRun run = RunInspect({format, path}, std::chrono::seconds(60));
            ASSERT_TRUE(run.finished && run.exited) << run.description;
            EXPECT_EQ(2, run.exitStatus) << run.description;
            EXPECT_EQ("", run.out);
            // rfind with position 0 can match at the very start and nowhere else, so the result 0
            // means "starts with". The error line begins with the path of the file, not with the
            // program's name.
            EXPECT_EQ(0u, run.err.rfind(path + ": error: ", 0)) << run.err;
            // The 10 is the nine characters of ": error: " plus the line end. A longer text must
            // hold at least one character of reason.
            EXPECT_GT(run.err.size(), path.size() + 10) << "a reason is given: " << run.err;
            // The first line end must be the last character, which rules out a second line as well
            // as a missing line end.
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
    // Returns from the test at once, so nothing below runs in such a build, though it is still
    // compiled.
    GTEST_SKIP() << "the inspector sets no address-space limit under AddressSanitizer";
#endif
    const std::string path = dir.File("huge.off");
    // The header promises 300000000 vertices and one face, but three vertices follow. The file is
    // tiny; the memory would be claimed on the strength of the header alone.
    WriteText(path, "OFF\n300000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    const InspectRun run = RunInspect({"--json", path});
    ASSERT_TRUE(run.finished && run.exited) << run.description;
    EXPECT_EQ(2, run.exitStatus) << run.description;
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0u, run.err.rfind(path + ": error: ", 0)) << run.err;
    // Checks the memory really used, since a correct error message alone would not show that the
    // allocation was stopped early.
    rusage usage;
    // RUSAGE_CHILDREN gives the largest child waited for so far in this test process, so children
    // of earlier tests in the same run count too. Linux reports it in KiB, which makes the bound
    // of 1 << 20 equal to 1 GiB.
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
    // 300 million vertices take 3.6 GB as floats alone.
    EXPECT_LT(usage.ru_maxrss, 1L << 20) << "largest resident size of a child, in KiB";
}

// Every prefix of a model file ends in a report or in status 2, never in a crash.
TEST_F(InspectDefectModels, TruncatedFilesNeverCrash)
{
    for (const DefectModel& model : DefectModels()) {
        const std::string path = Write(model);
        // Reads the file back as bytes. Binary mode and the stream-buffer iterators keep line
        // ends, spaces and zero bytes, so that a cut length means the same number of bytes on
        // disk.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Adds the 11 characters of "end_header\n", so header is the offset of the first data
        // byte, and a cut at that length keeps the whole header and no data.
        const std::size_t header = bytes.find("end_header\n") + 11;
        // There must be data after the header, or the cuts behind it would not shorten the data at
        // all.
        ASSERT_LT(header, bytes.size());
        // Cuts inside the header are left to the unreadable-file test: the importer may
        // hang on them until the time limit.
        for (const std::size_t length : {std::size_t(0), header, header + 7, header + (bytes.size() - header) / 2,
                 bytes.size() - 13, bytes.size() - 1}) {
            SCOPED_TRACE(model.name + " cut to " + std::to_string(length) + " bytes");
            // One name is used for the cuts in turn; opening the file for writing empties it
            // first, so nothing of a longer earlier cut remains.
            const std::string cut = dir.File("cut.ply");
            WriteText(cut, bytes.substr(0, length));
            const InspectRun run = RunInspect({"--json", cut});
            ASSERT_TRUE(run.finished && run.exited) << run.description;
            // A short file may still be readable in part, so a report with status 0 or 1 is
            // accepted as well as status 2. What is ruled out is another status or an end by a
            // signal.
            EXPECT_TRUE(run.exitStatus >= 0 && run.exitStatus <= 2) << run.description;
            // The output has to fit the status: nothing at all with an error, and one complete
            // JSON document otherwise, never half a report.
            if (run.exitStatus == 2) {
                EXPECT_EQ("", run.out);
            } else {
                // The parsed value is not needed; the check inside the helper is what counts.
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
    // Without the full device these runs would end with status 0 for the sound model, the help and
    // the version, and with 1 for the broken cube. They must now give 2 alike, and the help and
    // version texts are covered as well as the reports.
    const std::vector<std::vector<std::string>> runs
        = {{"--json", sound}, {"--report", broken}, {"--json", "--details", "3", broken}, {"--help"}, {"--version"}};
    for (const std::vector<std::string>& arguments : runs) {
        // After -c and its script, the shell takes the next argument as $0 and the rest as $@, so
        // paths reach the inspector without a second round of quoting. exec replaces the shell by
        // the inspector, whose status and error output are then the ones seen here. Writes to
        // /dev/full fail on Linux with "No space left on device".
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
        // Compares the whole error output, so a second message, for instance from a later flush,
        // would fail the test.
        EXPECT_EQ(
            "vellora-inspect: error: cannot write the standard output: No space left on device\n", process.Stderr());
        EXPECT_EQ(2, process.ExitStatus());
    }
}

TEST(InspectCommandLine, UsageErrorsEndWithStatusTwo)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The file is a sound model, so in the cases that name it the status 2 is due to the arguments
    // and not to the file.
    const std::string file = dir.File("model.ply");
    std::string error;
    ASSERT_TRUE(WritePly(file, MakeSheet(1, 1, true), &error)) << error;
    // The message is a part of the expected error line, without the program's name in front and
    // the hint behind it.
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The count after --details must be a whole number from zero up: "-1", a word, "3x" with its
    // trailing letter and a number too large for 64 bits get the same message. For --fail-on, a
    // missing value and an empty item are told apart: "--fail-on" at the end has no list, while
    // "--fail-on=" has a list with one empty item, as has "error,,note" in its middle.
    const Case cases[] = {
        {{}, "no FILE given"},
        {{"--report"}, "no FILE given"},
        {{"--bogus", file}, "unknown option '--bogus'"},
        {{file, "--details"}, "--details needs a count"},
        {{"--details", "-1", file}, "--details needs a count"},
        {{"--details", "two", file}, "--details needs a count"},
        {{"--details", "3x", file}, "--details needs a count"},
        {{"--details", "99999999999999999999999", file}, "--details needs a count"},
        {{"--fail-on", "bogus", file}, "--fail-on: unknown kind 'bogus'"},
        {{"--fail-on=error,,note", file}, "--fail-on: empty item"},
        {{"--fail-on=", file}, "--fail-on: empty item"},
        {{file, "--fail-on"}, "--fail-on needs a list of kinds"},
        {{"--merge"}, "no REPORT given"},
        {{"--jobs", "0", file}, "--jobs needs a number of jobs"},
        {{"--format", "yaml", file}, "unknown report format 'yaml'"},
        {{"--shard", "0/2", file}, "the shard must be K/N"},
        {{file, "--output"}, "--output needs a FILE"},
        {{"--fix", "out.ply", file, file}, "--fix takes one FILE"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const InspectRun run = RunInspect(c.arguments);
        EXPECT_TRUE(run.exited) << run.description;
        EXPECT_EQ(2, run.exitStatus) << run.description;
        // Usage errors leave standard output empty, so a caller that pipes the report gets nothing
        // that could pass for one.
        EXPECT_EQ("", run.out);
        // A usage error starts with the program's name, unlike the error for an unreadable file,
        // which starts with the path.
        EXPECT_EQ(0u, run.err.rfind("vellora-inspect: error: ", 0)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("--help")) << run.err;
    }
}

TEST(InspectCommandLine, HelpAndVersion)
{
    const InspectRun help = RunInspect({"--help"});
    EXPECT_EQ(0, help.exitStatus) << help.description;
    // A result of 0 from find means that the help begins with the usage line.
    EXPECT_EQ(
        0u, help.out.find("Usage: vellora-inspect [--report] [--json] [--details N] [--fail-on LIST] [--watch] FILE\n"))
        << help.out;
    for (const char* option : {"--report", "--json", "--details N", "--fail-on LIST", "--watch", "--version",
             "Exit status", "docs/inspect.md"})
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    EXPECT_EQ("", help.err);
    // --help wins over everything after it, even a bad option.
    EXPECT_EQ(0, RunInspect({"--help", "--bogus"}).exitStatus);

    const InspectRun version = RunInspect({"--version"});
    EXPECT_EQ(0, version.exitStatus) << version.description;
    // The version is the whole output, one line, so that scripts can compare it as it stands.
    EXPECT_EQ(std::string("vellora-inspect ") + VELLORA_VERSION + "\n", version.out);
}

TEST(InspectCommandLine, DoubleDashEndsTheOptions)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const DefectModel sheet = MakeSheet(2, 2, true);
    std::string error;
    ASSERT_TRUE(WritePly(dir.File("-model.ply"), sheet, &error)) << error;
    // Runs inside the temporary directory, so the file can be named by a relative path that starts
    // with a dash. A full path starts with a slash and would not test the rule.
    const InspectRun run
        = RunInspect({"--json", "--", "-model.ply"}, std::chrono::seconds(30), SanitizerEnvironment(), dir.Path());
    EXPECT_EQ(0, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    ASSERT_NE(nullptr, json.Find("total")) << run.out;
    EXPECT_EQ(double(sheet.TriangleCount()), NumberAt(*json.Find("total"), "triangles"));
    // The same name without "--" is taken for an option. The run above has shown that the file can
    // be read from this directory, so the status 2 here comes from the command line.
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
    // The two spellings run on the same file, so their outputs can be compared in full below, file
    // name included.
    const InspectRun spaced = RunInspect({"--report", "--details", "2", file});
    const InspectRun joined = RunInspect({"--report", "--details=2", file});
    EXPECT_EQ(1, joined.exitStatus) << joined.description;
    EXPECT_NE(std::string::npos, joined.out.find("first flipped normals:")) << joined.out;
    EXPECT_EQ(spaced.out, joined.out);

    const InspectRun flagged = RunInspect({"--report=yes", file});
    EXPECT_EQ(2, flagged.exitStatus) << flagged.description;
    EXPECT_EQ("", flagged.out);
    // The line end is part of the expected start, so the first line has to stop right after the
    // message.
    EXPECT_EQ(0u, flagged.err.rfind("vellora-inspect: error: option '--report' takes no value\n", 0)) << flagged.err;
}

namespace {

// The defect models as vellora_write_defect_models writes them: each file and the
// model it holds.
struct WrittenModel {
    // The path as the writer printed it, including the extension that tells the format.
    std::string path;
    // A copy, since the list it is taken from ends with the function that fills this in.
    DefectModel model;
};

// Runs the writer program on the directory and reads its output, which has one line per file
// starting with the path and ": ". The name in each path leads back to the model. Failures are
// recorded with EXPECT, and the caller gets the files that could be matched, possibly none.
std::vector<WrittenModel> WriteEveryDefectModel(const TempDir& dir)
{
    ProcessOptions options;
    options.executable = VELLORA_WRITE_DEFECT_MODELS_EXE;
    options.arguments = {dir.Path()};
    options.environment = SanitizerEnvironment();
    ProcessRunner writer(options);
    EXPECT_TRUE(writer.Start()) << writer.Error();
    EXPECT_TRUE(writer.Wait(std::chrono::seconds(30)) && writer.Exited() && writer.ExitStatus() == 0)
        << writer.Describe();
    const std::vector<DefectModel> models = DefectModels();
    std::vector<WrittenModel> written;
    const std::string out = writer.Stdout();
    // Goes from line end to line end; begin moves just past the one found, so the loop stops at
    // the end of the text. Characters after the last line end would be left out.
    for (std::size_t begin = 0, end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string path = out.substr(begin, out.find(": ", begin) - begin);
        // Cuts the directory, the slash and the extension from the path. With the directory
        // "/tmp/x" and the path "/tmp/x/cube.ply", the text starts at 6 + 1 = 7 and has 11 - 6 - 1
        // = 4 characters, "cube". This needs dir.Path() to have no slash at its end.
        const std::string stem = path.substr(dir.Path().size() + 1, path.rfind('.') - dir.Path().size() - 1);
        const auto model
            = std::find_if(models.begin(), models.end(), [&](const DefectModel& m) { return m.name == stem; });
        EXPECT_NE(models.end(), model) << path;
        // EXPECT does not stop the function, so an unknown name must be kept from being
        // dereferenced here.
        if (model != models.end())
            written.push_back({path, *model});
    }
    return written;
}

// Without a "model" key the result is an empty value, so callers can pass it to NumberAt without a
// null check and get -1, which fails their comparisons. Otherwise it refers into json, which must
// live as long as the reference is used.
const JsonValue& ModelOf(const JsonValue& json)
{
    // Static, because the function returns a reference and a local value would be gone by then.
    static const JsonValue none;
    const JsonValue* model = json.Find("model");
    return model != nullptr ? *model : none;
}

} // namespace

// Whatever the format, and however it splits the model into pieces, the whole model's
// answer is the one the model was made with.
TEST(InspectModelLevel, EveryFormatGivesTheExpectedModelCounts)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::vector<WrittenModel> written = WriteEveryDefectModel(dir);
    // Counts the files seen per format. If the writer had listed nothing, the loop below would
    // check nothing and pass; the minimum at the end of the test prevents that.
    std::size_t formats[4] = {0, 0, 0, 0};
    for (const WrittenModel& file : written) {
        SCOPED_TRACE(file.path);
        // The formats are single bits, so 1u << f goes through 1, 2, 4 and 8. The file's extension
        // decides which counter goes up.
        for (int f = 0; f < 4; ++f)
            formats[f] += file.path.substr(file.path.rfind('.') + 1) == FormatExtension(DefectFormat(1u << f)) ? 1 : 0;
        const InspectRun run = RunInspect({"--json", file.path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(FailsByDefault(file.model.expected) ? 1 : 0, run.exitStatus) << run.description;
        const JsonValue json = ParseOrFail(run);
        const JsonValue& model = ModelOf(json);
        for (std::size_t k = 0; k < kProblemKindCount; ++k) {
            EXPECT_EQ(double(file.model.expected.*kProblemKinds[k].count), NumberAt(model, kProblemKinds[k].name))
                << kProblemKinds[k].name;
        }
        EXPECT_EQ(double(file.model.expected.points), NumberAt(model, "points"));
        EXPECT_EQ(double(file.model.expected.components), NumberAt(model, "components"));
        EXPECT_EQ(double(file.model.expected.closedComponents), NumberAt(model, "closed_components"));
        EXPECT_EQ(double(file.model.TriangleCount()), NumberAt(model, "triangles"));
        // NaN marks a model without an expected volume. The guard is needed because a comparison
        // with NaN is false, so EXPECT_NEAR would fail whatever the inspector reported.
        if (!std::isnan(file.model.expected.volume)) {
            EXPECT_NEAR(file.model.expected.volume, NumberAt(model, "volume"), 1e-6);
        }
    }
    // Every format is there, and not only for the models without defects of normals.
    for (int f = 0; f < 4; ++f)
        EXPECT_GE(formats[f], 10u) << FormatExtension(DefectFormat(1u << f));
}

// A closed cube stored as one piece per face, and a fin stored as a piece of its own:
// each piece alone is an open sheet without fins, the model is what they make together.
TEST(InspectModelLevel, PiecesAreCheckedTogether)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // meshTotal is the sum over the pieces taken one by one, whole the count after they are
    // joined. The point of a case is that the two differ.
    struct Case {
        const char* model;
        std::size_t pieces;
        const char* key;
        double meshTotal;
        double whole;
    };
    // Each of the six cube faces alone is a square with four open edges and one loop, so the
    // pieces add up to 6 * 4 = 24 edges and 6 loops, and joining them closes both to 0. The edge
    // where the fin meets the sheet is open in the fin's piece but belongs to three triangles in
    // the model: boundary edges go from 17 to 16, and one non-manifold edge appears that no piece
    // has.
    const Case cases[] = {
        {"cube_pieces", 6, "boundary_edges", 24, 0},
        {"cube_pieces", 6, "boundary_loops", 6, 0},
        {"sheet_fin", 2, "non_manifold_edges", 0, 1},
        {"sheet_fin", 2, "boundary_edges", 17, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.key);
        const DefectModel defect = DefectNamed(c.model);
        // An empty name is how the lookup reports a model it does not know, so a misspelt case
        // stops here.
        ASSERT_FALSE(defect.name.empty());
        const std::string path = dir.File(defect.name + ".obj");
        std::string error;
        ASSERT_TRUE(WriteObj(path, defect, &error)) << error;
        const InspectRun run = RunInspect({"--json", "--details", "1", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        const JsonValue json = ParseOrFail(run);
        ASSERT_NE(nullptr, json.Find("meshes"));
        EXPECT_EQ(c.pieces, json.Find("meshes")->elements.size()) << run.out;
        EXPECT_EQ(c.meshTotal, NumberAt(*json.Find("total"), c.key)) << run.out;
        EXPECT_EQ(c.whole, NumberAt(ModelOf(json), c.key)) << run.out;
        // The pieces are placed once each, so the number of placements equals the number of
        // meshes.
        EXPECT_EQ(double(c.pieces), NumberAt(ModelOf(json), "placements"));
        // The details are the model's, like the counts that decide the status.
        const JsonValue* details = json.Find("details");
        ASSERT_TRUE(details != nullptr && details->Find(c.key) != nullptr) << run.out;
        // With --details 1 the list holds at most one entry. For the cube's pieces it must be
        // empty although their total is 24, which shows that it is not taken from the single
        // pieces.
        EXPECT_EQ(c.whole == 0 ? 0u : 1u, details->Find(c.key)->elements.size()) << run.out;
    }
}

// Which kinds fail is the caller's choice; the default is the errors.
TEST(InspectModelLevel, FailOnChoosesTheKindsThatFail)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* model;
        std::vector<std::string> options;
        int status;
    };
    // An item is either a severity or the name of a kind, and a list fails if one of its items
    // applies. The hole in the sheet is a note, so "warning" lets it pass and "note" does not. The
    // duplicate triangle is a warning and passes by default, and naming other kinds, as in
    // "self_intersections,error", does not catch it. The inside-out sphere fails by default and
    // must fail under "warning" too.
    const Case cases[] = {
        {"sheet_hole", {}, 0},
        {"sheet_hole", {"--fail-on", "note"}, 1},
        {"sheet_hole", {"--fail-on", "warning"}, 0},
        {"sheet_hole", {"--fail-on=boundary_loops"}, 1},
        {"sheet_hole", {"--fail-on", "error,boundary_edges"}, 1},
        {"cube_duplicate_triangle", {}, 0},
        {"cube_duplicate_triangle", {"--fail-on", "warning"}, 1},
        {"cube_duplicate_triangle", {"--fail-on", "duplicate_triangles"}, 1},
        {"cube_duplicate_triangle", {"--fail-on", "self_intersections,error"}, 0},
        {"cube_pierced", {}, 0},
        {"cube_pierced", {"--fail-on=self_intersections"}, 1},
        {"tetrahedra_touching", {"--fail-on", "non_manifold_vertices"}, 1},
        {"tetrahedra_touching", {"--fail-on", "non_manifold_edges"}, 0},
        {"sphere_inside_out", {}, 1},
        {"sphere_inside_out", {"--fail-on", "warning"}, 1},
        // A list replaces the default: the inside-out sphere has no boundary.
        {"sphere_inside_out", {"--fail-on", "boundary_edges"}, 0},
    };
    for (const Case& c : cases) {
        std::string joined = c.model;
        for (const std::string& option : c.options)
            joined += " " + option;
        SCOPED_TRACE(joined);
        const DefectModel defect = DefectNamed(c.model);
        ASSERT_FALSE(defect.name.empty());
        const std::string path = dir.File(defect.name + ".off");
        std::string error;
        ASSERT_TRUE(WriteOff(path, defect, &error)) << error;
        // Puts the case's options in front of --report and the file, so an option that wrongly
        // took the next argument as its value would spoil the run.
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--report", path});
        const InspectRun run = RunInspect(arguments);
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        EXPECT_EQ(c.status, run.exitStatus) << run.description;
    }
}

// The JSON names its maker and carries the kinds table, the one --fail-on reads.
TEST(InspectModelLevel, JsonCarriesTheGeneratorAndTheKinds)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("sheet.ply");
    std::string error;
    const DefectModel sheet = MakeSheet(2, 2, true);
    ASSERT_TRUE(WritePly(path, sheet, &error)) << error;
    const InspectRun run = RunInspect({"--json", path});
    EXPECT_EQ(0, run.exitStatus) << run.description;
    const JsonValue json = ParseOrFail(run);
    const JsonValue* generator = json.Find("generator");
    ASSERT_NE(nullptr, generator) << run.out;
    ASSERT_NE(nullptr, generator->Find("name"));
    EXPECT_EQ("vellora-inspect", generator->Find("name")->text);
    ASSERT_NE(nullptr, generator->Find("version"));
    EXPECT_EQ(VELLORA_VERSION, generator->Find("version")->text);
    const JsonValue* kinds = json.Find("kinds");
    ASSERT_TRUE(kinds != nullptr && kinds->elements.size() == kProblemKindCount) << run.out;
    std::size_t errors = 0;
    for (std::size_t k = 0; k < kProblemKindCount; ++k) {
        const JsonValue& kind = kinds->elements[k];
        // Pins the names and the order of the four keys, so the lookups below can follow their
        // results without a null check.
        EXPECT_EQ((std::vector<std::string> {"name", "severity", "title", "meaning"}), kind.Keys());
        EXPECT_EQ(kProblemKinds[k].name, kind.Find("name")->text);
        EXPECT_EQ(meshcheck::SeverityName(kProblemKinds[k].severity), kind.Find("severity")->text);
        EXPECT_EQ(kProblemKinds[k].meaning, kind.Find("meaning")->text);
        // Counts the errors as the JSON states them, for the fixed number checked after the loop.
        errors += kind.Find("severity")->text == "error" ? 1 : 0;
        // Every kind is counted in the model.
        EXPECT_EQ(double(sheet.expected.*kProblemKinds[k].count), NumberAt(ModelOf(json), kProblemKinds[k].name))
            << kProblemKinds[k].name;
    }
    // The loop compares the JSON with the same table the inspector is built on, so a severity
    // changed there would pass it. This fixed number does not come from the table and notices when
    // a kind becomes an error or stops being one.
    EXPECT_EQ(4u, errors);
    // A sheet of 2 by 2 squares has 3 * 3 = 9 corner points, with those shared by neighbouring
    // squares counted once.
    EXPECT_EQ(9.0, NumberAt(ModelOf(json), "points"));
}

// Many exporters write zero facet normals: such a mesh has no normals to judge, and the
// report says why it counts as a mesh without them.
TEST(InspectModelLevel, ZeroNormalsStoredAreNoNormals)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const DefectModel defect = DefectNamed("sheet_zero_normals");
    ASSERT_FALSE(defect.name.empty());
    // STL stores a normal with each facet, so the format always has a place for them and zeros can
    // end up there.
    const std::string path = dir.File("zero.stl");
    std::string error;
    ASSERT_TRUE(WriteStl(path, defect, &error)) << error;
    const InspectRun text = RunInspect({"--report", path});
    EXPECT_EQ(0, text.exitStatus) << text.description;
    EXPECT_NE(std::string::npos, text.out.find("meshes without normals: 1:")) << text.out;
    EXPECT_NE(std::string::npos, text.out.find("mesh 0: the file stores zero normals")) << text.out;
    // Such a mesh must not be reported a second time as having bad normals; that line is for
    // meshes in which the normals are otherwise real.
    EXPECT_EQ(std::string::npos, text.out.find("zero or non-finite normals:")) << text.out;
    const InspectRun json = RunInspect({"--json", path});
    const JsonValue root = ParseOrFail(json);
    // at(0) throws on an empty list, which GoogleTest reports as a failed test, where [0] would be
    // undefined.
    const JsonValue& mesh = root.Find("meshes")->elements.at(0);
    EXPECT_FALSE(mesh.Find("has_normals")->boolean);
    EXPECT_TRUE(mesh.Find("zero_normals_stored")->boolean);
    EXPECT_EQ(0.0, NumberAt(mesh, "zero_normals"));
    EXPECT_EQ(1.0, NumberAt(*root.Find("total"), "meshes_without_normals"));
}

// The text groups the model's problems by severity, errors first, and explains a
// triangle stored twice as a duplicate.
TEST(InspectModelLevel, TextGroupsProblemsBySeverity)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // A cube with one face wound backwards, and two triangles stored twice.
    const std::string path = dir.File("cube.obj");
    // Counting from 0, triangles 2 and 3 form the backward face. Triangle 12 has the corners of
    // triangle 2, and triangle 13 those of triangle 0, both in the opposite winding, so a
    // duplicate is recognised by its corners whatever their order.
    WriteText(path,
        "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
        "f 1 3 2\nf 1 4 3\nf 5 7 6\nf 5 8 7\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\n"
        "f 4 1 5\nf 4 5 8\nf 5 6 7\nf 1 2 3\n");
    const InspectRun run = RunInspect({"--report", "--details", "1", path});
    EXPECT_EQ(1, run.exitStatus) << run.description;
    // The heading and its first line are searched as one text, so inconsistent edges must come
    // first among the errors. The position is kept to compare it with that of the warnings.
    const std::size_t errors = run.out.find("\nerrors:\n  inconsistent edges: ");
    const std::size_t warnings = run.out.find("\nwarnings:\n  duplicate triangles: 2: triangles stored twice");
    const std::size_t notes = run.out.find("\nnotes:\n");
    EXPECT_NE(std::string::npos, errors) << run.out;
    EXPECT_NE(std::string::npos, warnings) << run.out;
    // If neither text were found, both positions would be npos and this comparison would fail as
    // well.
    EXPECT_LT(errors, warnings) << run.out;
    EXPECT_NE(std::string::npos, notes) << "meshes without normals" << run.out;
    // Triangles stored twice also disturb the edges they share, so the report points from the one
    // problem to the other.
    EXPECT_NE(std::string::npos, run.out.find("see duplicate triangles")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\nmodel: 1 placement, 8 points, 1 component (0 closed)")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\nmodel ")) << "the table's model row\n" << run.out;
    // The pair 2 and 12 is listed ahead of 0 and 13. The file has no "o" line, so the mesh carries
    // the importer's default name.
    EXPECT_NE(
        std::string::npos, run.out.find("first duplicate triangles:\n  mesh 0 defaultobject: triangles 2 and 12 at"))
        << run.out;
}

// The new kinds' offenders come from the model, with their mesh, placement and world
// position.
TEST(InspectModelLevel, DetailsOfTheModelKinds)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // text is the start of the first entry in the text report, and element the key that names the
    // offending part in the JSON entry.
    struct Case {
        const char* model;
        const char* kind;
        const char* text;
        const char* element;
    };
    // Some texts stop before the vertex or triangle number, which leaves open which of several
    // equal offenders comes first. Where the number is given, as in "triangles 0 and 1", it is
    // part of what is tested.
    const Case cases[] = {
        {"tetrahedra_touching", "non_manifold_vertices", "first non-manifold vertices:\n  mesh 0: vertex ", "vertex"},
        {"triangles_crossing", "self_intersections", "first self-intersections:\n  mesh 0: triangles 0 and 1 at ",
            "triangles"},
        {"sphere_inside_out", "inside_out", "first inside-out components:\n  mesh 0: triangle 0 (vertices ",
            "triangle"},
        {"sheet_hole", "boundary_loops", "first boundary loops:\n  mesh 0: edge of vertices ", "vertices"},
        {"cube_duplicate_triangle", "duplicate_triangles", "first duplicate triangles:\n  mesh 0: triangles ",
            "triangles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const DefectModel defect = DefectNamed(c.model);
        ASSERT_FALSE(defect.name.empty());
        const std::string path = dir.File(defect.name + ".ply");
        std::string error;
        ASSERT_TRUE(WritePly(path, defect, &error)) << error;
        const InspectRun text = RunInspect({"--report", "--details", "1", path});
        EXPECT_NE(std::string::npos, text.out.find(c.text)) << text.out;
        const InspectRun json = RunInspect({"--json", "--details", "1", path});
        const JsonValue root = ParseOrFail(json);
        ASSERT_NE(nullptr, root.Find("details")) << json.out;
        const JsonValue* list = root.Find("details")->Find(c.kind);
        // With --details 1 there must be exactly one entry, neither an empty list nor one that
        // ignores the limit.
        ASSERT_TRUE(list != nullptr && list->elements.size() == 1) << json.out;
        const JsonValue& offender = list->elements[0];
        EXPECT_NE(nullptr, offender.Find(c.element)) << json.out;
        const JsonValue* position = offender.Find("position");
        ASSERT_TRUE(position != nullptr && position->elements.size() == 3) << json.out;
        // A vertex has one written position to compare with, unlike an edge, a triangle or a pair,
        // for which the test asks just for three numbers. The std::string makes this compare the
        // characters and not two pointers.
        if (std::string(c.element) == "vertex") {
            EXPECT_EQ(0.0, NumberAt(offender, "placement"));
            // Vertex v has its coordinates at 3 * v to 3 * v + 2, so vertex 3 is at 9, 10 and 11.
            // The sole placement of a PLY mesh does not move it, so the world position equals the
            // written one.
            const std::size_t v = static_cast<std::size_t>(NumberAt(offender, "vertex"));
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(defect.positions.at(3 * v + k), position->elements[k].number);
        }
    }
}

namespace {

// A COLLADA scene of one tetrahedron (of volume 1/6, wound outward) that the given
// nodes place.
std::string TetrahedronScene(const std::string& nodes)
{
    // The nodes are put in as they are between the tags of the visual scene, so they must be
    // complete XML elements. They refer to the tetrahedron by its id, "#tet".
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="tet" name="tet"><mesh>
    <source id="tet-pos"><float_array id="tet-pos-array" count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array>
      <technique_common><accessor source="#tet-pos-array" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tet-vtx"><input semantic="POSITION" source="#tet-pos"/></vertices>
    <triangles count="4"><input semantic="VERTEX" source="#tet-vtx" offset="0"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene">)"
        + nodes + R"(</visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
}

} // namespace

// Every node that uses a mesh places it by the product of the transforms above it; a
// mirroring transform turns the winding round, as a renderer does, so a mirrored copy
// is not inside out.
TEST(InspectModelLevel, NodesPlaceTheirMeshes)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string use = R"(<instance_geometry url="#tet"/>)";
    // Matrices in COLLADA are written row by row, so this one maps x to 5 - x and leaves y and z
    // alone. The copy spans 4 to 5 in x, clear of the original at 0 to 1, and its determinant of
    // -1 makes it a mirror image.
    const std::string mirrorApart = R"(<matrix>-1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1</matrix>)";
    // closed counts the closed components of the whole scene, and volume is that of the whole
    // scene as well.
    struct Case {
        const char* name;
        std::string nodes;
        double points;
        double closed;
        double duplicates;
        double volume;
    };
    // Two tetrahedra apart give 8 points and 2 * 1/6 = 1/3. If the mirrored one kept its winding
    // it would count as -1/6 and the sum would be 0. In the nested case the child maps x to -x and
    // the parent adds 5, which gives 5 - x again; the product in the wrong order would give -x -
    // 5. In the last case the copies share their 4 points, and the 4 triangles make 4 pairs.
    const Case cases[] = {
        {"once", "<node id=\"a\">" + use + "</node>", 4, 1, 0, 1.0 / 6},
        {"mirrored apart", "<node id=\"a\">" + use + "</node><node id=\"b\">" + mirrorApart + use + "</node>", 8, 2, 0,
            1.0 / 3},
        {"mirrored apart, nested",
            "<node id=\"a\">" + use + "</node><node id=\"p\"><matrix>1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
                + "<node id=\"c\"><matrix>-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>" + use + "</node></node>",
            8, 2, 0, 1.0 / 3},
        // Twice in one place: every triangle is stored twice, and no part is closed.
        {"twice in place", "<node id=\"a\">" + use + "</node><node id=\"b\">" + use + "</node>", 4, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("scene.dae");
        WriteText(path, TetrahedronScene(c.nodes));
        const InspectRun run = RunInspect({"--json", "--details", "4", path});
        ASSERT_TRUE(run.finished && run.exited) << run.description;
        // Holds for the doubled tetrahedron too, since duplicate triangles do not fail by default.
        EXPECT_EQ(0, run.exitStatus) << run.description;
        const JsonValue json = ParseOrFail(run);
        const JsonValue& model = ModelOf(json);
        ASSERT_NE(nullptr, json.Find("meshes"));
        // The list has the mesh once, however many nodes place it.
        EXPECT_EQ(1u, json.Find("meshes")->elements.size());
        EXPECT_EQ(c.points, NumberAt(model, "points")) << run.out;
        EXPECT_EQ(c.closed, NumberAt(model, "closed_components")) << run.out;
        EXPECT_EQ(0.0, NumberAt(model, "inside_out")) << run.out;
        EXPECT_EQ(c.duplicates, NumberAt(model, "duplicate_triangles")) << run.out;
        EXPECT_NEAR(c.volume, NumberAt(model, "volume"), 1e-7) << run.out;
        // The total adds up meshes and not placements, so it stays at 4 even where the scene shows
        // 8 triangles.
        EXPECT_EQ(4.0, NumberAt(*json.Find("total"), "triangles"));
        if (c.duplicates != 0) {
            // A pair across two placements of one mesh names both.
            const JsonValue& pair = json.Find("details")->Find("duplicate_triangles")->elements.at(0);
            const JsonValue* triangles = pair.Find("triangles");
            ASSERT_TRUE(triangles != nullptr && triangles->elements.size() == 2) << run.out;
            EXPECT_EQ(0.0, NumberAt(triangles->elements[0], "placement"));
            EXPECT_EQ(1.0, NumberAt(triangles->elements[1], "placement"));
            // Each triangle coincides with its own copy, so the two halves of a pair have the same
            // number and differ in their placement alone.
            EXPECT_EQ(NumberAt(triangles->elements[0], "triangle"), NumberAt(triangles->elements[1], "triangle"));
        }
    }
}
