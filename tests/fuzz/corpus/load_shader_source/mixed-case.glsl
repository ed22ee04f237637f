#beginglsl VertexShader Foo
#ENDGLSL
  #endglsl more words
#beginglsl CODEBLOCK foo extra
#endglsl
#beginglsl Vertex bar
