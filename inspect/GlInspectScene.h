// The GL side of the inspector: the model's triangles and the normal lines in GL
// buffers, the two shader programs from the inspector's shader file, and the drawing
// of one frame from the controls' state.
//
// Geometry: one vertex array of all meshes' positions (3 floats per vertex, attribute
// 0) with 32-bit triangle indices; a second index buffer over the same positions with
// the copies of the inside-out and then the self-intersecting triangles, which are
// drawn again over the faces in colours of their own; and the normal lines' array (attribute 0 position, 1
// colour as 4 normalised bytes, 2 direction), whose last run is points. Both are uploaded once; the CPU copies
// may be freed after Create. The object owns its vertex arrays and buffers and deletes
// them in Release, which needs the context current (as do Create and Draw); the two
// programs are recorded in, and belong to, the shader manager's registry.
#ifndef GL_INSPECT_SCENE_H
#define GL_INSPECT_SCENE_H

#include "InspectControls.h"
#include "InspectGeometry.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

// The blocks of the two programs.
inline constexpr const char* inspectFaceBlocks[] = {"inspectFaceVertex", "inspectFaceFragment"};
inline constexpr const char* inspectLineBlocks[] = {"inspectLineVertex", "inspectLineFragment"};

class GlInspectScene {
public:
    GlInspectScene() = default;
    ~GlInspectScene() = default;
    GlInspectScene(const GlInspectScene&) = delete;
    GlInspectScene& operator=(const GlInspectScene&) = delete;

    // Reads shaderFile with the shader manager, builds both programs and uploads the
    // geometry. False when a program did not build (the shader manager has said why).
    bool Create(const std::string& shaderFile, const InspectGeometry& geometry);

    // Create in steps, for a model whose analysis is still running: the programs and
    // empty buffers (nothing is drawn), then the faces (positions, triangles, and the
    // sphere the camera fits), then the marks (marked triangles, lines) of the same
    // faces.
    bool Create(const std::string& shaderFile);
    void UploadFaces(const InspectGeometry& geometry);
    void UploadMarks(const InspectGeometry& geometry);
    // UploadMarks in its two parts: the marked triangles, and the lines.
    void UploadMarkedTriangles(const InspectGeometry& geometry);
    void UploadLines(const NormalLines& lines);
    // The lines of meshes written straight into the GL buffer, with no copy of their
    // own; the number of their vertices.
    std::size_t UploadLines(const std::vector<NormalLinesInput>& meshes);

    // Shows geometry in place of the model shown, in the same buffers; the camera
    // keeps the bounding sphere it was fitted to.
    void ReplaceGeometry(const InspectGeometry& geometry);

    // The two programs (built from the shader file's blocks as Create builds them) in
    // place of those in use, which the caller deletes.
    void ReplacePrograms(GLuint faceProgramName, GLuint lineProgramName);
    GLuint FaceProgram() const { return faceProgram.name; }
    GLuint LineProgram() const { return lineProgram.name; }

    // Clears and draws the frame into the current framebuffer of width x height pixels.
    void Draw(const InspectControls& controls, int width, int height) const;

    // Draw in two halves, the same frame: the clear and the faces, then what is drawn
    // over them (the marked triangles and the lines), in the same framebuffer with the
    // same controls and size.
    void DrawFaces(const InspectControls& controls, int width, int height) const;
    void DrawOverFaces(const InspectControls& controls, int width, int height) const;

    // The sound normals alone, drawn right after DrawFaces, ahead of the marked
    // triangles (which lose to them in depth either way). When the lines uploaded
    // later have the same sound normals (HoldsSoundNormalsOf),
    // DrawOverFacesButSoundNormals completes the frame Draw draws.
    void DrawSoundNormals(const InspectControls& controls, int width, int height) const;
    // Whether the sound normals in the buffer are those of lines, vertex for vertex.
    bool HoldsSoundNormalsOf(const NormalLines& lines) const;
    void DrawOverFacesButSoundNormals(const InspectControls& controls, int width, int height) const;

    void Release();

private:
    struct Program {
        GLuint name = 0;
        GLint projLoc = -1;
        GLint modelviewLoc = -1;
    };

    void look_up_uniforms();
    void upload_faces(const InspectGeometry& geometry);
    void upload_lines(const NormalLines& lines);
    void declare_lines(const NormalLines& counts);
    void use_face_program(const InspectControls& controls, int width, int height) const;
    void draw_over_faces(const InspectControls& controls, int width, int height, bool withSoundNormals) const;
    void draw_marked_faces() const;
    void use_line_program(const InspectControls& controls, int width, int height) const;
    void draw_sound_normals(const InspectControls& controls) const;
    void draw_lines_over_all(const InspectControls& controls) const;

    Program faceProgram;
    Program lineProgram;
    GLint shadeFacesLoc = -1; // of the face program
    GLint faceMarkLoc = -1; // of the face program
    GLint lineLengthLoc = -1; // of the line program
    GLint skipBackFacingLoc = -1; // of the line program
    GLuint faceVao = 0;
    GLuint markVao = 0; // the face positions with the marked triangles' indices
    GLuint lineVao = 0;
    GLuint buffers[4] = {0, 0, 0, 0}; // face positions, face indices, marked indices, line vertices
    GLsizei faceIndexCount = 0;
    GLsizei insideOutIndexCount = 0; // after the faces' indices
    GLsizei intersectingIndexCount = 0; // after the inside-out ones
    GLsizei soundCount = 0;
    GLsizei brokenCount = 0;
    GLsizei edgeCount = 0;
    GLsizei pointCount = 0;
    BoundingSphere sphere {{0.0, 0.0, 0.0}, 1.0};
};

#endif
