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

template <int FEEDS, int CHANNELS, bool REPLACE>
void MixIntoSendsLanes(const float* const* sources, const SendFeed* feeds, int groups) noexcept
{
    __m128 gain[FEEDS];
    bool modulated[FEEDS];
    for (int s = 0; s < FEEDS; ++s)
    {
        gain[s] = _mm_set1_ps(feeds[s].gain);
        modulated[s] = feeds[s].modulation != nullptr;
    }
    for (int i = 0; i < groups; i += 4)
    {
        __m128 in[CHANNELS];
        for (int c = 0; c < CHANNELS; ++c)
            in[c] = _mm_loadu_ps(sources[c] + i);
        __m128 out[FEEDS][CHANNELS];
        for (int s = 0; s < FEEDS; ++s)
        {
            const __m128 m = modulated[s] ? _mm_loadu_ps(feeds[s].modulation + i) : gain[s];
            for (int c = 0; c < CHANNELS; ++c)
            {
                __m128 y = _mm_mul_ps(in[c], gain[s]);
                if (modulated[s])
                    y = _mm_mul_ps(y, m);
                out[s][c] = REPLACE ? y : _mm_add_ps(_mm_loadu_ps(feeds[s].destinations[c] + i), y);
            }
        }
        for (int s = 0; s < FEEDS; ++s)
            for (int c = 0; c < CHANNELS; ++c)
                _mm_storeu_ps(feeds[s].destinations[c] + i, out[s][c]);
    }
}

template <int FEEDS, int CHANNELS>
void MixIntoSendsPicked(const float* const* sources, const SendFeed* feeds, bool replace, int groups) noexcept
{
    if (replace)
        MixIntoSendsLanes<FEEDS, CHANNELS, true>(sources, feeds, groups);
    else
        MixIntoSendsLanes<FEEDS, CHANNELS, false>(sources, feeds, groups);
}

void VectorMixIntoSends(const float* const* sources, int channels, const SendFeed* feeds, int feedCount,
                        bool replace, int count) noexcept
{
    const int groups = count & ~3;
    if (feedCount == 2)
    {
        if (channels == 2)
            MixIntoSendsPicked<2, 2>(sources, feeds, replace, groups);
        else
            MixIntoSendsPicked<2, 1>(sources, feeds, replace, groups);
    }
    else if (channels == 2)
        MixIntoSendsPicked<1, 2>(sources, feeds, replace, groups);
    else
        MixIntoSendsPicked<1, 1>(sources, feeds, replace, groups);
    sendmixscalar::MixIntoSends(sources, channels, feeds, feedCount, replace, groups, count);
}

} // namespace

const SendMixKernels sendMixVectorKernels = {&VectorMixIntoSends};

#else

// Processors without the four-wide path use the plain body under both names.
const SendMixKernels sendMixVectorKernels = sendMixPlainKernels;

#endif
