// The global variables a compiled glslang shader declares (its inputs, outputs and
// uniforms) with their source locations, and whether the shader's code refers to
// them, and the shader's layout settings. The variables point into the shader's
// intermediate tree and live as long as the glslang shader does.
//
// glslang has no public interface to a shader's tree before linking; its internal
// header for it (MachineIndependent/localintermediate.h) is read in
// GlslDeclarations.cpp alone, so that a change of glslang's internals stays there.
#ifndef GLSL_DECLARATIONS_H
#define GLSL_DECLARATIONS_H

#include <glslang/Include/Common.h>
#include <glslang/Include/Types.h>

#include <string>
#include <vector>

struct GlobalVariable {
    std::string name;
    // The name the stages of a program match on: the block name for an interface
    // block, else the variable's own name.
    std::string interfaceName;
    const glslang::TType* type;
    // Where the code first refers to it; line 0 when it never does. glslang keeps
    // no location for the declaration itself.
    glslang::TSourceLoc firstUse;
    // Referred to in the shader's code, whether or not that code runs.
    bool Used() const { return firstUse.line > 0; }
};

namespace glslang {
class TIntermediate;
}

// The user-declared (not built-in) globals of shader with that storage, in the order
// of declaration.
std::vector<GlobalVariable> GlobalVariables(const glslang::TIntermediate& shader, glslang::TStorageQualifier storage);

// The number (from 1) of the line of text that declares a global named name with a
// storage qualifier, such as "layout (location = 0) in vec3 name;"; 0 when no line
// does. Comments are skipped.
int DeclarationLineInText(const std::string& text, const std::string& name);

// The first of variables named name, or null.
const GlobalVariable* FindVariable(const std::vector<GlobalVariable>& variables, const std::string& name);

// A geometry shader's input primitive (ElgTriangles and the like); ElgNone when the
// shader names none.
glslang::TLayoutGeometry InputPrimitive(const glslang::TIntermediate& shader);

// The type as GLSL writes it: "vec3", "mat4", "mat2x3", "int", "bool[4]".
std::string GlslTypeName(const glslang::TType& type);

#endif
