#pragma once

// The control rate of the modules: coefficients follow glides and
// modulation at most once per CONTROL_STEP_FRAMES frames, on the grid of
// each module's running frame count (`framesSinceUpdate`), not of the block
// start, so the rate stays aligned when blocks are not multiples of 32.
//
// Per-tick modulation arrays (a filter's `cutoffModulation`, an equaliser
// band's modulation inputs) hold one value per coefficient update of the
// block. A block of N frames updates at every step boundary it reaches and,
// when a parameter change is pending, once more at its start, so producers
// fill ModulationTickCount (N) entries and readers clamp their index to the
// last of them.

#include <cstdint>

inline constexpr int32_t CONTROL_STEP_FRAMES = 32;

// ceil(frames / 32) + 1 entries; a block of 0 frames still gets one.
constexpr int32_t ModulationTickCount(int32_t frames) noexcept
{
    return (frames > 0 ? (frames + CONTROL_STEP_FRAMES - 1) / CONTROL_STEP_FRAMES : 0) + 1;
}
