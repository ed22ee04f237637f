// What the viewer shows, read back from the rendered frame: filled polygons at the
// initial view, the animation paused with the ellipsoid a quarter turn round. Known
// scene points, found here from the scene's layout rather than through the program's
// own transforms, are projected through viewMatrix and projMatrix to the pixel they
// land on; every point lies well inside its object, away from edges, vertices and
// the other objects.
#include "MathConstants.h"
#include "SceneFixture.h"
#include "TransformPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using vellora::pi;

namespace {

struct Rgb {
    double r, g, b; // 0 to 1, as given to the colour attribute
};

const Rgb floorColour {1.0, 0.4, 0.4};
const Rgb surfaceColour {1.0, 0.8, 0.4};
const Rgb barColour {0.4, 0.9, 0.4};
const Rgb ringColour {0.8, 0.0, 0.0};
const Rgb ellipsoidColour {0.6, 0.4, 1.0};
const Rgb black {0.0, 0.0, 0.0};
const Rgb fillColours[] = {floorColour, surfaceColour, barColour, ringColour, ellipsoidColour};

struct Point3 {
    double x, y, z;
};

// The surface at n = 4 in its own units: spoke angle i * pi/2, profile parameter e.
Point3 SurfaceMeshPoint(int spoke, double e)
{
    const double theta = spoke * pi / 2.0;
    const double radius = 3.0 * e + 1.5 * e * e - 2.5 * e * e * e;
    return {radius * std::cos(theta), e * e * (1.0 - e), radius * std::sin(theta)};
}

// The middle of the quad between spokes 2 (-x) and 3 (-z) and steps e = 0.25 and 0.5:
// on the dome's far side, where its inside rises toward the viewer. The surface is
// scaled by (1.5, 9, 1.5), then moved by (2.5, 0.65, 2.5).
Point3 SurfacePoint()
{
    Point3 sum {0.0, 0.0, 0.0};
    for (int spoke : {2, 3}) {
        for (double e : {0.25, 0.5}) {
            const Point3 p = SurfaceMeshPoint(spoke, e);
            sum = {sum.x + p.x / 4.0, sum.y + p.y / 4.0, sum.z + p.z / 4.0};
        }
    }
    return {2.5 + 1.5 * sum.x, 0.65 + 9.0 * sum.y, 2.5 + 1.5 * sum.z};
}

// The figure stands at (-2.5, 2.0, -2.5).
Point3 InFigure(double x, double y, double z)
{
    return {-2.5 + x, 2.0 + y, -2.5 + z};
}

// On the first bar's axis, 0.7 of its half-length up: the bar is stretched to half-
// length 2, tilted 30 degrees so that its top leans toward +x, and moved 0.3 toward
// the viewer, in front of the second bar.
Point3 BarPoint()
{
    const double along = 0.7 * 2.0;
    return InFigure(along * std::sin(pi / 6.0), along * std::cos(pi / 6.0), 0.3);
}

// The centre of the ring's tube nearest the viewer (main radius 0.8).
Point3 RingPoint()
{
    return InFigure(0.0, 0.0, 0.8);
}

// At phase 0.25 the ellipsoid's centre is 1.8 along +x of the figure.
Point3 EllipsoidPoint()
{
    return InFigure(1.8, 0.0, 0.0);
}

const Point3 floorPoint {-4.2, 0.0, 3.3};
const Point3 edgePoint {-3.75, 0.0, 5.0}; // the middle of a cell edge on the floor's near border
const Point3 skyPoint {0.0, 8.5, 0.0}; // above everything

struct Pixel {
    int x, y; // window coordinates, origin bottom left
};

// Whether an 8-bit channel holds c: the nearest value, or either neighbour when c
// falls so close to half way that interpolation may tip it.
bool ChannelShows(unsigned char value, double c)
{
    return std::fabs(value - c * 255.0) < 0.51;
}

class ScenePixelTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        fillMode = true;
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        animRunning = false;
        animPhase = 0.25;
        glGetIntegerv(GL_VIEWPORT, viewport);
    }

    // Draws a frame in the mode and reads the back buffer before any swap.
    void Render(int mode)
    {
        normalDisplayMode = mode;
        ASSERT_EQ(DrawSceneCapturingStdout(), "");
        frame.assign(static_cast<std::size_t>(viewport[2]) * viewport[3] * 4, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    Pixel Project(const Point3& p) const
    {
        const Vector4 eye = TransformPoint(viewMatrix.elements, {p.x, p.y, p.z, 1.0});
        const Vector4 clip = TransformPoint(projMatrix.elements, eye);
        const double ndcX = clip[0] / clip[3];
        const double ndcY = clip[1] / clip[3];
        return {viewport[0] + static_cast<int>(std::floor((ndcX + 1.0) * 0.5 * viewport[2])),
            viewport[1] + static_cast<int>(std::floor((ndcY + 1.0) * 0.5 * viewport[3]))};
    }

    bool Shows(Pixel at, const Rgb& c) const
    {
        const unsigned char* p = PixelData(at);
        return p != nullptr && ChannelShows(p[0], c.r) && ChannelShows(p[1], c.g) && ChannelShows(p[2], c.b);
    }

    // Whether any pixel within radius (in each direction) of the point's pixel shows c.
    bool ShowsNear(const Point3& point, const Rgb& c, int radius) const
    {
        const Pixel centre = Project(point);
        for (int dy = -radius; dy <= radius; dy++) {
            for (int dx = -radius; dx <= radius; dx++) {
                if (Shows({centre.x + dx, centre.y + dy}, c)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether some pixel of the frame is neither black nor one of the objects'
    // colours: a normal vector.
    bool ShowsAnotherColour() const
    {
        for (int y = 0; y < viewport[3]; y++) {
            for (int x = 0; x < viewport[2]; x++) {
                bool known = Shows({x, y}, black);
                for (const Rgb& c : fillColours) {
                    known = known || Shows({x, y}, c);
                }
                if (!known) {
                    return true;
                }
            }
        }
        return false;
    }

    std::string Describe(const Point3& point) const
    {
        const Pixel at = Project(point);
        const unsigned char* p = PixelData(at);
        if (p == nullptr) {
            return "pixel (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") is off screen";
        }
        return "pixel (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") is " + std::to_string(p[0]) + " "
            + std::to_string(p[1]) + " " + std::to_string(p[2]);
    }

    struct Probe {
        const char* object;
        Point3 point;
        Rgb colour;
    };
    // The ring's tube is about three pixels thick, so it is looked for around its point.
    std::vector<Probe> SolidProbes() const
    {
        return {{"floor", floorPoint, floorColour}, {"surface", SurfacePoint(), surfaceColour},
            {"bar", BarPoint(), barColour}, {"ellipsoid", EllipsoidPoint(), ellipsoidColour}};
    }

    GLint viewport[4] = {};
    std::vector<unsigned char> frame;

private:
    const unsigned char* PixelData(Pixel at) const
    {
        const int x = at.x - viewport[0];
        const int y = at.y - viewport[1];
        if (x < 0 || y < 0 || x >= viewport[2] || y >= viewport[3] || frame.empty()) {
            return nullptr;
        }
        return &frame[(static_cast<std::size_t>(y) * viewport[2] + x) * 4];
    }
};

TEST_F(ScenePixelTest, ModeZeroShowsEachObjectInItsColourOnBlack)
{
    ASSERT_NO_FATAL_FAILURE(Render(0));
    for (const Probe& probe : SolidProbes()) {
        EXPECT_TRUE(Shows(Project(probe.point), probe.colour)) << probe.object << ": " << Describe(probe.point);
    }
    EXPECT_TRUE(ShowsNear(RingPoint(), ringColour, 2)) << "ring: " << Describe(RingPoint());
    EXPECT_TRUE(Shows(Project(skyPoint), black)) << "background: " << Describe(skyPoint);
    EXPECT_FALSE(ShowsAnotherColour()) << "mode 0 draws no normal vectors";
}

TEST_F(ScenePixelTest, ModeOneShowsLinesButNoFilledFaces)
{
    ASSERT_NO_FATAL_FAILURE(Render(1));
    // Edges are drawn in their object's colour, and at the start resolution the
    // figure's pieces are crossed by edges everywhere; the floor's and the surface's
    // points lie well inside a triangle of their mesh.
    const Probe faces[] = {{"floor", floorPoint, floorColour}, {"surface", SurfacePoint(), surfaceColour}};
    for (const Probe& probe : faces) {
        EXPECT_FALSE(Shows(Project(probe.point), probe.colour))
            << probe.object << " is filled: " << Describe(probe.point);
    }
    EXPECT_TRUE(ShowsNear(edgePoint, floorColour, 1)) << "no floor edge: " << Describe(edgePoint);
    EXPECT_TRUE(ShowsAnotherColour()) << "no normal vectors";
    EXPECT_TRUE(Shows(Project(skyPoint), black)) << "background: " << Describe(skyPoint);
}

TEST_F(ScenePixelTest, ModeTwoShowsTheFilledSceneAndTheNormals)
{
    ASSERT_NO_FATAL_FAILURE(Render(2));
    for (const Probe& probe : SolidProbes()) {
        EXPECT_TRUE(Shows(Project(probe.point), probe.colour)) << probe.object << ": " << Describe(probe.point);
    }
    EXPECT_TRUE(ShowsNear(RingPoint(), ringColour, 2)) << "ring: " << Describe(RingPoint());
    EXPECT_TRUE(ShowsAnotherColour()) << "no normal vectors";
    EXPECT_TRUE(Shows(Project(skyPoint), black)) << "background: " << Describe(skyPoint);
}

} // namespace
