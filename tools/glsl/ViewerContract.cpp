#include "ViewerContract.h"

#include "GlslDeclarations.h"
#include "GlslangProgram.h"

#include <cctype>
#include <sstream>

namespace {

struct RequiredBlock {
    const char* name;
    int type;
};

const RequiredBlock simpleVertex {"vertexShader_PosColorOnly2", vertexBlock};
const RequiredBlock sharedFragment {"fragmentShader_simple", fragmentBlock};
const RequiredBlock normalsVertex {"vertexShader_PosColorNormalInfo", vertexBlock};
const RequiredBlock normalsGeometry {"geomShaderNormals", geometryBlock};

enum class UniformKind { mat4, intOrBool };

struct RequiredUniform {
    const char* name;
    UniformKind kind;
};

struct ViewerProgram {
    const char* name;
    std::vector<RequiredBlock> blocks;
    std::vector<RequiredUniform> uniforms;
};

const ViewerProgram viewerPrograms[] = {
    {"simple", {simpleVertex, sharedFragment},
        {{"projectionMatrix", UniformKind::mat4}, {"modelviewMatrix", UniformKind::mat4}}},
    {"normals", {normalsVertex, normalsGeometry, sharedFragment},
        {{"projectionMatrix", UniformKind::mat4}, {"modelviewMatrix", UniformKind::mat4},
            {"drawEdges", UniformKind::intOrBool}, {"cullBackFaces", UniformKind::intOrBool}}},
};

// The attributes the viewer feeds, by location. A vertex input whose name says which
// of them it is (vertPos, inColour, aNormal) must sit at that one's location.
struct Attribute {
    int location;
    const char* meaning;
    const char* nameHint;
};

const Attribute attributes[] = {{0, "position", "pos"}, {1, "colour", "col"}, {2, "normal", "norm"}};

// "0 (position), 1 (colour) and 2 (normal)".
std::string fed_locations()
{
    std::string text;
    const std::size_t count = sizeof(attributes) / sizeof(attributes[0]);
    for (std::size_t i = 0; i < count; i++) {
        if (i > 0) {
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

bool has_kind(const glslang::TType& type, UniformKind kind)
{
    if (type.isArray() || type.isStruct()) {
        return false;
    }
    if (kind == UniformKind::mat4) {
        return type.getBasicType() == glslang::EbtFloat && type.isMatrix() && type.getMatrixCols() == 4
            && type.getMatrixRows() == 4;
    }
    return (type.getBasicType() == glslang::EbtInt || type.getBasicType() == glslang::EbtBool) && type.isScalar();
}

const char* kind_name(UniformKind kind)
{
    return kind == UniformKind::mat4 ? "mat4" : "int or bool";
}

// The one attribute whose hint the name holds, or null when it holds none or several.
const Attribute* attribute_named_by(const std::string& name)
{
    std::string lowered;
    for (char c : name) {
        lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    const Attribute* found = nullptr;
    for (const Attribute& attribute : attributes) {
        if (lowered.find(attribute.nameHint) != std::string::npos) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &attribute;
        }
    }
    return found;
}

// False after reporting when the block is missing or of another type.
bool check_block(const std::vector<ShaderBlock>& blocks, const RequiredBlock& required, FileReport& report)
{
    const ShaderBlock* block = FindBlock(blocks, required.name);
    const std::string& typeWord = BlockTypeWord(required.type);
    if (block == nullptr) {
        report.Error(0, "no block " + quoted(required.name) + ": the viewer needs it as a " + typeWord);
        return false;
    }
    if (block->type != required.type) {
        report.Error(block->BeginLine(),
            "block " + quoted(required.name) + " is a " + BlockTypeWord(block->type) + ": the viewer needs it as a "
                + typeWord);
        return false;
    }
    return true;
}

void check_attributes(const GlslangProgram& program, FileReport& report)
{
    const glslang::TIntermediate* vertex = program.Stage(EShLangVertex);
    if (vertex == nullptr) {
        return;
    }
    for (const GlobalVariable& input : GlobalVariables(*vertex, glslang::EvqVaryingIn)) {
        const unsigned long long line = program.DeclarationLine(EShLangVertex, input);
        const glslang::TType& type = *input.type;
        const std::string name = quoted(input.name);
        if (type.getBasicType() != glslang::EbtFloat || type.isMatrix() || type.isArray()) {
            report.Error(line, name + " : attribute is " + GlslTypeName(type) + ": the viewer feeds float vectors");
        }
        const glslang::TQualifier& qualifier = type.getQualifier();
        if (!qualifier.hasLocation()) {
            report.Error(line, name + " : attribute has no layout location: the viewer feeds " + fed_locations());
            continue;
        }
        const int location = static_cast<int>(qualifier.layoutLocation);
        const Attribute* named = attribute_named_by(input.name);
        if (location >= static_cast<int>(sizeof(attributes) / sizeof(attributes[0]))) {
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
unsigned long long input_layout_line(const ShaderBlock& block, const std::string& primitive)
{
    std::istringstream lines(block.text);
    std::string line;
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
    if (geometry == nullptr || geometry->getInputPrimitive() == glslang::ElgNone
        || geometry->getInputPrimitive() == glslang::ElgTriangles) {
        return;
    }
    const std::string primitive = glslang::TQualifier::getGeometryString(geometry->getInputPrimitive());
    const ShaderBlock& block = *program.Unit(EShLangGeometry)->stageBlock;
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
            declaration = *variable;
            stage = unit.stage;
            return true;
        }
    }
    return false;
}

void check_uniform(
    GlslangProgram& program, const char* programName, const RequiredUniform& required, FileReport& report)
{
    GlobalVariable declared {};
    EShLanguage stage = EShLangVertex;
    const bool isDeclared = find_uniform_declaration(program, required.name, declared, stage);
    const std::string name = quoted(required.name);
    const std::string wanted = kind_name(required.kind);
    const glslang::TProgram& linked = program.Linked();
    const int index = linked.getReflectionIndex(required.name);
    if (!isDeclared) {
        report.Error(0,
            "the " + std::string(programName) + " program has no uniform " + name + ": the viewer sets it as "
                + wanted);
        return;
    }
    const unsigned long long line = program.DeclarationLine(stage, declared);
    if (!has_kind(*declared.type, required.kind)) {
        report.Error(
            line, name + " : uniform is " + GlslTypeName(*declared.type) + ": the viewer sets it as " + wanted);
    } else if (index < 0) {
        report.Error(line,
            name + " : uniform is not used by the " + programName
                + " program: the GL drops it and the viewer's value has no effect");
    }
}

void check_program(const std::vector<ShaderBlock>& blocks, const ViewerProgram& viewerProgram, FileReport& report)
{
    std::vector<ShaderUnit> units;
    bool complete = true;
    for (const RequiredBlock& required : viewerProgram.blocks) {
        complete = check_block(blocks, required, report) && complete;
        if (complete) {
            const ShaderBlock* block = FindBlock(blocks, required.name);
            units.push_back({StageOfBlockType(block->type), {block}, block});
        }
    }
    if (!complete) {
        return;
    }
    GlslangProgram program(units);
    const bool compiled = program.Compile(report);
    check_attributes(program, report);
    check_input_primitive(program, report);
    if (!compiled || !program.Link(report)) {
        return;
    }
    program.Linked().buildReflection();
    for (const RequiredUniform& uniform : viewerProgram.uniforms) {
        check_uniform(program, viewerProgram.name, uniform, report);
    }
}

} // namespace

void CheckViewerContract(const std::vector<ShaderBlock>& blocks, FileReport& report)
{
    for (const ViewerProgram& viewerProgram : viewerPrograms) {
        check_program(blocks, viewerProgram, report);
    }
}

bool ViewerCompilesBlock(const ShaderBlock& block)
{
    for (const RequiredBlock& required : {simpleVertex, sharedFragment, normalsVertex, normalsGeometry}) {
        if (block.name == required.name && block.type == required.type) {
            return true;
        }
    }
    return false;
}
