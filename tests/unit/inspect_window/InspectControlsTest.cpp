// What the inspector's keys and mouse do to its state, without a window.
#include "InspectControls.h"

#include <gtest/gtest.h>

namespace {

TEST(InspectControlsTest, StartsFilledCulledWithEveryNormalShown)
{
    const InspectControls controls;
    EXPECT_TRUE(controls.fillMode);
    EXPECT_TRUE(controls.cullBackFaces);
    EXPECT_EQ(controls.normalsShown, NormalsShown::All);
    EXPECT_EQ(controls.lineScale, initialLineScale);
    EXPECT_EQ(controls.view.distanceFactor, 1.0);
}

TEST(InspectControlsTest, NCyclesAllBrokenOnlyNone)
{
    InspectControls controls;
    const NormalsShown expected[]
        = {NormalsShown::BrokenOnly, NormalsShown::None, NormalsShown::All, NormalsShown::BrokenOnly};
    for (NormalsShown next : expected) {
        CycleNormalsShown(controls);
        EXPECT_EQ(controls.normalsShown, next);
    }
}

TEST(InspectControlsTest, LineLengthStepsAndStopsAtItsLimits)
{
    InspectControls controls;
    ScaleNormalLines(controls, 1);
    EXPECT_DOUBLE_EQ(controls.lineScale, initialLineScale * lineScaleStep);
    ScaleNormalLines(controls, -2);
    EXPECT_DOUBLE_EQ(controls.lineScale, initialLineScale / lineScaleStep);
    ScaleNormalLines(controls, 1000);
    EXPECT_EQ(controls.lineScale, maxLineScale);
    ScaleNormalLines(controls, -1000);
    EXPECT_EQ(controls.lineScale, minLineScale);
    // From the limit, one step back is one step.
    ScaleNormalLines(controls, 1);
    EXPECT_DOUBLE_EQ(controls.lineScale, minLineScale * lineScaleStep);
}

struct DragCase {
    const char* name;
    double dx, dy;
    double azimuthChange, elevationChange;
};

class DragViewTest : public ::testing::TestWithParam<DragCase> { };

// The model follows the cursor: dragging right moves the eye left round the model
// (smaller azimuth), dragging down raises it (larger elevation); a pixel turns as far
// as an arrow press.
TEST_P(DragViewTest, TheModelFollowsTheCursor)
{
    const DragCase& c = GetParam();
    InspectControls controls;
    const OrbitView before = controls.view;
    DragView(controls, c.dx, c.dy);
    EXPECT_NEAR(controls.view.azimuth - before.azimuth, c.azimuthChange, 1e-12);
    EXPECT_NEAR(controls.view.elevation - before.elevation, c.elevationChange, 1e-12);
    EXPECT_EQ(controls.view.distanceFactor, before.distanceFactor);
}

INSTANTIATE_TEST_SUITE_P(Directions, DragViewTest,
    ::testing::Values(DragCase {"right", 10, 0, -0.1, 0}, DragCase {"left", -30, 0, 0.3, 0},
        DragCase {"down", 0, 20, 0, 0.2}, DragCase {"up", 0, -5, 0, -0.05}, DragCase {"diagonal", 1, 1, -0.01, 0.01}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST(InspectControlsTest, ScrollingAwayMovesNearerAndBackReturns)
{
    InspectControls controls;
    ScrollView(controls, 1.0);
    EXPECT_DOUBLE_EQ(controls.view.distanceFactor, 1.0 / distanceScrollStep);
    ScrollView(controls, -1.0);
    EXPECT_DOUBLE_EQ(controls.view.distanceFactor, 1.0);
    ScrollView(controls, -1000.0);
    EXPECT_EQ(controls.view.distanceFactor, maxDistanceFactor);
}

} // namespace
