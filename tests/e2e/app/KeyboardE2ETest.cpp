// The keyboard commands of the real viewer, typed with xdotool on the test display.
// Pictures are compared with the animation paused, so that two screenshots of the same
// state are identical and any difference comes from the key under test.
#include "ViewerSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// Fewer differing pixels than this count as noise, not as a visible change.
constexpr long visibleChange = 50;

class KeyboardE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(viewer.Start(&why)) << why;
    }

    void Press(const std::vector<std::string>& keys)
    {
        std::string why;
        ASSERT_TRUE(viewer.Keys(keys, &why)) << why;
    }

    void NewFrames()
    {
        std::string why;
        ASSERT_TRUE(viewer.NewFrames(&why)) << why;
    }

    // Pauses the animation and returns the picture of that state.
    std::string PauseAndShoot()
    {
        Press({"r"});
        const std::string first = Shoot("paused");
        NewFrames();
        const std::string second = Shoot("paused_again");
        EXPECT_EQ(Differing(first, second), 0) << "the paused picture is not steady";
        return first;
    }

    std::string Shoot(const std::string& label)
    {
        std::string path;
        std::string why;
        EXPECT_TRUE(viewer.Shot(label, &path, &why)) << why;
        return path;
    }

    long Differing(const std::string& first, const std::string& second)
    {
        std::string why;
        const long count = PixelsDiffering(first, second, &why);
        EXPECT_GE(count, 0) << why;
        return count;
    }

    void ExpectVisibleChange(const std::string& before, const std::string& after)
    {
        EXPECT_GT(Differing(before, after), visibleChange) << before << " and " << after << " should differ";
    }

    void ExpectSamePicture(const std::string& expected, const std::string& actual)
    {
        EXPECT_EQ(Differing(expected, actual), 0) << expected << " and " << actual << " should be equal";
    }

    // Asks the viewer to end by a key (or by the window manager's close message when
    // key is empty) and checks that it ends cleanly.
    void EndAndExpectCleanRun(const std::string& key)
    {
        std::string why;
        if (key.empty()) {
            ASSERT_TRUE(RequestWindowClose(viewer.window, &why)) << why;
        } else {
            ASSERT_TRUE(SendKeys(viewer.window, {key}, &why)) << why;
        }
        ASSERT_TRUE(viewer.WaitForExit()) << viewer.process.Describe();
        EXPECT_TRUE(viewer.process.Exited()) << viewer.process.Describe();
        EXPECT_EQ(viewer.process.ExitStatus(), 0) << viewer.process.Describe();
        EXPECT_EQ(viewer.LaterOutput(), "") << viewer.process.Describe();
        EXPECT_EQ(viewer.process.Stderr(), "") << viewer.process.Describe();
    }

    ViewerSession viewer;
};

TEST_F(KeyboardE2ETest, EveryCommandWithAndWithoutShiftRunsWithoutOutput)
{
    Press({"c", "shift+c", "w", "shift+w", "m", "shift+m", "shift+m", "m", "f", "shift+f", "shift+f", "f", "n",
        "shift+n", "n", "r", "shift+r", "s", "shift+s", "Left", "shift+Left", "Right", "shift+Right", "Up", "shift+Up",
        "Down", "shift+Down", "Home", "shift+Home", "End", "shift+End", "space", "shift+space"});
    NewFrames();
    EXPECT_TRUE(viewer.process.Running()) << viewer.process.Describe();
    EndAndExpectCleanRun("shift+Escape");
}

TEST_F(KeyboardE2ETest, WTogglesFillModeWhateverTheModifiers)
{
    const std::string wireframe = PauseAndShoot();
    Press({"w"});
    const std::string filled = Shoot("filled");
    ExpectVisibleChange(wireframe, filled);
    Press({"shift+w"});
    ExpectSamePicture(wireframe, Shoot("wireframe_again"));
    Press({"ctrl+w"});
    ExpectSamePicture(filled, Shoot("filled_again"));
    EndAndExpectCleanRun("Escape");
}

// Filled polygons, because in wireframe the edges that mode 1 draws look just like
// the wireframe that mode 2 draws over its normals.
TEST_F(KeyboardE2ETest, NCyclesThroughTheThreeNormalDisplayModes)
{
    Press({"w"});
    const std::string mode0 = PauseAndShoot();
    Press({"n"});
    const std::string mode1 = Shoot("mode1");
    ExpectVisibleChange(mode0, mode1);
    Press({"n"});
    const std::string mode2 = Shoot("mode2");
    ExpectVisibleChange(mode0, mode2);
    ExpectVisibleChange(mode1, mode2);
    Press({"shift+n"});
    ExpectSamePicture(mode0, Shoot("mode0_again"));
    EndAndExpectCleanRun("");
}

TEST_F(KeyboardE2ETest, HomeAndEndZoomUpToTheirLimits)
{
    const std::string start = PauseAndShoot();
    Press({"Home", "Home", "Home", "Home", "Home"});
    const std::string nearer = Shoot("nearer");
    ExpectVisibleChange(start, nearer);
    Press(std::vector<std::string>(15, "Home"));
    const std::string nearest = Shoot("nearest");
    ExpectVisibleChange(nearer, nearest);
    Press({"Home", "Home", "Home"});
    ExpectSamePicture(nearest, Shoot("nearest_again"));
    Press(std::vector<std::string>(40, "End"));
    const std::string farther = Shoot("farther");
    ExpectVisibleChange(start, farther);
    ExpectVisibleChange(nearest, farther);
    EndAndExpectCleanRun("Escape");
}

TEST_F(KeyboardE2ETest, MTellsShiftApartAndStopsAtThree)
{
    const std::string resolution4 = PauseAndShoot();
    Press({"shift+m"});
    ExpectVisibleChange(resolution4, Shoot("resolution5"));
    Press({"m"});
    ExpectSamePicture(resolution4, Shoot("resolution4_again"));
    Press({"m"});
    const std::string resolution3 = Shoot("resolution3");
    ExpectVisibleChange(resolution4, resolution3);
    Press({"m"});
    ExpectSamePicture(resolution3, Shoot("resolution3_again"));
    EndAndExpectCleanRun("Escape");
}

TEST_F(KeyboardE2ETest, CTogglesCullingOfTheHiddenEdges)
{
    const std::string culled = PauseAndShoot();
    Press({"c"});
    ExpectVisibleChange(culled, Shoot("not_culled"));
    Press({"shift+c"});
    ExpectSamePicture(culled, Shoot("culled_again"));
    EndAndExpectCleanRun("");
}

// A held key repeats its command: held, Home goes all the way from the farthest view
// to the nearest, which one press does not. How fast the repeats come is the X
// server's affair, so the key is held until the picture shows the nearest view.
TEST_F(KeyboardE2ETest, AHeldKeyRepeatsItsCommand)
{
    PauseAndShoot();
    Press(std::vector<std::string>(20, "Home"));
    const std::string nearest = Shoot("nearest");
    Press(std::vector<std::string>(80, "End"));
    const std::string farthest = Shoot("farthest");
    ExpectVisibleChange(nearest, farthest);
    Press({"Home"});
    const std::string onePress = Shoot("one_press");
    ExpectVisibleChange(farthest, onePress);
    ExpectVisibleChange(nearest, onePress);

    const CommandResult held
        = RunCommand({"xdotool", "windowfocus", "--sync", viewer.window, "keydown", "Home"}, seconds(5));
    ASSERT_TRUE(held.Succeeded()) << held.error << held.stderrText;
    const auto giveUp = std::chrono::steady_clock::now() + seconds(60);
    bool reached = false;
    while (!reached && !HasFailure() && std::chrono::steady_clock::now() < giveUp) {
        NewFrames();
        reached = Differing(nearest, Shoot("held")) == 0;
    }
    const CommandResult released = RunCommand({"xdotool", "keyup", "Home"}, seconds(5));
    ASSERT_TRUE(released.Succeeded()) << released.error << released.stderrText;
    EXPECT_TRUE(reached) << "holding Home did not bring the nearest view";
    NewFrames();
    ExpectSamePicture(nearest, Shoot("released"));
    EndAndExpectCleanRun("Escape");
}

} // namespace
