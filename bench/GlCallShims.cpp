/*
 * Puts counting functions between the program and GL. Pointer shims and the two redefined exports
 * share one set of counts and one stub flag, and each keeps the real entry point to forward to.
 * Neither counts nor flag are locked, so calls must come from one thread.
 */
#include "GlCallShims.h"

#include <GL/glew.h>

#include <dlfcn.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

GlCallCounts counts;
bool stubbed = false;

// One shim per GLEW pointer: remembers the loaded entry point and takes its place.
template <auto* slot, typename Function = std::remove_pointer_t<decltype(slot)>> struct PointerShim;

// Matching the pointer type splits it into result and arguments; each slot makes a separate type,
// with its own saved entry point.
template <auto* slot, typename Result, typename... Args> struct PointerShim<slot, Result(GLAPIENTRY*)(Args...)> {
    static inline Result(GLAPIENTRY* real)(Args...) = nullptr;

    static Result GLAPIENTRY Call(Args... args)
    {
        counts.all++;
        if (stubbed) {
            // Result() is a zero value, and is also valid when Result is void.
            return Result();
        }
        return real(args...);
    }

    static void Install()
    {
        // A second install would save Call as the real function, which would then call itself
        // without end.
        assert(*slot != nullptr && real == nullptr);
        real = *slot;
        *slot = Call;
    }
};

// The library's own definition of an exported entry point, found behind this program's.
template <typename Function> Function NextDefinition(const char* name)
{
    // RTLD_NEXT searches only the objects after this one, so the lookup skips the definitions
    // below.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "benchmark: the GL library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

extern "C" {

void GLAPIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Function = void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*);
    static const Function real = NextDefinition<Function>("glDrawElements");
    // Draws count in both totals: one glUseProgram and one glDrawElements give all = 2, draws = 1.
    counts.all++;
    counts.draws++;
    if (!stubbed) {
        real(mode, count, type, indices);
    }
}

GLenum GLAPIENTRY glGetError()
{
    using Function = GLenum(GLAPIENTRY*)();
    static const Function real = NextDefinition<Function>("glGetError");
    counts.all++;
    return stubbed ? static_cast<GLenum>(GL_NO_ERROR) : real();
}

} // extern "C"

void InstallGlCallShims()
{
    PointerShim<&__glewClearBufferfv>::Install();
    PointerShim<&__glewUseProgram>::Install();
    PointerShim<&__glewUniform1i>::Install();
    PointerShim<&__glewUniformMatrix4fv>::Install();
    PointerShim<&__glewBindVertexArray>::Install();
    PointerShim<&__glewVertexAttrib3f>::Install();
}

const GlCallCounts& GetGlCallCounts()
{
    return counts;
}

void ResetGlCallCounts()
{
    counts = GlCallCounts();
}

void SetGlCallsStubbed(bool skipDriver)
{
    stubbed = skipDriver;
}
