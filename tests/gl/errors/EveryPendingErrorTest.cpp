// CheckGlErrors with several errors pending at once. The driver keeps one error at a
// time, so this executable defines glGetError itself: it hands out the codes a test
// queued, then those of the driver, whose own glGetError it calls through.
#include "GlErrors.h"
#include "GlTestContext.h"
#include "OutputCapture.h"

#include <dlfcn.h>

#include <deque>
#include <string>
#include <vector>

namespace {

std::deque<GLenum>& QueuedErrors()
{
    static std::deque<GLenum> queued;
    return queued;
}

using GetErrorFunction = GLenum(GLAPIENTRY*)();

GetErrorFunction DriverGetError()
{
    static const auto driver = reinterpret_cast<GetErrorFunction>(dlsym(RTLD_NEXT, "glGetError"));
    return driver;
}

} // namespace

// Every call in this executable, the application library's included, comes here.
extern "C" GLenum GLAPIENTRY glGetError()
{
    std::deque<GLenum>& queued = QueuedErrors();
    if (!queued.empty()) {
        const GLenum code = queued.front();
        queued.pop_front();
        return code;
    }
    return DriverGetError()();
}

namespace {

struct PendingCase {
    const char* label;
    std::vector<GLenum> queued;
    // Whether the driver also has an error pending (from a negative viewport) behind
    // the queued ones.
    bool driverError;
    const char* printed;
};

const PendingCase pendingCases[] = {
    {"one queued", {GL_OUT_OF_MEMORY}, false, "OpenGL ERROR: GL_OUT_OF_MEMORY.\n"},
    {"three queued, one unknown", {GL_INVALID_ENUM, 0x1234, GL_STACK_OVERFLOW}, false,
        "OpenGL ERROR: GL_INVALID_ENUM.\n"
        "OpenGL ERROR: Unknown OpenGL error.\n"
        "OpenGL ERROR: GL_STACK_OVERFLOW.\n"},
    {"two queued, then the driver's", {GL_INVALID_FRAMEBUFFER_OPERATION, GL_STACK_UNDERFLOW}, true,
        "OpenGL ERROR: GL_INVALID_FRAMEBUFFER_OPERATION.\n"
        "OpenGL ERROR: GL_STACK_UNDERFLOW.\n"
        "OpenGL ERROR: GL_INVALID_VALUE.\n"},
    {"the same code twice", {GL_INVALID_OPERATION, GL_INVALID_OPERATION}, false,
        "OpenGL ERROR: GL_INVALID_OPERATION.\n"
        "OpenGL ERROR: GL_INVALID_OPERATION.\n"},
};

using EveryPendingError = GlTest;

TEST_F(EveryPendingError, EachIsPrintedOnItsOwnLineInOrderAndNoneIsLeft)
{
    ASSERT_NE(DriverGetError(), nullptr) << dlerror();
    for (const PendingCase& c : pendingCases) {
        SCOPED_TRACE(c.label);
        QueuedErrors().assign(c.queued.begin(), c.queued.end());
        if (c.driverError) {
            glViewport(0, 0, -1, -1);
        }
        OutputCapture out(stdout);
        const bool found = CheckGlErrors();
        const std::string printed = out.Finish();
        EXPECT_TRUE(found);
        EXPECT_EQ(printed, c.printed);
        EXPECT_TRUE(QueuedErrors().empty()) << QueuedErrors().size() << " queued errors were not asked for";
        EXPECT_EQ(DriverGetError()(), static_cast<GLenum>(GL_NO_ERROR)) << "the driver's error was left pending";
        QueuedErrors().clear();

        OutputCapture again(stdout);
        EXPECT_FALSE(CheckGlErrors());
        EXPECT_EQ(again.Finish(), "");
    }
}

} // namespace
