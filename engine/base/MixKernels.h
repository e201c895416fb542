#pragma once

// The engine's shared mixing kernels: gain, mix and pan routines on 32-bit
// float buffers, used per channel per sub-block by the voice renderers, the
// buses, the outputs and several effects.
//
// Contracts shared by every routine here:
//   - Buffers hold one channel each; a count of zero or less touches nothing.
//   - A gain is a start gain plus an optional per-sample increment passed by
//     address (null means a constant gain). Sample i gets gain + i * step,
//     computed directly for each sample (no running sum), so the plain and the
//     vector path give bit-identical results and a long ramp does not drift.
//     The gain reached at the end of the block is not returned.
//   - The vector path runs when VectorPathEnabled() and the buffers lie on
//     16-byte boundaries (ApplyGainRamp aligns itself instead). All engine
//     scratch buffers are 16-byte aligned; anything else takes the plain path.
//   - No allocation, no locks, no calls out: safe on the audio thread and the
//     second render thread at once, as long as the destinations differ.

// dst[i] += src[i] * g(i).
void MixAddGainRamp(float* dst, const float* src, float gain, const float* step, int count) noexcept;

// dst[i] *= src[i].
void MixMultiply(float* dst, const float* src, int count) noexcept;

// dst[i] += src[i].
void MixAdd(float* dst, const float* src, int count) noexcept;

// buf[i] *= g(i). Processes the samples up to buf's next 16-byte boundary one
// by one, then groups of four, then the rest.
void ApplyGainRamp(float* buf, float gain, const float* step, int count) noexcept;

// True when a gain has moved enough since the last block to need per-sample
// smoothing: the ratio |a + 1e-12| / |b + 1e-12| lies outside 0.999..1.001.
// Two zero gains compare equal; a not-a-number always differs.
bool GainsDiffer(float a, float b) noexcept;

// True when an additive value (pan, offsets) moved by more than 1e-6. A
// difference that is not a number counts as no change.
bool FloatsDiffer(float a, float b) noexcept;

// The engine's balance law on one channel of a stereo pair, in place. pan runs
// from -1 (left) to +1 (right); with panOffsets each sample uses
// pan + panOffsets[i]. Left side: 1 - clamp01(p); right side: clamp01(1 + p),
// so the centre keeps both sides at full level.
void ApplyPanCurveGain(float* buf, const float* panOffsets, float pan, bool rightSide, int count) noexcept;

// Adds srcCount channels into dstCount channels with one gain, mapping
// channels by index: equal counts pair up; one source spreads to every
// destination; one destination sums every source; more destinations repeat
// the sources cyclically; fewer destinations take the sources wrapped round.
// A gain of exactly 1.0 skips the multiplication. Any count of zero or less
// does nothing. Two threads must not add into the same destination at once.
void MixChannels(float* const* dst, const float* const* src, int dstCount, int srcCount, int count,
                 float gain) noexcept;

// Largest |samples[i]|, ignoring not-a-number; 0 for an empty block. The
// peak meters' per-block scan.
float PeakMagnitude(const float* samples, int count) noexcept;

// MixAdd (dst, src, count) and PeakMagnitude (src, count) in one pass over
// src, which must not be dst: a bus metered and mixed into its output.
float MixAddPeak(float* dst, const float* src, int count) noexcept;

// The kernel table behind the routines above. Both tables give identical
// results; the vector one is only faster.
struct MixKernels
{
    void (*mixAddGainRamp)(float* dst, const float* src, float gain, const float* step, int count) noexcept;
    void (*mixMultiply)(float* dst, const float* src, int count) noexcept;
    void (*mixAdd)(float* dst, const float* src, int count) noexcept;
    void (*applyGainRamp)(float* buf, float gain, const float* step, int count) noexcept;
    void (*applyPanCurveGain)(float* buf, const float* panOffsets, float pan, bool rightSide,
                              int count) noexcept;
    float (*peakMagnitude)(const float* samples, int count) noexcept;
    float (*mixAddPeak)(float* dst, const float* src, int count) noexcept;
};

extern const MixKernels mixPlainKernels;
// Four samples a step (SSE2); the plain kernels where the processor lacks it.
extern const MixKernels mixSse2Kernels;
// Eight-sample bodies of the add, the multiply, the mix and the metered add
// (null members when the build has no AVX body); the other kernels keep
// their SSE2 ones.
struct MixAvxBodies
{
    void (*mixAddGainRamp)(float* dst, const float* src, float gain, const float* step, int count) noexcept;
    void (*mixMultiply)(float* dst, const float* src, int count) noexcept;
    void (*mixAdd)(float* dst, const float* src, int count) noexcept;
    float (*mixAddPeak)(float* dst, const float* src, int count) noexcept;
};
extern const MixAvxBodies mixAvxBodies;
// The SSE2 table with the AVX bodies where the processor runs them, chosen
// once.
extern const MixKernels& mixVectorKernels;

// The table the vector-path switch selects (see VectorPath.h).
const MixKernels& MixKernelTable() noexcept;
