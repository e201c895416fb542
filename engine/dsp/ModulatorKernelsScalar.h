#pragma once

// The scalar reference of the modulator bodies (ModulatorKernels.h): the
// plain path, and the remainder loops of the vector path. Each works on
// samples [begin, end); the strided ones on target values [begin, end),
// value k reading signal sample k * stride.

#include "engine/base/MixKernelsScalar.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// One value v combined with target values [begin, end): written, or taken
// as the factor, addend or screened value of each.
QUAVERLY_SCALAR_FN inline void FillConstant(float* target, int32_t begin, int32_t end, float v) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
        target[i] = v;
}

QUAVERLY_SCALAR_FN inline void MultiplyConstant(float* target, int32_t begin, int32_t end, float v) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
        target[i] = target[i] * v;
}

QUAVERLY_SCALAR_FN inline void AddConstant(float* target, int32_t begin, int32_t end, float v) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
        target[i] = target[i] + v;
}

QUAVERLY_SCALAR_FN inline void ScreenConstant(float* target, int32_t begin, int32_t end, float v) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < end; ++i)
        target[i] = Screen(target[i], v);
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

// The powers of an envelope segment's factor m for groups of eight samples:
// lane[j] = m^j and group = m^8, formed by the same chain of products on
// every path so that all of them give the same bits.
struct EnvelopeLanePowers
{
    double lane[8];
    double group;
};

inline EnvelopeLanePowers EnvelopePowersOf(double m) noexcept
{
    EnvelopeLanePowers p{};
    p.lane[0] = 1.0;
    for (int32_t j = 1; j < 8; ++j)
        p.lane[j] = p.lane[j - 1] * m;
    p.group = p.lane[7] * m;
    return p;
}

// One output of an envelope segment from its value v, as the scalar step
// forms it: (v - 0.075) * scale + offset in double precision, rounded once.
inline float EnvelopeOutput(double v, double scale, double offset) noexcept
{
    const double above = v - 0.075;
    const double scaled = above * scale;
    return static_cast<float>(scaled + offset);
}

// The groups of eight an envelope-powers body may write from `phase`: while
// eight samples are left and the phase after the group stays below the
// segment end.
inline int32_t EnvelopePowerGroups(int32_t count, uint32_t phase, uint32_t step) noexcept
{
    if (count < 8 || step == 0)
        return count / 8;
    // Room for all the groups (the common case) needs no division.
    const uint64_t left = static_cast<uint64_t>(SEGMENT_PHASE_END) - 1 - phase;
    const auto whole = static_cast<uint64_t>(count / 8);
    if (whole * 8ull * step <= left)
        return count / 8;
    return static_cast<int32_t>(left / (8ull * step));
}

// m^n, from the memo when it holds the power of this factor and length
// (then without evaluating it), and kept there. A null memo keeps nothing.
inline double EnvelopeRunPower(double m, int32_t n, EnvelopePowerMemo* memo) noexcept
{
    if (memo == nullptr)
        return std::pow(m, static_cast<double>(n));
    if (memo->samples != n || !(memo->factor == m))
    {
        memo->factor = m;
        memo->samples = n;
        memo->power = std::pow(m, static_cast<double>(n));
    }
    return memo->power;
}

// After `groups` groups: the phase and the value (in double precision from
// the run's start, so no rounding of the groups carries over).
inline int32_t FinishEnvelopePowers(int32_t groups, double& y, double m, uint32_t& phase, uint32_t step,
                                    EnvelopePowerMemo* memo) noexcept
{
    const int32_t done = groups * 8;
    phase += static_cast<uint32_t>(done) * step;
    if (done > 0)
        y *= EnvelopeRunPower(m, done, memo);
    return done;
}

// Groups of eight samples of an exponential segment: sample 8g + j is
// EnvelopeOutput (G_g m^j) with G_0 = y and G_g+1 = G_g m^8. The vector
// bodies compute the same lanes with the same operations.
QUAVERLY_SCALAR_FN inline int32_t EnvelopePowers(float* out, int32_t count, double& y, double m, float scale,
                                                 float offset, uint32_t& phase, uint32_t step,
                                                 EnvelopePowerMemo* memo) noexcept
{
    const int32_t groups = EnvelopePowerGroups(count, phase, step);
    const EnvelopeLanePowers p = EnvelopePowersOf(m);
    const auto s = static_cast<double>(scale);
    const auto o = static_cast<double>(offset);
    double g = y;
    for (int32_t k = 0; k < groups; ++k)
    {
        float* to = out + 8 * k;
        QUAVERLY_SCALAR_LOOP
        for (int32_t j = 0; j < 8; ++j)
            to[j] = EnvelopeOutput(g * p.lane[j], s, o);
        g *= p.group;
    }
    return FinishEnvelopePowers(groups, y, m, phase, step, memo);
}

// The samples of EnvelopePowers a strided reader takes (one per `stride`
// samples of the block, with the run's first sample at block index `at`):
// only the samples whose block index is a multiple of `stride` are written,
// each with the bits EnvelopePowers gives it (the group values chained by
// the same products, the lane power of the sample's place in its group);
// the others are left as they are. y, the phase and the memo move on as
// EnvelopePowers moves them, and the same samples count as done.
inline int32_t EnvelopePowersStrided(float* out, int32_t count, int32_t at, int32_t stride, double& y,
                                     double m, float scale, float offset, uint32_t& phase, uint32_t step,
                                     EnvelopePowerMemo* memo) noexcept
{
    const int32_t groups = EnvelopePowerGroups(count, phase, step);
    const int32_t samples = groups * 8;
    const EnvelopeLanePowers p = EnvelopePowersOf(m);
    const auto s = static_cast<double>(scale);
    const auto o = static_cast<double>(offset);
    double g = y;
    int32_t chained = 0;
    int32_t r = (stride - at % stride) % stride;
    if (stride == 32)
    {
        // The control grid: four groups between reads, each read in the
        // same place of its group.
        for (const int32_t group = r >> 3; chained < group; ++chained)
            g *= p.group;
        const double lane = p.lane[r & 7];
        for (; r < samples; r += 32)
        {
            out[r] = EnvelopeOutput(g * lane, s, o);
            g *= p.group;
            g *= p.group;
            g *= p.group;
            g *= p.group;
        }
    }
    for (; r < samples; r += stride)
    {
        for (const int32_t group = r >> 3; chained < group; ++chained)
            g *= p.group;
        out[r] = EnvelopeOutput(g * p.lane[r & 7], s, o);
    }
    return FinishEnvelopePowers(groups, y, m, phase, step, memo);
}

// One output of a controller group (ControllerSteps), in the order every
// path sums it (the start term last: it alone waits for the group before).
inline double ControllerLane(const ControllerSteps& w, int32_t k, double y, double level,
                             double slope) noexcept
{
    const double fromStart = w.start[k] * y;
    const double fromLevel = w.level[k] * level;
    const double fromSlope = w.slope[k] * slope;
    return fromStart + (fromLevel + fromSlope);
}

// The level term a R + g of group j, and the slope term a d.
inline double ControllerLevel(const ControllerSteps& w, double ramp, double slope, int32_t group) noexcept
{
    const double at = ramp + static_cast<double>(group * ControllerSteps::SAMPLES) * slope;
    return w.a * at + w.guard;
}

// Whether a flat smoother stops after a group ending at `last` (see
// ModulatorKernels::controllerSteps).
inline bool ControllerSettles(float last, float ramp, const ControllerSteps& w, float settle) noexcept
{
    if (settle >= 0.0f && std::fabs(ramp - last) <= settle)
        return true;
    const float next = last + static_cast<float>(w.guard) + (ramp - last) * static_cast<float>(w.a);
    return next == last;
}

QUAVERLY_SCALAR_FN inline int32_t RunControllerSteps(float* out, int32_t groups, double& y, double ramp,
                                                     double slope, const ControllerSteps& w,
                                                     float settle) noexcept
{
    const double slopeTerm = w.a * slope;
    for (int32_t g = 0; g < groups; ++g)
    {
        const double level = ControllerLevel(w, ramp, slope, g);
        const double y0 = y;
        float* to = out + g * ControllerSteps::SAMPLES;
        QUAVERLY_SCALAR_LOOP
        for (int32_t k = 0; k < ControllerSteps::SAMPLES; ++k)
            to[k] = static_cast<float>(ControllerLane(w, k, y0, level, slopeTerm));
        y = ControllerLane(w, ControllerSteps::SAMPLES - 1, y0, level, slopeTerm);
        if (slope == 0.0 && ControllerSettles(to[7], static_cast<float>(ramp), w, settle))
            return g + 1;
    }
    return groups;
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
