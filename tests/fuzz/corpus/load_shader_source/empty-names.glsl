#beginglsl codeblock
shared
#endglsl
#beginglsl codeblock
#endglsl
