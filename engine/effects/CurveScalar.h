#pragma once

// One sample of each curve of CurveKernels.h: the plain bodies and the
// vector bodies' leftover frames.

#include "engine/effects/CurveKernels.h"
#include "engine/effects/EffectMath.h"

#include <cmath>

namespace curvescalar
{

// 2c - c^2 for c = min (|s|, 1), formed on t = 2 |s|.
inline float SoftClip(float s) noexcept
{
    float t = 2.0f * effectmath::Magnitude(s);
    t = t >= 2.0f ? 2.0f : t;
    const float c = t * 0.5f;
    return t - c * c;
}

inline float ShapeDrive(float x, float w) noexcept
{
    return effectmath::SignOf(x) * SoftClip(x * w);
}

inline float ShapeCubic(float x, float v, float onePlusV) noexcept
{
    return (v * x + x * x * x) / onePlusV;
}

inline float ShapeBlend(float x, float m, float oneMinusM) noexcept
{
    return m * (effectmath::SignOf(x) * SoftClip(x)) + oneMinusM * x;
}

// The bit reduction's limits of the scaled sample: -2^31 and the largest
// float below 2^31.
constexpr float SCALED_LOW = -2147483648.0f;
constexpr float SCALED_HIGH = 2147483520.0f;

inline float BitReduce(float x, float scaleUp, float scaleDown) noexcept
{
    return std::trunc(effectmath::Clip(x * scaleUp, SCALED_LOW, SCALED_HIGH)) * scaleDown;
}

inline float Tube(float x, const TubeCurve& c) noexcept
{
    const float magnitude = effectmath::Magnitude(x);
    float r = (c.q + magnitude) * x / ((x * x + 1.0f) + c.qMinusOne * magnitude);
    r = effectmath::LimitToTwo(2.0f * r) * 0.5f;
    if (x >= 0.0f)
    {
        const float u = 1.0f - r;
        return x * c.dryPos + (1.0f - u * u * u) * c.wetPos;
    }
    return x * c.dryNeg + r * r * r * c.wetNeg;
}

// 2^-12: below it the positive half is linear.
inline constexpr float TRANSISTOR_KNEE = 0.000244140625f;

inline float Transistor(float x, const TransistorCurve& c) noexcept
{
    if (x >= 0.0f)
    {
        if (x >= 0.25f)
            return x;
        const float y = x > TRANSISTOR_KNEE ? 0.25f * std::pow(4.0f * x, c.inverseExponent) : x * c.lift;
        return x * c.dry + y * c.drive;
    }
    const float magnitude = effectmath::Magnitude(x);
    if (magnitude > 0.25f)
        return x;
    const float y =
        magnitude >= c.threshold ? 0.25f * std::pow(4.0f * magnitude, c.exponent) : magnitude * c.scale;
    return x * c.dry - y * c.drive;
}

} // namespace curvescalar
