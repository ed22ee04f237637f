/*
 * Compiles the units of one shader program with glslang, links them, and turns glslang's messages
 * into diagnostics at lines of the shader file. Compile must run before Link, which links the
 * shaders Compile stored, and Link needs at least one unit. The lists units, shaders and compiled
 * run in parallel, so an index from unit_index serves for all three, but the last two can be
 * shorter when Compile stops early. Place translates a glslang location to a file line, and link
 * messages, which have none, are located through the declarations they quote.
 */
#include "GlslangProgram.h"

#include "GlslDeclarations.h"
#include "InfoLog.h"

#include <glslang/Public/ResourceLimits.h>

#include <cassert>
#include <limits>
#include <set>
#include <utility>

namespace {

// The stages a viewer-style program can have, in pipeline order.
const EShLanguage pipeline[] = {EShLangVertex, EShLangGeometry, EShLangFragment};

// What desktop GL assumes for a shader without a "#version" line.
constexpr int defaultGlslVersion = 110;

// glslang takes each source string's length as an int.
constexpr std::size_t maxSourceLength = static_cast<std::size_t>(std::numeric_limits<int>::max());

// The reverse of StageName for the stages in pipeline. The output argument is left as it was when
// no name matches.
bool stage_from_name(const std::string& name, EShLanguage& stage)
{
    for (EShLanguage candidate : pipeline) {
        if (name == StageName(candidate)) {
            stage = candidate;
            return true;
        }
    }
    return false;
}

// glslang quotes the declarations its link messages are about (" vec3 theColor");
// the last word of the last quoted text is the variable's name.
std::string last_quoted_name(const std::string& text)
{
    const std::size_t close = text.rfind('"');
    // A closing quote at position 0 has no partner, and close - 1 would wrap round and make rfind
    // search the whole text.
    const std::size_t open = close == std::string::npos || close == 0 ? std::string::npos : text.rfind('"', close - 1);
    if (open == std::string::npos) {
        return std::string();
    }
    const std::string quoted = text.substr(open + 1, close - open - 1);
    const std::size_t start = quoted.find_last_of(" \t");
    // For the quoted text " vec3 theColor" the last blank is at index 5, so the result is
    // "theColor". Text without a blank is returned whole.
    return start == std::string::npos ? quoted : quoted.substr(start + 1);
}

// The stages a link message is about: "Linking vertex and fragment stages: ..." or
// "Linking geometry stage: ...". False for other messages.
bool linked_stages(const std::string& text, std::vector<std::string>& stages)
{
    const std::string lead = "Linking ";
    const std::size_t colon = text.find(':');
    if (text.compare(0, lead.size(), lead) != 0 || colon == std::string::npos) {
        return false;
    }
    // "Linking vertex and fragment stages: ..." gives the subject "vertex and fragment stages".
    // Dropping " stages" and splitting at " and ", which is 5 characters long, leaves "vertex" and
    // "fragment".
    std::string subject = text.substr(lead.size(), colon - lead.size());
    for (const char* tail : {" stages", " stage"}) {
        const std::string ending = tail;
        if (subject.size() > ending.size()
            && subject.compare(subject.size() - ending.size(), ending.size(), ending) == 0) {
            subject.erase(subject.size() - ending.size());
            const std::size_t and_ = subject.find(" and ");
            if (and_ == std::string::npos) {
                stages = {subject};
            } else {
                stages = {subject.substr(0, and_), subject.substr(and_ + 5)};
            }
            return true;
        }
    }
    return false;
}

} // namespace

EShLanguage StageOfBlockType(int type)
{
    switch (type) {
    case shaderfile::vertexBlock:
        return EShLangVertex;
    case shaderfile::fragmentBlock:
        return EShLangFragment;
    case shaderfile::geometryBlock:
        return EShLangGeometry;
    default:
        assert(false && "a code block has no stage");
        // Reached where NDEBUG turns the assert off, so that the function still returns a value.
        return EShLangVertex;
    }
}

const char* StageName(EShLanguage stage)
{
    switch (stage) {
    case EShLangVertex:
        return "vertex";
    case EShLangFragment:
        return "fragment";
    case EShLangGeometry:
        return "geometry";
    default:
        return "other";
    }
}

GlslangProgram::GlslangProgram(std::vector<ShaderUnit> units)
    : units(std::move(units))
{
}

// glslang wants a linked program destroyed before the shaders it links.
GlslangProgram::~GlslangProgram()
{
    // A destructor's body runs before the members are destroyed, so the program goes first
    // whatever order the members are declared in.
    program.reset();
}

bool GlslangProgram::Compile(FileReport& report)
{
    bool allCompiled = true;
    for (std::size_t i = 0; i < units.size(); i++) {
        // Set before parsing starts, so that a check stopped inside glslang can name the block it
        // was working on.
        report.SetActivity(units[i].stageBlock->BeginLine(), "compiling block '" + units[i].stageBlock->name + "'");
        std::vector<const char*> texts;
        std::vector<int> lengths;
        for (const shaderfile::Block* block : units[i].blocks) {
            // Tested before the cast to int below, which could not hold a larger length. Returning
            // here leaves shaders and compiled shorter than units, which Stage and Layouts allow
            // for.
            if (block->text.size() > maxSourceLength) {
                report.Error(block->BeginLine(), "block '" + block->name + "' is too long for glslang");
                return false;
            }
            // Each block is a source string of its own, so the string number in a glslang location
            // is an index into the unit's blocks. Place depends on that.
            texts.push_back(block->text.data());
            lengths.push_back(static_cast<int>(block->text.size()));
        }
        auto shader = std::make_unique<glslang::TShader>(units[i].stage);
        // glslang keeps these pointers instead of copying the text, so texts and lengths must stay
        // alive until parse returns. The explicit lengths mean that the text may contain NUL
        // bytes.
        shader->setStringsWithLengths(texts.data(), lengths.data(), static_cast<int>(texts.size()));
        const bool ok = shader->parse(GetDefaultResources(), defaultGlslVersion, false, EShMsgDefault);
        // Stored even when parsing failed, which keeps the index equal to the unit's and lets
        // report_compile_log, called next, read the log from shaders.
        shaders.push_back(std::move(shader));
        compiled.push_back(ok);
        report_compile_log(i, report);
        // A failed unit doesn't end the loop, so the faults of the later units are reported in the
        // same run.
        allCompiled = allCompiled && ok;
    }
    return allCompiled;
}

bool GlslangProgram::Link(FileReport& report)
{
    std::string names;
    for (const ShaderUnit& unit : units) {
        // The first name gets a bare quote and later ones a comma before it: 'v', 'f'.
        names += (names.empty() ? "'" : ", '") + unit.stageBlock->name + "'";
    }
    report.SetActivity(units.front().stageBlock->BeginLine(), "linking " + names);
    program = std::make_unique<glslang::TProgram>();
    for (const auto& shader : shaders) {
        // The program gets a plain pointer; shaders remains the owner and has to outlive the
        // program.
        program->addShader(shader.get());
    }
    const bool linked = program->link(EShMsgDefault);
    report_link_log(report);
    // Runs whether or not linking succeeded, so one call reports the link messages as well as the
    // mismatched inputs.
    const bool interfacesMatch = check_interfaces(report);
    return linked && interfacesMatch;
}

const glslang::TIntermediate* GlslangProgram::Stage(EShLanguage stage) const
{
    const int index = unit_index(stage);
    const bool hasCompiled
        = index >= 0 && static_cast<std::size_t>(index) < compiled.size() && compiled[static_cast<std::size_t>(index)];
    // Stage answers for units that compiled, while Layouts also gives the tree of one whose parse
    // failed. Code that relies on complete declarations should ask Stage.
    return hasCompiled ? Layouts(stage) : nullptr;
}

const glslang::TIntermediate* GlslangProgram::Layouts(EShLanguage stage) const
{
    const int index = unit_index(stage);
    if (index < 0 || static_cast<std::size_t>(index) >= shaders.size()) {
        return nullptr;
    }
    return shaders[static_cast<std::size_t>(index)]->getIntermediate();
}

const ShaderUnit* GlslangProgram::Unit(EShLanguage stage) const
{
    const int index = unit_index(stage);
    return index < 0 ? nullptr : &units[static_cast<std::size_t>(index)];
}

FilePlace GlslangProgram::Place(EShLanguage stage, const glslang::TSourceLoc& loc) const
{
    const ShaderUnit* unit = Unit(stage);
    assert(unit != nullptr);
    // A negative string number stands for no block, so the stage's own block is used and the place
    // doesn't count as moved. It also has to be ruled out before the cast to an unsigned type
    // below.
    if (loc.string < 0) {
        return {unit->stageBlock->BeginLine(), false};
    }
    const bool inUnit = static_cast<std::size_t>(loc.string) < unit->blocks.size();
    const shaderfile::Block* block = inUnit ? unit->blocks[static_cast<std::size_t>(loc.string)] : unit->stageBlock;
    // A #line directive sets the line and string numbers glslang counts on with to
    // anything; only a place inside the block can be told. glslang puts the end of
    // a block's text on the line after its last, which is the block's end line.
    const auto line = static_cast<unsigned long long>(loc.line);
    if (inUnit && loc.line >= 1 && line <= block->LineCount() + 1) {
        return {block->FileLine(line), false};
    }
    return {block->BeginLine(), true};
}

unsigned long long GlslangProgram::FileLine(EShLanguage stage, const glslang::TSourceLoc& loc) const
{
    return Place(stage, loc).line;
}

unsigned long long GlslangProgram::DeclarationLine(EShLanguage stage, const GlobalVariable& variable) const
{
    const ShaderUnit* unit = Unit(stage);
    assert(unit != nullptr);
    // The blocks are searched in the order glslang was given them, and the first match wins. The
    // search uses the interface name because an interface block is declared under its block name.
    // Failing that, the first use is the next best place, and then the stage's block.
    for (const shaderfile::Block* block : unit->blocks) {
        const int line = DeclarationLineInText(block->text, variable.interfaceName);
        if (line > 0) {
            return block->FileLine(line);
        }
    }
    return variable.Used() ? FileLine(stage, variable.firstUse) : unit->stageBlock->BeginLine();
}

int GlslangProgram::unit_index(EShLanguage stage) const
{
    for (std::size_t i = 0; i < units.size(); i++) {
        if (units[i].stage == stage) {
            return static_cast<int>(i);
        }
    }
    // Callers have to test for -1 before they cast the index to an unsigned type.
    return -1;
}

// After an error glslang goes on with a stand-in of the faulty expression and often
// reports the same fault again at the same place ("cannot convert" after an
// undeclared identifier); only the first error of a place is the problem.
void GlslangProgram::report_compile_log(std::size_t unit, FileReport& report) const
{
    std::set<std::pair<int, int>> placesWithError;
    for (const InfoLogMessage& message : ParseInfoLog(shaders[unit]->getInfoLog())) {
        // The order of the tests matters: a warning never reaches emplace, so it can't claim a
        // place and hide an error that follows there. Errors without a string number are not
        // filtered here.
        if (message.severity == Severity::error && message.string >= 0
            && !placesWithError.emplace(message.string, message.line).second) {
            continue;
        }
        glslang::TSourceLoc loc;
        loc.init(message.string);
        loc.line = message.line;
        const FilePlace place = Place(units[unit].stage, loc);
        // Different places can collapse to the same file line, for instance when a #line directive
        // moved them; Add then drops texts that are equal as well.
        report.Add(message.severity, place.line,
            place.moved ? message.text + " (a #line directive moved it outside its block)" : message.text);
    }
}

void GlslangProgram::report_link_log(FileReport& report) const
{
    for (const InfoLogMessage& message : ParseInfoLog(program->getInfoLog())) {
        report.Add(message.severity, link_message_line(message.text), message.text);
    }
}

// Link messages carry no line. One about two stages points at the declaration it
// quotes in the later stage, else at that stage's block; one about a single stage at
// that stage's block.
unsigned long long GlslangProgram::link_message_line(const std::string& text) const
{
    std::vector<std::string> stages;
    EShLanguage stage = EShLangVertex;
    const bool aboutStages = linked_stages(text, stages);
    // stages[1] is the later stage of the pair. stage_from_name has to come before Unit, since it
    // fills in the stage Unit looks up.
    if (aboutStages && stages.size() == 2 && stage_from_name(stages[1], stage) && Unit(stage) != nullptr) {
        const glslang::TIntermediate* shader = Stage(stage);
        const std::string name = last_quoted_name(text);
        for (glslang::TStorageQualifier storage : {glslang::EvqVaryingIn, glslang::EvqUniform}) {
            // A stage that failed to compile gives empty lists, so the search finds nothing and
            // the message lands on the stage's block.
            const std::vector<GlobalVariable> variables
                = shader == nullptr ? std::vector<GlobalVariable>() : GlobalVariables(*shader, storage);
            const GlobalVariable* variable = FindVariable(variables, name);
            if (variable != nullptr) {
                return DeclarationLine(stage, *variable);
            }
        }
        return Unit(stage)->stageBlock->BeginLine();
    }
    if (aboutStages && stages.size() == 1 && stage_from_name(stages[0], stage) && Unit(stage) != nullptr) {
        return Unit(stage)->stageBlock->BeginLine();
    }
    // Messages of another form, or about a stage this program lacks, go to the first unit's block.
    return units.front().stageBlock->BeginLine();
}

bool GlslangProgram::check_interfaces(FileReport& report) const
{
    bool match = true;
    const glslang::TIntermediate* producer = nullptr;
    EShLanguage producerStage = EShLangVertex;
    for (EShLanguage stage : pipeline) {
        const glslang::TIntermediate* consumer = Stage(stage);
        // A stage that is absent or failed to compile is skipped and producer stays as it was.
        // Without a geometry stage, fragment inputs are thus compared with vertex outputs; with
        // one, they are compared with the geometry outputs.
        if (consumer == nullptr) {
            continue;
        }
        if (producer != nullptr) {
            const std::vector<GlobalVariable> outputs = GlobalVariables(*producer, glslang::EvqVaryingOut);
            for (const GlobalVariable& input : GlobalVariables(*consumer, glslang::EvqVaryingIn)) {
                bool written = false;
                for (const GlobalVariable& output : outputs) {
                    // Compared by interface name, so two blocks named alike match even if their
                    // instance names differ.
                    written = written || output.interfaceName == input.interfaceName;
                }
                // An input the code never refers to may lack an output. The loop goes on after a
                // mismatch, so each such input gets its own error.
                if (input.Used() && !written) {
                    report.Error(DeclarationLine(stage, input),
                        "'" + input.name + "' : " + StageName(stage) + " input is not an output of the "
                            + StageName(producerStage) + " stage");
                    match = false;
                }
            }
        }
        producer = consumer;
        producerStage = stage;
    }
    return match;
}
