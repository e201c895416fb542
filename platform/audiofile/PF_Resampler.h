#pragma once

// Sample-rate conversion of imported audio through libsamplerate (band-
// limited sinc interpolation), one channel at a time.
//
// Not for the audio thread: it allocates the converter's state.

#include <cstdint>

namespace platform
{

// Largest ratio in either direction between the two rates of a conversion.
inline constexpr int32_t RESAMPLE_MAX_RATIO = 256;

// Frames a conversion of frames frames from fromRate to toRate yields
// (rounded to the nearest frame); -1 when a rate is not positive or the
// ratio lies beyond RESAMPLE_MAX_RATIO.
int64_t ResampledLength(int64_t frames, int32_t fromRate, int32_t toRate) noexcept;

// Converts in (inFrames) into out (outFrames, as ResampledLength gives).
// Output that the converter does not fill becomes 0. False when the
// converter cannot run (rates, ratio, no memory).
bool ResampleChannel(const float* in, int64_t inFrames, float* out, int64_t outFrames, int32_t fromRate,
                     int32_t toRate) noexcept;

} // namespace platform
