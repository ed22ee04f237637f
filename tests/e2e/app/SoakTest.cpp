// A soak run of the real viewer: thousands of random key events from a fixed seed
// while it keeps drawing, for VELLORA_SOAK_SECONDS seconds (20 by default).
//
// The run must print nothing, end with status 0 on Escape, and keep its resident
// memory flat. The resident set follows the state (the driver's memory grows with the
// triangles and pixels it handles, and it keeps pools sized for the largest draws), so
// the run holds the heaviest state the keys can reach once at the start and once at
// the end: the largest reading from the end on may exceed the largest of the warm-up
// (that first hold and a quarter of the run) by less than 8 MiB.
#include "ViewerSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr long allowedGrowthKiB = 8 * 1024;
constexpr int keysPerBatch = 60;
// Frames drawn in the heaviest state while it is held.
constexpr long heldFrames = 5;

// The commands, with Shift for the two that tell it apart, a few modifier forms that
// must act like the plain key, and keys without a command.
const std::vector<std::string> keyPool = {"c", "w", "n", "r", "s", "f", "shift+f", "m", "shift+m", "Left", "Right",
    "Up", "Down", "Home", "End", "ctrl+w", "alt+n", "shift+c", "space", "a", "Return"};

seconds SoakDuration()
{
    const char* text = std::getenv("VELLORA_SOAK_SECONDS");
    const long value = (text != nullptr) ? std::strtol(text, nullptr, 10) : 0;
    return seconds(value > 0 ? value : 20);
}

class SoakTest : public ::testing::Test {
protected:
    SoakTest()
        : viewer(ViewerEnvironment())
    {
    }

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(viewer.Start(&why)) << why;
        const CommandResult focus = RunCommand({"xdotool", "windowfocus", "--sync", viewer.window}, seconds(10));
        ASSERT_TRUE(focus.Succeeded()) << focus.error << focus.stderrText;
    }

    // Types the keys quickly into the focused viewer, then reads what it printed.
    // Unlike SendKeys this leaves the modifiers alone: restoring them after a fast
    // run can leave Shift down when the server has not yet seen the previous releases.
    void Type(const std::vector<std::string>& keys)
    {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "1"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        const CommandResult result = RunCommand(argv, seconds(30));
        ASSERT_TRUE(result.Succeeded()) << result.error << result.stderrText;
        std::string why;
        ASSERT_TRUE(viewer.NewFrames(&why)) << why;
        ASSERT_EQ(viewer.LaterOutput(), "") << viewer.process.Describe();
        typed += keys.size();
        for (const std::string& key : keys) {
            drawing.Follow(key);
        }
        NoteResident();
    }

    void TypeRandomKeysFor(Clock::duration time)
    {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            std::vector<std::string> keys;
            for (int k = 0; k < keysPerBatch; k++) {
                keys.push_back(keyPool[pick(random)]);
            }
            ASSERT_NO_FATAL_FAILURE(Type(keys));
        }
    }

    // Climbs to the finest meshes and back to the start resolution.
    void SweepMeshResolution()
    {
        ASSERT_NO_FATAL_FAILURE(Type(std::vector<std::string>(80, "shift+m")));
        ASSERT_NO_FATAL_FAILURE(Type(std::vector<std::string>(80, "m")));
    }

    // Holds the heaviest state the keys can reach for a while: filled, normals under
    // the scene, nothing culled, finest meshes, nearest view from almost straight
    // above (where the azimuth only turns the picture). The resident set swings
    // within each frame here, so it is read many times.
    void HoldHeaviestState()
    {
        std::vector<std::string> keys;
        if (!drawing.filled) {
            keys.push_back("w");
        }
        for (int mode = drawing.normalMode; mode != 2; mode = (mode + 1) % 3) {
            keys.push_back("n");
        }
        if (drawing.culling) {
            keys.push_back("c");
        }
        keys.insert(keys.end(), 80, "shift+m");
        keys.insert(keys.end(), 60, "Home");
        keys.insert(keys.end(), 310, "Up");
        ASSERT_NO_FATAL_FAILURE(Type(keys));
        // Read at a steady rate, over enough frames to be sure they show that state.
        const long firstFrame = viewer.Frames();
        for (int reading = 0; reading < 60 || viewer.Frames() < firstFrame + heldFrames; reading++) {
            ASSERT_LT(reading, 1200) << "the viewer stopped drawing; " << viewer.process.Describe();
            ASSERT_FALSE(viewer.process.WaitForOutput(ViewerSession::errorLine, milliseconds(50)))
                << viewer.process.Describe();
            ASSERT_TRUE(viewer.process.Running()) << viewer.process.Describe();
            NoteResident();
        }
    }

    // The drawing toggles the test has typed, so that it can steer the viewer into the
    // heaviest state again after random keys.
    struct DrawingState {
        bool filled = false;
        int normalMode = 0;
        bool culling = true;

        void Follow(const std::string& key)
        {
            if (key == "w" || key == "ctrl+w") {
                filled = !filled;
            } else if (key == "n" || key == "alt+n") {
                normalMode = (normalMode + 1) % 3;
            } else if (key == "c" || key == "shift+c") {
                culling = !culling;
            }
        }
    };

    void NoteResident() { peakKiB = std::max(peakKiB, ResidentKiB(viewer.process.Pid())); }

    ViewerSession viewer;
    std::mt19937 random {20261222};
    std::uniform_int_distribution<size_t> pick {0, keyPool.size() - 1};
    size_t typed = 0;
    // The largest resident set read so far, in KiB.
    long peakKiB = 0;
    DrawingState drawing;
};

TEST_F(SoakTest, RandomKeysForAWhilePrintNothingAndKeepMemoryFlat)
{
    const seconds duration = SoakDuration();
    const auto warmUp = duration / 4;

    ASSERT_NO_FATAL_FAILURE(HoldHeaviestState());
    ASSERT_NO_FATAL_FAILURE(SweepMeshResolution());
    ASSERT_NO_FATAL_FAILURE(TypeRandomKeysFor(warmUp));
    const long warmUpPeak = peakKiB;

    peakKiB = 0;
    ASSERT_NO_FATAL_FAILURE(TypeRandomKeysFor((duration - warmUp) / 2));
    ASSERT_NO_FATAL_FAILURE(SweepMeshResolution());
    ASSERT_NO_FATAL_FAILURE(TypeRandomKeysFor((duration - warmUp) / 2));
    ASSERT_NO_FATAL_FAILURE(HoldHeaviestState());
    const long laterPeak = peakKiB;

    RecordProperty("warmUpPeakKiB", std::to_string(warmUpPeak));
    RecordProperty("laterPeakKiB", std::to_string(laterPeak));
    RecordProperty("keysTyped", std::to_string(typed));
    ASSERT_GT(warmUpPeak, 0);
    EXPECT_LT(laterPeak - warmUpPeak, allowedGrowthKiB)
        << "the resident set reached " << laterPeak << " KiB after a warm-up peak of " << warmUpPeak << " KiB";
    EXPECT_GE(typed, size_t(1000)) << "the run typed too few keys to be a soak";

    std::string why;
    ASSERT_TRUE(SendKeys(viewer.window, {"Escape"}, &why)) << why;
    ASSERT_TRUE(viewer.WaitForExit()) << viewer.process.Describe();
    EXPECT_EQ(viewer.process.ExitStatus(), 0) << viewer.process.Describe();
    EXPECT_EQ(viewer.LaterOutput(), "") << viewer.process.Describe();
    EXPECT_EQ(viewer.process.Stderr(), "") << viewer.process.Describe();
}

} // namespace
