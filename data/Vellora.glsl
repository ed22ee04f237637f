Vellora's shaders, one named block per shader stage. Lines outside the blocks are
comments. Attribute locations: 0 position, 1 colour, 2 normal, in object coordinates.

Every block is GLSL 1.50, the language of OpenGL 3.2, the oldest GL the viewer runs
on; later versions accept it unchanged. GLSL 1.50 has no layout locations of its own,
so the blocks that fix a location in their text require
GL_ARB_explicit_attrib_location: part of every GL from 3.3 on, and offered on 3.2
by Mesa among others.

  vertexShader_PosColorOnly2       projects the position; passes the colour on.
  fragmentShader_simple            writes the colour it receives, opaque. Shared by
                                   both programs, so the vertex shader above and the
                                   geometry shader below both output theColor.
  vertexShader_PosColorNormalInfo  passes the eye-space position and the eye-space
                                   normal on. Normals are carried by the inverse
                                   transpose of the model-view's upper 3x3, because
                                   the scene scales objects non-uniformly and the
                                   model-view itself would tilt them off the surface.
  geomShaderNormals                for each triangle, draws each vertex's normal as a
                                   cyan line 0.35 units long in eye space, and, when
                                   drawEdges is 1, the triangle's three edges in the
                                   object's colour. While cullBackFaces is 1 it skips
                                   triangles facing away from the eye, as the GL's
                                   culling would.

#beginglsl vertexshader vertexShader_PosColorOnly2
#version 150
#extension GL_ARB_explicit_attrib_location : require
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec3 vertColor;
uniform mat4 projectionMatrix;
uniform mat4 modelviewMatrix;
out vec3 theColor;
void main()
{
    gl_Position = projectionMatrix * modelviewMatrix * vec4(vertPos, 1.0);
    theColor = vertColor;
}
#endglsl

#beginglsl fragmentshader fragmentShader_simple
#version 150
#extension GL_ARB_explicit_attrib_location : require
in vec3 theColor;
layout (location = 0) out vec4 fragmentColor;
void main()
{
    fragmentColor = vec4(theColor, 1.0);
}
#endglsl

#beginglsl vertexshader vertexShader_PosColorNormalInfo
#version 150
#extension GL_ARB_explicit_attrib_location : require
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec3 vertColor;
layout (location = 2) in vec3 vertNormal;
uniform mat4 modelviewMatrix;
out vec3 eyePos;
out vec3 eyeNormal;
out vec3 vertexColor;
void main()
{
    vec4 pos = modelviewMatrix * vec4(vertPos, 1.0);
    eyePos = pos.xyz / pos.w;
    mat3 normalMatrix = transpose(inverse(mat3(modelviewMatrix)));
    eyeNormal = normalize(normalMatrix * vertNormal);
    vertexColor = vertColor;
    gl_Position = pos;
}
#endglsl

#beginglsl geometryshader geomShaderNormals
#version 150
layout (triangles) in;
layout (line_strip, max_vertices = 10) out;
in vec3 eyePos[];
in vec3 eyeNormal[];
in vec3 vertexColor[];
uniform mat4 projectionMatrix;
uniform int drawEdges;
uniform int cullBackFaces = 1;
out vec3 theColor;

const float normalLength = 0.35;
const vec3 normalColor = vec3(0.3, 1.0, 1.0);

void emitAt(vec3 p, vec3 color)
{
    gl_Position = projectionMatrix * vec4(p, 1.0);
    theColor = color;
    EmitVertex();
}

void main()
{
    // The eye sits at the origin of eye space, so a triangle faces away from it
    // exactly when its counter-clockwise normal points away from the eye.
    vec3 faceNormal = cross(eyePos[1] - eyePos[0], eyePos[2] - eyePos[0]);
    if (cullBackFaces != 0 && dot(faceNormal, -eyePos[0]) <= 0.0) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        emitAt(eyePos[i], normalColor);
        emitAt(eyePos[i] + normalLength * eyeNormal[i], normalColor);
        EndPrimitive();
    }
    if (drawEdges != 0) {
        for (int i = 0; i < 4; i++) {
            emitAt(eyePos[i % 3], vertexColor[i % 3]);
        }
        EndPrimitive();
    }
}
#endglsl
