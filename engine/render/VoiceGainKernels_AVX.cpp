// The voice gain pass eight frames a step (AVX), over the shared lane body.
// No fused multiply-add: each product rounds on its own, as on the plain
// path.
#include "engine/render/VoiceGainKernels.h"

#if defined(__AVX__)
#include "engine/base/FloatLanes.h"
#include "engine/render/VoiceGainLanes.h"

#include <immintrin.h>

namespace
{

struct AvxLanes : AvxFloatLanes
{
    // Clamp01 (Clamp01.h) on eight lanes: c = 4v - 2 becomes +-2, keeping
    // its sign, where bit 30 of c is set, which is where |c| >= 2 or c is
    // not a number (the magnitude compare finds the same lanes without
    // integer arithmetic, which AVX lacks at this width).
    static V Clamp01(V v) noexcept
    {
        const V two = _mm256_set1_ps(2.0f);
        const V c = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(4.0f)), two);
        const V sign = _mm256_set1_ps(-0.0f);
        const V magnitude = _mm256_andnot_ps(sign, c);
        const V large = _mm256_cmp_ps(magnitude, two, _CMP_NLT_UQ);
        const V saturated = _mm256_or_ps(_mm256_and_ps(c, sign), two);
        const V chosen = _mm256_blendv_ps(c, saturated, large);
        return _mm256_mul_ps(_mm256_add_ps(chosen, two), _mm256_set1_ps(0.25f));
    }
};

} // namespace

const VoiceGainKernels voiceGainAvxKernels = {&voicegainlanes::MonoToPair<AvxLanes>,
                                              &voicegainlanes::MonoToPairPanned<AvxLanes>};

#else

const VoiceGainKernels voiceGainAvxKernels = {};

#endif
