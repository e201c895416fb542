// Four frames at a time (SSE2), the products in the scalar order. Every load
// of a turn comes before its stores: the engine's channel buffers lie
// 4096 bytes apart, and a load behind a store to the same offset of another
// buffer would wait for it.
#include "engine/render/VoiceGainKernels.h"

#if defined(__SSE2__)
#include "engine/base/Clamp01Sse2.h"

#include <emmintrin.h>

namespace
{

// The pair's two sides for frames i..i+3: the fixed balance gains, or those
// of the per-frame pan.
struct FixedPan
{
    __m128 left;
    __m128 right;

    void At(int32_t, __m128& l, __m128& r) const noexcept
    {
        l = left;
        r = right;
    }
};

struct MovingPan
{
    const float* offsets;
    __m128 centre;

    void At(int32_t i, __m128& l, __m128& r) const noexcept
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 p = _mm_add_ps(centre, _mm_loadu_ps(offsets + i));
        l = _mm_sub_ps(one, Clamp01x4(p));
        r = Clamp01x4(_mm_add_ps(one, p));
    }
};

template <bool MODULATED, bool DRY, class Pan>
int32_t PairLanes(const float* x, const float* gains, float gain, const Pan& pan, float* left, float* right,
                  const VoiceDryMix* dry, int32_t count) noexcept
{
    const __m128 g = _mm_set1_ps(gain);
    const __m128 dryLeft = _mm_set1_ps(DRY ? dry->leftLevel : 0.0f);
    const __m128 dryRight = _mm_set1_ps(DRY ? dry->rightLevel : 0.0f);
    float* const outLeft = DRY ? dry->left : nullptr;
    float* const outRight = DRY ? dry->right : nullptr;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 t = _mm_loadu_ps(x + i);
        if (MODULATED)
            t = _mm_mul_ps(t, _mm_loadu_ps(gains + i));
        __m128 oldLeft = t;
        __m128 oldRight = t;
        if (DRY)
        {
            oldLeft = _mm_loadu_ps(outLeft + i);
            oldRight = _mm_loadu_ps(outRight + i);
        }
        __m128 lg, rg;
        pan.At(i, lg, rg);
        t = _mm_mul_ps(t, g);
        const __m128 l = _mm_mul_ps(t, lg);
        const __m128 r = _mm_mul_ps(t, rg);
        _mm_storeu_ps(left + i, l);
        _mm_storeu_ps(right + i, r);
        if (DRY)
        {
            _mm_storeu_ps(outLeft + i, _mm_add_ps(oldLeft, _mm_mul_ps(l, dryLeft)));
            _mm_storeu_ps(outRight + i, _mm_add_ps(oldRight, _mm_mul_ps(r, dryRight)));
        }
    }
    return i;
}

template <class Pan>
int32_t PickLanes(const float* x, const float* gains, float gain, const Pan& pan, float* left, float* right,
                  const VoiceDryMix* dry, int32_t count) noexcept
{
    if (gains != nullptr)
        return dry != nullptr ? PairLanes<true, true>(x, gains, gain, pan, left, right, dry, count)
                              : PairLanes<true, false>(x, gains, gain, pan, left, right, dry, count);
    return dry != nullptr ? PairLanes<false, true>(x, gains, gain, pan, left, right, dry, count)
                          : PairLanes<false, false>(x, gains, gain, pan, left, right, dry, count);
}

void VectorMonoToPair(const float* x, const float* gains, float gain, float leftGain, float rightGain,
                      float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const FixedPan pan{_mm_set1_ps(leftGain), _mm_set1_ps(rightGain)};
    const int32_t done = PickLanes(x, gains, gain, pan, left, right, dry, count);
    voicegainscalar::MonoToPair(x, gains, gain, leftGain, rightGain, left, right, dry, done, count);
}

void VectorMonoToPairPanned(const float* x, const float* gains, float gain, const float* panOffsets, float pan,
                            float* left, float* right, const VoiceDryMix* dry, int32_t count) noexcept
{
    const MovingPan moving{panOffsets, _mm_set1_ps(pan)};
    const int32_t done = PickLanes(x, gains, gain, moving, left, right, dry, count);
    voicegainscalar::MonoToPairPanned(x, gains, gain, panOffsets, pan, left, right, dry, done, count);
}

} // namespace

const VoiceGainKernels voiceGainVectorKernels = {&VectorMonoToPair, &VectorMonoToPairPanned};

#else

// Processors without the four-wide path use the plain body under both names.
const VoiceGainKernels voiceGainVectorKernels = voiceGainPlainKernels;

#endif
