// The program's own code allocates nothing while it draws frames. Only the calls made
// from the project's code (and this test) are counted; the driver's are not.
#include "SceneFixture.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FrameAllocationTest : public SceneTest { };

// A mesh rebuild allocates its temporary arrays inside the application library: the
// counter sees calls made there, so the zero below means something.
TEST_F(FrameAllocationTest, CountsTheAllocationsOfAMeshRebuild)
{
    StartCountingAllocations();
    BuildFloorMesh();
    const AllocationCounts counts = StopCountingAllocations();
    EXPECT_GE(counts.allocations, 1);
    EXPECT_EQ(counts.releases, counts.allocations);
}

TEST_F(FrameAllocationTest, HundredFramesInEachModeAllocateNothing)
{
    if (VELLORA_SHARED_LIBRARIES) {
        GTEST_SKIP() << "the primitives' and the shader manager's code lies in shared libraries in this build, and "
                        "the allocation counter sees only the code linked statically into the test";
    }
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        normalDisplayMode = mode;
        OutputCapture out(stdout);
        StartCountingAllocations();
        for (int frame = 0; frame < 100; frame++) {
            DrawScene();
            glfwSwapBuffers(window);
            glfwPollEvents();
        }
        const AllocationCounts counts = StopCountingAllocations();
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.releases, 0);
        EXPECT_EQ(out.Finish(), "") << "a frame reported GL errors";
    }
}

} // namespace
