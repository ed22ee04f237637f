// The vertex attribute locations of the scene: every mesh's vertex array and both shader
// programs use these numbers (the shader file declares the same ones in its layout
// qualifiers). Colour is never an array of a vertex array object: each piece sets it as
// a constant attribute value before it is drawn, so one mesh serves in every colour.
#ifndef VERTEX_ATTRIBS_H
#define VERTEX_ATTRIBS_H

#include <GL/glew.h>

constexpr GLuint positionAttrib = 0;
constexpr GLuint colorAttrib = 1;
constexpr GLuint normalAttrib = 2;

#endif
