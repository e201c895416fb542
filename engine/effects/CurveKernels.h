#pragma once

// The static transfer curves of the shaper and the distortion, with their
// per-block constants, as plain and vector (SSE2) bodies.
//
// Shaper, amount a in -0.5..0.5, u = (0.5 + a) * 8:
//   DRIVE (u >= 5): w = u - 4; c = min (|x w|, 1); y = sign (x) (2c - c^2).
//   CUBIC (u < 4):  v = 0.975 u + 0.1; y = (v x + x^3) / (1 + v).
//   BLEND (else):   m = u - 4; c = min (|x|, 1);
//                   y = m sign (x) (2c - c^2) + (1 - m) x.
//   The minimum is taken on 2c (replaced by 2 from 2 up, also for
//   infinities); the sign comes from the sign bit. Amount 0 is the identity.
// Tube (drive d): q = 1 + 1.5 d; r = (q + |x|) x / (x^2 + 1 + (q - 1) |x|)
//   limited to +-1 by its double (LimitToTwo); x >= 0: x dryPos +
//   (1 - (1 - r)^3) wetPos, else x dryNeg + r^3 wetNeg; the negative half
//   bends from d = 0 and reaches full effect at d = 0.75, the positive half
//   starts at d = 0.25.
// Transistor (drive d): T = 48 d - 72 dB, thr = 2^(T / 6), k = -60 / (T + 12)
//   (1 .. 5), S = 2^-12 / thr. Samples beyond +-0.25 pass; below, the
//   positive half lifts small values by 0.25 (4x)^(1/k) (x thr 4096 under
//   2^-12), the negative half presses them by 0.25 (4|x|)^k (|x| S under
//   thr), mixed with the dry signal by d.
//
// Bit reduction (the lo-fi effect's second stage): y = trunc (limit (x up))
//   x down, the product limited to -2^31 .. the largest float below 2^31
//   (a NaN passes), truncated towards zero (-0 for small negative values).
//
// The plain transistor body calls the library's pow; the vector body uses
// its own log2 and exp2 series, within 1e-7 of it on the curve's range.
// Every other body rounds exactly as the plain one. In and out may be the
// same buffer.

#include <cstdint>

struct ShaperCurve
{
    enum class Region : int32_t
    {
        DRIVE,
        CUBIC,
        BLEND,
    };
    Region region = Region::BLEND;
    float amount = 0.0f;     // w, v or m by the region
    float complement = 1.0f; // BLEND: 1 - m; CUBIC: 1 + v

    static ShaperCurve For(float shapeAmount) noexcept;
};

struct TubeCurve
{
    float q = 1.0f;
    float qMinusOne = 0.0f;
    float wetNeg = 0.0f;
    float wetPos = 0.0f;
    float dryNeg = 1.0f;
    float dryPos = 1.0f;

    static TubeCurve For(float drive) noexcept;
};

struct TransistorCurve
{
    float drive = 0.0f;
    float dry = 1.0f;
    float threshold = 0.0f;       // thr
    float exponent = 1.0f;        // k
    float inverseExponent = 1.0f; // 1 / k
    float scale = 1.0f;           // S
    float lift = 1.0f;            // 1 / S = thr * 4096

    static TransistorCurve For(float drive) noexcept;
};

struct CurveKernels
{
    void (*shaper)(const float* in, float* out, int32_t count, const ShaperCurve& curve) noexcept;
    void (*tube)(const float* in, float* out, int32_t count, const TubeCurve& curve) noexcept;
    void (*transistor)(const float* in, float* out, int32_t count, const TransistorCurve& curve) noexcept;
    void (*bitReduce)(const float* in, float* out, int32_t count, float scaleUp, float scaleDown) noexcept;
};

extern const CurveKernels curvePlainKernels;
extern const CurveKernels curveVectorKernels;

// The table the vector-path switch selects (engine/base/VectorPath.h).
const CurveKernels& CurveKernelTable() noexcept;
