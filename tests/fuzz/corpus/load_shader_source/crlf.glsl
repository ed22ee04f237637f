A comment line.
#beginglsl vertexshader v
#version 330 core
void main() { gl_Position = vec4(0.0); }
#endglsl

#beginglsl codeblock c
  // indented	 
#endglsl