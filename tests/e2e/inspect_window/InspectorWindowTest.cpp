// The real vellora-inspect on the test display, with the defect models written as PLY
// files into the test's own folder: what its window shows, and what the keys, the
// mouse and the window's own controls do.
#include "InspectTestModels.h"
#include "InspectControls.h"
#include "InspectGeometry.h"
#include "InspectorSession.h"
#include "NormalLines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// The bounding sphere of a one-mesh model, as the inspector fits it.
BoundingSphere SphereOf(const DefectModel& model)
{
    return FitBoundingSphere(model.positions.data(), model.VertexCount());
}

// The box round every pixel that differs from the background (the corner pixel).
struct Extent {
    int left, top, right, bottom;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Starts with an inverted box (left and top at the picture's size, right and bottom at -1), so the
// first differing pixel sets all four sides. If no pixel differs the box stays inverted and
// Width() is negative: -1 - 1024 + 1 = -1024 for a picture 1024 wide.
Extent ModelExtent(const Picture& picture)
{
    Extent extent {picture.width, picture.height, -1, -1};
    // The model must leave the top left corner free; if it covered that pixel, its own colour
    // would be taken for the background.
    const std::uint8_t* background = picture.At(0, 0);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            if (std::memcmp(picture.At(x, y), background, 3) != 0) {
                extent = {std::min(extent.left, x), std::min(extent.top, y), std::max(extent.right, x),
                    std::max(extent.bottom, y)};
            }
        }
    }
    return extent;
}

// Open comes first in a test: it leaves a settled first picture in the session, which Keys and
// Mouse then replace. Tests that need another program, file name or environment fill model, path
// and session themselves, because the projections read model and the checks read session. The
// helpers return void since the ASSERT macros need that.
class InspectorWindowTest : public ::testing::Test {
protected:
    // Writes the defect model into the test's folder and starts the inspector on it.
    void Open(const std::string& defectName)
    {
        ASSERT_TRUE(dir.Ok());
        model = DefectNamed(defectName);
        path = dir.File(defectName + ".ply");
        std::string why;
        ASSERT_TRUE(WritePly(path, model, &why)) << why;
        session = std::make_unique<InspectorSession>(path);
        // The title has to match as a whole, so it is built from the same name as the file.
        ASSERT_TRUE(session->Start("Vellora Inspect: " + defectName + ".ply", &why)) << why;
    }

    // All keys go out before the wait, and together they must change the picture. Keys that cancel
    // each other out would let NextPicture run into its timeout and fail the test.
    void Keys(const std::vector<std::string>& keys)
    {
        std::string why;
        ASSERT_TRUE(session->Keys(keys, &why)) << why;
        ASSERT_TRUE(session->NextPicture(&why)) << why;
    }

    // The commands form one xdotool call, so a press, its move and its release belong together. As
    // with Keys, the picture has to change.
    void Mouse(const std::vector<std::string>& commands)
    {
        std::string why;
        ASSERT_TRUE(session->Xdotool(commands, &why)) << why;
        ASSERT_TRUE(session->NextPicture(&why)) << why;
    }

    // Refers to the session's current picture, which the next Keys or Mouse overwrites. A test
    // that compares with an earlier picture has to copy it first.
    const Picture& Now() const { return session->current; }

    // Asks the inspector to end by a key, or by the window manager's close message when
    // key is empty, and checks that it ends cleanly with status 0.
    void EndAndExpectCleanExit(const std::string& key)
    {
        std::string why;
        if (key.empty()) {
            ASSERT_TRUE(RequestWindowClose(session->window, &why)) << why;
        } else {
            ASSERT_TRUE(SendKeys(session->window, {key}, &why)) << why;
        }
        // The exit status and the complete output can be judged only once the program has ended,
        // so the wait comes before the checks.
        ASSERT_TRUE(session->WaitForExit()) << session->process.Describe();
        EXPECT_TRUE(session->process.Exited()) << session->process.Describe();
        EXPECT_EQ(session->process.ExitStatus(), 0) << session->process.Describe();
        // Standard error must be wholly empty, so a single warning fails the test. Standard output
        // carries the report and the help, so there only the error text is searched for.
        EXPECT_EQ(session->process.Stderr(), "") << session->process.Describe();
        EXPECT_EQ(session->process.Stdout().find("OpenGL ERROR"), std::string::npos) << session->process.Describe();
    }

    // The pixels of the colour farther than tolerance from the sides of the cube's +x
    // face, as the camera in this state projects them.
    long YellowAwayFromTheBackwardFace(const OrbitView& view) const
    {
        // The corners go round the face, so neighbours in the list share a side. The loop below
        // closes the ring with (c + 1) % 4, which joins corner 3 to corner 0; in another order it
        // would measure to a diagonal.
        const double corners[4][3] = {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}};
        ScreenPoint s[4];
        for (int c = 0; c < 4; c++) {
            s[c] = ProjectToPixels(view, SphereOf(model), Now().width, Now().height, corners[c]);
        }
        // The result is 0 when each yellow pixel lies within 2.5 pixels of a projected side, and
        // also when there is no yellow.
        return CountWhere(Now(), badEdgeColor, [&](int x, int y) {
            double nearest = 1e9;
            for (int c = 0; c < 4; c++) {
                nearest = std::min(nearest, DistanceToSegment(x, y, s[c], s[(c + 1) % 4]));
            }
            return nearest > 2.5;
        });
    }

    TempDir dir;
    DefectModel model;
    std::string path;
    // Declared after dir, so it is destroyed before the folder that holds the model file.
    std::unique_ptr<InspectorSession> session;
};

TEST_F(InspectorWindowTest, PrintsTheReportAndTheHelpThenShowsTheFlippedNormalsInRed)
{
    Open("sphere_inward_normals");
    const CommandResult report = RunCommand({VELLORA_INSPECT_EXE, "--report", path}, seconds(60));
    // Only the finishing is required, not status 0: a report on a defective model can end with 1,
    // as ReportAndJsonOpenNoWindow expects for the cube.
    ASSERT_TRUE(report.finished) << report.error;
    ASSERT_FALSE(report.stdoutText.empty());
    const std::string& out = session->process.Stdout();
    EXPECT_EQ(out.substr(0, report.stdoutText.size()), report.stdoutText) << out;
    // substr throws when its start lies beyond the end. With min, output that is too short gives
    // an empty help text, and each missing line is reported instead.
    const std::string help = out.substr(std::min(out.size(), report.stdoutText.size()));
    for (const char* line : {"------------------------------\n", "Drag with the left mouse button", "scroll wheel",
             "Use Arrow Keys to adjust the view angle.\n", "Use Home/End to adjust view distance.\n",
             "Press 'c' or 'C'", "Press 'w' or 'W'", "Press 'n' or 'N'", "Press '+' or '-'",
             "Non-manifold vertices are yellow points", "self-intersecting triangles are tinted magenta",
             "inside-out parts are green", "Press ESCAPE to exit.\n"}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << " missing from\n" << help;
    }

    EXPECT_EQ(Now().width, 1024);
    EXPECT_EQ(Now().height, 768);
    EXPECT_GT(Now().Count(soundNormalColor), 200);
    // A default view stands for the camera before any input, so this check has to come before keys
    // or mouse are used.
    const OrbitView view;
    int flipped = 0;
    for (std::uint32_t v = 0; v < model.VertexCount(); v++) {
        const float* p = &model.positions[3 * v];
        const float* n = &model.normals[3 * v];
        // On a sphere round the origin the position itself points outward, so a negative dot
        // product means an inward normal. For position (0, 0, 1) and normal (0, 0, -1) it is -1.
        if (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] < 0.0f) {
            const double point[3] = {p[0], p[1], p[2]};
            const ScreenPoint s = ProjectToPixels(view, SphereOf(model), 1024, 768, point);
            EXPECT_TRUE(Now().Near(s.x, s.y, 2.5, brokenNormalColor)) << "vertex " << v;
            flipped++;
        }
    }
    // Also shows that the colour check above really ran; with no flipped vertex in the model it
    // would have passed without looking at a pixel.
    EXPECT_EQ(flipped, static_cast<int>(model.expected.flippedNormals));
    EndAndExpectCleanExit("Escape");
}

TEST_F(InspectorWindowTest, NCyclesAllNormalsBrokenOnesAndNone)
{
    Open("sphere_inward_normals");
    // A copy, because the third press has to bring back exactly this picture.
    const Picture all = Now();
    Keys({"n"});
    EXPECT_EQ(Now().Count(soundNormalColor), 0);
    EXPECT_GT(Now().Count(brokenNormalColor), 20);
    Keys({"shift+n"});
    EXPECT_EQ(Now().Count(soundNormalColor), 0);
    EXPECT_EQ(Now().Count(brokenNormalColor), 0);
    Keys({"n"});
    EXPECT_TRUE(InspectorSession::Same(Now(), all));
    EndAndExpectCleanExit("");
}

TEST_F(InspectorWindowTest, PlusAndMinusLengthenAndShortenTheNormals)
{
    Open("sphere_inward_normals");
    const long start = Now().Count(soundNormalColor);
    Keys({"plus", "plus"});
    const long longer = Now().Count(soundNormalColor);
    // Multiplying before dividing keeps the integer arithmetic close: a start of 200 asks for more
    // than 250, whereas 5 / 4 on its own would be 1.
    EXPECT_GT(longer, start * 5 / 4);
    // Two presses take back the two plus keys and two more go below the starting length.
    Keys({"minus", "minus", "minus", "minus"});
    EXPECT_LT(Now().Count(soundNormalColor), start * 4 / 5);
    // The keypad's keys do the same.
    Keys({"KP_Add"});
    EndAndExpectCleanExit("Escape");
}

TEST_F(InspectorWindowTest, TheBackwardFaceIsYellowAndDraggingTurnsItAway)
{
    Open("cube_backward_face");
    // The test's own copy of the camera. Each input that turns the model needs the matching
    // TurnView here, or the sides are projected to the wrong place.
    OrbitView view;
    EXPECT_GT(Now().Count(badEdgeColor), 100);
    EXPECT_EQ(YellowAwayFromTheBackwardFace(view), 0);

    // 100 pixels to the right turn the model 1.0 to the right.
    Mouse({"mousemove", "--window", session->window, "500", "400", "mousedown", "1", "mousemove", "--window",
        session->window, "600", "400", "mouseup", "1"});
    // The drag goes from x = 500 to 600, 100 pixels at 0.01 each. The sign is negative because the
    // angle falls when the model is dragged to the right.
    TurnView(view, -1.0, 0.0);
    // Without this count the next check would also pass on a picture with no yellow at all.
    EXPECT_GT(Now().Count(badEdgeColor), 100);
    EXPECT_EQ(YellowAwayFromTheBackwardFace(view), 0);

    // 50 pixels up tilt it 0.5 away from the eye's height.
    Mouse({"mousemove", "--window", session->window, "600", "400", "mousedown", "1", "mousemove", "--window",
        session->window, "600", "350", "mouseup", "1"});
    TurnView(view, 0.0, -0.5);
    EXPECT_EQ(YellowAwayFromTheBackwardFace(view), 0);

    // Moving without the button turns nothing: the next key's picture is the key's alone.
    std::string why;
    // Sent through the session and not through Mouse, which would wait for a change that must not
    // come.
    ASSERT_TRUE(session->Xdotool({"mousemove", "--window", session->window, "100", "100"}, &why)) << why;
    Keys({"Right", "Right", "Right", "Up"});
    // One step for each key press. The Right key raises the angle, while the drag to the right
    // lowered it.
    TurnView(view, 3 * orbitAngleStep, orbitAngleStep);
    EXPECT_EQ(YellowAwayFromTheBackwardFace(view), 0);
    EndAndExpectCleanExit("Escape");
}

TEST_F(InspectorWindowTest, CAndWChangeHowTheFacesAreDrawn)
{
    Open("cube_backward_face");
    const Picture culledFilled = Now();
    Keys({"c"});
    const Picture unculled = Now();
    Keys({"w"});
    const Picture wireframe = Now();
    // Points into the local copy, which stays unchanged while the session's current picture is
    // replaced.
    const std::uint8_t* background = culledFilled.At(0, 0);
    // Filled faces turn into background between the lines. The margin of 10000 pixels is a little
    // over 1% of the 1024 x 768 window.
    EXPECT_GT(wireframe.Count(background), unculled.Count(background) + 10000);
    Keys({"shift+c", "W"});
    EXPECT_TRUE(InspectorSession::Same(Now(), culledFilled));
    EndAndExpectCleanExit("Escape");
}

TEST_F(InspectorWindowTest, ScrollAndHomeEndMoveNearerAndFarther)
{
    Open("sphere_inward_normals");
    const int start = ModelExtent(Now()).Width();
    // Buttons 4 and 5 are the wheel's up and down in X. The pointer is first put in the middle of
    // the 1024 x 768 window so that the clicks reach it, and it stays there for the next call.
    Mouse({"mousemove", "--window", session->window, "512", "384", "click", "4", "click", "4"});
    const int nearer = ModelExtent(Now()).Width();
    EXPECT_GT(nearer, start * 11 / 10);
    // Two clicks undo the approach and two more go beyond the start.
    Mouse({"click", "5", "click", "5", "click", "5", "click", "5"});
    EXPECT_LT(ModelExtent(Now()).Width(), start * 9 / 10);
    Keys({"Home", "Home", "Home", "Home", "Home", "Home"});
    EXPECT_GT(ModelExtent(Now()).Width(), start);
    Keys({"End"});
    EndAndExpectCleanExit("Escape");
}

TEST_F(InspectorWindowTest, ResizingKeepsTheModelsProportions)
{
    Open("sphere_inward_normals");
    // Two presses lead from all normals past the broken ones to none, so the extent measures the
    // sphere alone and not the lines sticking out of it.
    Keys({"n", "n"});
    std::string why;
    // One window is wider than tall and the other taller than wide, so each side is once the
    // shorter one.
    for (const auto& size : {std::pair<int, int> {1200, 500}, std::pair<int, int> {500, 900}}) {
        ASSERT_TRUE(session->Xdotool(
            {"windowsize", session->window, std::to_string(size.first), std::to_string(size.second)}, &why))
            << why;
        ASSERT_TRUE(session->NextPicture(&why)) << why;
        ASSERT_EQ(Now().width, size.first);
        ASSERT_EQ(Now().height, size.second);
        const Extent sphere = ModelExtent(Now());
        EXPECT_NEAR(sphere.Width(), sphere.Height(), 3) << size.first << " x " << size.second;
        // The shorter side is 500 both times, so the sphere must be more than 300 pixels wide.
        // This rules out keeping the proportions by drawing it tiny.
        EXPECT_GT(sphere.Width(), 0.6 * std::min(size.first, size.second));
    }
    EndAndExpectCleanExit("");
}

TEST_F(InspectorWindowTest, AMeshWithoutNormalsShowsGreyNormalsAndTheReportSaysSo)
{
    Open("sheet_without_normals");
    EXPECT_GT(Now().Count(derivedNormalColor), 50);
    EXPECT_EQ(Now().Count(soundNormalColor), 0);
    EXPECT_NE(session->process.Stdout().find(" no "), std::string::npos) << session->process.Stdout();
    EXPECT_NE(session->process.Stdout().find("meshes without normals: 1:"), std::string::npos)
        << session->process.Stdout();
    EndAndExpectCleanExit("Escape");
}

// The shader file is written for OpenGL 3.2 and must build unchanged on later ones.
// Mesa's overrides stand in for older drivers; its shader cache is off so that every
// run really compiles.
TEST_F(InspectorWindowTest, BuildsItsShadersFromOpenGl32On)
{
    ASSERT_TRUE(dir.Ok());
    model = DefectNamed("sphere_inward_normals");
    path = dir.File("sphere.ply");
    std::string why;
    ASSERT_TRUE(WritePly(path, model, &why)) << why;
    // Each OpenGL version is paired with its own shading language version: 1.50 belongs to 3.2 and
    // 3.30 to 3.3.
    const std::pair<const char*, const char*> versions[] = {{"3.2COMPAT", "150"}, {"3.3COMPAT", "330"}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.first);
        session = std::make_unique<InspectorSession>(path, VELLORA_INSPECT_EXE,
            std::map<std::string, std::string> {{"MESA_SHADER_CACHE_DISABLE", "true"},
                {"MESA_GL_VERSION_OVERRIDE", version.first}, {"MESA_GLSL_VERSION_OVERRIDE", version.second}});
        ASSERT_TRUE(session->Start("Vellora Inspect: sphere.ply", &why)) << why;
        // Both colours have to appear, which shows that the shaders draw and not merely that the
        // program started.
        EXPECT_GT(Now().Count(soundNormalColor), 200);
        EXPECT_GT(Now().Count(brokenNormalColor), 20);
        EndAndExpectCleanExit("Escape");
    }
}

// Even on a display, the report alone and the JSON report end by themselves.
TEST_F(InspectorWindowTest, ReportAndJsonOpenNoWindow)
{
    ASSERT_TRUE(dir.Ok());
    path = dir.File("cube.ply");
    std::string why;
    ASSERT_TRUE(WritePly(path, DefectNamed("cube_backward_face"), &why)) << why;
    for (const char* option : {"--report", "--json"}) {
        const CommandResult run = RunCommand({VELLORA_INSPECT_EXE, option, path}, seconds(60));
        // A run that opened a window would wait for Escape and not finish within the time allowed.
        ASSERT_TRUE(run.finished) << option << " " << run.error;
        // Status 1 goes with the cube's defect; a run that cannot find its shader file ends with
        // 2, as the next test checks.
        EXPECT_EQ(run.exitStatus, 1) << option;
        EXPECT_EQ(run.stdoutText.find("Press ESCAPE"), std::string::npos) << option;
    }
}

// An installed layout: the program in bin/, its shader file in share/vellora/.
TEST_F(InspectorWindowTest, FindsItsShaderFileInTheInstalledDataFolderOrSaysWhereItLooked)
{
    ASSERT_TRUE(dir.Ok());
    namespace fs = std::filesystem;
    fs::create_directories(dir.File("bin"));
    const std::string program = dir.File("bin/vellora-inspect");
    // The shader file is looked for relative to the program, so a copy in a fresh folder cannot
    // find the one in the build folder.
    fs::copy_file(VELLORA_INSPECT_EXE, program);
    model = DefectNamed("cube_backward_face");
    path = dir.File("cube.ply");
    std::string why;
    ASSERT_TRUE(WritePly(path, model, &why)) << why;

    // Has to run before the shader file is copied. As nothing else changes between the two runs,
    // the later success shows that the file was found in share/vellora.
    const CommandResult missing = RunCommand({program, path}, seconds(60));
    ASSERT_TRUE(missing.finished) << missing.error;
    EXPECT_EQ(missing.exitStatus, 2);
    // The expected path keeps its "bin/.." part, because the message names it as put together from
    // the program's folder.
    EXPECT_NE(missing.stderrText.find(dir.File("bin/../share/vellora/Inspect.glsl")), std::string::npos)
        << missing.stderrText;

    fs::create_directories(dir.File("share/vellora"));
    fs::copy_file(std::string(VELLORA_BIN_DIR) + "/Inspect.glsl", dir.File("share/vellora/Inspect.glsl"));
    session = std::make_unique<InspectorSession>(path, program);
    ASSERT_TRUE(session->Start("Vellora Inspect: cube.ply", &why)) << why;
    EXPECT_GT(Now().Count(badEdgeColor), 100);
    EndAndExpectCleanExit("Escape");
}

} // namespace
