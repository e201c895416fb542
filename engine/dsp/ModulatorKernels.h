#pragma once

// The block bodies of the modulators: the four ways a modulation signal
// reaches a target buffer, the AHDSR envelope's exponential segments, the
// sine LFO's steps of sixteen samples and the table of powers of two.
//
// Every apply body maps each signal sample m to v = m * scale + offset (or
// m * amount, or an exponential of it) and writes v (replace) or combines it
// with what the target holds. The plain bodies go one sample at a time; the
// vector bodies process groups of four samples, but only when the signal and
// the target both start on a 16-byte boundary (otherwise they process none)
// and leave the rest to the plain loop. Their results equal the plain
// results, except that the vector exponential always evaluates its series
// where the plain one returns exactly 1 for |x| < 1e-5.
//
// The strided bodies (screen and add) read every stride-th signal sample
// and write one target value per stride samples; only stride 1 has a vector
// body. No allocation, no locks: any render thread.

#include <cstdint>

// The sine LFO as a linear map: its state x = (sine, cosine, smoothed)
// moves by one matrix T per sample, so the smoothed value j + 1 samples
// on is row 3 of T^(j+1) times x, and sixteen samples on the state is
// T^16 x. The weights are those rows for j = 0..15 in single precision,
// `advance` is T^16 and `single` T (row-major) in double precision.
struct SineLfoSteps
{
    static constexpr int32_t SAMPLES = 16;
    alignas(16) float sineWeights[SAMPLES];
    alignas(16) float cosineWeights[SAMPLES];
    alignas(16) float smoothedWeights[SAMPLES];
    double advance[9];
    double single[9];
};

struct ModulatorKernels
{
    // target[i] = v or target[i] * v, v = signal[i] * scale + offset.
    void (*multiply)(float* target, const float* signal, float scale, float offset, int32_t count,
                     bool replace) noexcept;
    // target[i] = v or 1 - (1 - target[i]) * (1 - v), v as above (stride 1).
    void (*screen)(float* target, const float* signal, float scale, float offset, int32_t count,
                   bool replace) noexcept;
    // target[i] = v or target[i] + v, v = signal[i] * amount (stride 1).
    void (*add)(float* target, const float* signal, float amount, int32_t count, bool replace) noexcept;
    // target[i] = f or target[i] * f, f = Pow2Series (signal[i] * amount +
    // offset): 2 to the power of the mapped value, in octaves.
    void (*exponential)(float* target, const float* signal, float amount, float offset, int32_t count,
                        bool replace) noexcept;
    // Groups of four samples of an exponential envelope segment: sample j is
    // (y m^j - 0.075) * scale + offset, in single precision. Writes groups
    // while at least four samples are left and the phase after the group
    // stays below the segment end; moves y (in double precision) and the
    // phase on and returns the samples written. `out` must be 16-byte aligned. Null in the plain
    // table (the envelope then runs its scalar loop throughout).
    int32_t (*envelopeSegment)(float* out, int32_t count, double& y, double m, float scale, float offset,
                               uint32_t& phase, uint32_t step) noexcept;
    // `groups` groups of sixteen sine LFO samples from the state x (double
    // precision, moved on by `advance` after each group): sample j of a
    // group is ((sw[j] s + cw[j] c) + yw[j] y) times its fade, with s, c
    // and y the state rounded to single precision; the fade is fades[j]
    // (per sample, over all groups) or, when `fades` is null, `fade`. Any
    // alignment. Both tables give the same bits.
    void (*sineSteps)(float* out, int32_t groups, double* state, const SineLfoSteps& steps,
                      const float* fades, float fade) noexcept;
    // Fills the 902 entries 2^(i / 100) of the pow2 table.
    void (*fillPow2)(float* table) noexcept;
};

extern const ModulatorKernels modulatorPlainKernels;
extern const ModulatorKernels modulatorVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const ModulatorKernels& ModulatorKernelTable() noexcept;

// The strided plain bodies (any stride of at least 1), for the strided
// screen and add targets.
void ScreenStrided(float* target, const float* signal, float scale, float offset, int32_t count,
                   int32_t stride, bool replace) noexcept;
void AddStrided(float* target, const float* signal, float amount, int32_t count, int32_t stride,
                bool replace) noexcept;
