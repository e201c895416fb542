#pragma once

// The bodies of the channel-merge kernels (ChannelMergeKernels in
// ProcessingModule.h): the scalar ones, which are the plain path and the
// vector bodies' tails, and the vector ones over the float lanes of
// FloatLanes.h, included by the SSE2 and AVX files. Each sum is the scalar
// body's one addition (after its one product), and a peak is a maximum,
// which any order of comparisons gives, so both paths give the same bits.
// A not-a-number never becomes the peak (the scalar comparison is false for
// it, the vector maximum keeps the peak held so far).

#include "engine/base/MixKernelsScalar.h"

#include <cmath>
#include <cstdint>

namespace channelmerge
{

// Frames [begin, count): dst += src, src cleared.
QUAVERLY_SCALAR_FN inline void AddAndClear(float* dst, float* src, int32_t begin, int32_t count) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < count; ++i)
    {
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
}

// As AddAndClear, answering the larger of `peak` and the magnitudes added.
QUAVERLY_SCALAR_FN inline float AddPeakAndClear(float* dst, float* src, int32_t begin, int32_t count,
                                                float peak) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < count; ++i)
    {
        const float magnitude = std::fabs(src[i]);
        if (magnitude > peak)
            peak = magnitude;
        dst[i] = dst[i] + src[i];
        src[i] = 0.0f;
    }
    return peak;
}

// Frames [begin, count): dst += (first + second), both sources cleared: a
// share merge (first += second) and the mix of its sum in one pass, with the
// bits of the two passes.
QUAVERLY_SCALAR_FN inline void AddPairAndClear(float* dst, float* first, float* second, int32_t begin,
                                               int32_t count) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < count; ++i)
    {
        const float sum = first[i] + second[i];
        dst[i] = dst[i] + sum;
        first[i] = 0.0f;
        second[i] = 0.0f;
    }
}

// As AddPairAndClear, answering the larger of `peak` and the magnitudes of
// the pair sums: the merge and a metered mix of its sum.
QUAVERLY_SCALAR_FN inline float AddPairPeakAndClear(float* dst, float* first, float* second, int32_t begin,
                                                    int32_t count, float peak) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < count; ++i)
    {
        const float sum = first[i] + second[i];
        const float magnitude = std::fabs(sum);
        if (magnitude > peak)
            peak = magnitude;
        dst[i] = dst[i] + sum;
        first[i] = 0.0f;
        second[i] = 0.0f;
    }
    return peak;
}

// Frames [begin, count): dst += src * gain, src cleared.
QUAVERLY_SCALAR_FN inline void AddScaledAndClear(float* dst, float* src, float gain, int32_t begin,
                                                 int32_t count) noexcept
{
    QUAVERLY_SCALAR_LOOP
    for (int32_t i = begin; i < count; ++i)
    {
        const float product = src[i] * gain;
        dst[i] = dst[i] + product;
        src[i] = 0.0f;
    }
}

// The vector bodies: L is a FloatLanes struct with, besides its arithmetic,
// Zero, Abs, Max(a, b) (b where either is not a number) and MaxOfLanes.
template <class L> void AddAndClearLanes(float* dst, float* src, int32_t count) noexcept
{
    const typename L::V zero = L::Zero();
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        L::Store(dst + i, L::Add(L::Load(dst + i), L::Load(src + i)));
        L::Store(src + i, zero);
    }
    AddAndClear(dst, src, i, count);
}

template <class L> float AddPeakAndClearLanes(float* dst, float* src, int32_t count) noexcept
{
    const typename L::V zero = L::Zero();
    typename L::V peaks = zero;
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V s = L::Load(src + i);
        L::Store(dst + i, L::Add(L::Load(dst + i), s));
        L::Store(src + i, zero);
        peaks = L::Max(L::Abs(s), peaks); // a not-a-number lane keeps the old peak
    }
    return AddPeakAndClear(dst, src, i, count, L::MaxOfLanes(peaks));
}

template <class L> void AddPairAndClearLanes(float* dst, float* first, float* second, int32_t count) noexcept
{
    const typename L::V zero = L::Zero();
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V s = L::Add(L::Load(first + i), L::Load(second + i));
        L::Store(dst + i, L::Add(L::Load(dst + i), s));
        L::Store(first + i, zero);
        L::Store(second + i, zero);
    }
    AddPairAndClear(dst, first, second, i, count);
}

template <class L>
float AddPairPeakAndClearLanes(float* dst, float* first, float* second, int32_t count) noexcept
{
    const typename L::V zero = L::Zero();
    typename L::V peaks = zero;
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V s = L::Add(L::Load(first + i), L::Load(second + i));
        L::Store(dst + i, L::Add(L::Load(dst + i), s));
        L::Store(first + i, zero);
        L::Store(second + i, zero);
        peaks = L::Max(L::Abs(s), peaks); // a not-a-number lane keeps the old peak
    }
    return AddPairPeakAndClear(dst, first, second, i, count, L::MaxOfLanes(peaks));
}

template <class L> void AddScaledAndClearLanes(float* dst, float* src, float gain, int32_t count) noexcept
{
    const typename L::V zero = L::Zero();
    const typename L::V g = L::Set1(gain);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        L::Store(dst + i, L::Add(L::Load(dst + i), L::Mul(L::Load(src + i), g)));
        L::Store(src + i, zero);
    }
    AddScaledAndClear(dst, src, gain, i, count);
}

} // namespace channelmerge
