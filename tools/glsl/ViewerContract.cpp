/*
 * Holds a shader file's parsed blocks against the tables in viewershaders and reports mismatches
 * to a FileReport. For each viewer program, check_program gathers the blocks it names, compiles
 * them, inspects vertex inputs and the geometry input primitive, then links and checks uniforms.
 * The steps build on each other: a missing or mistyped block stops that program before compiling,
 * and a failed compile or link stops it before the uniforms, which need reflection data from the
 * linked program. Findings go straight into the report, so the helpers return only what later
 * steps need.
 */
#include "ViewerContract.h"

#include "GlslDeclarations.h"
#include "GlslangProgram.h"

#include "ViewerShaderContract.h"

#include <cassert>
#include <cctype>
#include <cstring>
#include <sstream>

namespace {

using viewershaders::BlockName;
using viewershaders::ProgramContract;
using viewershaders::UniformName;
using viewershaders::UniformType;

// The viewer's block of that name.
const BlockName& required_block(const char* name)
{
    // The names come from the program table, so each one is expected in viewerBlocks. With NDEBUG
    // the assert vanishes, and the first entry is returned so that the reference still has an
    // object to bind to.
    for (const BlockName& block : viewershaders::viewerBlocks) {
        if (std::strcmp(block.name, name) == 0) {
            return block;
        }
    }
    assert(false && "a program names a block the viewer does not list");
    return viewershaders::viewerBlocks[0];
}

// The attributes the viewer feeds, by location. A vertex input whose name says which
// of them it is (vertPos, inColour, aNormal) must sit at that one's location.
struct Attribute {
    unsigned int location;
    const char* meaning;
    const char* nameHint;
};

// Hints must be lower case, because attribute_named_by lowers the input's name before searching it
// for them: inColour becomes "incolour", which holds "col".
const Attribute attributes[] = {{viewershaders::positionAttrib, "position", "pos"},
    {viewershaders::colorAttrib, "colour", "col"}, {viewershaders::normalAttrib, "normal", "norm"}};
static_assert(sizeof(attributes) / sizeof(attributes[0]) == viewershaders::attribCount, "an attribute without a hint");

// "0 (position), 1 (colour) and 2 (normal)".
std::string fed_locations()
{
    std::string text;
    const std::size_t count = sizeof(attributes) / sizeof(attributes[0]);
    for (std::size_t i = 0; i < count; i++) {
        if (i > 0) {
            // With three entries, i = 1 gets ", " and i = 2, the last, gets " and ".
            text += i + 1 == count ? " and " : ", ";
        }
        text += std::to_string(attributes[i].location) + " (" + attributes[i].meaning + ")";
    }
    return text;
}

std::string quoted(const std::string& name)
{
    return "'" + name + "'";
}

bool has_type(const glslang::TType& type, UniformType wanted)
{
    // An array reports the basic type and matrix shape of its elements, so without this test a
    // mat4 array would pass as a mat4.
    if (type.isArray() || type.isStruct()) {
        return false;
    }
    if (wanted == UniformType::mat4) {
        return type.getBasicType() == glslang::EbtFloat && type.isMatrix() && type.getMatrixCols() == 4
            && type.getMatrixRows() == 4;
    }
    // Either type will do, since glUniform1i can set an int or a bool uniform.
    return (type.getBasicType() == glslang::EbtInt || type.getBasicType() == glslang::EbtBool) && type.isScalar();
}

// The wording for error messages; it has to stay in step with what has_type accepts.
const char* type_name(UniformType type)
{
    return type == UniformType::mat4 ? "mat4" : "int or bool";
}

// The one attribute whose hint the name holds, or null when it holds none or several.
const Attribute* attribute_named_by(const std::string& name)
{
    std::string lowered;
    for (char c : name) {
        // std::tolower is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast to unsigned char.
        lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    const Attribute* found = nullptr;
    for (const Attribute& attribute : attributes) {
        if (lowered.find(attribute.nameHint) != std::string::npos) {
            if (found != nullptr) {
                // A name such as posNormal holds both "pos" and "norm", so it settles nothing and
                // no particular location is demanded of it.
                return nullptr;
            }
            found = &attribute;
        }
    }
    return found;
}

// False after reporting when the block is missing or of another type.
bool check_block(const std::vector<shaderfile::Block>& blocks, const BlockName& required, FileReport& report)
{
    const shaderfile::Block* block = shaderfile::FindBlock(blocks, required.name);
    const std::string typeWord = shaderfile::typeWords[required.type];
    if (block == nullptr) {
        report.Error(0, "no block " + quoted(required.name) + ": the viewer needs it as a " + typeWord);
        return false;
    }
    if (block->type != required.type) {
        report.Error(block->BeginLine(),
            "block " + quoted(required.name) + " is a " + shaderfile::typeWords[block->type]
                + ": the viewer needs it as a " + typeWord);
        return false;
    }
    return true;
}

void check_attributes(const GlslangProgram& program, FileReport& report)
{
    const glslang::TIntermediate* vertex = program.Stage(EShLangVertex);
    // check_program calls this even after a failed compile, so there may be no vertex stage to
    // inspect.
    if (vertex == nullptr) {
        return;
    }
    for (const GlobalVariable& input : GlobalVariables(*vertex, glslang::EvqVaryingIn)) {
        const unsigned long long line = program.DeclarationLine(EShLangVertex, input);
        const glslang::TType& type = *input.type;
        const std::string name = quoted(input.name);
        // There is no continue here: an input of the wrong type still has its location checked and
        // can give two errors.
        if (type.getBasicType() != glslang::EbtFloat || type.isMatrix() || type.isArray()) {
            report.Error(line, name + " : attribute is " + GlslTypeName(type) + ": the viewer feeds float vectors");
        }
        const glslang::TQualifier& qualifier = type.getQualifier();
        if (!qualifier.hasLocation()) {
            report.Error(line, name + " : attribute has no layout location: the viewer feeds " + fed_locations());
            // Without a location the qualifier holds only a marker value, which the comparisons
            // below would report as if it were real.
            continue;
        }
        const unsigned int location = qualifier.layoutLocation;
        const Attribute* named = attribute_named_by(input.name);
        if (location >= viewershaders::attribCount) {
            // An out-of-range location is reported first and alone. Otherwise the name decides:
            // aNormal at location 1 is in range, but its hint belongs to location 2, so it is an
            // error, while a name with no hint may sit at any fed location.
            report.Error(line,
                name + " : attribute at location " + std::to_string(location) + ": the viewer feeds only "
                    + fed_locations());
        } else if (named != nullptr && named->location != location) {
            report.Error(line,
                name + " : attribute at location " + std::to_string(location) + ": the viewer feeds the "
                    + named->meaning + " at location " + std::to_string(named->location));
        }
    }
}

// The line of the geometry block's input layout that names primitive, else its
// begin line.
unsigned long long input_layout_line(const shaderfile::Block& block, const std::string& primitive)
{
    std::istringstream lines(block.text);
    std::string line;
    // Lines of the block's text are counted from 1, and FileLine turns that count into a line of
    // the file. Both words must stand on the same line, so a layout split over several lines falls
    // back to the begin line.
    for (int number = 1; std::getline(lines, line); number++) {
        if (line.find("layout") != std::string::npos && line.find(primitive) != std::string::npos) {
            return block.FileLine(number);
        }
    }
    return block.BeginLine();
}

void check_input_primitive(const GlslangProgram& program, FileReport& report)
{
    const glslang::TIntermediate* geometry = program.Layouts(EShLangGeometry);
    const glslang::TLayoutGeometry input = geometry == nullptr ? glslang::ElgNone : InputPrimitive(*geometry);
    // ElgNone stands both for no geometry stage and for no input primitive found; neither is
    // reported here.
    if (input == glslang::ElgNone || input == glslang::ElgTriangles) {
        return;
    }
    const std::string primitive = glslang::TQualifier::getGeometryString(input);
    const shaderfile::Block& block = *program.Unit(EShLangGeometry)->stageBlock;
    report.Error(input_layout_line(block, primitive),
        quoted(primitive) + " : geometry input primitive: the viewer draws triangles");
}

// The first declaration of a uniform named name in the program's stages, and its
// stage; false when no stage declares one.
bool find_uniform_declaration(
    const GlslangProgram& program, const std::string& name, GlobalVariable& declaration, EShLanguage& stage)
{
    for (const ShaderUnit& unit : program.Units()) {
        const glslang::TIntermediate* shader = program.Stage(unit.stage);
        if (shader == nullptr) {
            continue;
        }
        const std::vector<GlobalVariable> uniforms = GlobalVariables(*shader, glslang::EvqUniform);
        if (const GlobalVariable* variable = FindVariable(uniforms, name)) {
            // Copied out, because the uniforms vector ends with this pass of the loop.
            declaration = *variable;
            stage = unit.stage;
            return true;
        }
    }
    return false;
}

// Reports at most one error per uniform, in the order missing, wrong type, unused. The declaration
// comes from the separate stages, while the index comes from the linked program's reflection, so
// buildReflection must have run first.
void check_uniform(GlslangProgram& program, const char* programName, const UniformName& required, FileReport& report)
{
    GlobalVariable declared {};
    EShLanguage stage = EShLangVertex;
    const bool isDeclared = find_uniform_declaration(program, required.name, declared, stage);
    const std::string name = quoted(required.name);
    const std::string wanted = type_name(required.type);
    const glslang::TProgram& linked = program.Linked();
    const int index = linked.getReflectionIndex(required.name);
    if (!isDeclared) {
        report.Error(0,
            "the " + std::string(programName) + " program has no uniform " + name + ": the viewer sets it as "
                + wanted);
        return;
    }
    const unsigned long long line = program.DeclarationLine(stage, declared);
    if (!has_type(*declared.type, required.type)) {
        // A uniform that is declared but unused has no reflection entry and so a negative index,
        // which is how it is told apart from a missing one.
        report.Error(
            line, name + " : uniform is " + GlslTypeName(*declared.type) + ": the viewer sets it as " + wanted);
    } else if (index < 0) {
        report.Error(line,
            name + " : uniform is not used by the " + programName
                + " program: the GL drops it and the viewer's value has no effect");
    }
}

void check_program(
    const std::vector<shaderfile::Block>& blocks, const ProgramContract& viewerProgram, FileReport& report)
{
    std::vector<ShaderUnit> units;
    bool complete = true;
    for (std::size_t i = 0; i < viewerProgram.blockCount; i++) {
        const BlockName& required = required_block(viewerProgram.blocks[i]);
        // check_block stands on the left of && so that it runs for each block even after one has
        // failed; the other way round, only the first bad block would be reported.
        complete = check_block(blocks, required, report) && complete;
        if (complete) {
            // Not null, since check_block has just found a block by this name.
            const shaderfile::Block* block = shaderfile::FindBlock(blocks, required.name);
            units.push_back({StageOfBlockType(block->type), {block}, block});
        }
    }
    if (!complete) {
        return;
    }
    GlslangProgram program(units);
    // The result is kept rather than acted on at once, so that attribute and input primitive
    // errors can be reported alongside compile errors.
    const bool compiled = program.Compile(report);
    check_attributes(program, report);
    check_input_primitive(program, report);
    if (!compiled || !program.Link(report)) {
        return;
    }
    // Fills the tables that getReflectionIndex reads in check_uniform, so it has to come after
    // linking and before the loop.
    program.Linked().buildReflection();
    for (std::size_t i = 0; i < viewerProgram.uniformCount; i++) {
        check_uniform(program, viewerProgram.name, viewerProgram.uniforms[i], report);
    }
}

} // namespace

void CheckViewerContract(const std::vector<shaderfile::Block>& blocks, FileReport& report)
{
    // Each program is checked on its own: a failure in one does not stop the next, and a block
    // named by both is checked in both passes.
    for (const ProgramContract& viewerProgram : viewershaders::viewerPrograms) {
        check_program(blocks, viewerProgram, report);
    }
}

bool ViewerCompilesBlock(const shaderfile::Block& block)
{
    for (const BlockName& required : viewershaders::viewerBlocks) {
        // The same name and type test that check_block makes; a block with a viewer name but
        // another type does not count.
        if (block.name == required.name && block.type == required.type) {
            return true;
        }
    }
    return false;
}
