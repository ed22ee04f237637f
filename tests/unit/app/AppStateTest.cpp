// The application state's initial values and its matrices before anything builds them.
#include "AppState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Entry {
    const char* name;
    double value;
    double initial;
};

struct Matrices {
    MatrixR4 view;
    MatrixR4 proj;
};

// Taken during static initialisation, before any test can change the globals: the
// application state holds these values from load, not from some set-up call. The
// expected values are written out, not read from initialState, which the globals are
// initialised from: only so can the test catch a wrong start value.
std::vector<Entry> TakeSnapshot()
{
    return {
        {"meshResolution", double(meshResolution), 4},
        {"animRunning", double(animRunning), 1},
        {"singleStepMode", double(singleStepMode), 0},
        {"animSpeed", animSpeed, 0.01},
        {"animPhase", animPhase, 0.0},
        {"cullBackFaces", double(cullBackFaces), 1},
        {"fillMode", double(fillMode), 0},
        {"normalDisplayMode", double(normalDisplayMode), 0},
        {"viewAzimuth", viewAzimuth, 0.0},
        {"viewElevation", viewElevation, 0.25},
        {"viewDistance", viewDistance, 0.0},
        {"simpleProgram", double(simpleProgram), 0},
        {"normalsProgram", double(normalsProgram), 0},
        {"simpleProjLoc", double(simpleProjLoc), 0},
        {"simpleModelviewLoc", double(simpleModelviewLoc), 0},
        {"normalsProjLoc", double(normalsProjLoc), 0},
        {"normalsModelviewLoc", double(normalsModelviewLoc), 0},
        {"drawEdgesLoc", double(drawEdgesLoc), 0},
        {"cullBackFacesLoc", double(cullBackFacesLoc), 0},
        {"currentModelviewLoc", double(currentModelviewLoc), 0},
        {"floorVao", double(floorVao), 0},
        {"surfaceVao", double(surfaceVao), 0},
        {"sceneVbos[0]", double(sceneVbos[0]), 0},
        {"sceneVbos[1]", double(sceneVbos[1]), 0},
        {"sceneEbos[0]", double(sceneEbos[0]), 0},
        {"sceneEbos[1]", double(sceneEbos[1]), 0},
    };
}

const std::vector<Entry> atLoad = TakeSnapshot();
const Matrices matricesAtLoad = {viewMatrix, projMatrix};

TEST(AppState, GlobalsHoldTheirInitialValuesAtLoad)
{
    for (const Entry& e : atLoad) {
        EXPECT_EQ(e.value, e.initial) << e.name;
    }
}

TEST(AppState, MatricesAreAllZeroUntilFirstBuilt)
{
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(matricesAtLoad.view.elements[k], 0.0) << "viewMatrix element " << k;
        EXPECT_EQ(matricesAtLoad.proj.elements[k], 0.0) << "projMatrix element " << k;
    }
}

} // namespace
