#pragma once

#include <bit>
#include <cstdint>

// Limits v to 0..1 without a branch: c = 4v - 2 is replaced by +-2 (keeping
// its sign) when |c| >= 2, and (c + 2) / 4 is returned. Bit 30 of a float is
// set exactly when its magnitude is at least 2 (infinities and not-a-number
// included), so the test is one mask. The result is v snapped to the float
// grid of c; values within about 3e-8 of 0 become exactly 0. The pan law and
// the voice fades share it, and the vector paths reproduce it bit for bit.
inline float Clamp01(float v) noexcept
{
    float scaled = 4.0f * v;
    float c = scaled - 2.0f;
    uint32_t bits = std::bit_cast<uint32_t>(c);
    uint32_t saturated = (bits & 0x80000000u) | 0x40000000u; // +-2.0f
    uint32_t mask = 0u - ((bits >> 30) & 1u);
    c = std::bit_cast<float>((saturated & mask) | (bits & ~mask));
    return (c + 2.0f) * 0.25f;
}
