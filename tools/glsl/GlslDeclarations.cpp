/*
 * Reads a parsed shader's tree to list its globals, and reads source text to find where they are
 * declared. GlobalVariables takes the declarations from the linker object list and pairs each with
 * its first use, which a separate walk over the rest of the tree collects by symbol id. Since the
 * tree has no declaration lines, DeclarationLineInText scans the source for them word by word
 * instead of parsing it. GlslTypeName turns a glslang type back into GLSL spelling.
 */
#include "GlslDeclarations.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace {

using glslang::TIntermAggregate;
using glslang::TIntermSymbol;

// glslang keeps every global a shader declares as a list of symbols at the end of
// the tree, apart from the code.
const TIntermAggregate* linker_objects(const glslang::TIntermediate& shader)
{
    TIntermNode* root = shader.getTreeRoot();
    TIntermAggregate* sequence = root == nullptr ? nullptr : root->getAsAggregate();
    // Covers both a shader without a tree and a root that is not an aggregate; GlobalVariables
    // then returns an empty list.
    if (sequence == nullptr) {
        return nullptr;
    }
    for (TIntermNode* child : sequence->getSequence()) {
        TIntermAggregate* aggregate = child->getAsAggregate();
        if (aggregate != nullptr && aggregate->getOp() == glslang::EOpLinkerObjects) {
            return aggregate;
        }
    }
    return nullptr;
}

// Where the code first refers to each symbol, by symbol id, leaving out the list of
// declarations.
class SymbolUses : public glslang::TIntermTraverser {
public:
    bool visitAggregate(glslang::TVisit, TIntermAggregate* node) override
    {
        // Returning false stops the traverser from descending into the declaration list. Without
        // this, each listed global would be recorded as used merely because it is declared.
        return node->getOp() != glslang::EOpLinkerObjects;
    }
    // emplace leaves an existing entry alone, so the first reference met in the walk stays and
    // later ones are ignored.
    void visitSymbol(TIntermSymbol* symbol) override { firstUses.emplace(symbol->getId(), symbol->getLoc()); }

    std::map<long long, glslang::TSourceLoc> firstUses;
};

bool is_identifier_char(char c)
{
    // isalnum is undefined for negative values other than EOF, which a non-ASCII byte is where
    // char is signed; hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The identifiers and keywords of a line of code without comments.
std::vector<std::string> words_of(const std::string& code)
{
    // Runs of identifier characters become words and the rest separates them: "in vec3 pos;" gives
    // "in", "vec3", "pos". Numbers come out as words too.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < code.size();) {
        if (!is_identifier_char(code[i])) {
            i++;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && is_identifier_char(code[end])) {
            end++;
        }
        words.push_back(code.substr(i, end - i));
        i = end;
    }
    return words;
}

const char* scalar_name(glslang::TBasicType type)
{
    switch (type) {
    case glslang::EbtFloat:
        return "float";
    case glslang::EbtDouble:
        return "double";
    case glslang::EbtInt:
        return "int";
    case glslang::EbtUint:
        return "uint";
    case glslang::EbtBool:
        return "bool";
    default:
        return nullptr;
    }
}

// The letter GLSL puts before "vec" and "mat" for the basic type.
const char* vector_prefix(glslang::TBasicType type)
{
    switch (type) {
    case glslang::EbtDouble:
        return "d";
    case glslang::EbtInt:
        return "i";
    case glslang::EbtUint:
        return "u";
    case glslang::EbtBool:
        return "b";
    default:
        // Float lands here, as GLSL writes its vectors and matrices without a prefix: "vec3"
        // beside "ivec3".
        return "";
    }
}

std::string element_type_name(const glslang::TType& type)
{
    const glslang::TBasicType basic = type.getBasicType();
    // Structs and blocks are settled first because scalar_name has no name for them and they would
    // end up as "opaque type".
    if (basic == glslang::EbtStruct || basic == glslang::EbtBlock) {
        return type.getTypeName().c_str();
    }
    const char* scalar = scalar_name(basic);
    if (scalar == nullptr) {
        return basic == glslang::EbtSampler ? "sampler" : "opaque type";
    }
    if (type.isMatrix()) {
        const int columns = type.getMatrixCols();
        const int rows = type.getMatrixRows();
        std::string name = std::string(vector_prefix(basic)) + "mat" + std::to_string(columns);
        // GLSL puts columns before rows: 2 columns and 3 rows give "mat2x3", while 4 by 4 shortens
        // to "mat4".
        return columns == rows ? name : name + "x" + std::to_string(rows);
    }
    if (type.getVectorSize() > 1) {
        return std::string(vector_prefix(basic)) + "vec" + std::to_string(type.getVectorSize());
    }
    return scalar;
}

} // namespace

std::vector<GlobalVariable> GlobalVariables(const glslang::TIntermediate& shader, glslang::TStorageQualifier storage)
{
    std::vector<GlobalVariable> variables;
    const TIntermAggregate* declarations = linker_objects(shader);
    if (declarations == nullptr) {
        return variables;
    }
    SymbolUses uses;
    shader.getTreeRoot()->traverse(&uses);
    for (TIntermNode* node : declarations->getSequence()) {
        const TIntermSymbol* symbol = node->getAsSymbolNode();
        if (symbol == nullptr) {
            continue;
        }
        const glslang::TType& type = symbol->getType();
        const std::string name = symbol->getName().c_str();
        if (type.getQualifier().storage != storage || type.isBuiltIn() || name.compare(0, 3, "gl_") == 0) {
            continue;
        }
        // For "uniform Matrices { ... } m;" the symbol is "m" but the interface name is
        // "Matrices".
        const std::string interfaceName = type.getBasicType() == glslang::EbtBlock ? type.getTypeName().c_str() : name;
        glslang::TSourceLoc firstUse;
        // init sets the line to 0, which Used() reads as never referred to; a global missing from
        // the map keeps that value.
        firstUse.init();
        const auto use = uses.firstUses.find(symbol->getId());
        if (use != uses.firstUses.end()) {
            firstUse = use->second;
        }
        variables.push_back({name, interfaceName, &type, firstUse});
    }
    return variables;
}

int DeclarationLineInText(const std::string& text, const std::string& name)
{
    static const std::set<std::string> storageWords = {"in", "out", "uniform", "attribute", "varying", "buffer"};
    std::istringstream lines(text);
    std::string line;
    // Kept outside the line loop so that a block comment stays open across lines.
    bool inComment = false;
    for (int number = 1; std::getline(lines, line); number++) {
        // Comments are blanked out, so that a name mentioned in one is not taken for
        // a declaration; a line comment ends the line, a "/*" within it included.
        std::string code;
        for (std::size_t i = 0; i < line.size(); i++) {
            if (inComment) {
                inComment = line.compare(i, 2, "*/") != 0;
                i += inComment ? 0 : 1;
            } else if (line.compare(i, 2, "//") == 0) {
                break;
            } else if (line.compare(i, 2, "/*") == 0) {
                inComment = true;
                i++;
            } else {
                code.push_back(line[i]);
            }
        }
        bool qualified = false;
        for (const std::string& word : words_of(code)) {
            // In "out vec4 color;" the word "out" sets the flag and "color" then matches. A plain
            // use, "color = vec4(1.0);", has no storage word before the name and is passed over.
            // The flag starts afresh on each line, so a name on a later line than its qualifier is
            // not found.
            if (qualified && word == name) {
                return number;
            }
            qualified = qualified || storageWords.count(word) != 0;
        }
    }
    return 0;
}

const GlobalVariable* FindVariable(const std::vector<GlobalVariable>& variables, const std::string& name)
{
    for (const GlobalVariable& variable : variables) {
        if (variable.name == name) {
            // Points into the caller's vector, so it is valid until that vector is changed or
            // destroyed.
            return &variable;
        }
    }
    return nullptr;
}

glslang::TLayoutGeometry InputPrimitive(const glslang::TIntermediate& shader)
{
    return shader.getInputPrimitive();
}

std::string GlslTypeName(const glslang::TType& type)
{
    std::string name = element_type_name(type);
    if (type.isArray()) {
        // Just the outermost dimension is written; an array without a known size gets "[]".
        const int size = type.getOuterArraySize();
        name += size > 0 ? "[" + std::to_string(size) + "]" : "[]";
    }
    return name;
}
