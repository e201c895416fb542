#pragma once

// Scalar helpers shared by the dynamics and character effects: limits and
// signs taken on the bit pattern (no branch on the sample value), and the
// fast logarithm and power of two of the dynamics processors.
//
// Each helper is the reference the vector kernels reproduce operation for
// operation, so the plain and the vector bodies round alike.

#include <bit>
#include <cmath>
#include <cstdint>

namespace effectmath
{

inline constexpr uint32_t SIGN_BIT = 0x80000000u;
inline constexpr uint32_t ONE_BITS = 0x3F800000u; // 1.0f
inline constexpr uint32_t TWO_BITS = 0x40000000u; // 2.0f

// t limited to -2..2: a magnitude of 2 or more, an infinity or a NaN
// becomes 2 with the sign of t.
inline float LimitToTwo(float t) noexcept
{
    const uint32_t bits = std::bit_cast<uint32_t>(t);
    const float magnitude = std::bit_cast<float>(bits & ~SIGN_BIT);
    if (magnitude < 2.0f)
        return t;
    return std::bit_cast<float>((bits & SIGN_BIT) | TWO_BITS);
}

// v limited to 0..1, formed as (2 + LimitToTwo (4 v - 2)) / 4: a NaN or an
// infinity gives 0 or 1 by its sign.
inline float UnitClamp(float v) noexcept
{
    return (2.0f + LimitToTwo(4.0f * v - 2.0f)) * 0.25f;
}

// -1 or +1 from the sign bit of x (so -0 gives -1).
inline float SignOf(float x) noexcept
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(x) & SIGN_BIT) | ONE_BITS);
}

// |x| by clearing the sign bit.
inline float Magnitude(float x) noexcept
{
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~SIGN_BIT);
}

// Decibels per octave of amplitude (20 log10 2).
inline constexpr float DB_PER_OCTAVE = 6.0205302238464355f;

// log2 of a positive normal m: its exponent e plus a quadratic in the
// mantissa fraction u (e + (u * -0.346247 + 1.34625) * u); exact at powers
// of two, within 0.01 otherwise.
inline float FastLog2(float m) noexcept
{
    const uint32_t bits = std::bit_cast<uint32_t>(m);
    const auto exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127;
    const float u = std::bit_cast<float>((bits & 0x007FFFFFu) | ONE_BITS) - 1.0f;
    return static_cast<float>(exponent) + (u * -0.346247f + 1.34625f) * u;
}

// Lowest argument of FastPow2 that gives a normal result: below it (and for
// a NaN) the result is 0.
inline constexpr float POW2_FLOOR = -126.5f;
// Highest argument; larger ones are taken as this.
inline constexpr float POW2_CEILING = 127.0f;

// 2^p: k = p rounded to the nearest integer (ties to even), r = p - k,
// ((r * 0.248 + 0.708) * r + 1) * 2^k with 2^k written into the exponent
// field. The exponent stays within -126..127, so the result is always a
// finite normal number or 0.
inline float FastPow2(float p) noexcept
{
    if (!(p >= POW2_FLOOR))
        return 0.0f;
    if (p > POW2_CEILING)
        p = POW2_CEILING;
    const float k = std::nearbyint(p);
    const float r = p - k;
    const float scale = std::bit_cast<float>(static_cast<uint32_t>(static_cast<int32_t>(k) + 127) << 23);
    return ((r * 0.248f + 0.708f) * r + 1.0f) * scale;
}

// a limited to lo..hi with NaN passing through (compares, no library call),
// as the vector kernels' max and min with the limit as first operand do.
inline float Clip(float a, float lo, float hi) noexcept
{
    a = lo > a ? lo : a;
    return hi < a ? hi : a;
}

} // namespace effectmath
