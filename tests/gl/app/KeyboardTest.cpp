// The key callback on the real context: each key event against the application state
// it leaves and the GL state that must follow that state (culling switch, polygon
// mode, the normals program's culling uniform, the view matrix, the scene's buffer
// sizes and the primitives' resolution), then the limits reached by repeated presses.
#include "Keyboard.h"
#include "MathConstants.h"
#include "SceneFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>

using vellora::pi;
using vellora::twoPi;

namespace {

// Half pi less 0.05. The view stops this far short of vertical in both directions, so UpStep and
// DownStep clamp to plus and minus this value.
constexpr double maxElevation = 1.5207963267948965;
constexpr double sqrtTwo = 1.4142135623730951;
// As doubles this is exactly half of sqrtTwo, yet the product of the two rounds to slightly more
// than 1. A faster press followed by a slower one therefore need not restore the speed bit for
// bit.
constexpr double sqrtHalf = 0.7071067811865476;

// The application state the keys write, and the window's close flag.
struct KeyState {
    int meshResolution;
    bool animRunning;
    bool singleStepMode;
    double animSpeed;
    bool cullBackFaces;
    bool fillMode;
    int normalDisplayMode;
    double viewAzimuth;
    double viewElevation;
    double viewDistance;
    bool closeRequested;
};

// The expectation before any key event, taken from initialState rather than from the live globals,
// so a test that starts from another state fails instead of adopting it.
KeyState StartKeyState()
{
    return {initialState::meshResolution, initialState::animRunning, initialState::singleStepMode,
        initialState::animSpeed, initialState::cullBackFaces, initialState::fillMode, initialState::normalDisplayMode,
        initialState::viewAzimuth, initialState::viewElevation, initialState::viewDistance, false};
}

// viewMatrix for the given view, multiplied out by hand: T(0, 0, d - 29) Rx(el)
// Ry(-az) T(0, -3.5, 0), stored column by column.
void ExpectViewMatrixFor(double azimuth, double elevation, double distance)
{
    const double ca = std::cos(azimuth);
    const double sa = std::sin(azimuth);
    const double ce = std::cos(elevation);
    const double se = std::sin(elevation);
    const double want[16] = {ca, -se * sa, ce * sa, 0.0, 0.0, ce, se, 0.0, -sa, -se * ca, ce * ca, 0.0, 0.0, -3.5 * ce,
        -3.5 * se + distance - 29.0, 1.0};
    for (int k = 0; k < 16; k++) {
        EXPECT_NEAR(viewMatrix.elements[k], want[k], 1e-12) << "viewMatrix element " << k;
    }
}

// Size in bytes of the buffer's data store. The previous binding is put back, so the check leaves
// the GL state as it was. A failed query leaves the size at -1, which matches no expected size.
GLint BufferSize(GLuint buffer)
{
    // The copy-read target keeps the vertex arrays' own bindings untouched.
    GLint previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    GLint size = -1;
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
    return size;
}

// The sizes are in bytes and pin both the vertex and the index counts. For n = 3 they are 12 * 16
// = 192 and 8 * 3 * 4 = 96 for the floor, 24 * 10 = 240 and 4 * 3 * 7 = 84 for the surface. A
// change of vertex layout or index type has to be carried over into these factors.
void ExpectMeshesAtResolution(int n)
{
    EXPECT_EQ(BufferSize(sceneVbos[0]), 12 * (n + 1) * (n + 1)) << "floor vertices at n = " << n;
    EXPECT_EQ(BufferSize(sceneEbos[0]), 8 * n * (n + 1)) << "floor indices at n = " << n;
    EXPECT_EQ(BufferSize(sceneVbos[1]), 24 * (n * n + 1)) << "surface vertices at n = " << n;
    EXPECT_EQ(BufferSize(sceneEbos[1]), 4 * n * (2 * n + 1)) << "surface indices at n = " << n;
    EXPECT_EQ(figureSphere.GetSliceCount(), n);
    EXPECT_EQ(figureSphere.GetStackCount(), n);
    EXPECT_EQ(figureCylinder.GetSliceCount(), n);
    EXPECT_EQ(figureCylinder.GetStackCount(), n);
    EXPECT_EQ(figureCylinder.GetCapRingCount(), n);
    EXPECT_EQ(figureTorus.GetSideCount(), n);
    EXPECT_EQ(figureTorus.GetRingCount(), n);
    // The tube radius does not depend on n: a change of resolution must leave the torus's shape
    // alone.
    EXPECT_EQ(figureTorus.GetTubeRadius(), 0.05f);
}

// The GL state and the derived data that must agree with the application state.
void ExpectGlStateFollows(const KeyState& state)
{
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), state.cullBackFaces ? GL_TRUE : GL_FALSE);
    // The query yields one mode for front faces and one for back faces, and both must follow the
    // fill switch. The -1 start values equal neither mode, so a query that writes nothing fails
    // the check.
    GLint polygonModes[2] = {-1, -1};
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    const GLint wantMode = state.fillMode ? GL_FILL : GL_LINE;
    EXPECT_EQ(polygonModes[0], wantMode);
    EXPECT_EQ(polygonModes[1], wantMode);
    // The normals program holds its own copy of the culling switch as a uniform, so it can
    // disagree with GL_CULL_FACE if a key handler updates only one of them. Starting at -1 tells a
    // failed read from a stored 0.
    GLint cullUniform = -1;
    glGetUniformiv(normalsProgram, cullBackFacesLoc, &cullUniform);
    EXPECT_EQ(cullUniform, state.cullBackFaces ? 1 : 0);
    ExpectViewMatrixFor(state.viewAzimuth, state.viewElevation, state.viewDistance);
    ExpectMeshesAtResolution(state.meshResolution);
}

// The doubles are compared exactly, which works because the expectations are formed with the same
// single operation as the handler's. A handler that reorders its arithmetic can fail here by one
// rounding step.
void ExpectKeyState(const KeyState& want, GLFWwindow* window)
{
    EXPECT_EQ(meshResolution, want.meshResolution);
    EXPECT_EQ(animRunning, want.animRunning);
    EXPECT_EQ(singleStepMode, want.singleStepMode);
    EXPECT_EQ(animSpeed, want.animSpeed);
    EXPECT_EQ(cullBackFaces, want.cullBackFaces);
    EXPECT_EQ(fillMode, want.fillMode);
    EXPECT_EQ(normalDisplayMode, want.normalDisplayMode);
    EXPECT_EQ(viewAzimuth, want.viewAzimuth);
    EXPECT_EQ(viewElevation, want.viewElevation);
    EXPECT_EQ(viewDistance, want.viewDistance);
    EXPECT_EQ(glfwWindowShouldClose(window) != 0, want.closeRequested);
}

class KeyboardTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the scene's globals are used.
        if (HasFatalFailure()) {
            return;
        }
        // The culling uniform is read back from the normals program.
        ASSERT_NE(normalsProgram, 0u);
        // A location of -1 would make the read in ExpectGlStateFollows fail in every test, so the
        // setup stops with one clear failure instead.
        ASSERT_GE(cullBackFacesLoc, 0);
    }

    // Calls the handler directly, without GLFW's event queue, so the effect is complete when this
    // returns and no window focus is needed.
    void Press(int key, int mods = 0) { OnKey(window, key, 0, GLFW_PRESS, mods); }

    // Presses key count times; after each press the global must equal the value that
    // step makes of the previous expectation. Returns the last expectation.
    double ExpectPressesFollow(int key, int count, const double& global, double expected, double (*step)(double))
    {
        for (int press = 1; press <= count; press++) {
            Press(key);
            expected = step(expected);
            if (global != expected) {
                ADD_FAILURE() << "press " << press << ": " << global << " instead of " << expected;
                // One wrong step would make the later ones wrong as well, so only the first is
                // reported. The value returned is then the actual one, not the expected one.
                break;
            }
        }
        return global;
    }
};

// --- One key event from the start state ------------------------------------------

struct KeyCase {
    const char* label;
    int key;
    int action;
    int mods;
    void (*change)(KeyState&); // what the event does to the start state
};

constexpr int press = GLFW_PRESS;
constexpr int repeat = GLFW_REPEAT;
constexpr int release = GLFW_RELEASE;
// The modifiers are bits, so a row can combine them with |, as ControlShiftM does.
constexpr int shift = GLFW_MOD_SHIFT;
constexpr int control = GLFW_MOD_CONTROL;
constexpr int alt = GLFW_MOD_ALT;
constexpr int capsLock = GLFW_MOD_CAPS_LOCK;

// The rows pin three rules: a repeat acts like a press, a release does nothing, and only Shift
// picks the direction for M and F, so Caps Lock and Alt with M still lower the resolution. The
// toggles are written as their results, for example false for C, and so depend on the start state.
// Home and End count from a literal 0.0, which ties them to a start distance of zero.
const KeyCase keyCases[] = {
    {"C", GLFW_KEY_C, press, 0, [](KeyState& s) { s.cullBackFaces = false; }},
    {"CRepeat", GLFW_KEY_C, repeat, 0, [](KeyState& s) { s.cullBackFaces = false; }},
    {"CRelease", GLFW_KEY_C, release, 0, [](KeyState&) {}},
    {"ShiftC", GLFW_KEY_C, press, shift, [](KeyState& s) { s.cullBackFaces = false; }},
    {"AltC", GLFW_KEY_C, press, alt, [](KeyState& s) { s.cullBackFaces = false; }},
    {"W", GLFW_KEY_W, press, 0, [](KeyState& s) { s.fillMode = true; }},
    {"WRepeat", GLFW_KEY_W, repeat, 0, [](KeyState& s) { s.fillMode = true; }},
    {"WRelease", GLFW_KEY_W, release, 0, [](KeyState&) {}},
    {"ControlW", GLFW_KEY_W, press, control, [](KeyState& s) { s.fillMode = true; }},
    {"ShiftW", GLFW_KEY_W, press, shift, [](KeyState& s) { s.fillMode = true; }},
    {"ShiftM", GLFW_KEY_M, press, shift, [](KeyState& s) { s.meshResolution = initialState::meshResolution + 1; }},
    {"ShiftMRepeat", GLFW_KEY_M, repeat, shift,
        [](KeyState& s) { s.meshResolution = initialState::meshResolution + 1; }},
    {"ShiftMRelease", GLFW_KEY_M, release, shift, [](KeyState&) {}},
    {"ControlShiftM", GLFW_KEY_M, press, control | shift,
        [](KeyState& s) { s.meshResolution = initialState::meshResolution + 1; }},
    {"M", GLFW_KEY_M, press, 0, [](KeyState& s) { s.meshResolution = initialState::meshResolution - 1; }},
    {"MRepeat", GLFW_KEY_M, repeat, 0, [](KeyState& s) { s.meshResolution = initialState::meshResolution - 1; }},
    {"CapsLockM", GLFW_KEY_M, press, capsLock,
        [](KeyState& s) { s.meshResolution = initialState::meshResolution - 1; }},
    {"AltM", GLFW_KEY_M, press, alt, [](KeyState& s) { s.meshResolution = initialState::meshResolution - 1; }},
    {"ShiftF", GLFW_KEY_F, press, shift, [](KeyState& s) { s.animSpeed = initialState::animSpeed * sqrtTwo; }},
    {"AltShiftFRepeat", GLFW_KEY_F, repeat, alt | shift,
        [](KeyState& s) { s.animSpeed = initialState::animSpeed * sqrtTwo; }},
    {"F", GLFW_KEY_F, press, 0, [](KeyState& s) { s.animSpeed = initialState::animSpeed * sqrtHalf; }},
    {"CapsLockF", GLFW_KEY_F, press, capsLock, [](KeyState& s) { s.animSpeed = initialState::animSpeed * sqrtHalf; }},
    {"FRelease", GLFW_KEY_F, release, shift, [](KeyState&) {}},
    {"N", GLFW_KEY_N, press, 0, [](KeyState& s) { s.normalDisplayMode = 1; }},
    {"ShiftNRepeat", GLFW_KEY_N, repeat, shift, [](KeyState& s) { s.normalDisplayMode = 1; }},
    {"NRelease", GLFW_KEY_N, release, 0, [](KeyState&) {}},
    {"R", GLFW_KEY_R, press, 0, [](KeyState& s) { s.animRunning = false; }},
    {"ShiftR", GLFW_KEY_R, press, shift, [](KeyState& s) { s.animRunning = false; }},
    {"RRelease", GLFW_KEY_R, release, 0, [](KeyState&) {}},
    {"S", GLFW_KEY_S, press, 0, [](KeyState& s) { s.singleStepMode = true; }},
    {"ControlS", GLFW_KEY_S, press, control, [](KeyState& s) { s.singleStepMode = true; }},
    {"Escape", GLFW_KEY_ESCAPE, press, 0, [](KeyState& s) { s.closeRequested = true; }},
    {"ShiftEscape", GLFW_KEY_ESCAPE, press, shift, [](KeyState& s) { s.closeRequested = true; }},
    {"EscapeRelease", GLFW_KEY_ESCAPE, release, 0, [](KeyState&) {}},
    {"Right", GLFW_KEY_RIGHT, press, 0, [](KeyState& s) { s.viewAzimuth = initialState::viewAzimuth + 0.01; }},
    {"RightRepeat", GLFW_KEY_RIGHT, repeat, shift,
        [](KeyState& s) { s.viewAzimuth = initialState::viewAzimuth + 0.01; }},
    {"RightRelease", GLFW_KEY_RIGHT, release, 0, [](KeyState&) {}},
    {"Left", GLFW_KEY_LEFT, press, 0, [](KeyState& s) { s.viewAzimuth = initialState::viewAzimuth - 0.01; }},
    {"Up", GLFW_KEY_UP, press, 0, [](KeyState& s) { s.viewElevation = initialState::viewElevation + 0.01; }},
    {"Down", GLFW_KEY_DOWN, repeat, control, [](KeyState& s) { s.viewElevation = initialState::viewElevation - 0.01; }},
    {"Home", GLFW_KEY_HOME, press, 0, [](KeyState& s) { s.viewDistance = 0.0 + 0.2; }},
    {"End", GLFW_KEY_END, press, shift, [](KeyState& s) { s.viewDistance = 0.0 - 0.2; }},
    {"EndRelease", GLFW_KEY_END, release, 0, [](KeyState&) {}},
    {"Space", GLFW_KEY_SPACE, press, 0, [](KeyState&) {}},
    {"ShiftA", GLFW_KEY_A, press, shift, [](KeyState&) {}},
    {"UnknownKey", GLFW_KEY_UNKNOWN, press, 0, [](KeyState&) {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failure would show the row as raw bytes.
void PrintTo(const KeyCase& row, std::ostream* out)
{
    *out << row.label;
}

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second testing::Test base.
class KeyEventTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> { };

// Applies the row's change to the expected start state and sends the same event to the handler,
// then compares the globals first and the GL state derived from them second. A handler that sets
// its variable but forgets the matching GL call fails only in the second part.
TEST_P(KeyEventTest, LeavesTheStateAndTheGlStateItMust)
{
    const KeyCase& row = GetParam();
    KeyState want = StartKeyState();
    row.change(want);

    OutputCapture out(stdout);
    OnKey(window, row.key, 0, row.action, row.mods);
    // The capture ends before the state checks, so their failure messages still reach the real
    // output.
    EXPECT_EQ(out.Finish(), "");

    ExpectKeyState(want, window);
    ExpectGlStateFollows(want);
}

// The labels become part of the test names, so each must be unique and made of letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Keys, KeyEventTest, ::testing::ValuesIn(keyCases),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// --- Limits by repeated presses --------------------------------------------------

double RightStep(double azimuth)
{
    azimuth += 0.01;
    return azimuth > pi ? azimuth - twoPi : azimuth;
}

double LeftStep(double azimuth)
{
    azimuth -= 0.01;
    return azimuth < -pi ? azimuth + twoPi : azimuth;
}

// Clamps the sum instead of refusing the step, so the last press moves by less than 0.01 and lands
// exactly on the limit.
double UpStep(double elevation)
{
    return std::fmin(elevation + 0.01, maxElevation);
}

double DownStep(double elevation)
{
    return std::fmax(elevation - 0.01, -maxElevation);
}

double HomeStep(double distance)
{
    return std::fmin(distance + 0.2, 4.0);
}

double EndStep(double distance)
{
    return std::fmax(distance - 0.2, -8.0);
}

TEST_F(KeyboardTest, RightWrapsPastPiOnThe315thPressAndLeftMirrorsIt)
{
    EXPECT_GT(ExpectPressesFollow(GLFW_KEY_RIGHT, 314, viewAzimuth, 0.0, RightStep), 3.13);
    // After 314 steps the azimuth is about 3.14, still below pi, and the next step wraps. The
    // literal differs from 3.15 - 2 pi in its last digits because it carries the rounding of all
    // the additions, so it holds only for an azimuth built up step by step from 0.
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_RIGHT, 1, viewAzimuth, viewAzimuth, RightStep), -3.1331853071796094);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);

    viewAzimuth = 0.0;
    EXPECT_LT(ExpectPressesFollow(GLFW_KEY_LEFT, 314, viewAzimuth, 0.0, LeftStep), -3.13);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_LEFT, 1, viewAzimuth, viewAzimuth, LeftStep), 3.1331853071796094);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);
}

TEST_F(KeyboardTest, ElevationStopsShortOfStraightUpAndDown)
{
    // The count of 127 follows from the start elevation, which must lie between about 0.241 and
    // 0.251 for the 128th press to be the one that reaches the limit. It has to be adjusted if
    // initialState::viewElevation changes.
    EXPECT_LT(ExpectPressesFollow(GLFW_KEY_UP, 127, viewElevation, initialState::viewElevation, UpStep), maxElevation);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_UP, 1, viewElevation, viewElevation, UpStep), maxElevation);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_UP, 5, viewElevation, viewElevation, UpStep), maxElevation);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);

    // The way from one limit to the other is about 3.04, or 305 presses, so the remaining 95 push
    // against the lower limit and must not move the view.
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_DOWN, 400, viewElevation, viewElevation, DownStep), -maxElevation);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);
}

TEST_F(KeyboardTest, HomeReachesExactlyFourAndEndExactlyMinusEight)
{
    // Nineteen steps of 0.2 make about 3.8 and the twentieth reaches the limit; for End, 39 steps
    // make about -7.8 and the fortieth reaches -8. Three further presses in each direction must
    // change nothing.
    EXPECT_LT(ExpectPressesFollow(GLFW_KEY_HOME, 19, viewDistance, 0.0, HomeStep), 4.0);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_HOME, 1, viewDistance, viewDistance, HomeStep), 4.0);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_HOME, 3, viewDistance, viewDistance, HomeStep), 4.0);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);

    viewDistance = 0.0;
    EXPECT_GT(ExpectPressesFollow(GLFW_KEY_END, 39, viewDistance, 0.0, EndStep), -8.0);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_END, 1, viewDistance, viewDistance, EndStep), -8.0);
    EXPECT_EQ(ExpectPressesFollow(GLFW_KEY_END, 3, viewDistance, viewDistance, EndStep), -8.0);
    ExpectViewMatrixFor(viewAzimuth, viewElevation, viewDistance);
}

TEST_F(KeyboardTest, MeshResolutionStopsAtThreeAndAtEighty)
{
    OutputCapture out(stdout);
    // The first press takes the start resolution of 4 down to 3 and the second must leave it
    // there, with the buffers still matching.
    for (int want : {3, 3}) {
        Press(GLFW_KEY_M);
        ASSERT_EQ(meshResolution, want);
        ExpectMeshesAtResolution(want);
    }
    for (int want = 4; want <= 80; want++) {
        Press(GLFW_KEY_M, GLFW_MOD_SHIFT);
        // A fatal check, since a wrong resolution would otherwise fail again in each of the
        // remaining rounds.
        ASSERT_EQ(meshResolution, want);
        ExpectMeshesAtResolution(want);
    }
    Press(GLFW_KEY_M, GLFW_MOD_SHIFT);
    EXPECT_EQ(meshResolution, 80);
    ExpectMeshesAtResolution(80);
    EXPECT_EQ(out.Finish(), "");
}

TEST_F(KeyboardTest, NCyclesThroughTheThreeModes)
{
    // The third press wraps from 2 back to 0, and the fourth shows that the cycle goes on from
    // there.
    for (int want : {1, 2, 0, 1}) {
        Press(GLFW_KEY_N);
        EXPECT_EQ(normalDisplayMode, want);
    }
}

TEST_F(KeyboardTest, RunStateCommandsInEachRunState)
{
    struct RunStateCase {
        bool running;
        bool singleStep;
        int key;
        bool wantRunning;
        bool wantSingleStep;
    };
    // The two flags give four states, and each is tried with both keys. R pauses only from plain
    // running; from the other three states it sets running and clears the single step. S sets both
    // flags whatever they were.
    const RunStateCase cases[] = {
        {true, false, GLFW_KEY_R, false, false}, // running: R pauses
        {false, false, GLFW_KEY_R, true, false}, // paused: R resumes
        {false, true, GLFW_KEY_R, true, false}, // single step taken: R runs again
        {true, true, GLFW_KEY_R, true, false}, // single step pending: R runs again
        {true, false, GLFW_KEY_S, true, true}, // every state: S asks for one step
        {false, false, GLFW_KEY_S, true, true},
        {false, true, GLFW_KEY_S, true, true},
        {true, true, GLFW_KEY_S, true, true},
    };
    for (const RunStateCase& row : cases) {
        animRunning = row.running;
        singleStepMode = row.singleStep;
        Press(row.key);
        // The message prints the two flags as adjacent digits, so "from 10" means running without
        // a single step.
        EXPECT_EQ(animRunning, row.wantRunning) << "key " << row.key << " from " << row.running << row.singleStep;
        EXPECT_EQ(singleStepMode, row.wantSingleStep) << "key " << row.key << " from " << row.running << row.singleStep;
    }
}

// --- The animation speed stays a finite, positive, normal double -----------------

bool UsableSpeed(double speed)
{
    return std::isnormal(speed) && speed > 0.0;
}

TEST_F(KeyboardTest, FasterStopsShortOfInfinityAndSlowingDownStillWorks)
{
    int accepted = 0;
    // Two presses double the speed, so a start of 0.01 needs about 2061 accepted presses to reach
    // the top of the double range. The rest of the 2100 must be refused and leave the speed
    // unchanged.
    for (int k = 0; k < 2100; k++) {
        const double before = animSpeed;
        Press(GLFW_KEY_F, GLFW_MOD_SHIFT);
        ASSERT_TRUE(UsableSpeed(animSpeed)) << "press " << k + 1 << ": " << animSpeed;
        if (animSpeed != before) {
            ASSERT_EQ(animSpeed, before * sqrtTwo);
            // Refused presses are left out, since the way back down must take exactly as many
            // steps as were really made upwards.
            accepted++;
        }
    }
    // One more step would overflow, which shows that the handler stopped at the last possible
    // value and not at some lower limit of its own.
    EXPECT_TRUE(std::isinf(animSpeed * sqrtTwo)) << "stopped below the largest speed: " << animSpeed;
    AdvanceAnimation();
    // Even a step of this size must leave the phase in [0, 1). A NaN would fail both comparisons.
    EXPECT_TRUE(animPhase >= 0.0 && animPhase < 1.0) << animPhase;

    for (int k = 0; k < accepted; k++) {
        Press(GLFW_KEY_F);
    }
    // Each pair of steps up and down leaves a tiny rounding error, so the start speed is reached
    // only approximately.
    EXPECT_NEAR(animSpeed, initialState::animSpeed, 1e-12);
    animPhase = 0.0;
    AdvanceAnimation();
    // From phase 0 a single advance adds just the speed, and a value this far below 1 does not
    // wrap, so the two must be equal.
    EXPECT_EQ(animPhase, animSpeed);
}

TEST_F(KeyboardTest, SlowerNeverReachesZeroOrASubnormal)
{
    // From 0.01 about 2031 presses reach the smallest normal double, so several hundred presses
    // are spent against the limit.
    for (int k = 0; k < 3000; k++) {
        Press(GLFW_KEY_F);
        ASSERT_TRUE(UsableSpeed(animSpeed)) << "press " << k + 1 << ": " << animSpeed;
    }
    EXPECT_FALSE(std::isnormal(animSpeed * sqrtHalf)) << "stopped above the smallest speed: " << animSpeed;
    AdvanceAnimation();
    // The smallest speed must still move a phase that starts at 0. Added to a phase such as 0.5 it
    // would vanish in rounding.
    EXPECT_GT(animPhase, 0.0);
}

TEST_F(KeyboardTest, SpeedChangesFollowTheArithmeticWhileTheResultStaysNormal)
{
    struct SpeedCase {
        double start;
        int mods;
        bool accepted; // false: the result would not be a normal double
    };
    // The boundary rows lie just on either side of the limit: DBL_MAX / 2 times sqrtTwo is about
    // 0.71 DBL_MAX and fits, while 0.75 gives about 1.06 and overflows. Downwards, 1.5 DBL_MIN
    // gives about 1.06 DBL_MIN and stays normal, while 1.2 gives about 0.85 and would be
    // subnormal.
    const SpeedCase cases[] = {
        {0.01, 0, true},
        {0.01 * sqrtHalf, GLFW_MOD_SHIFT, true}, // F then Shift+F
        {DBL_MAX / 2.0, GLFW_MOD_SHIFT, true},
        {DBL_MAX * 0.75, GLFW_MOD_SHIFT, false},
        {DBL_MIN * 1.5, 0, true},
        {DBL_MIN * 1.2, 0, false},
        {DBL_MIN, 0, false},
    };
    for (const SpeedCase& row : cases) {
        animSpeed = row.start;
        Press(GLFW_KEY_F, row.mods);
        const double product = row.start * ((row.mods & GLFW_MOD_SHIFT) != 0 ? sqrtTwo : sqrtHalf);
        // A refused press must leave the speed exactly as it was, not clamp it to the limit.
        EXPECT_EQ(animSpeed, row.accepted ? product : row.start) << "from " << row.start << " mods " << row.mods;
    }
    animSpeed = 0.01;
    Press(GLFW_KEY_F);
    Press(GLFW_KEY_F, GLFW_MOD_SHIFT);
    // The product is evaluated from left to right, so it rounds after each factor just as the two
    // presses do. Comparing with plain 0.01 would ignore that rounding.
    EXPECT_EQ(animSpeed, 0.01 * sqrtHalf * sqrtTwo);
}

} // namespace
