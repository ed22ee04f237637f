// The global variables a compiled glslang shader declares (its inputs, outputs and
// uniforms) with their source locations, and whether the shader's code refers to
// them. The variables point into the shader's intermediate tree and live as long as
// the glslang shader does.
#ifndef GLSL_DECLARATIONS_H
#define GLSL_DECLARATIONS_H

#include <glslang/Include/Types.h>
#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>

#include <string>
#include <vector>

struct GlobalVariable {
    std::string name;
    // The name the stages of a program match on: the block name for an interface
    // block, else the variable's own name.
    std::string interfaceName;
    const glslang::TType* type;
    glslang::TSourceLoc loc;
    // Referred to in the shader's code, whether or not that code runs.
    bool used;
};

// The user-declared (not built-in) globals of shader with that storage, in the order
// of declaration.
std::vector<GlobalVariable> GlobalVariables(const glslang::TIntermediate& shader, glslang::TStorageQualifier storage);

// The first of variables named name, or null.
const GlobalVariable* FindVariable(const std::vector<GlobalVariable>& variables, const std::string& name);

// The type as GLSL writes it: "vec3", "mat4", "mat2x3", "int", "bool[4]".
std::string GlslTypeName(const glslang::TType& type);

#endif
