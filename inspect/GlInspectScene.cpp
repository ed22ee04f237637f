/*
 * Keeps a model's triangles and check lines in GL buffers and draws them with two programs, one
 * for faces and one for lines. Create makes the programs and empty buffers, the upload methods
 * fill them and record the counts, and the draw methods rely on those counts, so a part not yet
 * uploaded draws nothing. The line buffer holds four runs in a fixed order, sound normals, broken
 * normals, bad edges and points, and the draws find each run by adding the counts before it. A
 * frame starts with the clear and the faces, whose depth values the later draws are tested
 * against.
 */
#include "GlInspectScene.h"

#include "GlProgramBuild.h"
#include "GlShaderMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr GLuint positionAttrib = 0;
constexpr GLuint colorAttrib = 1;
constexpr GLuint directionAttrib = 2;

const GLfloat background[4] = {0.12f, 0.13f, 0.16f, 1.0f};

// The face shader's faceMark: how a pass colours its triangles.
constexpr GLint plainFaces = 0;
constexpr GLint intersectingFaces = 1;
constexpr GLint insideOutFaces = 2;

// Large enough to stand out at a corner of the model.
constexpr GLfloat badPointSize = 7.0f;

// The program must already be in use, since glUniform calls act on the current one. GL copies the
// values during the call, so one array serves both matrices.
void UploadMatrices(GLint projLoc, GLint modelviewLoc, const MatrixR4& projection, const MatrixR4& modelview)
{
    float floats[16];
    glUniformMatrix4fv(projLoc, 1, GL_FALSE, projection.ExportToFloats(floats));
    glUniformMatrix4fv(modelviewLoc, 1, GL_FALSE, modelview.ExportToFloats(floats));
}

GLsizei Count(std::size_t n)
{
    return static_cast<GLsizei>(n);
}

} // namespace

bool GlInspectScene::Create(const std::string& shaderFile, const InspectGeometry& geometry)
{
    // On failure no vertex array or buffer has been made yet, so nothing may be uploaded.
    if (!Create(shaderFile)) {
        return false;
    }
    UploadFaces(geometry);
    UploadMarks(geometry);
    return true;
}

bool GlInspectScene::Create(const std::string& shaderFile)
{
    // The registry lives as long as the process; a second scene finds the blocks there.
    if (GlShaderMgr::FindShdrInfo("inspectFaceVertex") == GlShaderMgr::GetShdrInfoList().size()) {
        // An index equal to the list's size means that the block was not found, and only then is
        // the file read.
        GlShaderMgr::LoadShaderSource(shaderFile.c_str());
    }
    // Both programs are built before either is checked, so a failure in the first does not keep
    // the second from being tried.
    faceProgram.name = BuildProgram(inspectFaceBlocks);
    lineProgram.name = BuildProgram(inspectLineBlocks);
    if (faceProgram.name == 0 || lineProgram.name == 0) {
        return false;
    }
    look_up_uniforms();

    glGenVertexArrays(1, &faceVao);
    glGenVertexArrays(1, &markVao);
    glGenVertexArrays(1, &lineVao);
    glGenBuffers(4, buffers);
    return true;
}

// Locations belong to one linked program, so this runs again whenever the programs change. A name
// the program does not use gives -1, which glUniform calls ignore.
void GlInspectScene::look_up_uniforms()
{
    for (Program* program : {&faceProgram, &lineProgram}) {
        program->projLoc = glGetUniformLocation(program->name, "projectionMatrix");
        program->modelviewLoc = glGetUniformLocation(program->name, "modelviewMatrix");
    }
    shadeFacesLoc = glGetUniformLocation(faceProgram.name, "shadeFaces");
    faceMarkLoc = glGetUniformLocation(faceProgram.name, "faceMark");
    lineLengthLoc = glGetUniformLocation(lineProgram.name, "lineLength");
    skipBackFacingLoc = glGetUniformLocation(lineProgram.name, "skipBackFacing");
}

void GlInspectScene::ReplaceGeometry(const InspectGeometry& geometry)
{
    // The private upload_faces leaves the sphere alone; UploadFaces would refit the camera and
    // change the length of the lines.
    upload_faces(geometry);
    UploadMarks(geometry);
}

void GlInspectScene::ReplacePrograms(GLuint faceProgramName, GLuint lineProgramName)
{
    faceProgram.name = faceProgramName;
    lineProgram.name = lineProgramName;
    look_up_uniforms();
}

void GlInspectScene::UploadFaces(const InspectGeometry& geometry)
{
    upload_faces(geometry);
    sphere = geometry.sphere;
}

void GlInspectScene::upload_faces(const InspectGeometry& geometry)
{
    glBindVertexArray(faceVao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, geometry.positions.size() * sizeof(float), geometry.positions.data(), GL_STATIC_DRAW);
    DeclareAttribute(positionAttrib, 3, GL_FLOAT, 3 * sizeof(float), 0);
    // The index buffer binding is stored in the bound vertex array, so faceVao must still be bound
    // here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, geometry.triangles.size() * sizeof(std::uint32_t), geometry.triangles.data(),
        GL_STATIC_DRAW);
    // Indices are counted, not triangles: 12 triangles give 36.
    faceIndexCount = Count(geometry.triangles.size());
    glBindVertexArray(markVao);
    // The array buffer binding is not part of a vertex array, so buffers[0] is still bound and the
    // marks use the very positions of the faces.
    DeclareAttribute(positionAttrib, 3, GL_FLOAT, 3 * sizeof(float), 0);
    glBindVertexArray(0);
}

void GlInspectScene::UploadMarks(const InspectGeometry& geometry)
{
    UploadMarkedTriangles(geometry);
    UploadLines(geometry.lines);
}

void GlInspectScene::UploadLines(const NormalLines& lines)
{
    upload_lines(lines);
    glBindVertexArray(0);
}

void GlInspectScene::UploadMarkedTriangles(const InspectGeometry& geometry)
{
    glBindVertexArray(markVao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    const std::size_t size = sizeof(std::uint32_t);
    const std::size_t insideOut = geometry.insideOut.size();
    const std::size_t intersecting = geometry.intersecting.size();
    // The store is sized for both groups and then filled in two parts. With 6 inside-out and 3
    // intersecting indices it takes 36 bytes, and the second part starts at byte 24, where
    // draw_marked_faces looks for it.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (insideOut + intersecting) * size, nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, insideOut * size, geometry.insideOut.data());
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, insideOut * size, intersecting * size, geometry.intersecting.data());
    insideOutIndexCount = Count(insideOut);
    intersectingIndexCount = Count(intersecting);
    glBindVertexArray(0);
}

// Leaves lineVao bound; both callers unbind it.
void GlInspectScene::upload_lines(const NormalLines& lines)
{
    glBindVertexArray(lineVao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[3]);
    glBufferData(GL_ARRAY_BUFFER, lines.vertices.size() * sizeof(LineVertex), lines.vertices.data(), GL_STATIC_DRAW);
    declare_lines(lines);
}

std::size_t GlInspectScene::UploadLines(const std::vector<NormalLinesInput>& meshes)
{
    // A first pass only counts, so that the store can be sized before the second pass writes the
    // vertices straight into it.
    const NormalLines counts = CountNormalLines(meshes);
    const std::size_t vertices = NormalLinesVertexCount(counts);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices * sizeof(LineVertex));
    glBindVertexArray(lineVao);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[3]);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    // GL refuses to map a range of zero bytes, so an empty set of lines takes the copying path
    // below, as does a mapping that fails.
    void* mapped = bytes == 0
        ? nullptr
        : glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (mapped != nullptr) {
        WriteNormalLines(meshes, counts, static_cast<LineVertex*>(mapped));
    }
    // A buffer whose store was lost while mapped is filled again from a copy.
    if (mapped != nullptr && glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE) {
        declare_lines(counts);
    } else {
        upload_lines(BuildNormalLines(meshes));
    }
    glBindVertexArray(0);
    return vertices;
}

// Reads only the counts, never the vertices, so the result of CountNormalLines will do. The caller
// must have bound lineVao and buffers[3]. The counts are of vertices, two to a line.
void GlInspectScene::declare_lines(const NormalLines& lines)
{
    const GLsizei stride = sizeof(LineVertex);
    DeclareAttribute(positionAttrib, 3, GL_FLOAT, stride, offsetof(LineVertex, position));
    DeclareAttribute(colorAttrib, 4, GL_UNSIGNED_BYTE, stride, offsetof(LineVertex, color));
    DeclareAttribute(directionAttrib, 3, GL_FLOAT, stride, offsetof(LineVertex, direction));
    soundCount = Count(lines.soundCount);
    brokenCount = Count(lines.brokenCount);
    edgeCount = Count(lines.edgeCount);
    pointCount = Count(lines.pointCount);
}

void GlInspectScene::Draw(const InspectControls& controls, int width, int height) const
{
    DrawFaces(controls, width, height);
    DrawOverFaces(controls, width, height);
}

void GlInspectScene::DrawFaces(const InspectControls& controls, int width, int height) const
{
    glViewport(0, 0, width, height);
    glClearColor(background[0], background[1], background[2], background[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    use_face_program(controls, width, height);
    glBindVertexArray(faceVao);
    // A program keeps its uniforms between draws, and draw_marked_faces leaves faceMark at
    // intersectingFaces, so it is set again here.
    glUniform1i(faceMarkLoc, plainFaces);
    glDrawElements(GL_TRIANGLES, faceIndexCount, GL_UNSIGNED_INT, ByteOffset(0));
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
}

void GlInspectScene::DrawOverFaces(const InspectControls& controls, int width, int height) const
{
    draw_over_faces(controls, width, height, true);
}

void GlInspectScene::draw_over_faces(
    const InspectControls& controls, int width, int height, bool withSoundNormals) const
{
    // Set up afresh, since DrawSoundNormals may have switched to the line program. The marks also
    // need the same matrices and polygon offset as the faces, or their depths would differ.
    use_face_program(controls, width, height);
    draw_marked_faces();
    glDisable(GL_POLYGON_OFFSET_FILL);
    use_line_program(controls, width, height);
    if (withSoundNormals) {
        draw_sound_normals(controls);
    }
    draw_lines_over_all(controls);
    glBindVertexArray(0);
}

// Needs the depth buffer as DrawFaces left it, as that is what hides the normals behind the model.
void GlInspectScene::DrawSoundNormals(const InspectControls& controls, int width, int height) const
{
    use_line_program(controls, width, height);
    draw_sound_normals(controls);
    glBindVertexArray(0);
}

// Sound normals are the first run in the buffer, so the comparison starts at byte 0 on both sides.
// The lines passed must hold their vertices, not counts alone.
bool GlInspectScene::HoldsSoundNormalsOf(const NormalLines& lines) const
{
    if (lines.soundCount != static_cast<std::size_t>(soundCount)) {
        return false;
    }
    // Two empty runs are equal; this also avoids mapping zero bytes.
    if (soundCount == 0) {
        return true;
    }
    const std::size_t bytes = lines.soundCount * sizeof(LineVertex);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[3]);
    const void* held = glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
    // A buffer that cannot be mapped counts as different.
    const bool same = held != nullptr && std::memcmp(held, lines.vertices.data(), bytes) == 0;
    if (held != nullptr) {
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    return same;
}

void GlInspectScene::DrawOverFacesButSoundNormals(const InspectControls& controls, int width, int height) const
{
    draw_over_faces(controls, width, height, false);
}

void GlInspectScene::use_face_program(const InspectControls& controls, int width, int height) const
{
    glEnable(GL_DEPTH_TEST);
    // Lets a fragment of equal depth pass, which the marked triangles need to replace the faces
    // they repeat; GL's default, GL_LESS, would reject them.
    glDepthFunc(GL_LEQUAL);
    if (controls.cullBackFaces) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, controls.fillMode ? GL_FILL : GL_LINE);
    // Filled faces step back a little in depth, so that the lines drawn on them win.
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The first value scales with the slope of the face and the second adds the smallest depth
    // step, so a face square to the viewer still moves back by one step.
    glPolygonOffset(1.0f, 1.0f);
    glUseProgram(faceProgram.name);
    UploadMatrices(faceProgram.projLoc, faceProgram.modelviewLoc,
        InspectProjectionMatrix(controls.view, sphere, width, height), InspectViewMatrix(controls.view, sphere));
    glUniform1i(shadeFacesLoc, controls.fillMode ? 1 : 0);
}

// The marked triangles are drawn again where the faces are, at the same depth, so
// they win where they are seen; a triangle both inside out and self-intersecting
// shows the self-intersection.
void GlInspectScene::draw_marked_faces() const
{
    glBindVertexArray(markVao);
    const std::size_t size = sizeof(std::uint32_t);
    // Inside-out triangles go first: at equal depth the later draw wins, and that must be the
    // intersecting ones.
    glUniform1i(faceMarkLoc, insideOutFaces);
    glDrawElements(GL_TRIANGLES, insideOutIndexCount, GL_UNSIGNED_INT, ByteOffset(0));
    glUniform1i(faceMarkLoc, intersectingFaces);
    glDrawElements(GL_TRIANGLES, intersectingIndexCount, GL_UNSIGNED_INT, ByteOffset(insideOutIndexCount * size));
}

// Sound normals hide behind the model as surfaces do, and while back faces are culled
// so are the normals that face away. Broken normals, bad edges and bad points are
// drawn over everything: a flipped normal points into the model, where the faces would hide it,
// and a problem on the far side should be seen too.
void GlInspectScene::use_line_program(const InspectControls& controls, int width, int height) const
{
    glUseProgram(lineProgram.name);
    UploadMatrices(lineProgram.projLoc, lineProgram.modelviewLoc,
        InspectProjectionMatrix(controls.view, sphere, width, height), InspectViewMatrix(controls.view, sphere));
    // The length is a share of the sphere's radius, so lines suit a model of any size: a scale of
    // 0.05 and a radius of 40 give 2.
    glUniform1f(lineLengthLoc, static_cast<GLfloat>(controls.lineScale * sphere.radius));
    glBindVertexArray(lineVao);
}

void GlInspectScene::draw_sound_normals(const InspectControls& controls) const
{
    // For a value other than All the sound normals are left out; draw_lines_over_all still draws
    // the broken ones unless the value is None.
    if (controls.normalsShown == NormalsShown::All) {
        glEnable(GL_DEPTH_TEST);
        glUniform1i(skipBackFacingLoc, controls.cullBackFaces ? 1 : 0);
        glDrawArrays(GL_LINES, 0, soundCount);
    }
}

void GlInspectScene::draw_lines_over_all(const InspectControls& controls) const
{
    // draw_sound_normals may have left this at 1, which would drop broken normals and edges that
    // face away.
    glUniform1i(skipBackFacingLoc, 0);
    glDisable(GL_DEPTH_TEST);
    // With 100 sound, 6 broken and 4 edge vertices, None draws 4 from vertex 106, and the other
    // values draw 10 from vertex 100 in one call, since the two runs adjoin. The points start at
    // 110 either way.
    if (controls.normalsShown == NormalsShown::None) {
        glDrawArrays(GL_LINES, soundCount + brokenCount, edgeCount);
    } else {
        glDrawArrays(GL_LINES, soundCount, brokenCount + edgeCount);
    }
    glPointSize(badPointSize);
    glDrawArrays(GL_POINTS, soundCount + brokenCount + edgeCount, pointCount);
    // Point size and depth test belong to the context, not to the program, so they are put back
    // for whatever is drawn next.
    glPointSize(1.0f);
    glEnable(GL_DEPTH_TEST);
}

void GlInspectScene::Release()
{
    glDeleteBuffers(4, buffers);
    glDeleteVertexArrays(1, &faceVao);
    glDeleteVertexArrays(1, &markVao);
    glDeleteVertexArrays(1, &lineVao);
    // GL ignores the name 0 when deleting, so a second Release does nothing.
    buffers[0] = buffers[1] = buffers[2] = buffers[3] = 0;
    faceVao = markVao = lineVao = 0;
}
