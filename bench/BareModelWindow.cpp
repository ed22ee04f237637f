// bench_bare_model_window FILE: the least a program must do to show a model file,
// as the peer of the inspector's start to its first frame. It reads the PLY or STL
// file with the inspector's direct reader, opens a GLFW window of the inspector's
// starting size with GLEW's entry points, uploads every mesh's positions, normals and
// triangles into GL buffers and draws them lit by their normals, filled, with back
// faces culled, until the window is closed. No analysis, no normal lines, no shader
// file. The benchmark preloads FirstFrameExit, which ends it after its first frame.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DirectRead.h"

namespace {

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform vec3 centre;
uniform float scale;
out vec3 shadeNormal;
void main()
{
    shadeNormal = normal;
    vec3 p = (position - centre) * scale;
    gl_Position = vec4(p.x, p.y, -p.z * 0.5, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec3 shadeNormal;
out vec4 colour;
void main()
{
    float light = max(dot(normalize(shadeNormal), normalize(vec3(0.3, 0.5, 1.0))), 0.0);
    colour = vec4(vec3(0.2 + 0.8 * light), 1.0);
}
)";

GLuint CompileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE ? shader : 0;
}

GLuint LinkProgram()
{
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vertex == 0 || fragment == 0)
        return 0;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok == GL_TRUE ? program : 0;
}

struct UploadedMesh {
    GLuint vertexArray = 0;
    GLsizei indexCount = 0;
};

UploadedMesh Upload(const LoadedMesh& mesh)
{
    UploadedMesh uploaded;
    glGenVertexArrays(1, &uploaded.vertexArray);
    glBindVertexArray(uploaded.vertexArray);
    GLuint buffers[3];
    glGenBuffers(3, buffers);
    const auto bytes = [](const auto& values) { return static_cast<GLsizeiptr>(values.size() * sizeof(values[0])); };
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, bytes(mesh.positions), mesh.positions.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    if (mesh.HasNormals()) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, bytes(mesh.normals), mesh.normals.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(1);
    } else {
        glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes(mesh.indices), mesh.indices.data(), GL_STATIC_DRAW);
    uploaded.indexCount = static_cast<GLsizei>(mesh.indices.size());
    glBindVertexArray(0);
    return uploaded;
}

// The centre of the model's box and the scale that fits it into the window.
void Frame(const LoadedModel& model, float centre[3], float* scale)
{
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const LoadedMesh& mesh : model.meshes) {
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            low[i % 3] = std::min(low[i % 3], mesh.positions[i]);
            high[i % 3] = std::max(high[i % 3], mesh.positions[i]);
        }
    }
    float extent = 0.0f;
    for (int k = 0; k < 3; ++k) {
        centre[k] = 0.5f * (low[k] + high[k]);
        extent = std::max(extent, high[k] - low[k]);
    }
    *scale = extent > 0.0f ? 1.8f / extent : 1.0f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_bare_model_window FILE\n");
        return 2;
    }
    LoadedModel model;
    std::string reason;
    if (ReadModelDirectly(argv[1], DirectFormatOfPath(argv[1]), &model, &reason) != DirectReadStatus::Read) {
        std::fprintf(stderr, "%s: error: %s\n", argv[1], reason.c_str());
        return 2;
    }
    if (!glfwInit())
        return 2;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(1024, 768, "bare model window", nullptr, nullptr);
    if (window == nullptr)
        return 2;
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK)
        return 2;
    const GLuint program = LinkProgram();
    if (program == 0)
        return 2;
    float centre[3], scale;
    Frame(model, centre, &scale);
    std::vector<UploadedMesh> meshes;
    for (const LoadedMesh& mesh : model.meshes)
        meshes.push_back(Upload(mesh));
    // What is in GL buffers need not stay in memory, as in the inspector.
    model = LoadedModel();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glUseProgram(program);
    glUniform3fv(glGetUniformLocation(program, "centre"), 1, centre);
    glUniform1f(glGetUniformLocation(program, "scale"), scale);
    while (!glfwWindowShouldClose(window)) {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const UploadedMesh& mesh : meshes) {
            glBindVertexArray(mesh.vertexArray);
            glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
        }
        glfwSwapBuffers(window);
        glfwWaitEvents();
    }
    glfwTerminate();
    return 0;
}
