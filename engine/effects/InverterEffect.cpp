/*
 * Copies or negates each input channel into the block's outputs, crossing a stereo pair on
 * request, and leaves level and mixing to FinishEffectBlock. The flags are plain switches, so a
 * change applies from the next block without a fade.
 */
#include "engine/effects/InverterEffect.h"

#include "engine/effects/EffectChannels.h"

#include <cstring>

void InverterEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const InverterEffect*>(&other);
    if (source == nullptr)
        return;
    phase = source->phase;
    panorama = source->panorama;
}

void InverterEffect::ApplySettings(const InverterParams& settings) noexcept
{
    phase = settings.phase ? 1 : 0;
    panorama = settings.panorama ? 1 : 0;
}

void InverterEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    const bool swap = panorama && block.count == 2;
    for (int32_t c = 0; c < block.count; ++c)
    {
        // For a third channel 1 - c would be -1, which is why the swap requires a count of exactly
        // two.
        const float* source = block.inputs[swap ? 1 - c : c];
        float* out = block.outputs[c];
        if (phase)
            for (int32_t i = 0; i < block.frames; ++i)
                out[i] = -source[i];
        else
            std::memmove(out, source, static_cast<size_t>(block.frames) * sizeof(float));
    }
    FinishEffectBlock(*this, set, block.count, replace);
}
