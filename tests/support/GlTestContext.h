// A real OpenGL context for tests: one hidden 800 x 600 window per test process,
// created on first use with the library's default hints (the context the program
// itself gets) and kept current until the process ends.
//
// GlTest is the fixture for every test that needs GL. It fails a test that finds a
// GL error pending from earlier code, and ends every test by asserting that no GL
// error is pending. Without a context its SetUp fails the test fatally with the
// reason and window stays null: a derived fixture returns from its SetUp when
// HasFatalFailure(), and its TearDown makes no GL call while window is null (the
// entry points are not loaded then, and a call would crash the test process).
#ifndef GL_TEST_CONTEXT_H
#define GL_TEST_CONTEXT_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

// The shared window; creates it and loads the GL entry points on first call.
// Returns null (after a test failure naming the reason) when no context can be had.
GLFWwindow* TestWindow();

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    GLFWwindow* window = nullptr;
};

#endif
