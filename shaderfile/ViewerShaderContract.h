// What the Vellora viewer takes from its shader file and feeds into the programs it
// builds from it: the blocks, the two programs made of them, the vertex attribute
// locations and the uniforms with the types the viewer sets them as. The scene builds
// its programs and looks up its uniforms by these names; vellora-glsl --viewer checks
// a file against them, so the two cannot drift apart. Data only, no GL.
//
// Each block is compiled by itself as one shader, so each must be a whole shader of
// its stage. The vertex shaders must fix the attribute locations in their own text:
// the viewer never binds or queries them. Colour is never an array of a vertex array
// object: each piece of the scene sets it as a constant attribute value before it is
// drawn, so one mesh serves in every colour.
#ifndef VIEWER_SHADER_CONTRACT_H
#define VIEWER_SHADER_CONTRACT_H

#include "ShaderFile.h"

#include <cstddef>
#include <iterator>

namespace viewershaders {

struct BlockName {
    const char* name;
    int type; // a shaderfile type code
};

inline constexpr BlockName simpleVertexBlock {"vertexShader_PosColorOnly2", shaderfile::vertexBlock};
// Shared by both programs: compiled once, one shader object in both.
inline constexpr BlockName sharedFragmentBlock {"fragmentShader_simple", shaderfile::fragmentBlock};
inline constexpr BlockName normalsVertexBlock {"vertexShader_PosColorNormalInfo", shaderfile::vertexBlock};
inline constexpr BlockName normalsGeometryBlock {"geomShaderNormals", shaderfile::geometryBlock};

// The blocks of each program, in the order the viewer compiles and attaches them.
inline constexpr const char* simpleProgramBlocks[] = {simpleVertexBlock.name, sharedFragmentBlock.name};
inline constexpr const char* normalsProgramBlocks[]
    = {normalsVertexBlock.name, normalsGeometryBlock.name, sharedFragmentBlock.name};

// The vertex attribute locations of every mesh's vertex array and of both programs.
inline constexpr unsigned int positionAttrib = 0; // 3 floats, object coordinates
inline constexpr unsigned int colorAttrib = 1; // 3 floats, red, green, blue in 0 to 1
inline constexpr unsigned int normalAttrib = 2; // 3 floats, a unit normal
inline constexpr unsigned int attribCount = 3;

enum class UniformType {
    mat4, // set with glUniformMatrix4fv
    intOrBool, // set with glUniform1i
};

struct UniformName {
    const char* name;
    UniformType type;
};

// Both programs.
inline constexpr UniformName projectionMatrixUniform {"projectionMatrix", UniformType::mat4};
inline constexpr UniformName modelviewMatrixUniform {"modelviewMatrix", UniformType::mat4};
// The normals program only: whether it draws the triangles' edges as well, and
// whether it leaves out the normals of back faces.
inline constexpr UniformName drawEdgesUniform {"drawEdges", UniformType::intOrBool};
inline constexpr UniformName cullBackFacesUniform {"cullBackFaces", UniformType::intOrBool};

// The uniforms each program must have, active and of these types.
inline constexpr UniformName simpleProgramUniforms[] = {projectionMatrixUniform, modelviewMatrixUniform};
inline constexpr UniformName normalsProgramUniforms[]
    = {projectionMatrixUniform, modelviewMatrixUniform, drawEdgesUniform, cullBackFacesUniform};

// Every block the viewer needs, each once.
inline constexpr BlockName viewerBlocks[]
    = {simpleVertexBlock, sharedFragmentBlock, normalsVertexBlock, normalsGeometryBlock};

struct ProgramContract {
    const char* name; // as messages call the program
    const char* const* blocks;
    std::size_t blockCount;
    const UniformName* uniforms;
    std::size_t uniformCount;
};

inline constexpr ProgramContract viewerPrograms[] = {
    {"simple", simpleProgramBlocks, std::size(simpleProgramBlocks), simpleProgramUniforms,
        std::size(simpleProgramUniforms)},
    {"normals", normalsProgramBlocks, std::size(normalsProgramBlocks), normalsProgramUniforms,
        std::size(normalsProgramUniforms)},
};

} // namespace viewershaders

#endif
