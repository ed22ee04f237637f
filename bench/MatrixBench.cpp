// One model-view composition as the scene makes it for a figure's bar (copy the view
// matrix, translate, rotate about a unit axis, scale, export 16 floats), with MatrixR4
// and with GLM's dmat4 as the peer. Every input is hidden from the optimiser before each
// composition, so neither side can fold the axis's zero components into its arithmetic
// at compile time.
#include "LinearR4.h"

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>

// The benchmarks' name prefix, which tells the builds of this file apart.
#ifndef VELLORA_COMPOSE_PREFIX
#define VELLORA_COMPOSE_PREFIX "compose"
#endif

namespace {

// The compiler must assume that value changed here and read it again from memory.
// (The library's DoNotOptimize lets GCC pick a register for a double, which it has been
// seen to miscompile.)
template <class T> void HideFromOptimizer(T& value)
{
    asm volatile("" : "+m"(value) : : "memory");
}

// A view matrix like the camera's: looking from azimuth and elevation onto the origin
// from a distance, so every entry of the upper 3 x 4 block is in use.
MatrixR4 SampleView()
{
    MatrixR4 view;
    view.SetIdentity();
    view.TranslateOnRight(0.0, 0.0, -20.0);
    view.RotateOnRight(0.35, 1.0, 0.0, 0.0);
    view.RotateOnRight(-0.8, 0.0, 1.0, 0.0);
    return view;
}

glm::dmat4 ToGlm(const MatrixR4& matrix)
{
    glm::dmat4 result;
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            result[column][row] = matrix.At(row, column);
        }
    }
    return result;
}

// The first bar of the figure: T(0, 0, 0.3), R(-pi/6 about z), S(0.4, 2, 0.2).
struct Composition {
    double offsetZ = 0.3;
    double angle = -0.5235987755982988;
    double axisX = 0.0;
    double axisY = 0.0;
    double axisZ = 1.0;
    double scaleX = 0.4;
    double scaleY = 2.0;
    double scaleZ = 0.2;
};

// The composition made once, plainly; the timed loops must have made the same one (GLM
// to float rounding, its arithmetic differs), or they measured something else.
bool SameAsPlainComposition(const float out[16])
{
    const Composition c;
    MatrixR4 modelview = SampleView();
    modelview.TranslateOnRight(0.0, 0.0, c.offsetZ);
    modelview.RotateOnRight(c.angle, c.axisX, c.axisY, c.axisZ);
    modelview.ScaleOnRight(c.scaleX, c.scaleY, c.scaleZ);
    float expected[16];
    modelview.ExportToFloats(expected);
    for (int k = 0; k < 16; k++) {
        if (std::fabs(out[k] - expected[k]) > 1e-5f * (1.0f + std::fabs(expected[k]))) {
            return false;
        }
    }
    return true;
}

void CheckResult(benchmark::State& state, const float out[16])
{
    if (!SameAsPlainComposition(out)) {
        state.SkipWithError("the timed composition differs from the plain one");
    }
}

void ComposeMatrixR4(benchmark::State& state)
{
    MatrixR4 view = SampleView();
    Composition c;
    float out[16];
    for (auto _ : state) {
        HideFromOptimizer(view);
        HideFromOptimizer(c);
        MatrixR4 modelview = view;
        modelview.TranslateOnRight(0.0, 0.0, c.offsetZ);
        modelview.RotateOnRight(c.angle, c.axisX, c.axisY, c.axisZ);
        modelview.ScaleOnRight(c.scaleX, c.scaleY, c.scaleZ);
        modelview.ExportToFloats(out);
        HideFromOptimizer(out);
    }
    CheckResult(state, out);
}
BENCHMARK(ComposeMatrixR4)->Name(VELLORA_COMPOSE_PREFIX "/MatrixR4");

void ComposeGlm(benchmark::State& state)
{
    glm::dmat4 view = ToGlm(SampleView());
    Composition c;
    float out[16];
    for (auto _ : state) {
        HideFromOptimizer(view);
        HideFromOptimizer(c);
        glm::dmat4 modelview = glm::translate(view, glm::dvec3(0.0, 0.0, c.offsetZ));
        modelview = glm::rotate(modelview, c.angle, glm::dvec3(c.axisX, c.axisY, c.axisZ));
        modelview = glm::scale(modelview, glm::dvec3(c.scaleX, c.scaleY, c.scaleZ));
        for (int column = 0; column < 4; column++) {
            for (int row = 0; row < 4; row++) {
                out[4 * column + row] = static_cast<float>(modelview[column][row]);
            }
        }
        HideFromOptimizer(out);
    }
    CheckResult(state, out);
}
BENCHMARK(ComposeGlm)->Name(VELLORA_COMPOSE_PREFIX "/glm_dmat4");

} // namespace

BENCHMARK_MAIN();
