#pragma once

// The distortion's DC blocker: one second-order high-pass section per
// channel at 15 Hz, gain 1 at Nyquist, that removes the offset the
// asymmetric curves produce.
//
// Its section is the two-pole high-pass design (the Butterworth prototype
// moved by the high-pass warp, resonance 0) with the section angle taken
// straight from 15 Hz. Its poles lie within 2e-3 of z = 1, where a filter
// that keeps single-precision histories amplifies its own rounding below
// 15 Hz by some 10^5 (an infrasonic wander near 1e-4 of full scale); so the
// coefficients and the histories are double, and the section adds 1e-28 to
// its output to keep the histories out of denormal numbers.
//
// Run in place on float buffers, plain (one channel at a time) or vector
// (two channels per SSE2 double register); both compute the same sums in
// the same order and give identical results.

#include "engine/dsp/OnePoleFilter.h"
#include "engine/dsp/ProcessingModule.h"

#include <cstdint>

struct DcBlocker
{
    static constexpr float CORNER_HZ = 15.0f;
    static constexpr double STATE_OFFSET = 1e-28;

    // The section for a sample rate; the histories stay.
    void Design(float sampleRate) noexcept;
    // Clears the histories of all 16 channels.
    void Clear() noexcept;
    // True when a history of the first `channels` channels exceeds 2^-20.
    bool Sounds(int32_t channels) const noexcept;
    // Filters frames offset .. offset + count - 1 of each buffer in place.
    // Audio thread.
    void Process(float* const* buffers, int32_t channels, int32_t offset, int32_t count) noexcept;

    // y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2.
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    // Per channel x1, x2, y1, y2.
    double state[ProcessingModule::MAX_CHANNELS][4] = {};
};

// The bodies: channels 0 .. channels - 1 of `buffers`, frames offset ..
// offset + count - 1, in place.
//
// processAfterLowpass runs a one-pole filter's recursion (its working
// coefficients and histories, as OnePoleFilter::ProcessRange replacing)
// and then the blocker on every frame in one pass, so that the two
// recursions overlap; each gives exactly the values it gives on its own.
// The channels' buffers must not overlap. Null in the plain table, whose
// owners run the two one after the other.
struct DcBlockerKernels
{
    void (*process)(DcBlocker& blocker, float* const* buffers, int32_t channels, int32_t offset,
                    int32_t count) noexcept;
    void (*processAfterLowpass)(DcBlocker& blocker, OnePoleFilter& lowpass, float* const* buffers,
                                int32_t channels, int32_t offset, int32_t count) noexcept;
};

extern const DcBlockerKernels dcBlockerPlainKernels;
extern const DcBlockerKernels dcBlockerVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const DcBlockerKernels& DcBlockerKernelTable() noexcept;

namespace dcblockscalar
{
// One frame of one channel.
inline float Step(const DcBlocker& b, double* s, float in) noexcept
{
    const double x = in;
    const double y =
        b.b0 * x + b.b1 * s[0] + b.b2 * s[1] + b.a1 * s[2] + b.a2 * s[3] + DcBlocker::STATE_OFFSET;
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return static_cast<float>(y);
}
} // namespace dcblockscalar
