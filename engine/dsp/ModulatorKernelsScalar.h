#pragma once

// The scalar reference of the modulator bodies (ModulatorKernels.h): the
// plain path, and the remainder loops of the vector path. Each works on
// samples [begin, end); the strided ones on target values [begin, end),
// value k reading signal sample k * stride.

#include "engine/base/MixKernelsScalar.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"

#include <cmath>

namespace modscalar
{

// The mapped value of one signal sample, as two statements so that no
// compiler fuses them into one multiply-add: every path rounds the same way.
inline float Map(float m, float scale, float offset) noexcept
{
    const float product = m * scale;
    return product + offset;
}

inline float Screen(float t, float v) noexcept
{
    const float rest = (1.0f - t) * (1.0f - v);
    return 1.0f - rest;
}

QUAVERLY_SCALAR_FN inline void Multiply(float* target, const float* signal, float scale, float offset,
                                        int32_t begin, int32_t end, bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
    {
        const float v = Map(signal[i], scale, offset);
        target[i] = replace ? v : target[i] * v;
    }
}

QUAVERLY_SCALAR_FN inline void ScreenStrided(float* target, const float* signal, float scale, float offset,
                                             int32_t begin, int32_t end, int32_t stride,
                                             bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t k = begin; k < end; ++k)
    {
        const float v = Map(signal[k * stride], scale, offset);
        target[k] = replace ? v : Screen(target[k], v);
    }
}

QUAVERLY_SCALAR_FN inline void AddStrided(float* target, const float* signal, float amount, int32_t begin,
                                          int32_t end, int32_t stride, bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t k = begin; k < end; ++k)
    {
        const float v = signal[k * stride] * amount;
        target[k] = replace ? v : target[k] + v;
    }
}

// The series of Pow2Series always evaluated (no exact 1 near 0): what each
// lane of the vector exponential body computes, in the same order.
inline float Pow2SeriesTerms(float octaves) noexcept
{
    const float* c = FAST_EXP.values;
    const float y = octaves * c[7];
    float sum = y * c[4];
    for (int k = 3; k >= 0; --k)
        sum = y * (c[k] + sum);
    return 1.0f + y * (1.0f + sum);
}

// 2^x by the six-term series, with x = m * amount + offset; exactly 1 for
// |x ln 2| < 1e-5. The vector body evaluates the same Horner chain.
inline float Exponential(float m, float amount, float offset) noexcept
{
    return Pow2Series(Map(m, amount, offset));
}

QUAVERLY_SCALAR_FN inline void Exponential(float* target, const float* signal, float amount, float offset,
                                           int32_t begin, int32_t end, bool replace) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
    {
        const float f = Exponential(signal[i], amount, offset);
        target[i] = replace ? f : target[i] * f;
    }
}

// The state of the sine LFO moved on by a row-major 3x3 map, each row
// summed in the same order on every path.
inline void AdvanceSineState(double* x, const double* m) noexcept
{
    const double s = x[0];
    const double c = x[1];
    const double y = x[2];
    x[0] = (m[0] * s + m[1] * c) + m[2] * y;
    x[1] = (m[3] * s + m[4] * c) + m[5] * y;
    x[2] = (m[6] * s + m[7] * c) + m[8] * y;
}

// One sample of a group of sine LFO steps: what each lane of the vector
// body computes, in the same order.
inline float SineStep(float sw, float cw, float yw, float s, float c, float y) noexcept
{
    const float fromSine = sw * s;
    const float fromCosine = cw * c;
    const float fromSmoothed = yw * y;
    return (fromSine + fromCosine) + fromSmoothed;
}

QUAVERLY_SCALAR_FN inline void SineSteps(float* out, int32_t groups, double* state, const SineLfoSteps& steps,
                                         const float* fades, float fade) noexcept
{
    for (int32_t g = 0; g < groups; ++g)
    {
        const auto s = static_cast<float>(state[0]);
        const auto c = static_cast<float>(state[1]);
        const auto y = static_cast<float>(state[2]);
        float* to = out + g * SineLfoSteps::SAMPLES;
        const float* f = fades != nullptr ? fades + g * SineLfoSteps::SAMPLES : nullptr;
        QUAVERLY_SCALAR_LOOP
        for (int32_t j = 0; j < SineLfoSteps::SAMPLES; ++j)
        {
            const float v =
                SineStep(steps.sineWeights[j], steps.cosineWeights[j], steps.smoothedWeights[j], s, c, y);
            to[j] = v * (f != nullptr ? f[j] : fade);
        }
        AdvanceSineState(state, steps.advance);
    }
}

// Entries [begin, end) of the pow2 table in double precision.
QUAVERLY_SCALAR_FN inline void FillPow2(float* table, int32_t begin, int32_t end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
        table[i] = static_cast<float>(std::exp2(static_cast<double>(i) * 0.01));
}

} // namespace modscalar
