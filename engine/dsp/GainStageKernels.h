#pragma once

// The gain stages of the processing modules: a block of one channel moved
// from a source buffer into a destination with a constant gain, or with a
// gain that ramps towards a target (the output gain and the dry level of
// ProcessingModule).
//
// The ramp is the engine's one-pole gain smoother: after each frame the gain
// moves GAIN_RAMP_FRACTION (1/5400) of the remaining distance to the target,
// so a step settles to within 1 % in about 25,000 frames (half a second at
// 44.1 kHz) without a click. The plain path runs the recursion frame by
// frame; the vector path evaluates the same curve in closed form four frames
// at a time (target + (gain - target) * (1 - 1/5400)^i), so the two agree to
// float rounding (a few units in the last place), not bit for bit.
//
// Buffers need no particular alignment. Source and destination may be the
// same buffer, but must not overlap otherwise. Counts of zero or less touch
// nothing. No allocation, no locks: any render thread.

#include <cstdint>

inline constexpr float GAIN_RAMP_FRACTION = static_cast<float>(1.0 / 5400.0);

// dst[i] = src[i] * gain (replace) or dst[i] += src[i] * gain.
using GainStageApplyGain = void (*)(float* dst, const float* src, float gain, int32_t count, bool replace) noexcept;

struct GainStageKernels
{
    GainStageApplyGain applyGain;
    // The same with frame i scaled by the ramped gain g(i), g(0) = gain;
    // returns g(count), the gain the next block starts from.
    float (*applyGainRamp)(float* dst, const float* src, float gain, float target, int32_t count,
                           bool replace) noexcept;
};

extern const GainStageKernels gainStagePlainKernels;
// The four-wide kernels (SSE2).
extern const GainStageKernels gainStageVectorKernels;
// The constant gain stage built for AVX, eight frames per step with the
// four-wide kernel's bytes; null in a build without it.
extern const GainStageApplyGain gainStageApplyGainAvx;

// The vector path's table: the four-wide one, with the AVX constant gain
// stage in its place where the processor offers AVX (chosen once).
extern const GainStageKernels gainStageChosenKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const GainStageKernels& GainStageKernelTable() noexcept;
