// Four frames of every channel and send a turn (SSE2). The sources and each
// send's modulation are loaded once for all that use them, and every load
// of a turn comes before its stores: the engine's channel buffers lie
// 4096 bytes apart, and a load behind a store to the same offset of another
// buffer would wait for it.
#include "engine/base/SendMixKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{

// One send's new values for both channels of frames i..i+3 (the second
// channel's only when PAIR).
template <bool MODULATED, bool REPLACE, bool PAIR>
inline void FeedLanes(const SendFeed& feed, __m128 gain, __m128 inA, __m128 inB, int i, __m128& outA,
                      __m128& outB) noexcept
{
    outA = _mm_mul_ps(inA, gain);
    if (PAIR)
        outB = _mm_mul_ps(inB, gain);
    if (MODULATED)
    {
        const __m128 m = _mm_loadu_ps(feed.modulation + i);
        outA = _mm_mul_ps(outA, m);
        if (PAIR)
            outB = _mm_mul_ps(outB, m);
    }
    if (!REPLACE)
    {
        outA = _mm_add_ps(_mm_loadu_ps(feed.destinations[0] + i), outA);
        if (PAIR)
            outB = _mm_add_ps(_mm_loadu_ps(feed.destinations[1] + i), outB);
    }
}

// FEEDS sends (1 or 2) from one or two channels (PAIR), the modulation of
// each send known at compile time.
template <bool REPLACE, bool PAIR, bool TWO, bool MODULATED0, bool MODULATED1>
void MixIntoSendsLanes(const float* const* sources, const SendFeed* feeds, int groups) noexcept
{
    // Local copies: the stores go through float pointers, the feeds stay
    // in registers.
    const SendFeed feed0 = feeds[0];
    const SendFeed feed1 = TWO ? feeds[1] : feeds[0];
    const __m128 gain0 = _mm_set1_ps(feed0.gain);
    const __m128 gain1 = _mm_set1_ps(feed1.gain);
    const float* const sourceA = sources[0];
    const float* const sourceB = PAIR ? sources[1] : sources[0];
    for (int i = 0; i < groups; i += 4)
    {
        const __m128 inA = _mm_loadu_ps(sourceA + i);
        const __m128 inB = PAIR ? _mm_loadu_ps(sourceB + i) : inA;
        __m128 a0 = inA, b0 = inA, a1 = inA, b1 = inA;
        FeedLanes<MODULATED0, REPLACE, PAIR>(feed0, gain0, inA, inB, i, a0, b0);
        if (TWO)
            FeedLanes<MODULATED1, REPLACE, PAIR>(feed1, gain1, inA, inB, i, a1, b1);
        _mm_storeu_ps(feed0.destinations[0] + i, a0);
        if (PAIR)
            _mm_storeu_ps(feed0.destinations[1] + i, b0);
        if (TWO)
        {
            _mm_storeu_ps(feed1.destinations[0] + i, a1);
            if (PAIR)
                _mm_storeu_ps(feed1.destinations[1] + i, b1);
        }
    }
}

template <bool REPLACE, bool PAIR>
void PickModulation(const float* const* sources, const SendFeed* feeds, int feedCount, int groups) noexcept
{
    const bool m0 = feeds[0].modulation != nullptr;
    if (feedCount == 1)
    {
        if (m0)
            MixIntoSendsLanes<REPLACE, PAIR, false, true, false>(sources, feeds, groups);
        else
            MixIntoSendsLanes<REPLACE, PAIR, false, false, false>(sources, feeds, groups);
        return;
    }
    const bool m1 = feeds[1].modulation != nullptr;
    if (m0 && m1)
        MixIntoSendsLanes<REPLACE, PAIR, true, true, true>(sources, feeds, groups);
    else if (m0)
        MixIntoSendsLanes<REPLACE, PAIR, true, true, false>(sources, feeds, groups);
    else if (m1)
        MixIntoSendsLanes<REPLACE, PAIR, true, false, true>(sources, feeds, groups);
    else
        MixIntoSendsLanes<REPLACE, PAIR, true, false, false>(sources, feeds, groups);
}

void VectorMixIntoSends(const float* const* sources, int channels, const SendFeed* feeds, int feedCount,
                        bool replace, int count) noexcept
{
    const int groups = count & ~3;
    if (replace)
    {
        if (channels == 2)
            PickModulation<true, true>(sources, feeds, feedCount, groups);
        else
            PickModulation<true, false>(sources, feeds, feedCount, groups);
    }
    else if (channels == 2)
        PickModulation<false, true>(sources, feeds, feedCount, groups);
    else
        PickModulation<false, false>(sources, feeds, feedCount, groups);
    sendmixscalar::MixIntoSends(sources, channels, feeds, feedCount, replace, groups, count);
}

} // namespace

const SendMixKernels sendMixVectorKernels = {&VectorMixIntoSends};

#else

// Processors without the four-wide path use the plain body under both names.
const SendMixKernels sendMixVectorKernels = sendMixPlainKernels;

#endif
