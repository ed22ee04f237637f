#beginglsl vertexshader a
x
#endglsl
#endglsl trailing
#beginglsl codeblock b
