// Compiling blocks and linking programs with a real driver: results, the cache, the
// program list and every diagnostic, compared byte for byte with the driver's own
// logs fetched independently.
//
// Mesa hands out shader and program names from one pool, in sequence, and nothing
// here is ever deleted; so the name after the newest object shows whether a call
// made another one.
#include "GlShaderFileTest.h"
#include "GlShaderMgr.h"
#include "OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// "vert" and "frag" link; "vertVec2" hands the fragment stage a theColor of the
// wrong type; "common" is a prologue that only "usesCommon" can follow.
const char* const blockFile = R"(Blocks for the compile and link tests.
#beginglsl vertexshader vert
#version 330 core
layout (location = 0) in vec3 position;
out vec3 theColor;
void main()
{
    gl_Position = vec4(position, 1.0);
    theColor = position;
}
#endglsl
#beginglsl vertexshader vert2
#version 330 core
void main() { gl_Position = vec4(0.0); }
#endglsl
#beginglsl vertexshader vertVec2
#version 330 core
out vec2 theColor;
void main() { gl_Position = vec4(0.0); theColor = vec2(1.0); }
#endglsl
#beginglsl geometryshader geom
#version 330 core
layout (triangles) in;
layout (line_strip, max_vertices = 2) out;
out vec3 theColor;
void main()
{
    for (int i = 0; i < 2; i++) {
        gl_Position = gl_in[i].gl_Position;
        theColor = vec3(1.0);
        EmitVertex();
    }
    EndPrimitive();
}
#endglsl
#beginglsl fragmentshader frag
#version 330 core
in vec3 theColor;
out vec4 color;
void main() { color = vec4(theColor, 1.0); }
#endglsl
#beginglsl fragmentshader badFrag
#version 330 core
void main() { color = undefinedCall(); }
#endglsl
#beginglsl codeblock common
#version 330 core
vec4 shifted(vec3 p) { return vec4(p + vec3(0.5), 1.0); }
#endglsl
#beginglsl vertexshader usesCommon
layout (location = 0) in vec3 position;
void main() { gl_Position = shifted(position); }
#endglsl
#beginglsl codeblock other
#endglsl
)";

// These expected texts are matched against the whole captured stderr, not searched for in it, so
// wording, spaces and the closing newline all count. Any extra output from the manager fails the
// comparison too.
const std::string nullName = "GlShaderMgr::CompileShader: Null shader name not permitted.\n";
const std::string twoStages
    = "GlShaderMgr::CompileShader: Found two code blocks specifying shader type: should be exactly one!\n";
const std::string notValid = "GlShaderMgr::check_ok_to_link: Shader is not valid or did not compile. \n";
const std::string sameStage = "GlShaderMgr::check_ok_to_link: Cannot link with two shaders of the same type!\n";

std::string NoShader(const std::string& name)
{
    return "GlShaderMgr::CompileShader: No shader with name '" + name + ".\n";
}

std::string CodeBlockAlone(const std::string& name)
{
    return "GlShaderMgr::CompileShader: Cannot compile code block '" + name + "' by itself!\n";
}

// The driver's log goes in unaltered and gets a newline of its own, even if it already ends with
// one. firstName is the first block of the request, whichever block holds the error.
std::string CompileFailure(const std::string& log, const std::string& firstName)
{
    return "GlShaderMgr compilation::Shader compilation failed!\n" + log + "\n"
        + "   Above errors from compiling: " + firstName + ".\n";
}

std::string LinkFailure(const std::string& log)
{
    return "GlShaderMgr linking: Shader program link failed!\n" + log + "\n";
}

// Returns a reference into the manager's own list, so later changes to shaderId show through it.
// An unknown name is reported by EXPECT_LT, which does not stop the function; at() then throws
// instead of reading past the end.
const ShdrInfo& Record(const std::string& name)
{
    const std::size_t position = GlShaderMgr::FindShdrInfo(name);
    EXPECT_LT(position, GlShaderMgr::GetShdrInfoList().size()) << name;
    return GlShaderMgr::GetShdrInfoList().at(position);
}

std::string ShaderLog(GLuint shader)
{
    // The length GL reports includes the terminating null and is 0 when there is no log. The
    // buffer therefore has at least one byte, and the string is cut to written, which leaves the
    // null out: for the log "ab", length is 3 and written is 2.
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

// Same steps as ShaderLog, with the program queries; GL keeps compile and link logs in separate
// objects. The log describes the latest link, so read it after glLinkProgram.
std::string ProgramLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<std::size_t>(written));
    return log;
}

// The text the GL holds for shader, as joined from the pieces it was given.
std::string ShaderSource(GLuint shader)
{
    // This length counts the terminating null as well. Cutting to written drops it; otherwise the
    // comparison with sourceCode would fail by one character.
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::string source(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderSource(shader, static_cast<GLsizei>(source.size()), &written, source.data());
    source.resize(static_cast<std::size_t>(written));
    return source;
}

// A GL query that raises an error leaves its output untouched, so a name that is no shader yields
// 0. For GL_COMPILE_STATUS that reads the same as a failed compilation.
GLint ShaderParameter(GLuint shader, GLenum parameter)
{
    GLint value = 0;
    glGetShaderiv(shader, parameter, &value);
    return value;
}

GLint ProgramParameter(GLuint program, GLenum parameter)
{
    GLint value = 0;
    glGetProgramiv(program, parameter, &value);
    return value;
}

// Compiles text without the shader manager, for the driver's own verdict and log.
GLuint CompileDirectly(GLenum kind, const std::string& text)
{
    const GLuint shader = glCreateShader(kind);
    // With null for the lengths, GL reads the text up to its terminating null. It copies the text
    // during the call, so the pointer need not outlive it.
    const GLchar* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // The object is returned even when compilation failed, because callers need it to read the
    // status and the log. Unlike the manager's calls, 0 does not signal a compile error here.
    return shader;
}

// GL promises no order for attached shaders, so the names are sorted and callers must sort what
// they compare with. The buffer holds eight names; any beyond that would be left out silently.
std::vector<GLuint> AttachedShaders(GLuint program)
{
    std::vector<GLuint> shaders(8);
    GLsizei count = 0;
    glGetAttachedShaders(program, static_cast<GLsizei>(shaders.size()), &count, shaders.data());
    shaders.resize(static_cast<std::size_t>(count));
    std::sort(shaders.begin(), shaders.end());
    return shaders;
}

// Both kinds must be asked about, since shaders and programs draw on the same names. Asking about
// shaders alone would miss a program created by mistake.
bool IsObject(GLuint name)
{
    return glIsShader(name) || glIsProgram(name);
}

// The single-block form for one name, the multi-block form for several.
GLuint Compile(const std::vector<const char*>& names)
{
    if (names.size() == 1) {
        return GlShaderMgr::CompileShader(names[0]);
    }
    return GlShaderMgr::CompileShader(static_cast<int>(names.size()), names.data());
}

class ShaderMgrTest : public GlShaderFileTest {
protected:
    // The constructor runs before SetUp, so the block text is in place by the time the fixture is
    // set up.
    ShaderMgrTest() { blocksAtSetUp = blockFile; }

    // Compiles the single block name, which must succeed.
    static GLuint Good(const char* name)
    {
        // A function that returns a value cannot use the ASSERT macros, so a failure is only
        // recorded and 0 is returned. Tests that go on to use several results check HasFailure()
        // first.
        const GLuint shader = GlShaderMgr::CompileShader(name);
        EXPECT_NE(shader, 0u) << name;
        return shader;
    }
};

TEST_F(ShaderMgrTest, EachStageCompilesOnceAndIsServedFromTheCache)
{
    struct Stage {
        const char* name;
        GLenum kind;
    };
    for (const Stage& stage :
        {Stage {"vert", GL_VERTEX_SHADER}, Stage {"frag", GL_FRAGMENT_SHADER}, Stage {"geom", GL_GEOMETRY_SHADER}}) {
        SCOPED_TRACE(stage.name);
        // One capture spans both requests, so the cached answer has to be as silent as the first
        // compilation.
        OutputCapture errors(stderr);
        const GLuint first = GlShaderMgr::CompileShader(stage.name);
        const GLuint second = GlShaderMgr::CompileShader(stage.name);
        EXPECT_EQ(errors.Finish(), "");
        // Has to be fatal: with first at 0, the check on first + 1 would look at an unrelated
        // name.
        ASSERT_NE(first, 0u);
        EXPECT_EQ(second, first);
        // If first is 5, a second compilation would have taken 6. The check works inside the loop
        // because the next stage has not been compiled yet.
        EXPECT_FALSE(IsObject(first + 1)) << "the second request made a GL object";
        EXPECT_EQ(Record(stage.name).shaderId, first);
        EXPECT_EQ(ShaderParameter(first, GL_SHADER_TYPE), static_cast<GLint>(stage.kind));
        EXPECT_EQ(ShaderSource(first), Record(stage.name).sourceCode);
    }
}

// Requests that fail on names and types alone: no GL object, nothing cached, the
// same message every time.
TEST_F(ShaderMgrTest, RequestsRejectedBeforeCompiling)
{
    // errors is the text of a single call; the loop makes each request twice and expects it
    // doubled.
    struct Request {
        const char* label;
        std::vector<const char*> names;
        std::string errors;
    };
    // The list is judged from left to right and the first fault ends it: {"vert", "frag",
    // "missing"} fails at "frag" before "missing" is looked up. Code blocks do not count as a
    // stage, so {"common", "vert", "frag"} has two, not three.
    const std::vector<Request> requests = {
        {"empty name", {""}, nullName},
        {"null name", {nullptr}, nullName},
        {"name differing only in case", {"Vert"}, NoShader("Vert")},
        {"format directives in the name are printed as they are", {"%s%n"}, NoShader("%s%n")},
        {"a code block alone", {"common"}, CodeBlockAlone("common")},
        {"only code blocks, the first is named", {"other", "common"}, CodeBlockAlone("other")},
        {"two stages", {"common", "vert", "frag"}, twoStages},
        {"two blocks of one stage", {"vert", "usesCommon"}, twoStages},
        {"the same block twice", {"frag", "frag"}, twoStages},
        {"empty name after a good one", {"common", ""}, nullName},
        {"unknown name after a good one", {"common", "missing"}, NoShader("missing")},
        {"the first fault in list order is reported", {"vert", "frag", "missing"}, twoStages},
    };
    // Serves only as a marker: any object the requests create would take the name after it.
    const GLuint newest = glCreateShader(GL_VERTEX_SHADER);
    for (const Request& request : requests) {
        SCOPED_TRACE(request.label);
        OutputCapture errors(stderr);
        EXPECT_EQ(Compile(request.names), 0u);
        EXPECT_EQ(Compile(request.names), 0u);
        EXPECT_EQ(errors.Finish(), request.errors + request.errors);
    }
    // One check after the loop covers every request, since an object made by any of them would
    // still exist.
    EXPECT_FALSE(IsObject(newest + 1));
    for (const ShdrInfo& record : GlShaderMgr::GetShdrInfoList()) {
        EXPECT_EQ(record.shaderId, 0u) << record.shaderName;
    }
}

TEST_F(ShaderMgrTest, FailedCompilationShowsTheDriverLogAndCompilesAgainNextTime)
{
    // Compiling the same text directly gives the log to expect, and its name is the base for
    // counting the manager's objects.
    const GLuint reference = CompileDirectly(GL_FRAGMENT_SHADER, Record("badFrag").sourceCode);
    ASSERT_EQ(ShaderParameter(reference, GL_COMPILE_STATUS), 0);
    const std::string log = ShaderLog(reference);
    // With an empty log, the comparison below could not show that the driver's text is printed at
    // all.
    ASSERT_NE(log, "");

    for (GLuint attempt = 1; attempt <= 2; attempt++) {
        SCOPED_TRACE(attempt);
        OutputCapture errors(stderr);
        EXPECT_EQ(GlShaderMgr::CompileShader("badFrag"), 0u);
        EXPECT_EQ(errors.Finish(), CompileFailure(log, "badFrag"));
        // Attempt 1 must create reference + 1 and attempt 2 reference + 2, with nothing after it.
        // A remembered failure would leave the second name unused.
        EXPECT_TRUE(glIsShader(reference + attempt)) << "no new shader object";
        EXPECT_FALSE(IsObject(reference + attempt + 1));
    }
    // The failed shader's name must not be stored, or a later request could be served a shader
    // that cannot be linked.
    EXPECT_EQ(Record("badFrag").shaderId, 0u);
}

TEST_F(ShaderMgrTest, SeveralBlocksAreJoinedInTheOrderNamed)
{
    const char* const inOrder[] = {"common", "usesCommon"};
    OutputCapture errors(stderr);
    const GLuint shader = GlShaderMgr::CompileShader(2, inOrder);
    EXPECT_EQ(errors.Finish(), "");
    ASSERT_NE(shader, 0u);
    EXPECT_EQ(ShaderParameter(shader, GL_SHADER_TYPE), GL_VERTEX_SHADER);
    EXPECT_EQ(ShaderSource(shader), Record("common").sourceCode + Record("usesCommon").sourceCode);
    // A joined shader belongs to neither block alone. Storing its name in a record would make a
    // later single-block request return the wrong source.
    EXPECT_EQ(Record("common").shaderId, 0u);
    EXPECT_EQ(Record("usesCommon").shaderId, 0u);

    // The other way round the version line is no longer first; the first name given
    // is the one reported.
    const GLuint reference
        = CompileDirectly(GL_VERTEX_SHADER, Record("usesCommon").sourceCode + Record("common").sourceCode);
    ASSERT_EQ(ShaderParameter(reference, GL_COMPILE_STATUS), 0);
    const char* const reversed[] = {"usesCommon", "common"};
    OutputCapture reversedErrors(stderr);
    EXPECT_EQ(GlShaderMgr::CompileShader(2, reversed), 0u);
    EXPECT_EQ(reversedErrors.Finish(), CompileFailure(ShaderLog(reference), "usesCommon"));
}

TEST_F(ShaderMgrTest, EverySuccessfulLinkIsRecordedOnce)
{
    // Compiled ahead of the loop so that the captures there hold only what linking prints.
    const GLuint vert = Good("vert");
    const GLuint geom = Good("geom");
    const GLuint frag = Good("frag");
    const GLuint vertVec2 = Good("vertVec2");
    ASSERT_FALSE(HasFailure());

    // Failing lists stand between good ones to show that they leave the list alone: its length
    // goes 1, 1, 2, 2, 3. The repeated {vert, frag} must add a second program, as links are not
    // cached.
    struct Link {
        std::vector<GLuint> shaders;
        bool links;
    };
    // The cached fragment shader serves every program.
    const std::vector<Link> links = {
        {{vert, frag}, true},
        {{vertVec2, frag}, false},
        {{frag, geom, vert}, true},
        {{vert, vert}, false},
        {{vert, frag}, true},
    };
    std::vector<GLuint> expected;
    for (const Link& link : links) {
        OutputCapture errors(stderr); // the failures' texts are checked elsewhere
        const GLuint program = GlShaderMgr::LinkProgram(static_cast<int>(link.shaders.size()), link.shaders.data());
        EXPECT_EQ(errors.Finish().empty(), link.links);
        if (link.links) {
            ASSERT_NE(program, 0u);
            EXPECT_EQ(ProgramParameter(program, GL_LINK_STATUS), GL_TRUE);
            // Sorted to match AttachedShaders; {frag, geom, vert} is not in ascending order as
            // given.
            std::vector<GLuint> attached = link.shaders;
            std::sort(attached.begin(), attached.end());
            EXPECT_EQ(AttachedShaders(program), attached);
            expected.push_back(program);
        } else {
            EXPECT_EQ(program, 0u);
        }
        // Compared after failures as well, so a rejected or unlinked program that slipped into the
        // list is caught at once.
        EXPECT_EQ(GlShaderMgr::GetProgramList(), expected);
    }
}

TEST_F(ShaderMgrTest, FailedLinkShowsTheLinkerLog)
{
    const GLuint vertVec2 = Good("vertVec2");
    const GLuint frag = Good("frag");
    // The same shaders are attached in the same order as in the manager's call, so both linker
    // logs describe the same mismatch. A shader may be attached to several programs at once.
    const GLuint reference = glCreateProgram();
    glAttachShader(reference, vertVec2);
    glAttachShader(reference, frag);
    glLinkProgram(reference);
    ASSERT_EQ(ProgramParameter(reference, GL_LINK_STATUS), 0);

    const GLuint shaders[] = {vertVec2, frag};
    OutputCapture errors(stderr);
    EXPECT_EQ(GlShaderMgr::LinkProgram(2, shaders), 0u);
    EXPECT_EQ(errors.Finish(), LinkFailure(ProgramLog(reference)));
    EXPECT_TRUE(GlShaderMgr::GetProgramList().empty());
}

// Lists that fail validation create no program object.
TEST_F(ShaderMgrTest, LinkRejectsListsThatAreNotOneCompiledShaderPerStage)
{
    const GLuint vert = Good("vert");
    const GLuint vert2 = Good("vert2");
    const GLuint frag = Good("frag");
    // Made directly because the manager returns 0 for a failed compilation, which would only
    // repeat the case of a zero in the list.
    const GLuint failed = CompileDirectly(GL_FRAGMENT_SHADER, Record("badFrag").sourceCode);
    // Plays two parts: a valid name that is not a shader, and the marker for the newest object. It
    // must stay the last object created before the loop, or the check on program + 1 fails.
    const GLuint program = glCreateProgram();
    ASSERT_FALSE(HasFailure());

    struct Link {
        const char* label;
        std::vector<GLuint> shaders;
        std::string errors;
    };
    // Repeats count wherever they stand: {vert, frag, vert2} has frag between its two vertex
    // shaders. In {vert, vert2, 0} the repeated stage comes before the zero and decides the
    // message.
    const std::vector<Link> links = {
        {"two vertex shaders", {vert, frag, vert2}, sameStage},
        {"one shader twice", {frag, frag}, sameStage},
        {"a zero in the list", {vert, 0, frag}, notValid},
        {"a shader that did not compile", {vert, failed}, notValid},
        {"a program name", {vert, program}, notValid},
        {"a name never created", {program + 100, frag}, notValid},
        {"the first fault in list order is reported", {vert, vert2, 0}, sameStage},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.label);
        OutputCapture errors(stderr);
        EXPECT_EQ(GlShaderMgr::LinkProgram(static_cast<int>(link.shaders.size()), link.shaders.data()), 0u);
        EXPECT_EQ(errors.Finish(), link.errors);
    }
    EXPECT_FALSE(IsObject(program + 1));
    EXPECT_TRUE(GlShaderMgr::GetProgramList().empty());
}

} // namespace
