#beginglsl	codeblockab
xy

#endglsl
z