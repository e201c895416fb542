#pragma once

// The scalar reference of every mix kernel: one sample at a time, in order.
// These templates are the plain path and the remainder loops of the vector
// path. Their loops are kept out of the compiler's auto-vectoriser so that the
// plain path stays what it claims to be (the processor-independent reference
// the vector path is measured against).

#include "engine/base/Clamp01.h"

#include <cmath>

#if defined(__clang__)
#define QUAVERLY_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#define QUAVERLY_SCALAR_FN
#elif defined(__GNUC__)
#define QUAVERLY_SCALAR_LOOP
#define QUAVERLY_SCALAR_FN __attribute__((optimize("no-tree-vectorize")))
#else
#define QUAVERLY_SCALAR_LOOP
#define QUAVERLY_SCALAR_FN
#endif

namespace mixscalar
{

// Gain of sample i of a ramp. Kept as two statements so that no compiler
// fuses them into one multiply-add: every path must round the same way.
template <typename T> inline T RampGain(T gain, const T* step, int i) noexcept
{
    if (!step)
        return gain;
    T offset = static_cast<T>(i) * *step;
    return gain + offset;
}

// Samples [begin, end) of dst[i] += src[i] * g(i).
template <typename T>
QUAVERLY_SCALAR_FN void MixAddGainRamp(T* dst, const T* src, T gain, const T* step, int begin,
                                       int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
    {
        T product = src[i] * RampGain(gain, step, i);
        dst[i] = dst[i] + product;
    }
}

template <typename T> QUAVERLY_SCALAR_FN void MixMultiply(T* dst, const T* src, int begin, int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
        dst[i] = dst[i] * src[i];
}

template <typename T> QUAVERLY_SCALAR_FN void MixAdd(T* dst, const T* src, int begin, int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
        dst[i] = dst[i] + src[i];
}

template <typename T>
QUAVERLY_SCALAR_FN void ApplyGainRamp(T* buf, T gain, const T* step, int begin, int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
        buf[i] = buf[i] * RampGain(gain, step, i);
}

// Gain of the balance law for position p on one side.
template <typename T> inline T PanGain(T p, bool rightSide) noexcept
{
    if (rightSide)
    {
        T shifted = T(1) + p;
        return Clamp01(shifted);
    }
    return T(1) - Clamp01(p);
}

template <typename T>
QUAVERLY_SCALAR_FN void ApplyPanOffsets(T* buf, const T* panOffsets, T pan, bool rightSide, int begin,
                                        int end) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
    {
        T p = pan + panOffsets[i];
        buf[i] = buf[i] * PanGain(p, rightSide);
    }
}

// Largest |x| of [begin, end), starting from peak; not-a-number never wins.
template <typename T>
QUAVERLY_SCALAR_FN T PeakMagnitude(const T* samples, int begin, int end, T peak) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int i = begin; i < end; ++i)
    {
        T magnitude = std::fabs(samples[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    return peak;
}

} // namespace mixscalar
