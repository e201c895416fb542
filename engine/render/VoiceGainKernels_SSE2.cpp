// The voice gain pass four frames a step (SSE2), over the shared lane body.
#include "engine/render/VoiceGainKernels.h"

#if defined(__SSE2__)
#include "engine/base/Clamp01Sse2.h"
#include "engine/base/FloatLanes.h"
#include "engine/render/VoiceGainLanes.h"

#include <emmintrin.h>

namespace
{

struct Sse2Lanes : Sse2FloatLanes
{
    static V Clamp01(V v) noexcept { return Clamp01x4(v); }
};

} // namespace

const VoiceGainKernels voiceGainSse2Kernels = {&voicegainlanes::MonoToPair<Sse2Lanes>,
                                               &voicegainlanes::MonoToPairPanned<Sse2Lanes>};

#else

// Processors without the four-wide path use the plain body under both names.
const VoiceGainKernels voiceGainSse2Kernels = voiceGainPlainKernels;

#endif
