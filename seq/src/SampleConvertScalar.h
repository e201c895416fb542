#pragma once

// The per-sample steps of the WAV writer's converters (WaveFileWriter.h),
// shared by its plain converters and by the plain body of the stereo 16-bit
// kernel (SampleConvertKernels.h).

#include <cstdint>

namespace sampleconvert
{

// The sample clamped to [−1, 1]; NaN counts as below −1.
inline double Clamp(float x)
{
    if (!(x >= -1.0f))
        return -1.0;
    return x > 1.0f ? 1.0 : static_cast<double>(x);
}

// Rounds to the nearest whole number, halves to even, as std::nearbyint does
// in the default rounding mode (the writer never changes it), without a
// library call: adding and taking away 1.5 × 2^52 leaves no fraction bits
// (the build keeps floating-point arithmetic exact, so the pair is not
// folded away). |x| must stay below 2^51.
inline double RoundNearest(double x)
{
    constexpr double SHIFT = 6755399441055744.0;
    return (x + SHIFT) - SHIFT;
}

// One 16-bit sample, little-endian: round (clamp (x) × 32767).
inline uint8_t* Store16(uint8_t* p, float x)
{
    const auto v = static_cast<int16_t>(RoundNearest(Clamp(x) * 32767.0));
    const auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    return p + 2;
}

} // namespace sampleconvert
