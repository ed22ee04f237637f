// vellora-glsl run as a program, with DISPLAY and WAYLAND_DISPLAY removed from its
// environment, on small shader files written into a fresh directory. Every case
// compares the whole standard output and the exit status.
#include "ProcessRunner.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

// The four blocks the viewer uses, as small as they can be while doing their work.
// The vertex blocks are GLSL 1.50 with explicit attribute locations from the
// extension, the others GLSL 3.30, so both kinds of version line are covered.
const std::string viewerFile
    = "The viewer's four blocks.\n"
      "\n"
      "#beginglsl vertexshader vertexShader_PosColorOnly2\n"
      "#version 150\n"
      "#extension GL_ARB_explicit_attrib_location : require\n"
      "layout (location = 0) in vec3 vertPos;\n"
      "layout (location = 1) in vec3 vertColor;\n"
      "uniform mat4 projectionMatrix;\n"
      "uniform mat4 modelviewMatrix;\n"
      "out vec3 theColor;\n"
      "void main()\n"
      "{\n"
      "    gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos, 1.0);\n"
      "    theColor = vertColor;\n"
      "}\n"
      "#endglsl\n"
      "\n"
      "#beginglsl fragmentshader fragmentShader_simple\n"
      "#version 330 core\n"
      "in vec3 theColor;\n"
      "out vec4 fragmentColor;\n"
      "void main()\n"
      "{\n"
      "    fragmentColor = vec4(theColor, 1.0);\n"
      "}\n"
      "#endglsl\n"
      "\n"
      "#beginglsl vertexshader vertexShader_PosColorNormalInfo\n"
      "#version 150\n"
      "#extension GL_ARB_explicit_attrib_location : require\n"
      "layout (location = 0) in vec3 vertPos;\n"
      "layout (location = 1) in vec3 vertColor;\n"
      "layout (location = 2) in vec3 vertNormal;\n"
      "uniform mat4 modelviewMatrix;\n"
      "out vec3 eyeNormal;\n"
      "out vec3 vertexColor;\n"
      "void main()\n"
      "{\n"
      "    eyeNormal = mat3(modelviewMatrix) * vertNormal;\n"
      "    vertexColor = vertColor;\n"
      "    gl_Position = modelviewMatrix * vec4(vertPos, 1.0);\n"
      "}\n"
      "#endglsl\n"
      "\n"
      "#beginglsl geometryshader geomShaderNormals\n"
      "#version 330 core\n"
      "layout (triangles) in;\n"
      "layout (line_strip, max_vertices = 10) out;\n"
      "in vec3 eyeNormal[];\n"
      "in vec3 vertexColor[];\n"
      "uniform mat4 projectionMatrix;\n"
      "uniform int drawEdges;\n"
      "uniform bool cullBackFaces = true;\n"
      "out vec3 theColor;\n"
      "void main()\n"
      "{\n"
      "    vec3 a = gl_in[0].gl_Position.xyz;\n"
      "    if (cullBackFaces && cross(gl_in[1].gl_Position.xyz - a, gl_in[2].gl_Position.xyz - a).z < 0.0) {\n"
      "        return;\n"
      "    }\n"
      "    for (int i = 0; i < 3; i++) {\n"
      "        gl_Position = projectionMatrix * gl_in[i].gl_Position;\n"
      "        theColor = vec3(0.3, 1.0, 1.0);\n"
      "        EmitVertex();\n"
      "        gl_Position = projectionMatrix * (gl_in[i].gl_Position + vec4(eyeNormal[i], 0.0));\n"
      "        EmitVertex();\n"
      "        EndPrimitive();\n"
      "    }\n"
      "    for (int i = 0; drawEdges != 0 && i < 4; i++) {\n"
      "        gl_Position = projectionMatrix * gl_in[i % 3].gl_Position;\n"
      "        theColor = vertexColor[i % 3];\n"
      "        EmitVertex();\n"
      "    }\n"
      "}\n"
      "#endglsl\n";

// A file for --program: a code block that carries the version line and a function
// that both stage blocks call.
const std::string programFile = "#beginglsl codeblock common\n"
                                "#version 330 core\n"
                                "vec3 shade(vec3 c) { return 0.5 * c; }\n"
                                "#endglsl\n"
                                "#beginglsl vertexshader vert\n"
                                "in vec3 position;\n"
                                "out vec3 tint;\n"
                                "void main()\n"
                                "{\n"
                                "    tint = shade(position);\n"
                                "    gl_Position = vec4(position, 1.0);\n"
                                "}\n"
                                "#endglsl\n"
                                "#beginglsl fragmentshader frag\n"
                                "in vec3 tint;\n"
                                "out vec4 color;\n"
                                "void main() { color = vec4(shade(tint), 1.0); }\n"
                                "#endglsl\n";

// text with its one occurrence of from replaced by to.
std::string Edit(const std::string& text, const std::string& from, const std::string& to)
{
    // An EXPECT rather than an ASSERT, because gtest's ASSERT macros return without a value and
    // this function returns a string. A fixture that no longer fits is thus reported and the test
    // goes on.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the fixture: " << from;
    // The second search starts one character after the first match, so an overlapping repeat
    // counts too. When nothing was found, at is npos and at + 1 wraps to 0: the search covers the
    // whole text again, finds nothing, and the line above stays the sole report.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "twice in the fixture: " << from;
    // With npos the splice below would take the whole text as its head and a wrapped position for
    // its tail, so the text goes back unedited.
    if (at == std::string::npos) {
        return text;
    }
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// The number (from 1) of the one line of text that contains needle.
std::string LineOf(const std::string& text, const std::string& needle)
{
    // The result is a string because callers splice it into expected output, as in "s.glsl:" +
    // line + message. Lines are split at the line feed, so a needle that spans two lines is never
    // found. In viewerFile "in vec3 theColor;" gives "20".
    std::istringstream lines(text);
    std::string line;
    int found = 0;
    for (int number = 1; std::getline(lines, line); number++) {
        if (line.find(needle) != std::string::npos) {
            // A second match is reported but does not end the search, so the last matching line is
            // the one returned. A needle on no line gives "0", which the expectation after the
            // loop reports.
            EXPECT_EQ(found, 0) << "on two lines: " << needle;
            found = number;
        }
    }
    EXPECT_NE(found, 0) << "on no line: " << needle;
    return std::to_string(found);
}

// Puts a carriage return before each line feed and leaves everything else, so the number of lines
// is unchanged: "a\nb" becomes "a\r\nb". Expected line numbers taken from the original text
// therefore hold for the converted one.
std::string WithCrLf(const std::string& text)
{
    std::string converted;
    for (char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

// The line that closes the output for one file. The counts are passed as finished words, not
// numbers, so that a case also pins singular and plural, as in "1 block, 1 error, 0 warnings".
std::string Summary(const std::string& file, const char* counts)
{
    return file + ": " + counts + "\n";
}

// One run of the checker and everything it must print. In these tables status 0 means no errors
// (warnings allowed), 1 means errors found in the file's content or in how its blocks fit
// together, and 2 means a file could not be read or its check was cut short.
struct ShaderFileCase {
    const char* label;
    // Written in this order into a directory that the cases of one test share: a later case
    // overwrites a file of the same name, and other files of earlier cases are still there. A name
    // may hold folders, as "folder.glsl/inside" does.
    std::vector<std::pair<std::string, std::string>> files; // name and content, written before the run
    std::vector<std::string> arguments;
    std::string expectedOutput;
    int expectedStatus;
};

// Holds the fresh directory and the steps the tests share: Write puts a file there, Check runs the
// program on it, and ExpectCases does both for a table and compares the results. gtest builds a
// new fixture object for each test, so files never pass from one test to another.
class GlslCheckTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(directory.Ok()); }

    struct Run {
        int status = -1;
        std::string output;
        std::string errors;
    };

    // Runs the checker in the test's directory without any display.
    Run Check(const std::vector<std::string>& arguments)
    {
        ProcessOptions options;
        options.executable = VELLORA_GLSL_EXE;
        options.arguments = arguments;
        // File names in the arguments are relative to this directory, which keeps the names in the
        // messages short and the same on every run, as in "a.glsl:4: error:".
        options.workingDirectory = directory.Path();
        options.unsetVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
        ProcessRunner process(options);
        Run run;
        // These are EXPECT checks because the function returns a value, which rules out ASSERT.
        // After a failed start or a wait beyond 60 seconds the caller still gets a Run, and its
        // own comparisons are made against whatever that holds.
        EXPECT_TRUE(process.Start()) << process.Error();
        EXPECT_TRUE(process.Wait(seconds(60))) << process.Describe();
        EXPECT_TRUE(process.Exited()) << process.Describe();
        run.status = process.ExitStatus();
        run.output = process.Stdout();
        run.errors = process.Stderr();
        return run;
    }

    // Writes the file, making the folders its name holds.
    void Write(const std::string& name, const std::string& content)
    {
        // mkdir makes one level at a time, so each prefix that ends at a slash is made in turn,
        // outermost first: "a/b/c" makes "a", then "a/b". The result is not looked at, since a
        // folder left by an earlier case is fine. A name without a slash skips the loop.
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            mkdir(directory.File(name.substr(0, slash)).c_str(), 0700);
        }
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the checker is started. Binary mode keeps the bytes as given, and
        // opening for output empties an existing file of that name.
        std::ofstream(directory.File(name), std::ios::binary) << content;
    }

    void ExpectCases(const std::vector<ShaderFileCase>& cases)
    {
        // A case whose comparison fails does not stop the table: the checks are EXPECTs, and the
        // trace adds the case's label to each failure reported until the end of its turn.
        for (const ShaderFileCase& fileCase : cases) {
            SCOPED_TRACE(fileCase.label);
            for (const auto& [name, content] : fileCase.files) {
                Write(name, content);
            }
            const Run run = Check(fileCase.arguments);
            EXPECT_EQ(run.output, fileCase.expectedOutput);
            // Diagnostics about shader files belong on standard output, errors included, so
            // standard error must stay empty even for the failing cases.
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(run.status, fileCase.expectedStatus);
        }
    }

    TempDir directory;
};

// Runs on the shader file of the source tree itself, not on a fixture, so a change to that file
// that no longer fits the viewer fails here. The path is joined from string literals at compile
// time and must come back in the summary exactly as it was passed.
TEST_F(GlslCheckTest, ShippedShaderFileMeetsTheViewersNeeds)
{
    const Run run = Check({"--viewer", VELLORA_SOURCE_DIR "/data/Vellora.glsl"});
    EXPECT_EQ(run.output, Summary(VELLORA_SOURCE_DIR "/data/Vellora.glsl", "4 blocks, 0 errors, 0 warnings"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(GlslCheckTest, FormatErrorsAreTheLoadersAtTheirLines)
{
    const std::string v = "#beginglsl vertexshader v\nvoid main() {}\n#endglsl\n";
    // The block count includes a block still open when the error ends the reading (v plus an
    // unfinished c is 2 blocks) but not one refused at its begin line for a bad type or a repeated
    // name. The last two cases end with status 2 because nothing could be read, whereas an empty
    // file is read and found wrong, which is status 1. Writing "folder.glsl/inside" is what turns
    // folder.glsl into a directory.
    ExpectCases({
        {"end line outside a block", {{"a.glsl", v + "#endglsl\n"}}, {"a.glsl"},
            "a.glsl:4: error: Unexpected #endglsl encountered.\n" + Summary("a.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"begin line inside a block", {{"a.glsl", "#beginglsl codeblock c\nint x;\n#beginglsl codeblock d\n"}},
            {"a.glsl"},
            "a.glsl:3: error: Unexpected #beginglsl while reading source code.\n"
                + Summary("a.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"type word not in the table", {{"a.glsl", v + "\n#beginglsl Vertex w\n"}}, {"a.glsl"},
            "a.glsl:5: error: Invalid shader type name `vertex'.\n" + Summary("a.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"duplicated block name", {{"a.glsl", v + v}}, {"a.glsl"},
            "a.glsl:4: error: Duplicated shader code block name `v'.\n"
                + Summary("a.glsl", "1 block, 1 error, 0 warnings"),
            1},
        // The end of the file is no line of it: the block left open is where the fault
        // is, and a file without blocks is at fault as a whole.
        {"end of file inside a block", {{"a.glsl", "#beginglsl codeblock c\nint x;\n"}}, {"a.glsl"},
            "a.glsl:1: error: Unexpected EOF encountered, missing #endglsl.\n"
                + Summary("a.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"end of file inside a later block, no final line feed", {{"a.glsl", v + "#beginglsl codeblock c\nint x;"}},
            {"a.glsl"},
            "a.glsl:4: error: Unexpected EOF encountered, missing #endglsl.\n"
                + Summary("a.glsl", "2 blocks, 1 error, 0 warnings"),
            1},
        {"no block at all", {{"a.glsl", "only\ncomments\n"}}, {"a.glsl"},
            "a.glsl: error: File contained no #beginglsl line!\n" + Summary("a.glsl", "0 blocks, 1 error, 0 warnings"),
            1},
        {"an empty file", {{"a.glsl", ""}}, {"a.glsl"},
            "a.glsl: error: File contained no #beginglsl line!\n" + Summary("a.glsl", "0 blocks, 1 error, 0 warnings"),
            1},
        {"a file that does not exist cannot be read", {}, {"missing.glsl"},
            "missing.glsl: error: Failed to open shader source file missing.glsl.\n"
                + Summary("missing.glsl", "0 blocks, 1 error, 0 warnings"),
            2},
        {"a directory cannot be read", {{"folder.glsl/inside", ""}}, {"folder.glsl"},
            "folder.glsl: error: Shader source file folder.glsl is a directory, not a regular file.\n"
                + Summary("folder.glsl", "0 blocks, 1 error, 0 warnings"),
            2},
    });
}

TEST_F(GlslCheckTest, CompileErrorsAtTheFilesOwnLines)
{
    // Dropping the comma leaves the number 1.0 directly after an identifier, where the grammar
    // allows only a comma or a closing parenthesis. The edit stays within one line, so the lines
    // after it keep their numbers.
    const std::string syntax
        = Edit(viewerFile, "fragmentColor = vec4(theColor, 1.0);", "fragmentColor = vec4(theColor 1.0);");
    const std::string undeclared = Edit(viewerFile, "eyeNormal = mat3(modelviewMatrix) * vertNormal;",
        "eyeNormal = mat3(modelviewMatrx) * vertNormal;");
    // Begins at the colon so that the file name and the line can be put in front, which lets three
    // cases share one text.
    const std::string syntaxError = ": error: '' :  syntax error, unexpected FLOATCONSTANT, expecting RIGHT_PAREN or "
                                    "COMMA\n";
    const std::string syntaxLine = LineOf(syntax, "vec4(theColor 1.0)");
    ExpectCases({
        {"a syntax error deep in a block", {{"s.glsl", syntax}}, {"s.glsl"},
            "s.glsl:" + syntaxLine + syntaxError + Summary("s.glsl", "4 blocks, 1 error, 0 warnings"), 1},
        {"the shared block's error once, though both programs compile it", {{"s.glsl", syntax}}, {"--viewer", "s.glsl"},
            "s.glsl:" + syntaxLine + syntaxError + Summary("s.glsl", "4 blocks, 1 error, 0 warnings"), 1},
        {"CR LF line ends give the same lines", {{"crlf.glsl", WithCrLf(syntax)}}, {"crlf.glsl"},
            "crlf.glsl:" + syntaxLine + syntaxError + Summary("crlf.glsl", "4 blocks, 1 error, 0 warnings"), 1},
        {"an undeclared identifier", {{"u.glsl", undeclared}}, {"u.glsl"},
            "u.glsl:" + LineOf(undeclared, "modelviewMatrx") + ": error: 'modelviewMatrx' : undeclared identifier\n"
                + Summary("u.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a block without main",
            {{"m.glsl", Edit(viewerFile, "void main()\n{\n    fragmentColor", "void paint()\n{\n    fragmentColor")}},
            {"m.glsl"},
            "m.glsl:" + LineOf(viewerFile, "#beginglsl fragmentshader")
                + ": error: Linking fragment stage: Missing entry point: Each stage requires one entry point\n"
                + Summary("m.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a warning alone leaves the status clean",
            {{"w.glsl",
                Edit(viewerFile, "#version 330 core\nin vec3 theColor;",
                    "#version 330 core\n#extension GL_VELLORA_unknown : warn\nin vec3 theColor;")}},
            {"w.glsl"},
            "w.glsl:" + LineOf(viewerFile, "in vec3 theColor;")
                + ": warning: '#extension' : extension not supported: GL_VELLORA_unknown\n"
                + Summary("w.glsl", "4 blocks, 0 errors, 1 warning"),
            0},
    });
}

TEST_F(GlslCheckTest, ViewerNeedsEachItemNamed)
{
    const std::string lines = Edit(viewerFile, "layout (triangles) in;", "layout (lines) in;");
    // The first replacement takes in the lines after the declaration because "out vec3 theColor;"
    // also stands in the geometry block, and Edit wants a single match. The assignment is renamed
    // as well, so the vertex block still compiles and the error shows only where the fragment
    // block reads theColor.
    const std::string missingOutput = Edit(
        Edit(viewerFile, "out vec3 theColor;\nvoid main()\n{\n    gl_Position = projectionMatrix * modelviewMatrix",
            "out vec3 theColour;\nvoid main()\n{\n    gl_Position = projectionMatrix * modelviewMatrix"),
        "    theColor = vertColor;", "    theColour = vertColor;");
    // Only the type word changes, so the name is still found and the complaint can point at the
    // begin line of that block.
    const std::string codeblock
        = Edit(viewerFile, "fragmentshader fragmentShader_simple", "codeblock fragmentShader_simple");
    // The name loses its last letter. Since no block has the name the viewer asks for, there is no
    // line to point at: the message carries the file name alone, and the file still counts 4
    // blocks.
    const std::string missingBlock
        = Edit(viewerFile, "geometryshader geomShaderNormals", "geometryshader geomShaderNormal");
    // Now vertColor and vertNormal of this block both claim location 1, yet one error is expected,
    // at the attribute whose location differs from the one the viewer feeds it.
    const std::string location
        = Edit(viewerFile, "layout (location = 2) in vec3 vertNormal;", "layout (location = 1) in vec3 vertNormal;");
    // The body compares drawEdges with 0, which also compiles for a float. The compiler has
    // nothing to report, and the error can come only from the comparison with the viewer's needs.
    const std::string uniformType = Edit(viewerFile, "uniform int drawEdges;", "uniform float drawEdges;");
    ExpectCases({
        {"a geometry block with a wrong input primitive", {{"g.glsl", lines}}, {"--viewer", "g.glsl"},
            "g.glsl:" + LineOf(lines, "gl_in[2]") + ": error: '[' :  array index out of range '2'\n"
                + "g.glsl:" + LineOf(lines, "layout (lines) in;")
                + ": error: 'lines' : geometry input primitive: the viewer draws triangles\n"
                + Summary("g.glsl", "4 blocks, 2 errors, 0 warnings"),
            1},
        {"an output of the vertex block missing in the fragment block", {{"o.glsl", missingOutput}},
            {"--viewer", "o.glsl"},
            "o.glsl:" + LineOf(missingOutput, "in vec3 theColor;")
                + ": error: 'theColor' : fragment input is not an output of the vertex stage\n"
                + Summary("o.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a codeblock used as a stage", {{"c.glsl", codeblock}}, {"--viewer", "c.glsl"},
            "c.glsl:" + LineOf(codeblock, "codeblock fragmentShader_simple")
                + ": error: block 'fragmentShader_simple' is a codeblock: the viewer needs it as a fragmentshader\n"
                + Summary("c.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a missing block", {{"b.glsl", missingBlock}}, {"--viewer", "b.glsl"},
            "b.glsl: error: no block 'geomShaderNormals': the viewer needs it as a geometryshader\n"
                + Summary("b.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"an attribute at the wrong location", {{"l.glsl", location}}, {"--viewer", "l.glsl"},
            "l.glsl:" + LineOf(location, "(location = 1) in vec3 vertNormal;")
                + ": error: 'vertNormal' : attribute at location 1: the viewer feeds the normal at location 2\n"
                + Summary("l.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a uniform of the wrong type", {{"t.glsl", uniformType}}, {"--viewer", "t.glsl"},
            "t.glsl:" + LineOf(uniformType, "uniform float drawEdges;")
                + ": error: 'drawEdges' : uniform is float: the viewer sets it as int or bool\n"
                + Summary("t.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
    });
}

TEST_F(GlslCheckTest, ViewerAttributesAndUniformsInDetail)
{
    // The colour attribute's line stands in both vertex blocks, and the uniform line after it
    // picks out the first. The trailing comment gives LineOf a needle found on one line, since "in
    // vec3 vertColor;" alone would match twice.
    const std::string noLocation
        = Edit(viewerFile, "layout (location = 1) in vec3 vertColor;\nuniform mat4 projectionMatrix;",
            "in vec3 vertColor; // no location\nuniform mat4 projectionMatrix;");
    const std::string farLocation = Edit(viewerFile, "layout (location = 2) in vec3 vertNormal;",
        "layout (location = 2) in vec3 vertNormal;\nlayout (location = 3) in vec2 texCoord;");
    // The explicit vec3() keeps the product in floats, so the declared type of the attribute is
    // all that is left to complain about.
    const std::string integers = Edit(
        Edit(viewerFile, "layout (location = 2) in vec3 vertNormal;", "layout (location = 2) in ivec3 vertNormal;"),
        "mat3(modelviewMatrix) * vertNormal", "mat3(modelviewMatrix) * vec3(vertNormal)");
    // Takes away the one use of drawEdges and keeps its declaration, so the error can point at the
    // declaration's line. A GL linker may drop a uniform that nothing reads, after which setting
    // it changes nothing.
    const std::string unused = Edit(viewerFile, "drawEdges != 0 && i < 4", "i < 4");
    // The declaration and the use both go, so the block still compiles. With no declaration left
    // there is no line to name, and the message names the program instead. The geometry block
    // keeps its own projectionMatrix, so one error is expected, for the simple program.
    const std::string undeclared
        = Edit(Edit(viewerFile, "uniform mat4 projectionMatrix;\nuniform mat4 modelviewMatrix;\nout vec3 theColor;",
                   "uniform mat4 modelviewMatrix;\nout vec3 theColor;"),
            "projectionMatrix * modelviewMatrix * vec4(vertPos", "modelviewMatrix * vec4(vertPos");
    // The lines of the second vertex block are picked out by "out vec3 eyeNormal;". The position
    // is computed with a mat3 instead, and mat3(modelviewMatrix) is valid for a mat3 too, so the
    // block compiles and the uniform's size is the only fault.
    const std::string matrixType = Edit(Edit(viewerFile, "uniform mat4 modelviewMatrix;\nout vec3 eyeNormal;",
                                            "uniform mat3 modelviewMatrix;\nout vec3 eyeNormal;"),
        "gl_Position = modelviewMatrix * vec4(vertPos, 1.0);", "gl_Position = vec4(modelviewMatrix * vertPos, 1.0);");
    ExpectCases({
        {"an attribute without a location", {{"a.glsl", noLocation}}, {"--viewer", "a.glsl"},
            "a.glsl:" + LineOf(noLocation, "// no location")
                + ": error: 'vertColor' : attribute has no layout location: the viewer feeds 0 (position), 1 (colour) "
                  "and 2 (normal)\n"
                + Summary("a.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"an attribute the viewer does not feed", {{"a.glsl", farLocation}}, {"--viewer", "a.glsl"},
            "a.glsl:" + LineOf(farLocation, "texCoord")
                + ": error: 'texCoord' : attribute at location 3: the viewer feeds only 0 (position), 1 (colour) and 2 "
                  "(normal)\n"
                + Summary("a.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"an integer attribute", {{"a.glsl", integers}}, {"--viewer", "a.glsl"},
            "a.glsl:" + LineOf(integers, "ivec3 vertNormal")
                + ": error: 'vertNormal' : attribute is ivec3: the viewer feeds float vectors\n"
                + Summary("a.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a uniform that is declared but unused", {{"u.glsl", unused}}, {"--viewer", "u.glsl"},
            "u.glsl:" + LineOf(unused, "uniform int drawEdges;")
                + ": error: 'drawEdges' : uniform is not used by the normals program: the GL drops it and the viewer's "
                  "value has no effect\n"
                + Summary("u.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a uniform that is not declared", {{"u.glsl", undeclared}}, {"--viewer", "u.glsl"},
            "u.glsl: error: the simple program has no uniform 'projectionMatrix': the viewer sets it as mat4\n"
                + Summary("u.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"a matrix uniform of the wrong size", {{"u.glsl", matrixType}}, {"--viewer", "u.glsl"},
            "u.glsl:" + LineOf(matrixType, "uniform mat3 modelviewMatrix;")
                + ": error: 'modelviewMatrix' : uniform is mat3: the viewer sets it as mat4\n"
                + Summary("u.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
    });
}

TEST_F(GlslCheckTest, TwoFilesAtOnceEachWithItsSummary)
{
    const std::string undeclared = Edit(viewerFile, "theColor = vertColor;", "theColor = vertColour;");
    const std::string clean = Summary("clean.glsl", "4 blocks, 0 errors, 0 warnings");
    const std::string broken = "broken.glsl:" + LineOf(undeclared, "vertColour")
        + ": error: 'vertColour' : undeclared identifier\n" + Summary("broken.glsl", "4 blocks, 1 error, 0 warnings");
    const std::string unreadable = "gone.glsl: error: Failed to open shader source file gone.glsl.\n"
        + Summary("gone.glsl", "0 blocks, 1 error, 0 warnings");
    // gone.glsl is left out on purpose: the cases that name it need a file that cannot be opened.
    const std::vector<std::pair<std::string, std::string>> files
        = {{"clean.glsl", viewerFile}, {"broken.glsl", undeclared}};
    // Each file's diagnostics are followed by its own summary, in the order of the arguments, and
    // a file named twice is checked twice. The status is the highest any file calls for: one with
    // errors (1) beside one that cannot be read (2) gives 2. An unreadable file in the middle does
    // not keep the next one from being checked.
    ExpectCases({
        {"both clean", files, {"--viewer", "clean.glsl", "clean.glsl"}, clean + clean, 0},
        {"the second has an error", files, {"--viewer", "clean.glsl", "broken.glsl"}, clean + broken, 1},
        {"the first has an error", files, {"--viewer", "broken.glsl", "clean.glsl"}, broken + clean, 1},
        {"one cannot be read", files, {"--viewer", "broken.glsl", "gone.glsl", "clean.glsl"},
            broken + unreadable + clean, 2},
    });
}

TEST_F(GlslCheckTest, ProgramsJoinTheirBlocksAndLinkTheStages)
{
    const std::string program = "--program";
    const std::string undeclared = Edit(programFile, "vec4(shade(tint), 1.0)", "vec4(shadow(tint), 1.0)");
    const std::string mismatch
        = Edit(programFile, "in vec3 tint;\nout vec4 color;\nvoid main() { color = vec4(shade(tint), 1.0); }",
            "in vec4 tint;\nout vec4 color;\nvoid main() { color = tint; }");
    const std::string secondFragment = programFile
        + "#beginglsl fragmentshader frag2\n#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endglsl\n";
    // Declaration and use are both renamed, so each stage compiles and the fault lies between
    // them: the vertex block still writes tint, and nothing writes tone.
    const std::string unread
        = Edit(programFile, "in vec3 tint;\nout vec4 color;\nvoid main() { color = vec4(shade(tint), 1.0); }",
            "in vec3 tone;\nout vec4 color;\nvoid main() { color = vec4(shade(tone), 1.0); }");
    const std::string commentedUnread = Edit(unread, "in vec3 tone;", "// tone /* has no vertex output\nin vec3 tone;");
    // The list gives the order in which texts are joined, so common comes first to put its
    // #version line ahead of each stage. Faults of the list itself, such as an unknown or repeated
    // name, carry no line. The case of code blocks alone also shows that --program may be repeated
    // and takes its list after a space or "=". In the last case frag is in no program, so it is
    // compiled alone; GLSL without a #version line means 1.10, which has no "in" for stage inputs.
    ExpectCases({
        {"the code block before each stage", {{"p.glsl", programFile}}, {program, "common,vert,frag", "p.glsl"},
            Summary("p.glsl", "3 blocks, 0 errors, 0 warnings"), 0},
        {"an error in the joined block at its own line", {{"p.glsl", undeclared}},
            {program, "common,vert,frag", "p.glsl"},
            "p.glsl:" + LineOf(undeclared, "shadow(tint)")
                + ": error: 'shadow' : no matching overloaded function found\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"stages that disagree on a type", {{"p.glsl", mismatch}}, {program, "common,vert,frag", "p.glsl"},
            "p.glsl:" + LineOf(mismatch, "in vec4 tint;")
                + ": error: Linking vertex and fragment stages: Types must match: vertex stage: \" vec3 tint\" "
                  "fragment "
                  "stage: \" vec4 tint\"\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"a fragment input no vertex output feeds", {{"p.glsl", unread}}, {program, "common,vert,frag", "p.glsl"},
            "p.glsl:" + LineOf(unread, "in vec3 tone;")
                + ": error: 'tone' : fragment input is not an output of the vertex stage\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"a line comment that holds a block comment's opening", {{"p.glsl", commentedUnread}},
            {program, "common,vert,frag", "p.glsl"},
            "p.glsl:" + LineOf(commentedUnread, "in vec3 tone;")
                + ": error: 'tone' : fragment input is not an output of the vertex stage\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"a name that is no block", {{"p.glsl", programFile}}, {program, "common,vert,frag,nope", "p.glsl"},
            "p.glsl: error: --program common,vert,frag,nope: no block 'nope'\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"a block listed twice", {{"p.glsl", programFile}}, {program, "common,vert,frag,vert", "p.glsl"},
            "p.glsl: error: --program common,vert,frag,vert: 'vert' is listed twice\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"two shaders of one stage", {{"p.glsl", secondFragment}}, {program, "common,vert,frag,frag2", "p.glsl"},
            "p.glsl:" + LineOf(secondFragment, "frag2")
                + ": error: --program common,vert,frag,frag2: 'frag' and 'frag2' are both fragment shaders: a program "
                  "has one shader per stage\n"
                + Summary("p.glsl", "4 blocks, 1 error, 0 warnings"),
            1},
        {"code blocks alone", {{"p.glsl", programFile}}, {program, "common", "--program=common,vert,frag", "p.glsl"},
            "p.glsl: error: --program common: only code blocks: a program needs a vertexshader, fragmentshader or "
            "geometryshader\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
        {"a stage block compiled alone lacks the code block's version line", {{"p.glsl", programFile}},
            {program, "common,vert", "p.glsl"},
            "p.glsl:" + LineOf(programFile, "in vec3 tint;")
                + ": error: 'in for stage inputs' : not supported for this version or the enabled extensions\n"
                + Summary("p.glsl", "3 blocks, 1 error, 0 warnings"),
            1},
    });
}

// A file the loader cannot hold in the memory there is must not pass as a clean one:
// the checker is run with its address space limited, on a sparse file of four lines
// of 60 MiB each (its holes read as NUL bytes), and the shipped file under the same
// limit shows that the limit leaves room for an ordinary check.
TEST_F(GlslCheckTest, RunningOutOfMemoryIsAFileThatCannotBeRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    // 60 MiB is 62,914,560 bytes, so a line stays under the loader's 64 MiB bound, and four lines
    // make 240 MiB, under its 256 MiB bound for a file. The run can therefore fail for lack of
    // memory and not for size. The cast comes before the shift so that the arithmetic is done in
    // the offset type.
    const std::streamoff lineLength = std::streamoff(60) << 20;
    {
        // The inner scope closes the file, and so writes out its buffer, before the checker opens
        // it.
        std::ofstream file(directory.File("big.glsl"), std::ios::binary);
        file << "#beginglsl codeblock a\n";
        for (int line = 0; line < 4; line++) {
            // Moving past the end and then writing leaves a hole that reads as NUL bytes, so each
            // turn adds a long line without writing its 60 MiB.
            file.seekp(lineLength, std::ios::cur);
            file << "\n";
        }
        file << "#endglsl\n";
    }
    struct LimitedRun {
        const char* file;
        std::string output;
        std::string errors;
        int status;
    };
    // Kept in a named variable because the table below stores a pointer to its characters: the
    // string has to live as long as the table.
    const std::string shipped = VELLORA_SOURCE_DIR "/data/Vellora.glsl";
    // The big file's block is still open when memory runs out and is counted as 1 block. The
    // message goes to standard output like other diagnostics, and the status is 2, as for a file
    // that cannot be opened.
    const LimitedRun runs[] = {
        {"big.glsl",
            "big.glsl: error: out of memory while reading the file\n"
                + Summary("big.glsl", "1 block, 1 error, 0 warnings"),
            "", 2},
        {shipped.c_str(), Summary(shipped, "4 blocks, 0 errors, 0 warnings"), "", 0},
    };
    for (const LimitedRun& expected : runs) {
        SCOPED_TRACE(expected.file);
        ProcessOptions options;
        // The shell sets the limit and then replaces itself by the checker, which inherits the
        // limit and whose exit status is the one seen here. After sh -c and its command, the next
        // argument becomes $0 (the checker) and the rest become "$@". ulimit -v counts in KiB.
        options.executable = "/bin/sh";
        // 300 MB: several times what the checker needs, less than the big file needs.
        options.arguments = {"-c", "ulimit -v 300000 && exec \"$0\" \"$@\"", VELLORA_GLSL_EXE, expected.file};
        options.workingDirectory = directory.Path();
        options.unsetVariables = {"DISPLAY", "WAYLAND_DISPLAY"};
        ProcessRunner process(options);
        // In a test body an ASSERT is possible: if the process cannot be run or does not finish,
        // its output is not compared and the second run is not tried.
        ASSERT_TRUE(process.Start()) << process.Error();
        ASSERT_TRUE(process.Wait(seconds(60))) << process.Describe();
        ASSERT_TRUE(process.Exited()) << process.Describe();
        EXPECT_EQ(process.Stdout(), expected.output);
        EXPECT_EQ(process.Stderr(), expected.errors);
        EXPECT_EQ(process.ExitStatus(), expected.status);
    }
}

TEST_F(GlslCheckTest, CommandLine)
{
    // A command line that must be refused. problem is the text after "vellora-glsl: error: " on
    // the first line of standard error.
    struct UsageCase {
        const char* label;
        std::vector<std::string> arguments;
        std::string problem;
    };
    const std::vector<UsageCase> usageCases = {
        {"no file", {"--viewer"}, "no FILE given"},
        {"an unknown option", {"--viewr", "a.glsl"}, "unknown option '--viewr'"},
        {"--program without its list", {"a.glsl", "--program"}, "--program needs a list of block names"},
        {"an empty name in the list", {"--program", "a,,b", "a.glsl"}, "--program 'a,,b': empty block name"},
        {"an empty list", {"--program=", "a.glsl"}, "--program '': empty block name"},
    };
    // The file exists, so a status of 2 below comes from the command line and cannot be that of a
    // file that failed to open.
    Write("a.glsl", viewerFile);
    for (const UsageCase& usageCase : usageCases) {
        SCOPED_TRACE(usageCase.label);
        const Run run = Check(usageCase.arguments);
        // Unlike faults in a shader file, a wrong command line is reported on standard error and
        // leaves standard output empty, so a reader of the results never takes it for one.
        EXPECT_EQ(run.output, "");
        // Only the first line is compared in full. The text after it must merely contain the
        // pointer to --help, so the rest may be reworded.
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n')), "vellora-glsl: error: " + usageCase.problem);
        EXPECT_NE(run.errors.find("Try 'vellora-glsl --help'"), std::string::npos) << run.errors;
        EXPECT_EQ(run.status, 2);
    }

    // The unknown option after --help must not matter: help is printed with status 0, not a usage
    // error with status 2.
    const Run help = Check({"--help", "--no-such-option"});
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with the text and leaves the rest free.
    EXPECT_EQ(help.output.rfind("usage: vellora-glsl [--viewer] [--program NAME[,NAME...]]... FILE...\n", 0), 0u)
        << help.output;
    EXPECT_NE(help.output.find("Exit status: 0"), std::string::npos) << help.output;
    EXPECT_EQ(help.status, 0);

    const Run version = Check({"--version"});
    // The program's own version is compared, while the glslang version after the parenthesis is
    // left open because it depends on the library used.
    EXPECT_EQ(version.output.rfind("vellora-glsl " VELLORA_VERSION " (glslang ", 0), 0u) << version.output;
    EXPECT_EQ(version.status, 0);

    // A name that looks like an option is taken as a file after "--", and the summary shows it
    // unchanged.
    Write("--odd.glsl", viewerFile);
    const Run afterDashes = Check({"--", "--odd.glsl"});
    EXPECT_EQ(afterDashes.output, Summary("--odd.glsl", "4 blocks, 0 errors, 0 warnings"));
    EXPECT_EQ(afterDashes.status, 0);
}

TEST_F(GlslCheckTest, LineDirectivesThatLeaveTheBlockNameItsBeginLine)
{
    // Follows a message whose line could not be placed inside the block. The error is then given
    // at the begin line, and this note says why.
    const std::string moved = " (a #line directive moved it outside its block)\n";
    // In the text built here the begin line is 2, the block's content starts at 3, the directive
    // is on 4 and the undeclared x on 5.
    const auto withLine = [](const std::string& directive) {
        return "comment\n#beginglsl vertexshader v\n#version 330\n" + directive + "\nvoid main() { x; }\n#endglsl\n";
    };
    ExpectCases({
        {"far beyond the file's end", {{"l.glsl", withLine("#line 1000000")}}, {"l.glsl"},
            "l.glsl:2: error: 'x' : undeclared identifier" + moved + Summary("l.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"to the largest line glslang counts", {{"l.glsl", withLine("#line 2147483647")}}, {"l.glsl"},
            "l.glsl:2: error: 'x' : undeclared identifier" + moved + Summary("l.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"to another source string", {{"l.glsl", withLine("#line 2 7")}}, {"l.glsl"},
            "l.glsl:2: error: 'x' : undeclared identifier" + moved + Summary("l.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"to a line inside the block", {{"l.glsl", withLine("#line 1")}}, {"l.glsl"},
            "l.glsl:3: error: 'x' : undeclared identifier\n" + Summary("l.glsl", "1 block, 1 error, 0 warnings"), 1},
    });
}

std::string VertexBlock(const std::string& code)
{
    return "#beginglsl vertexshader v\n#version 330\n" + code + "\nvoid main() {}\n#endglsl\n";
}

// Joins count copies of piece; a count of 0 gives an empty string. Repeated("(", 3) is "(((".
std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        text += piece;
    }
    return text;
}

// Code that glslang recurses into as deep as it nests, and macros that grow without
// bound, end in a message and a status, never in a signal. What nests as deep as
// real code could is checked in full on the large stack.
TEST_F(GlslCheckTest, DeepNestingAndRunawayMacrosEndWithAMessage)
{
    // Sanitizer builds run without the memory bound, and their own stack checks
    // report an overflow in place of the system's signal.
    if (addressSanitizerBuild) {
        GTEST_SKIP() << "sanitizer builds have no memory bound and stacks of their own";
    }
    // A check that is cut short has no source line to report, so the message stands at the begin
    // line of the block being compiled, which VertexBlock puts at 1.
    const std::string stopped = "s.glsl:1: error: the check ";
    // One a and 39,999 times " + a" make the 40,000 terms. The same #if nesting is used at a depth
    // that must pass and at one that must overflow, which pins both sides. F writes its argument
    // twice, so n nested calls give 2 to the power n copies: 30 levels already make over a
    // thousand million, and 20,000 must hit the memory bound. In the stopped cases the summary
    // still follows and the status is 2, because the file was not fully checked.
    ExpectCases({
        {"40,000 chained terms",
            {{"s.glsl", VertexBlock("float a = 1.0;\nfloat b = a" + Repeated(" + a", 39999) + ";")}}, {"s.glsl"},
            Summary("s.glsl", "1 block, 0 errors, 0 warnings"), 0},
        {"100,000 nested parentheses in #if",
            {{"s.glsl", VertexBlock("#if " + Repeated("(", 100000) + "1" + Repeated(")", 100000) + "\n#endif")}},
            {"s.glsl"}, Summary("s.glsl", "1 block, 0 errors, 0 warnings"), 0},
        {"3,000,000 nested parentheses in #if",
            {{"s.glsl", VertexBlock("#if " + Repeated("(", 3000000) + "1" + Repeated(")", 3000000) + "\n#endif")}},
            {"s.glsl"},
            stopped
                + "crashed (SIGSEGV): code nested this deeply overflows glslang's stack, while compiling block 'v'\n"
                + Summary("s.glsl", "1 block, 1 error, 0 warnings"),
            2},
        {"nested macro arguments that double at each level",
            {{"s.glsl",
                VertexBlock("#define F(x) x x\nint y = " + Repeated("F(", 20000) + "1" + Repeated(")", 20000) + ";")}},
            {"s.glsl"},
            stopped + "needs more than 1024 MiB of memory, the bound per file, while compiling block 'v'\n"
                + Summary("s.glsl", "1 block, 1 error, 0 warnings"),
            2},
    });
}

// The processor time of a check is bounded by the checker's own limit when that is
// lower, so that a test need not wait out the checker's bound.
TEST_F(GlslCheckTest, ACheckThatTakesTooLongIsStopped)
{
    std::string many;
    for (int i = 0; i < 20000; i++) {
        many += "#beginglsl vertexshader v" + std::to_string(i) + "\nvoid main() {}\n#endglsl\n";
    }
    Write("many.glsl", many);
    // The soft limit alone, and both limits at one value, which ends the check at
    // once with no warning signal.
    for (const char* limit : {"ulimit -S -t 1", "ulimit -t 1"}) {
        SCOPED_TRACE(limit);
        ProcessOptions options;
        options.executable = "/bin/sh";
        // The limit is set in the shell and kept by the checker that replaces it through exec. The
        // 1 second is also the figure the message must name as its bound.
        options.arguments = {"-c", std::string(limit) + " && exec \"$0\" \"$@\"", VELLORA_GLSL_EXE, "many.glsl"};
        options.workingDirectory = directory.Path();
        ProcessRunner process(options);
        ASSERT_TRUE(process.Start()) << process.Error();
        ASSERT_TRUE(process.Wait(seconds(60))) << process.Describe();
        ASSERT_TRUE(process.Exited()) << process.Describe();
        // The line, the block and the step (compiling a block or linking it) the check had
        // come to vary from run to run.
        const std::string output = process.Stdout();
        const std::string bound = ": error: the check took more than 1 s of processor time, the bound per file, while ";
        // The offset just after "many.glsl:", 10, where the digits of the line number start. For
        // output that begins "many.glsl:301:" the digits end at lineEnd 13, and the fixed text is
        // compared from there.
        const std::size_t line = std::string("many.glsl:").size();
        const std::size_t lineEnd = output.find_first_not_of("0123456789", line);
        // Where the word for the step starts. npos is passed on as it is, since adding to it would
        // wrap round to a small and plausible position.
        const std::size_t step = lineEnd == std::string::npos ? lineEnd : lineEnd + bound.size();
        // compare throws when its position lies beyond the string, so the size is tested first;
        // this also rules out npos. Output that is too short counts as not linking and fails the
        // full comparison below, where it is printed.
        const bool linking = step <= output.size() && output.compare(step, 9, "linking '") == 0;
        const std::string stopped = bound + (linking ? "linking 'v" : "compiling block 'v");
        // The v belongs to the fixed text, so this is where the digits of the block's name start,
        // and blockEnd is the closing quote after them.
        const std::size_t block = lineEnd + stopped.size();
        const std::size_t blockEnd = output.find_first_not_of("0123456789", block);
        // The order of the conditions matters: both ends are known to be found before compare and
        // substr use them as positions, since npos would make those calls throw. The two "greater
        // than" tests ask for at least one digit in each number. The last one compares all that
        // remains, so nothing may follow the summary.
        EXPECT_TRUE(output.rfind("many.glsl:", 0) == 0 && lineEnd != std::string::npos && lineEnd > line
            && output.compare(lineEnd, stopped.size(), stopped) == 0 && blockEnd != std::string::npos
            && blockEnd > block
            && output.substr(blockEnd) == "'\n" + Summary("many.glsl", "20000 blocks, 1 error, 0 warnings"))
            << output;
        EXPECT_EQ(process.Stderr(), "");
        EXPECT_EQ(process.ExitStatus(), 2);
    }
}

TEST_F(GlslCheckTest, FileNamesArePrintedEscaped)
{
    const std::string broken = "#beginglsl codeblock c\n";
    // The files have the raw characters in their names, and the expected text has them spelt out:
    // a line feed as backslash and n, a backslash doubled, an escape character as \x1b. A name
    // with a line feed thus cannot split a message over two lines. The last case has the same
    // character in a block name, which must be escaped inside the message too.
    ExpectCases({
        {"a line feed", {{"line\nfeed.glsl", viewerFile}}, {"line\nfeed.glsl"},
            Summary("line\\nfeed.glsl", "4 blocks, 0 errors, 0 warnings"), 0},
        {"a backslash and a tab", {{"back\\slash\t.glsl", broken}}, {"back\\slash\t.glsl"},
            "back\\\\slash\\t.glsl:1: error: Unexpected EOF encountered, missing #endglsl.\n"
                + Summary("back\\\\slash\\t.glsl", "1 block, 1 error, 0 warnings"),
            1},
        {"an escape character in the name and in a block name",
            {{"esc\x1b.glsl", "#beginglsl codeblock a\x1b\n#endglsl\n#beginglsl codeblock a\x1b\n"}}, {"esc\x1b.glsl"},
            "esc\\x1b.glsl:3: error: Duplicated shader code block name `a\\x1b'.\n"
                + Summary("esc\\x1b.glsl", "1 block, 1 error, 0 warnings"),
            1},
    });
}

TEST_F(GlslCheckTest, DashReadsStandardInput)
{
    Write("viewer.glsl", viewerFile);
    Write("broken.glsl", "#beginglsl codeblock c\n#endglsl\n#endglsl\n");
    // input is the file the shell connects to standard input, found in the test's directory;
    // arguments are the checker's own.
    struct StdinCase {
        const char* label;
        const char* input;
        std::vector<std::string> arguments;
        std::string expectedOutput;
        int expectedStatus;
    };
    // Standard input appears as "<stdin>" in the messages. In the last case the first "-" reads it
    // to its end, so the second finds nothing and is reported like an empty file. That is an error
    // in content, so the status is 1 and not 2.
    const std::vector<StdinCase> cases = {
        {"the viewer's file", "viewer.glsl", {"--viewer", "-"}, Summary("<stdin>", "4 blocks, 0 errors, 0 warnings"),
            0},
        {"an error at its line", "broken.glsl", {"-"},
            "<stdin>:3: error: Unexpected #endglsl encountered.\n" + Summary("<stdin>", "1 block, 1 error, 0 warnings"),
            1},
        {"among files, read once", "viewer.glsl", {"broken.glsl", "-", "-"},
            "broken.glsl:3: error: Unexpected #endglsl encountered.\n"
                + Summary("broken.glsl", "1 block, 1 error, 0 warnings")
                + Summary("<stdin>", "4 blocks, 0 errors, 0 warnings")
                + "<stdin>: error: File contained no #beginglsl line!\n"
                + Summary("<stdin>", "0 blocks, 1 error, 0 warnings"),
            1},
    };
    for (const StdinCase& stdinCase : cases) {
        SCOPED_TRACE(stdinCase.label);
        ProcessOptions options;
        options.executable = "/bin/sh";
        // The input name becomes part of the shell's command without quotes, so it must be a plain
        // word, as both names here are. The checker's arguments travel through "$@" and need no
        // such care.
        options.arguments = {"-c", std::string("exec \"$0\" \"$@\" < ") + stdinCase.input, VELLORA_GLSL_EXE};
        // Appended after the checker's path, which the shell takes as $0, so they arrive as "$@"
        // in the same order.
        options.arguments.insert(options.arguments.end(), stdinCase.arguments.begin(), stdinCase.arguments.end());
        options.workingDirectory = directory.Path();
        ProcessRunner process(options);
        ASSERT_TRUE(process.Start()) << process.Error();
        ASSERT_TRUE(process.Wait(seconds(60))) << process.Describe();
        ASSERT_TRUE(process.Exited()) << process.Describe();
        EXPECT_EQ(process.Stdout(), stdinCase.expectedOutput);
        EXPECT_EQ(process.Stderr(), "");
        EXPECT_EQ(process.ExitStatus(), stdinCase.expectedStatus);
    }
}

// The checker needs no GL context, and links no library of one: it runs where no GL
// driver is installed.
TEST_F(GlslCheckTest, LinksNoGraphicsLibrary)
{
    ProcessOptions options;
    options.executable = "/bin/sh";
    // The shell exits with 77 when readelf is not installed, which keeps a missing tool apart from
    // a failure of readelf itself. Otherwise readelf -d lists the dynamic section, whose NEEDED
    // entries name the libraries the program is linked with directly.
    options.arguments = {"-c", "command -v readelf >/dev/null || exit 77; exec readelf -d \"$0\"", VELLORA_GLSL_EXE};
    ProcessRunner process(options);
    ASSERT_TRUE(process.Start()) << process.Error();
    ASSERT_TRUE(process.Wait(seconds(60))) << process.Describe();
    // Tested before the status is required to be 0, so a machine without the tool skips the test
    // instead of failing it.
    if (process.ExitStatus() == 77) {
        GTEST_SKIP() << "no readelf here";
    }
    ASSERT_EQ(process.ExitStatus(), 0) << process.Stderr();
    const std::string dynamic = process.Stdout();
    // At least one NEEDED entry has to be there. Without this check, empty or unfamiliar output
    // would pass the loop below, which looks only for things that must be absent.
    EXPECT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    // readelf prints a library as "[libGL.so.1]", so the opening bracket ties each entry to the
    // start of a name, and the dot after libGL keeps that entry from matching longer names that
    // begin the same way.
    for (const char* library : {"[libGL.", "[libGLX", "[libGLEW", "[libglfw", "[libOpenGL", "[libEGL"}) {
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
    }
}

} // namespace
