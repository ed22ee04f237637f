// The inspector's GL scene drawn on the test context's hidden window and read back:
// the inspector's own shader file, the defect models as the real analysis sees them,
// and what each setting of the controls leaves in the picture.
#include "InspectTestModels.h"
#include "GlInspectScene.h"
#include "GlTestContext.h"
#include "InspectPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int width = 800;
constexpr int height = 600;

// The same runs of the same vertices, byte for byte.
bool SameLines(const NormalLines& a, const NormalLines& b)
{
    return a.soundCount == b.soundCount && a.brokenCount == b.brokenCount && a.edgeCount == b.edgeCount
        && a.pointCount == b.pointCount && a.vertices.size() == b.vertices.size()
        && (a.vertices.empty()
            || std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(LineVertex)) == 0);
}

class GlInspectSceneTest : public GlTest {
protected:
    void TearDown() override
    {
        scene.Release();
        GlTest::TearDown();
    }

    void Show(const std::string& defectName) { ShowModel(DefectNamed(defectName)); }

    // Shows the model in place of what was shown before.
    void ShowModel(const DefectModel& defect)
    {
        scene.Release();
        model.meshes.clear();
        model.meshes.push_back(AsLoadedMesh(defect));
        geometry = BuildInspectGeometry(model, AnalyseModel(model, InspectCheckOptions()));
        ASSERT_TRUE(scene.Create(std::string(VELLORA_BIN_DIR) + "/Inspect.glsl", geometry));
    }

    Picture Draw()
    {
        scene.Draw(controls, width, height);
        return ReadBack();
    }

    Picture ReadBack() const
    {
        Picture picture;
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
        std::vector<std::uint8_t> rows(picture.rgb.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        // GL counts rows from the bottom.
        for (int y = 0; y < height; y++) {
            std::memcpy(picture.rgb.data() + 3 * width * y, rows.data() + 3 * width * (height - 1 - y), 3 * width);
        }
        return picture;
    }

    LoadedModel model;
    InspectGeometry geometry;
    InspectControls controls;
    GlInspectScene scene;
};

// The faces are lit by their own directions, never by the normals: a sphere whose
// normals are partly turned inward shades exactly as the sound sphere does, brightest
// where it faces the eye.
TEST_F(GlInspectSceneTest, FacesShadeByTheirOwnDirectionWhateverTheNormals)
{
    controls.normalsShown = NormalsShown::None;
    Show("sphere_inward_normals");
    const Picture broken = Draw();
    ShowModel(MakeSphere(16, 8));
    const Picture sound = Draw();
    EXPECT_EQ(broken.rgb, sound.rgb);

    const double centre[3] = {0.0, 0.0, 0.0};
    const ScreenPoint middle = ProjectToPixels(controls.view, geometry.sphere, width, height, centre);
    const int x = static_cast<int>(middle.x);
    const int y = static_cast<int>(middle.y);
    const int radius = static_cast<int>(0.8 * 0.9 * 0.5 * height); // well inside the outline
    const std::uint8_t* facing = sound.At(x, y);
    for (const std::uint8_t* side : {sound.At(x - radius, y), sound.At(x + radius, y), sound.At(x, y - radius)}) {
        EXPECT_GT(facing[0], side[0] + 20);
        // Lit front faces: a warm light grey.
        EXPECT_GE(side[0], side[2]);
    }
}

struct ShownCase {
    NormalsShown shown;
    bool cyan;
    bool red;
};

class NormalsShownTest : public GlInspectSceneTest, public ::testing::WithParamInterface<ShownCase> { };

TEST_P(NormalsShownTest, ShowsTheLinesOfItsSetting)
{
    Show("sphere_inward_normals");
    controls.normalsShown = GetParam().shown;
    const Picture picture = Draw();
    EXPECT_EQ(picture.Count(soundNormalColor) > 0, GetParam().cyan);
    EXPECT_EQ(picture.Count(brokenNormalColor) > 0, GetParam().red);
}

INSTANTIATE_TEST_SUITE_P(Settings, NormalsShownTest,
    ::testing::Values(ShownCase {NormalsShown::All, true, true}, ShownCase {NormalsShown::BrokenOnly, false, true},
        ShownCase {NormalsShown::None, false, false}));

// A flipped normal points into the sphere, where the faces hide it; it is drawn over
// them, at the vertex it belongs to, whichever side of the sphere that is.
TEST_F(GlInspectSceneTest, FlippedNormalsShowWhereTheirVerticesProject)
{
    Show("sphere_inward_normals");
    const Picture picture = Draw();
    const DefectModel sphere = DefectNamed("sphere_inward_normals");
    int checked = 0;
    for (std::uint32_t v = 0; v < sphere.VertexCount(); v++) {
        const float* p = &sphere.positions[3 * v];
        const float* n = &sphere.normals[3 * v];
        if (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] >= 0.0f) {
            continue;
        }
        const double point[3] = {p[0], p[1], p[2]};
        const ScreenPoint s = ProjectToPixels(controls.view, geometry.sphere, width, height, point);
        EXPECT_TRUE(picture.Near(s.x, s.y, 2.5, brokenNormalColor)) << "vertex " << v << " at " << s.x << ", " << s.y;
        checked++;
    }
    EXPECT_EQ(checked, static_cast<int>(sphere.expected.flippedNormals));
}

TEST_F(GlInspectSceneTest, TheBackwardFaceIsOutlinedInYellow)
{
    Show("cube_backward_face");
    const Picture picture = Draw();
    const double corners[4][3] = {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}};
    ScreenPoint s[4];
    for (int c = 0; c < 4; c++) {
        s[c] = ProjectToPixels(controls.view, geometry.sphere, width, height, corners[c]);
    }
    const long yellow = picture.Count(badEdgeColor);
    EXPECT_GT(yellow, 100);
    const long astray = CountWhere(picture, badEdgeColor, [&](int x, int y) {
        double nearest = 1e9;
        for (int c = 0; c < 4; c++) {
            nearest = std::min(nearest, DistanceToSegment(x, y, s[c], s[(c + 1) % 4]));
        }
        return nearest > 2.0;
    });
    EXPECT_EQ(astray, 0) << "yellow pixels away from the +x face's sides";
}

// The backward face is a back face seen from outside: culled, it leaves a hole through
// which the cube's inside (its other faces' back sides, culled too) does not show;
// unculled it shows in the back-face colour.
TEST_F(GlInspectSceneTest, CullingTogglesTheBackwardFace)
{
    Show("cube_backward_face");
    controls.normalsShown = NormalsShown::None;
    const Picture culled = Draw();
    controls.cullBackFaces = false;
    const Picture shown = Draw();
    const double centre[3] = {1.0, 0.0, 0.0};
    const ScreenPoint s = ProjectToPixels(controls.view, geometry.sphere, width, height, centre);
    const std::uint8_t* hole = culled.At(static_cast<int>(s.x), static_cast<int>(s.y));
    const std::uint8_t* face = shown.At(static_cast<int>(s.x), static_cast<int>(s.y));
    // Background: dark and blue-tinted; the back-face colour: violet, red and blue above green.
    EXPECT_LT(hole[0], 40);
    EXPECT_LT(hole[1], 40);
    EXPECT_GT(face[0], face[1] + 20);
    EXPECT_GT(face[2], face[1] + 20);
}

// In wireframe nothing hides the far side, so what is left out there shows: its faces
// while culling, and with them its sound normals, which face away from the eye.
TEST_F(GlInspectSceneTest, CullingLeavesOutTheNormalsThatFaceAway)
{
    Show("sphere_inward_normals");
    controls.fillMode = false;
    const Picture culled = Draw();
    controls.cullBackFaces = false;
    const Picture unculled = Draw();
    EXPECT_GT(unculled.Count(soundNormalColor), culled.Count(soundNormalColor) * 3 / 2);
    EXPECT_EQ(unculled.Count(brokenNormalColor) > 0, culled.Count(brokenNormalColor) > 0);
}

TEST_F(GlInspectSceneTest, AMeshWithoutNormalsShowsGreyLinesOnly)
{
    Show("sheet_without_normals");
    const Picture picture = Draw();
    EXPECT_GT(picture.Count(derivedNormalColor), 20);
    EXPECT_EQ(picture.Count(soundNormalColor), 0);
    EXPECT_EQ(picture.Count(brokenNormalColor), 0);
}

// Pixels whose colour passes the test (the faces are shaded, so their colours vary).
long CountColours(const Picture& picture, const std::function<bool(int r, int g, int b)>& test)
{
    long n = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            const std::uint8_t* p = picture.At(x, y);
            n += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return n;
}

bool Magenta(int r, int g, int b)
{
    return r > 2 * g + 10 && b > 2 * g + 10;
}

bool Green(int r, int g, int b)
{
    return g > r + 40 && g > b + 40;
}

// The model check's findings have colours of their own: self-intersecting triangles
// are tinted magenta, inside-out parts green, a sound sphere neither.
TEST_F(GlInspectSceneTest, SelfIntersectionsAndInsideOutPartsHaveColoursOfTheirOwn)
{
    controls.normalsShown = NormalsShown::None;
    Show("cube_pierced");
    const Picture pierced = Draw();
    EXPECT_GT(CountColours(pierced, Magenta), 200);
    EXPECT_EQ(CountColours(pierced, Green), 0);
    // The cube's sides far from the tetrahedron stay plain grey.
    EXPECT_GT(CountColours(pierced, [](int r, int g, int b) { return r > 60 && r - g < 30 && r - b < 40; }), 5000);

    Show("sphere_inside_out");
    const Picture insideOut = Draw();
    EXPECT_GT(CountColours(insideOut, Green), 20000);
    EXPECT_EQ(CountColours(insideOut, Magenta), 0);

    ShowModel(MakeSphere(16, 8));
    const Picture sound = Draw();
    EXPECT_EQ(CountColours(sound, Green), 0);
    EXPECT_EQ(CountColours(sound, Magenta), 0);
}

// Built in steps (the faces, then the marks of the analysis) and drawn in two halves
// (the faces, then what goes over them), the frame is the one drawn at once.
TEST_F(GlInspectSceneTest, TheFrameInStepsIsTheFrameAtOnce)
{
    for (const char* name : {"cube_pierced", "sphere_inside_out", "sphere_inward_normals", "cube_backward_face"}) {
        SCOPED_TRACE(name);
        Show(name);
        const Picture atOnce = Draw();
        scene.Release();

        const InspectGeometry faces = BuildInspectFaces(model);
        ASSERT_TRUE(scene.Create(std::string(VELLORA_BIN_DIR) + "/Inspect.glsl"));
        scene.UploadFaces(faces);
        scene.DrawFaces(controls, width, height);
        const Picture facesOnly = ReadBack();
        InspectGeometry marked = faces;
        AddInspectMarks(model, AnalyseModel(model, InspectCheckOptions()), &marked);
        scene.UploadMarks(marked);
        scene.DrawFaces(controls, width, height);
        scene.DrawOverFaces(controls, width, height);
        const Picture inSteps = ReadBack();
        EXPECT_TRUE(inSteps.rgb == atOnce.rgb);
        // What goes over the faces is there: the lines at least.
        EXPECT_FALSE(facesOnly.rgb == atOnce.rgb);
        EXPECT_EQ(marked.positions, geometry.positions);
        EXPECT_EQ(marked.triangles, geometry.triangles);
        EXPECT_EQ(marked.intersecting, geometry.intersecting);
        EXPECT_EQ(marked.insideOut, geometry.insideOut);
        EXPECT_EQ(marked.lines.vertices.size(), geometry.lines.vertices.size());
    }
}

// The sound normals drawn ahead from the lines of the load alone, the rest after the
// analysis: the frame is the one drawn at once whenever the scene holds the analysed
// sound normals already, and it does not when normals turn out broken.
TEST_F(GlInspectSceneTest, SoundNormalsDrawnAheadMakeTheFrameDrawnAtOnce)
{
    struct Case {
        const char* name;
        bool soundAsDrawn;
        bool linesAsDrawn; // the whole lines, as the report proves without the buffer
    };
    for (const Case& c : {Case {"cube_pierced", true, true}, Case {"cube_backward_face", false, false},
             Case {"sphere_inside_out", true, true}, Case {"sheet_without_normals", true, true},
             Case {"bowtie", true, false}, Case {"sphere_inward_normals", false, false}}) {
        SCOPED_TRACE(c.name);
        Show(c.name);
        const Picture atOnce = Draw();
        scene.Release();

        InspectGeometry marked = BuildInspectFaces(model);
        const NormalLines provisional = ProvisionalNormalLines(model);
        ASSERT_TRUE(scene.Create(std::string(VELLORA_BIN_DIR) + "/Inspect.glsl"));
        scene.UploadFaces(marked);
        scene.UploadLines(provisional);
        scene.DrawFaces(controls, width, height);
        scene.DrawSoundNormals(controls, width, height);
        const ModelReport report = AnalyseModel(model, InspectCheckOptions());
        AddInspectMarks(model, report, &marked);
        EXPECT_EQ(scene.HoldsSoundNormalsOf(marked.lines), c.soundAsDrawn);
        EXPECT_EQ(LinesAsDrawnAhead(model, report), c.linesAsDrawn);
        if (c.linesAsDrawn) {
            EXPECT_TRUE(SameLines(marked.lines, provisional));
        }
        if (!c.soundAsDrawn) {
            continue;
        }
        scene.UploadMarkedTriangles(marked);
        scene.UploadLines(marked.lines);
        scene.DrawOverFacesButSoundNormals(controls, width, height);
        EXPECT_TRUE(ReadBack().rgb == atOnce.rgb);
    }
}

// Lines written straight into the GL buffer are those built apart, run for run: the
// frame is the same, and so are the sound normals the buffer holds.
TEST_F(GlInspectSceneTest, LinesWrittenIntoTheBufferAreThoseBuilt)
{
    for (const char* name : {"cube_pierced", "sheet_without_normals", "bowtie", "sphere_inward_normals"}) {
        SCOPED_TRACE(name);
        Show(name);
        const NormalLines built = ProvisionalNormalLines(model);
        scene.UploadLines(built);
        const Picture fromBuilt = Draw();
        EXPECT_EQ(scene.UploadLines(ProvisionalNormalLinesInput(model).meshes), built.vertices.size());
        EXPECT_TRUE(scene.HoldsSoundNormalsOf(built));
        EXPECT_TRUE(Draw().rgb == fromBuilt.rgb);
    }
}

// Where two tetrahedra touch at a corner, a yellow point marks it, and nothing else is
// yellow (they have no bad edges).
TEST_F(GlInspectSceneTest, ANonManifoldVertexIsAYellowPoint)
{
    controls.normalsShown = NormalsShown::None;
    Show("tetrahedra_touching");
    const ModelReport report = AnalyseModel(model, InspectCheckOptions());
    ASSERT_EQ(1u, report.Model().offenders.nonManifoldVertices.size());
    const float* p = &model.meshes[0].positions[3 * report.Model().offenders.nonManifoldVertices[0]];
    const double corner[3] = {p[0], p[1], p[2]};
    const ScreenPoint s = ProjectToPixels(controls.view, geometry.sphere, width, height, corner);
    const Picture picture = Draw();
    EXPECT_GE(picture.Count(badPointColor), 25);
    EXPECT_EQ(CountWhere(picture, badPointColor, [&](int x, int y) { return std::hypot(x - s.x, y - s.y) > 6.0; }), 0)
        << "yellow pixels away from the shared corner at " << s.x << ", " << s.y;
}

TEST_F(GlInspectSceneTest, LongerLinesCoverMorePixels)
{
    Show("sphere_inward_normals");
    const long normal = Draw().Count(soundNormalColor);
    ScaleNormalLines(controls, 3);
    const long longer = Draw().Count(soundNormalColor);
    ScaleNormalLines(controls, -6);
    const long shorter = Draw().Count(soundNormalColor);
    EXPECT_GT(longer, normal * 3 / 2);
    EXPECT_LT(shorter, normal * 2 / 3);
}

TEST_F(GlInspectSceneTest, WireframeLeavesTheBackgroundBetweenTheEdges)
{
    Show("sphere_inward_normals");
    controls.normalsShown = NormalsShown::None;
    const Picture filled = Draw();
    controls.fillMode = false;
    const Picture wireframe = Draw();
    const std::uint8_t background[3] = {filled.At(0, 0)[0], filled.At(0, 0)[1], filled.At(0, 0)[2]};
    EXPECT_GT(wireframe.Count(background), filled.Count(background) + 10000);
}

} // namespace
