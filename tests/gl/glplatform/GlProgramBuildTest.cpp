// Building programs from named blocks and declaring vertex attributes, with a real
// driver: the programs the viewer and the inspector build both come through here.
#include "GlProgramBuild.h"
#include "GlShaderFileTest.h"
#include "GlShaderMgr.h"
#include "OutputCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first line lies outside any block. Blocks are looked up by the name after the shader type.
// brokenFrag fails to compile because it assigns to color without declaring it.
const char* const blockFile = R"(Blocks for the program-building tests.
#beginglsl vertexshader buildVert
#version 330 core
layout (location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
#endglsl
#beginglsl fragmentshader buildFrag
#version 330 core
out vec4 color;
void main() { color = vec4(1.0); }
#endglsl
#beginglsl fragmentshader brokenFrag
#version 330 core
void main() { color = 1; }
#endglsl
)";

class GlProgramBuildTest : public GlShaderFileTest {
protected:
    // The constructor runs before SetUp, so the text is in place by the time the base fixture's
    // SetUp runs.
    GlProgramBuildTest() { blocksAtSetUp = blockFile; }
};

TEST_F(GlProgramBuildTest, LinksTheBlocksWhenAllCompile)
{
    const GLuint program = BuildProgram({"buildVert", "buildFrag"});
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    GLint shaders = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &shaders);
    // Both shaders are expected to stay attached to the program after linking.
    EXPECT_EQ(shaders, 2);
}

// Every block is compiled even after one failed, so that the user hears of each.
TEST_F(GlProgramBuildTest, ReportsEveryFailingBlockAndBuildsNothing)
{
    // The count is compared with itself later, so programs already in the list do not matter.
    const std::size_t programsBefore = GlShaderMgr::GetProgramList().size();
    OutputCapture errors(stderr);
    // The sound block comes last: it is compiled only if the two failures before it do not end the
    // loop over the names.
    const GLuint program = BuildProgram({"noSuchBlock", "brokenFrag", "buildVert"});
    const std::string printed = errors.Finish();
    EXPECT_EQ(program, 0u);
    EXPECT_NE(printed.find("noSuchBlock"), std::string::npos) << printed;
    EXPECT_NE(printed.find("brokenFrag"), std::string::npos) << printed;
    EXPECT_EQ(GlShaderMgr::GetProgramList().size(), programsBefore);
    // The sound block was compiled all the same, and cached.
    const std::size_t vert = GlShaderMgr::FindShdrInfo("buildVert");
    // An ASSERT, because the next line uses the index and must not be reached if it is out of
    // range.
    ASSERT_LT(vert, GlShaderMgr::GetShdrInfoList().size());
    EXPECT_NE(GlShaderMgr::GetShdrInfoList()[vert].shaderId, 0u);
}

TEST_F(GlProgramBuildTest, DeclaresAndEnablesAttributesNormalisingIntegers)
{
    GLuint vao = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    // The vertex array and the buffer must both be bound before the declarations: the first stores
    // the attribute state, and the second is the buffer that the offsets refer to.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    DeclareAttribute(0, 3, GL_FLOAT, 28, 0);
    // Three floats take bytes 0 to 11, so these four bytes start at 12. Being integers, they are
    // expected to be normalised, so that 255 reaches the shader as 1.0. The stride of 28 is larger
    // than the 16 bytes declared, so a stride worked out from the attributes alone would not pass.
    DeclareAttribute(1, 4, GL_UNSIGNED_BYTE, 28, 12);
    struct Expected {
        GLuint location;
        GLint size;
        GLenum type;
        GLint normalised;
        std::size_t offset;
    };
    for (const Expected& e : {Expected {0, 3, GL_FLOAT, GL_FALSE, 0}, Expected {1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12}}) {
        SCOPED_TRACE(e.location);
        GLint value = 0;
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        EXPECT_EQ(value, GL_TRUE);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &value);
        EXPECT_EQ(value, e.size);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        EXPECT_EQ(static_cast<GLenum>(value), e.type);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        EXPECT_EQ(value, e.normalised);
        glGetVertexAttribiv(e.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &value);
        EXPECT_EQ(value, 28);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(e.location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        EXPECT_EQ(pointer, ByteOffset(e.offset));
    }
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
}

} // namespace
