#pragma once

// The engine's block gain smoother for levels that are not a module's own:
// the output gains, the master gain and the program's send feeds. After
// each frame the gain moves 1/1800 of the remaining distance to its target.
// No allocation, no locks: audio thread.

#include <cstdint>

inline constexpr float ENGINE_GAIN_SMOOTHING = 1.0f / 1800.0f;

// Fills gains[0..n) with a gain that starts at current and moves by
// (target - gain) / 1800 after each frame; answers the gain reached.
inline float FillGainRamp(float* gains, int32_t n, float current, float target) noexcept
{
    float g = current;
    for (int32_t i = 0; i < n; ++i)
    {
        gains[i] = g;
        g += (target - g) * ENGINE_GAIN_SMOOTHING;
    }
    return g;
}
