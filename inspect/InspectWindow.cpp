#include "InspectWindow.h"

#include "ArrivingModel.h"
#include "GlErrorCheck.h"
#include "GlfwStartup.h"
#include "ShaderFileSearch.h"
#include "WindowFollow.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace {

constexpr int cannotRun = 2;

struct WindowSession {
    GlInspectScene scene;
    InspectControls controls;
    bool dragging = false;
    double cursorX = 0.0;
    double cursorY = 0.0;
    bool cursorKnown = false;
    bool redraw = true;
};

WindowSession& Session(GLFWwindow* window)
{
    return *static_cast<WindowSession*>(glfwGetWindowUserPointer(window));
}

// While the window starts beside the analysis, the windowing library's complaints wait
// for the report, so that they come after it as they would after a start that waited.
std::string* deferredErrors = nullptr;

void OnGlfwError(int /*errorCode*/, const char* description)
{
    const std::string line = std::string("vellora-inspect: error: ") + description + "\n";
    if (deferredErrors != nullptr) {
        *deferredErrors += line;
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

// Key presses and repeats act alike; the letters ignore the modifiers.
bool ApplyKey(GLFWwindow* window, InspectControls& controls, int key)
{
    switch (key) {
    case GLFW_KEY_C:
        controls.cullBackFaces = !controls.cullBackFaces;
        return true;
    case GLFW_KEY_W:
        controls.fillMode = !controls.fillMode;
        return true;
    case GLFW_KEY_N:
        CycleNormalsShown(controls);
        return true;
    case GLFW_KEY_RIGHT:
        TurnView(controls.view, orbitAngleStep, 0.0);
        return true;
    case GLFW_KEY_LEFT:
        TurnView(controls.view, -orbitAngleStep, 0.0);
        return true;
    case GLFW_KEY_UP:
        TurnView(controls.view, 0.0, orbitAngleStep);
        return true;
    case GLFW_KEY_DOWN:
        TurnView(controls.view, 0.0, -orbitAngleStep);
        return true;
    case GLFW_KEY_HOME:
        ScaleViewDistance(controls.view, 1.0 / distanceKeyStep);
        return true;
    case GLFW_KEY_END:
        ScaleViewDistance(controls.view, distanceKeyStep);
        return true;
    case GLFW_KEY_ESCAPE:
        glfwSetWindowShouldClose(window, GLFW_TRUE);
        return false;
    default:
        return false;
    }
}

void OnKey(GLFWwindow* window, int key, int /*scanCode*/, int action, int /*mods*/)
{
    if (action != GLFW_RELEASE && ApplyKey(window, Session(window).controls, key)) {
        Session(window).redraw = true;
    }
}

// + and - come as characters, so that they work from the main keys (with or without
// Shift: = shares the key with +) and from the keypad, whatever the layout.
void OnChar(GLFWwindow* window, unsigned int codepoint)
{
    int steps = 0;
    if (codepoint == '+' || codepoint == '=') {
        steps = 1;
    } else if (codepoint == '-') {
        steps = -1;
    }
    if (steps != 0) {
        ScaleNormalLines(Session(window).controls, steps);
        Session(window).redraw = true;
    }
}

void OnMouseButton(GLFWwindow* window, int button, int action, int /*mods*/)
{
    if (button != GLFW_MOUSE_BUTTON_LEFT) {
        return;
    }
    WindowSession& session = Session(window);
    session.dragging = action == GLFW_PRESS;
    // The drag starts where the last motion event left the cursor: asking the display
    // now could see it already further along, and lose that part of the drag.
    if (!session.cursorKnown) {
        glfwGetCursorPos(window, &session.cursorX, &session.cursorY);
        session.cursorKnown = true;
    }
}

void OnCursorPos(GLFWwindow* window, double x, double y)
{
    WindowSession& session = Session(window);
    if (session.dragging) {
        DragView(session.controls, x - session.cursorX, y - session.cursorY);
        session.redraw = true;
    }
    session.cursorX = x;
    session.cursorY = y;
    session.cursorKnown = true;
}

void OnScroll(GLFWwindow* window, double /*xOffset*/, double yOffset)
{
    ScrollView(Session(window).controls, yOffset);
    Session(window).redraw = true;
}

void OnRepaint(GLFWwindow* window)
{
    Session(window).redraw = true;
}

void OnFramebufferSize(GLFWwindow* window, int /*width*/, int /*height*/)
{
    Session(window).redraw = true;
}

void RegisterCallbacks(GLFWwindow* window)
{
    glfwSetKeyCallback(window, OnKey);
    glfwSetCharCallback(window, OnChar);
    glfwSetMouseButtonCallback(window, OnMouseButton);
    glfwSetCursorPosCallback(window, OnCursorPos);
    glfwSetScrollCallback(window, OnScroll);
    glfwSetWindowRefreshCallback(window, OnRepaint);
    glfwSetFramebufferSizeCallback(window, OnFramebufferSize);
}

void RunFrames(GLFWwindow* window, WindowSession& session, WindowFollow& follow)
{
    while (!glfwWindowShouldClose(window)) {
        if (session.redraw) {
            session.redraw = false;
            int width = 0;
            int height = 0;
            glfwGetFramebufferSize(window, &width, &height);
            session.scene.Draw(session.controls, width, height);
            glfwSwapBuffers(window);
            CheckGlErrors();
        }
        glfwWaitEventsTimeout(WindowFollow::pollSeconds);
        session.redraw = follow.Poll(window, session.scene) || session.redraw;
    }
}

} // namespace

std::string InspectWindowTitle(const std::string& modelPath)
{
    const std::string::size_type slash = modelPath.rfind('/');
    return "Vellora Inspect: " + (slash == std::string::npos ? modelPath : modelPath.substr(slash + 1));
}

void PrintInspectHelp()
{
    std::printf("------------------------------\n");
    std::printf("Drag with the left mouse button to turn the model.\n");
    std::printf("Use the scroll wheel to move nearer or farther.\n");
    std::printf("Use Arrow Keys to adjust the view angle.\n");
    std::printf("Use Home/End to adjust view distance.\n");
    std::printf("Press 'c' or 'C' (cull) to toggle whether back faces are culled.\n");
    std::printf("Press 'w' or 'W' (wireframe) to toggle whether wireframe or fill mode.\n");
    std::printf("Press 'n' or 'N' to cycle the normals shown: all, only the broken ones, none.\n");
    std::printf("Press '+' or '-' to make the normal lines longer or shorter.\n");
    std::printf("Normals are cyan where sound, red where flipped, zero or not finite, and grey where computed\n");
    std::printf("from the faces of a mesh without normals; inconsistent and non-manifold edges are yellow.\n");
    std::printf("Non-manifold vertices are yellow points, self-intersecting triangles are tinted magenta,\n");
    std::printf("and inside-out parts are green.\n");
    std::printf("Press ESCAPE to exit.\n");
    std::fflush(stdout);
}

GLFWwindow* OpenInspectWindow(const std::string& title, bool hidden)
{
    GlfwWindowRequest request;
    request.width = inspectWindowWidth;
    request.height = inspectWindowHeight;
    request.title = title.c_str();
    request.onError = OnGlfwError;
    request.stopWhenInitFails = true;
    request.hidden = hidden;
    const GlfwStartupResult started = StartGlfwWindow(request);
    switch (started.failedAt) {
    case GlfwStartupStep::Done:
        return started.window;
    case GlfwStartupStep::Init:
        return nullptr;
    case GlfwStartupStep::EntryPoints:
        OnGlfwError(0, "cannot load the OpenGL entry points");
        break;
    case GlfwStartupStep::Window:
        break;
    }
    glfwTerminate();
    return nullptr;
}

namespace {

// What the window prepares while the model is loaded and analysed: the window itself,
// hidden, with its GL context, the followers of both files, the programs and, once the
// model is in, its faces drawn into the back buffer.
struct WindowStart {
    GLFWwindow* window = nullptr;
    std::string shaderFile; // empty when there is none
    std::optional<WindowFollow> follow;
    bool sceneMade = false;
    InspectGeometry faces;
    std::size_t provisionalVertices = 0; // of the lines drawn ahead as the sound normals
    int facesWidth = 0; // the framebuffer the faces were drawn for
    int facesHeight = 0;
};

void PrepareWindow(WindowStart& start, WindowSession& session, const std::string& modelPath, std::size_t details)
{
    start.window = OpenInspectWindow(InspectWindowTitle(modelPath), true);
    if (start.window == nullptr) {
        return;
    }
    start.shaderFile = FindShaderFileQuietly(RunningExecutablePath(), inspectShaderFileName);
    if (start.shaderFile.empty()) {
        return;
    }
    // Before the scene reads the shader file, so that a save in between is seen.
    start.follow.emplace(modelPath, details, start.shaderFile);
    start.sceneMade = session.scene.Create(start.shaderFile);
}

// While the analysis runs: the faces of the loaded model in GL buffers and drawn, and
// over them its normals as they would be if none turned out broken.
void DrawAhead(WindowStart& start, WindowSession& session, const LoadedModel& model)
{
    start.faces = BuildInspectFaces(model);
    session.scene.UploadFaces(start.faces);
    glfwGetFramebufferSize(start.window, &start.facesWidth, &start.facesHeight);
    session.scene.DrawFaces(session.controls, start.facesWidth, start.facesHeight);
    // The faces are rasterised while the lines are built and uploaded.
    glFlush();
    start.provisionalVertices = session.scene.UploadLines(ProvisionalNormalLinesInput(model).meshes);
    session.scene.DrawSoundNormals(session.controls, start.facesWidth, start.facesHeight);
    // The renderer's threads fill the back buffer while the analysis goes on, rather
    // than all at the first swap.
    glFlush();
}

// The marks of the analysis over what was drawn ahead (or the whole frame again when
// the sound normals differ from those drawn), and the first frame shown; the model's
// arrays are freed once they are in GL buffers, after the frame is shown rather than on
// its way.
void ShowFirstFrame(WindowStart& start, WindowSession& session, ArrivingModel& arriving)
{
    const LoadedModel model = std::move(arriving.model);
    const ModelReport report = std::move(arriving.report);
    // Lines the report proves to be those drawn ahead are not built again; others are
    // compared with the buffer's sound run.
    const bool linesAsDrawn = LinesAsDrawnAhead(model, report);
    if (linesAsDrawn) {
        AddMarkedTriangles(model, report, &start.faces);
    } else {
        AddInspectMarks(model, report, &start.faces);
    }
    session.scene.UploadMarkedTriangles(start.faces);
    const bool soundAsDrawn = linesAsDrawn || session.scene.HoldsSoundNormalsOf(start.faces.lines);
    // Sound normals alone, as drawn, are in the buffer already.
    if (!linesAsDrawn && (!soundAsDrawn || start.faces.lines.vertices.size() != start.provisionalVertices)) {
        session.scene.UploadLines(start.faces.lines);
    }
    const InspectGeometry shown = std::move(start.faces);
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(start.window, &width, &height);
    if (width != start.facesWidth || height != start.facesHeight) {
        // The window came up in another size than it was made: the loop draws it whole.
        return;
    }
    if (soundAsDrawn) {
        session.scene.DrawOverFacesButSoundNormals(session.controls, width, height);
    } else {
        session.scene.Draw(session.controls, width, height);
    }
    glfwSwapBuffers(start.window);
    CheckGlErrors();
    session.redraw = false;
}

} // namespace

int RunInspectWindow(ArrivingModel& arriving, const std::string& modelPath, std::size_t details)
{
    std::string startErrors;
    deferredErrors = &startErrors;
    WindowStart start;
    int status = 0;
    {
        WindowSession session;
        PrepareWindow(start, session, modelPath, details);
        const bool loaded = arriving.WaitLoaded();
        if (loaded && start.sceneMade) {
            DrawAhead(start, session, arriving.model);
        }
        arriving.WaitAnalysed();
        deferredErrors = nullptr;
        if (loaded) {
            std::fputs(startErrors.c_str(), stderr);
        }
        if (!loaded || start.window == nullptr) {
            status = cannotRun;
        } else {
            glfwShowWindow(start.window);
            PrintInspectHelp();
            if (start.shaderFile.empty()) {
                SayShaderFileMissing(RunningExecutablePath(), inspectShaderFileName);
            }
            if (!start.sceneMade) {
                status = cannotRun;
            } else {
                ShowFirstFrame(start, session, arriving);
                glfwSetWindowUserPointer(start.window, &session);
                RegisterCallbacks(start.window);
                RunFrames(start.window, session, *start.follow);
            }
        }
        if (start.window != nullptr) {
            session.scene.Release();
        }
        start.follow.reset();
    }
    if (start.window != nullptr) {
        glfwTerminate();
    }
    return status;
}
