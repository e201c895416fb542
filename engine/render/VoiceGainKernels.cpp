/*
 * Supplies the scalar table of the gain pass, binds the vector table once at start-up, and hands
 * callers one of the two.
 */
#include "engine/render/VoiceGainKernels.h"

#include "engine/base/MixKernelsScalar.h"
#include "engine/base/VectorPath.h"

namespace
{

QUAVERLY_SCALAR_FN void PlainMonoToPair(const float* x, VoiceGainCurve gains, float gain, float leftGain,
                                        float rightGain, float* left, float* right, const VoiceDryMix* dry,
                                        int32_t count) noexcept
{
    // Starts at 0 to cover the whole block; the vector versions enter this same body at their
    // first leftover frame, 16 of 19 at eight a step.
    voicegainscalar::MonoToPair(x, gains, gain, leftGain, rightGain, left, right, dry, 0, count);
}

QUAVERLY_SCALAR_FN void PlainMonoToPairPanned(const float* x, VoiceGainCurve gains, float gain,
                                              const float* panOffsets, float pan, float* left, float* right,
                                              const VoiceDryMix* dry, int32_t count) noexcept
{
    voicegainscalar::MonoToPairPanned(x, gains, gain, panOffsets, pan, left, right, dry, 0, count);
}

const VoiceGainKernels& ChooseVector() noexcept
{
    // A build without an AVX body leaves both members null, so testing one is enough.
    return voiceGainAvxKernels.monoToPair != nullptr && CpuOffersAvx() ? voiceGainAvxKernels : voiceGainSse2Kernels;
}

} // namespace

const VoiceGainKernels voiceGainPlainKernels = {&PlainMonoToPair, &PlainMonoToPairPanned};

const VoiceGainKernels& voiceGainVectorKernels = ChooseVector();

const VoiceGainKernels& VoiceGainKernelTable() noexcept
{
    // The switch is asked on every call, while the processor choice stays fixed.
    return VectorPathEnabled() ? voiceGainVectorKernels : voiceGainPlainKernels;
}
