#beginglsl fragmentshader outer
int x; #endglsl
#beginglsl_more codeblock inner
