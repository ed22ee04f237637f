The inspector's shaders, one named block per shader stage. Lines outside the blocks
are comments. Attribute locations: 0 position, 1 colour, 2 direction, in the model's
own coordinates.

Every block is GLSL 1.50 as in the viewer's file, with GL_ARB_explicit_attrib_location
for the locations fixed in the text.

  inspectFaceVertex     projects the position and passes the eye-space position on.
  inspectFaceFragment   shades each triangle by its own face direction, with the
                        light at the eye: the screen-space derivatives of the
                        eye-space position span the triangle's plane, so the shape
                        reads whatever the vertex normals say. Front faces are a
                        light grey, back faces (wound away from the eye) a dim
                        violet. With shadeFaces 0 (wireframe) the colour is flat.
                        faceMark says which triangles a draw is of: 0 all of
                        them; 2 those of inside-out components, green on both
                        sides whatever their facing; 1 the self-intersecting
                        ones, tinted magenta.
  inspectLineVertex     places a line's tip at position + lineLength * direction
                        (the colour's alpha is 1 at a tip, 0 at a base), so the
                        lines' length is one uniform. While skipBackFacing is 1
                        it leaves out a normal that points away from the eye, as
                        back-face culling leaves out the faces there: both ends
                        test the vertex's position, so a line goes whole.
  inspectLineFragment   writes the line's colour, opaque.

#beginglsl vertexshader inspectFaceVertex
#version 150
#extension GL_ARB_explicit_attrib_location : require
layout (location = 0) in vec3 vertPos;
uniform mat4 projectionMatrix;
uniform mat4 modelviewMatrix;
out vec3 eyePos;
void main()
{
    vec4 pos = modelviewMatrix * vec4(vertPos, 1.0);
    eyePos = pos.xyz;
    gl_Position = projectionMatrix * pos;
}
#endglsl

#beginglsl fragmentshader inspectFaceFragment
#version 150
#extension GL_ARB_explicit_attrib_location : require
in vec3 eyePos;
uniform int shadeFaces;
uniform int faceMark;
layout (location = 0) out vec4 fragmentColor;

const vec3 frontColor = vec3(0.85, 0.82, 0.76);
const vec3 backColor = vec3(0.55, 0.32, 0.62);
const vec3 insideOutColor = vec3(0.25, 0.78, 0.45);
const vec3 intersectingColor = vec3(1.0, 0.0, 1.0);

void main()
{
    vec3 base = gl_FrontFacing ? frontColor : backColor;
    if (faceMark == 2) {
        base = gl_FrontFacing ? insideOutColor : 0.8 * insideOutColor;
    } else if (faceMark == 1) {
        base = mix(base, intersectingColor, 0.7);
    }
    if (shadeFaces == 0) {
        fragmentColor = vec4(base, 1.0);
        return;
    }
    vec3 faceNormal = cross(dFdx(eyePos), dFdy(eyePos));
    float len = length(faceNormal);
    // A triangle seen edge-on can give no plane; it is lit head-on then.
    float facing = len > 0.0 ? abs(dot(faceNormal / len, normalize(-eyePos))) : 1.0;
    fragmentColor = vec4(base * (0.2 + 0.8 * facing), 1.0);
}
#endglsl

#beginglsl vertexshader inspectLineVertex
#version 150
#extension GL_ARB_explicit_attrib_location : require
layout (location = 0) in vec3 vertPos;
layout (location = 1) in vec4 vertColor;
layout (location = 2) in vec3 vertDirection;
uniform mat4 projectionMatrix;
uniform mat4 modelviewMatrix;
uniform float lineLength;
uniform int skipBackFacing;
out vec4 lineColor;
void main()
{
    vec3 eyeBase = (modelviewMatrix * vec4(vertPos, 1.0)).xyz;
    // The view is a rotation and a translation, so its upper 3x3 carries directions.
    vec3 eyeDirection = mat3(modelviewMatrix) * vertDirection;
    if (skipBackFacing != 0 && dot(eyeDirection, -eyeBase) < 0.0) {
        // Beyond the far plane: the clipper drops the line before it is rasterised.
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    } else {
        gl_Position = projectionMatrix * vec4(eyeBase + lineLength * vertColor.a * eyeDirection, 1.0);
    }
    lineColor = vec4(vertColor.rgb, 1.0);
}
#endglsl

#beginglsl fragmentshader inspectLineFragment
#version 150
#extension GL_ARB_explicit_attrib_location : require
in vec4 lineColor;
layout (location = 0) out vec4 fragmentColor;
void main()
{
    fragmentColor = lineColor;
}
#endglsl
