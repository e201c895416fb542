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

// A controller smoother in block form. Per sample y' = b y + a r + g (b = 1 -
// a, g the denormal guard) with the ramp r moving by d per sample, so
// output k (0..7) of a group that starts from y0 at ramp R is
//   start[k] y0 + level[k] (a R + g) + slope[k] (a d)
// with start[k] = b^(k+1), level[k] = 1 + b + ... + b^k and slope[k] =
// sum over i <= k of i b^(k-i), all in double precision.
struct ControllerSteps
{
    static constexpr int32_t SAMPLES = 8;
    double start[SAMPLES];
    double level[SAMPLES];
    double slope[SAMPLES];
    double a;
    double guard;
};

// The power m^n by which an envelope body last moved its value on (n
// samples of factor m): a later run of the same factor and length takes it
// from here instead of evaluating the power again, which gives the same
// bits. Kept by the envelope; a fresh memo holds nothing.
struct EnvelopePowerMemo
{
    double factor = 0.0;
    int32_t samples = 0;
    double power = 1.0;
};

// The weights of a smoother with coefficient a and guard g.
void DesignControllerSteps(ControllerSteps& steps, float a, float guard) noexcept;

// A signal mapped by a scale and an offset and combined with a target:
// written over it (replace) or combined with each target value.
using MappedSignalBody = void (*)(float* target, const float* signal, float scale, float offset, int32_t count,
                                  bool replace) noexcept;
// A signal scaled by an amount: written over the target or added to it.
using ScaledSignalBody = void (*)(float* target, const float* signal, float amount, int32_t count,
                                  bool replace) noexcept;

struct ModulatorKernels
{
    // target[i] = v or target[i] * v, v = signal[i] * scale + offset.
    MappedSignalBody multiply;
    // target[i] = v or 1 - (1 - target[i]) * (1 - v), v as above (stride 1).
    MappedSignalBody screen;
    // target[i] = v or target[i] + v, v = signal[i] * amount (stride 1).
    ScaledSignalBody add;
    // target[i] = f or target[i] * f, f = Pow2Series (signal[i] * amount +
    // offset): 2 to the power of the mapped value, in octaves.
    MappedSignalBody exponential;
    // Groups of four samples of an exponential envelope segment: sample j is
    // (y m^j - 0.075) * scale + offset, in single precision. Writes groups
    // while at least four samples are left and the phase after the group
    // stays below the segment end; moves y (in double precision) and the
    // phase on and returns the samples written. `out` must be 16-byte aligned. Null in the plain
    // table (the envelope then runs its scalar loop throughout). `memo`
    // (may be null) keeps the power y moves by (EnvelopePowerMemo).
    int32_t (*envelopeSegment)(float* out, int32_t count, double& y, double m, float scale, float offset,
                               uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept;
    // Groups of eight samples of an exponential envelope segment (any
    // alignment): sample j of the run is (y m^j - 0.075) * scale + offset in
    // double precision, each group's lanes formed from the group's start
    // value by the powers m^0..m^7, so no chain of roundings runs through
    // the lanes. Writes groups while at least eight samples are left and the
    // phase after the group stays below the segment end; moves y and the
    // phase on and returns the samples written. Every table (and the AVX
    // body, EnvelopePowersKernel) gives the same bits. `memo` as above.
    int32_t (*envelopePowers)(float* out, int32_t count, double& y, double m, float scale, float offset,
                              uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept;
    // Up to `groups` groups of eight samples of a controller smoother from
    // y (double precision), the ramp at `ramp` for the first sample and
    // moving by `slope` per sample (group j starts at ramp + 8 j slope).
    // Flat ramps (slope 0) stop after a group whose last output, as a
    // float v, lies within `settle` of the ramp (a negative `settle`: never)
    // or is left as it is by a single-precision step v + g + (r - v) a.
    // Moves y to the last output and returns the groups written. Any
    // alignment; every table gives the same bits.
    int32_t (*controllerSteps)(float* out, int32_t groups, double& y, double ramp, double slope,
                               const ControllerSteps& steps, float settle) noexcept;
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

// The bodies for a signal that is one value v over the block (a resting
// signal, or the factor of a skipped one): `count` target values, any
// alignment, each written (fill) or combined with v as the block bodies
// combine a mapped sample: target * v, target + v, 1 - (1 - target)(1 - v).
// Every table gives the plain table's bits; the vector tables only store
// four (SSE2) or eight (AVX, chosen once at start) values at a time.
struct ModulatorConstantKernels
{
    void (*fill)(float* target, int32_t count, float v) noexcept;
    void (*multiply)(float* target, int32_t count, float v) noexcept;
    void (*add)(float* target, int32_t count, float v) noexcept;
    void (*screen)(float* target, int32_t count, float v) noexcept;
};

extern const ModulatorConstantKernels modulatorConstantPlainKernels;
extern const ModulatorConstantKernels modulatorConstantSse2Kernels;
// Empty (null entries) where the compiler cannot build AVX code.
extern const ModulatorConstantKernels modulatorConstantAvxKernels;

// The table the vector-path switch selects: the AVX table when the
// processor offers AVX, else the SSE2 one; the plain table on the plain
// path.
const ModulatorConstantKernels& ModulatorConstantKernelTable() noexcept;

// `count` target values set to v (replace) or multiplied by it, with the
// table's bits; a factor of 1 leaves the values as they are (t 1 = t for
// every finite t).
void MultiplyConstantValues(float* target, int32_t count, float v, bool replace) noexcept;

extern const ModulatorKernels modulatorPlainKernels;
extern const ModulatorKernels modulatorVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h): on
// the vector path, the vector table with the AVX bodies in place of its
// own where the processor offers AVX (chosen once, at first use).
const ModulatorKernels& ModulatorKernelTable() noexcept;

using EnvelopePowersBody = int32_t (*)(float* out, int32_t count, double& y, double m, float scale,
                                       float offset, uint32_t& phase, uint32_t step,
                                       EnvelopePowerMemo* memo) noexcept;
// The AVX twin of the vector table's envelopePowers (null without AVX in
// the build).
extern const EnvelopePowersBody modulatorEnvelopePowersAvx;
// The envelope-powers body of this processor and switch: AVX when the
// processor offers it, else the selected table's.
EnvelopePowersBody EnvelopePowersKernel() noexcept;

// The AVX twins of the vector table's exponential, controllerSteps and
// sineSteps (null without AVX in the build): the same operations on the
// same samples, eight floats or four doubles at a time, so they give the
// vector table's bits. ModulatorKernelTable hands them out on a processor
// that offers AVX.
using ControllerStepsBody = int32_t (*)(float* out, int32_t groups, double& y, double ramp, double slope,
                                        const ControllerSteps& steps, float settle) noexcept;
using SineStepsBody = void (*)(float* out, int32_t groups, double* state, const SineLfoSteps& steps,
                               const float* fades, float fade) noexcept;
extern const MappedSignalBody modulatorExponentialAvx;
// The AVX multiply, screen and add bodies (null entries without AVX in the
// build): eight samples at a time at any alignment, the plain bodies' bits.
struct ModulatorApplyBodies
{
    MappedSignalBody multiply;
    MappedSignalBody screen;
    ScaledSignalBody add;
};
extern const ModulatorApplyBodies modulatorApplyAvx;
extern const ControllerStepsBody modulatorControllerStepsAvx;
extern const SineStepsBody modulatorSineStepsAvx;

// The strided plain bodies (any stride of at least 1), for the strided
// screen and add targets.
void ScreenStrided(float* target, const float* signal, float scale, float offset, int32_t count,
                   int32_t stride, bool replace) noexcept;
void AddStrided(float* target, const float* signal, float amount, int32_t count, int32_t stride,
                bool replace) noexcept;
