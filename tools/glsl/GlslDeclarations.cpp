#include "GlslDeclarations.h"

#include <set>

namespace {

using glslang::TIntermAggregate;
using glslang::TIntermSymbol;

// glslang keeps every global a shader declares as a list of symbols at the end of
// the tree, apart from the code.
const TIntermAggregate* linker_objects(const glslang::TIntermediate& shader)
{
    TIntermNode* root = shader.getTreeRoot();
    TIntermAggregate* sequence = root == nullptr ? nullptr : root->getAsAggregate();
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

// The ids of the symbols the code refers to, leaving out the list of declarations.
class UsedSymbols : public glslang::TIntermTraverser {
public:
    bool visitAggregate(glslang::TVisit, TIntermAggregate* node) override
    {
        return node->getOp() != glslang::EOpLinkerObjects;
    }
    void visitSymbol(TIntermSymbol* symbol) override { ids.insert(symbol->getId()); }

    std::set<long long> ids;
};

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
        return "";
    }
}

std::string element_type_name(const glslang::TType& type)
{
    const glslang::TBasicType basic = type.getBasicType();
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
    UsedSymbols used;
    shader.getTreeRoot()->traverse(&used);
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
        const std::string interfaceName = type.getBasicType() == glslang::EbtBlock ? type.getTypeName().c_str() : name;
        variables.push_back({name, interfaceName, &type, symbol->getLoc(), used.ids.count(symbol->getId()) != 0});
    }
    return variables;
}

const GlobalVariable* FindVariable(const std::vector<GlobalVariable>& variables, const std::string& name)
{
    for (const GlobalVariable& variable : variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

std::string GlslTypeName(const glslang::TType& type)
{
    std::string name = element_type_name(type);
    if (type.isArray()) {
        const int size = type.getOuterArraySize();
        name += size > 0 ? "[" + std::to_string(size) + "]" : "[]";
    }
    return name;
}
