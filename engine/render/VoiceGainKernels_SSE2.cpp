// The voice gain pass four frames a step (SSE2), over the shared lane body.
#include "engine/render/VoiceGainKernels.h"

#if defined(__SSE2__)
#include "engine/base/Clamp01Sse2.h"
#include "engine/render/VoiceGainLanes.h"

#include <emmintrin.h>

namespace
{

struct Sse2Lanes
{
    using V = __m128;
    static constexpr int32_t WIDTH = 4;
    static V Load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) noexcept { _mm_storeu_ps(p, v); }
    static V Set1(float v) noexcept { return _mm_set1_ps(v); }
    static V Mul(V a, V b) noexcept { return _mm_mul_ps(a, b); }
    static V Add(V a, V b) noexcept { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) noexcept { return _mm_sub_ps(a, b); }
    static V Clamp01(V v) noexcept { return Clamp01x4(v); }
};

} // namespace

const VoiceGainKernels voiceGainSse2Kernels = {&voicegainlanes::MonoToPair<Sse2Lanes>,
                                               &voicegainlanes::MonoToPairPanned<Sse2Lanes>};

#else

// Processors without the four-wide path use the plain body under both names.
const VoiceGainKernels voiceGainSse2Kernels = voiceGainPlainKernels;

#endif
