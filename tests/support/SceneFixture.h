// A fixture for tests of the scene and the keyboard on the real context.
//
// The first test of a process starts the scene up the way the program does (fixed GL
// state, error check, InitScene, the resize to 800 x 600) on the shared hidden test
// window; what that start-up printed is kept in startUpStdout and startUpStderr.
// Before every test the fixture puts back the start state that keys and tests change:
// the application-state globals the keyboard writes, the GL culling switch and
// polygon mode, the normals program's "cullBackFaces" uniform and the window's close
// flag; it rebuilds the meshes and the primitives' resolution, or the view matrix, only
// when a test left them changed. The projection is set to 800 x 600 again.
//
// Shared by the tests in tests/gl/app and tests/gl/alloc; header only.
#ifndef SCENE_FIXTURE_H
#define SCENE_FIXTURE_H

#include "AppState.h"
#include "Camera.h"
#include "Figure.h"
#include "GlErrors.h"
#include "GlTestContext.h"
#include "OutputCapture.h"
#include "Scene.h"
#include "SceneMeshes.h"

#include <gtest/gtest.h>

#include <string>

class SceneTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartUpOnce(window);
        RestoreStartState();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "restoring the start state raised a GL error";
    }

    // What start-up printed on each stream.
    static std::string& startUpStdout()
    {
        static std::string text;
        return text;
    }
    static std::string& startUpStderr()
    {
        static std::string text;
        return text;
    }

    // DrawScene with its standard output captured; returns what it printed.
    static std::string DrawSceneCapturingStdout()
    {
        OutputCapture capture(stdout);
        DrawScene();
        return capture.Finish();
    }

private:
    static void StartUpOnce(GLFWwindow* window)
    {
        static bool started = false;
        if (started) {
            return;
        }
        started = true;
        OutputCapture err(stderr);
        OutputCapture out(stdout);
        SetFixedGlState();
        CheckGlErrors();
        InitScene();
        OnFramebufferResize(window, initialState::windowWidth, initialState::windowHeight);
        startUpStdout() = out.Finish();
        startUpStderr() = err.Finish();
    }

    void RestoreStartState()
    {
        const bool meshChanged = meshResolution != initialState::meshResolution;
        const bool viewChanged = viewAzimuth != initialState::viewAzimuth
            || viewElevation != initialState::viewElevation || viewDistance != initialState::viewDistance;

        meshResolution = initialState::meshResolution;
        animRunning = initialState::animRunning;
        singleStepMode = initialState::singleStepMode;
        animSpeed = initialState::animSpeed;
        animPhase = initialState::animPhase;
        cullBackFaces = initialState::cullBackFaces;
        fillMode = initialState::fillMode;
        normalDisplayMode = initialState::normalDisplayMode;
        viewAzimuth = initialState::viewAzimuth;
        viewElevation = initialState::viewElevation;
        viewDistance = initialState::viewDistance;

        glEnable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        if (normalsProgram != 0) {
            glUseProgram(normalsProgram);
            glUniform1i(cullBackFacesLoc, 1);
        }
        glfwSetWindowShouldClose(window, GLFW_FALSE);

        if (meshChanged) {
            BuildFloorMesh();
            BuildSurfaceMesh();
            RemeshPrimitives();
        }
        if (viewChanged) {
            UpdateViewMatrix();
        }
        OnFramebufferResize(window, initialState::windowWidth, initialState::windowHeight);
    }
};

#endif
