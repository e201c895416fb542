#pragma once

// The pair gain of the surround panner: one source signal into one speaker
// buffer with the pair's smoothed gain, twice:
//   - plain: frame by frame, out[i] (+)= x[i] g, then g += (target - g) / 1800;
//   - vector (SSE2): a gain the recursion no longer moves is a constant
//     multiply four frames at a time (the same bits as the plain path); a
//     moving gain follows the same curve in closed form, target +
//     (g - target) (1 - 1/1800)^i, four frames at a time, which agrees with
//     the plain path to float rounding.
// Buffers need no particular alignment; `x` and `out` must not overlap.
// No allocation, no locks: any render thread.

#include <cstdint>

inline constexpr float PANNER_GAIN_STEP = static_cast<float>(1.0 / 1800.0);

struct PannerKernels
{
    // Frames 0 .. count - 1; replace writes out, else adds to it. Returns
    // the gain the next frame starts from.
    float (*applyPairGain)(float* out, const float* x, float gain, float target, int32_t count,
                           bool replace) noexcept;
};

extern const PannerKernels pannerPlainKernels;
extern const PannerKernels pannerVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const PannerKernels& PannerKernelTable() noexcept;
