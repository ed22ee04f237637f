// Counting shims around the GL entry points that drawing a frame uses, for the frame
// benchmark. The entry points GLEW loads (glClearBufferfv, glUseProgram, glUniform1i,
// glUniformMatrix4fv, glBindVertexArray, glVertexAttrib3f) are swapped in GLEW's
// pointers; the two the GL library exports itself (glDrawElements, glGetError) are
// defined again in this program, which takes precedence over the library's and forwards
// to it.
//
// Every call through a shim is counted. While stubbed, the shims return at once (zero
// for glGetError) instead of calling the driver, so what remains of a frame's time is
// the program's own code plus one counted indirect call per GL call.
#ifndef GL_CALL_SHIMS_H
#define GL_CALL_SHIMS_H

#include <cstdint>

struct GlCallCounts {
    std::uint64_t all = 0;
    std::uint64_t draws = 0; // glDrawElements
};

// Installs the shims into GLEW's pointers; needs glewInit to have run. Once only.
void InstallGlCallShims();

// The counts since the last reset.
const GlCallCounts& GetGlCallCounts();
void ResetGlCallCounts();

// Whether the shims skip the driver.
void SetGlCallsStubbed(bool stubbed);

#endif
