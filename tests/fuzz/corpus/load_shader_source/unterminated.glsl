free text
#beginglsl geometryshader g
layout (triangles) in;

void main() {}
