// The viewer follows "Vellora.glsl" while it runs: a save whose content differs
// rebuilds both programs between two frames, and the new ones take over with their
// uniforms looked up again, the projection uploaded and the culling flag sent. A save
// that fails to build keeps the programs in use (GlShaderFollow.h says what is printed).
// The mode, mesh resolution, view and animation state are not touched.
#ifndef SHADER_RELOAD_H
#define SHADER_RELOAD_H

// Starts watching the file; before InitScene reads it, so that a save in between is
// seen. Prints nothing.
void StartShaderReload();

// Between frames: rebuilds the programs when the file has changed. Needs the context.
void ReloadShadersIfChanged();

#endif
