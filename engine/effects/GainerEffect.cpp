#include "engine/effects/GainerEffect.h"

#include "engine/dsp/GainStageKernels.h"
#include "engine/effects/EffectChannels.h"

#include <cstring>

namespace
{

bool InUnityWindow(float value) noexcept
{
    return value >= GainerEffect::UNITY_LOW && value <= GainerEffect::UNITY_HIGH;
}

// out[i] = g * in[i] with the gain recursion after every frame; the gain
// reached.
float RampChannel(float* out, const float* in, float gain, float target, int32_t frames) noexcept
{
    for (int32_t i = 0; i < frames; ++i)
    {
        out[i] = gain * in[i];
        gain = GainerEffect::NextGain(gain, target);
    }
    return gain;
}

} // namespace

bool GainerEffect::ProcessesInPlace(const EffectChannels& block) const noexcept
{
    if (block.count != outputCount)
        return false;
    for (int32_t c = 0; c < block.count; ++c)
        if (outputs[c] != inputs[c])
            return false;
    return true;
}

bool GainerEffect::PassesInPlace() const noexcept
{
    // Process's unity path: no dry capture (a send), no copy, no level.
    return usedAsSend != 0 && InUnityWindow(gainCurrent) && InUnityWindow(gainTarget) &&
           ProcessesInPlace(EffectChannels::Of(*this, 0)) && OutputStageLeavesInPlace();
}

void GainerEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    if (const auto* source = dynamic_cast<const GainerEffect*>(&other))
        gainTarget = source->gainTarget;
}

void GainerEffect::ApplySettings(const GainerParams& settings) noexcept
{
    gainTarget = settings.gain;
    gainCurrent = settings.gain;
}

void GainerEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    MixDryToBuffer(set, block.frames, true, false);

    const float start = gainCurrent;
    if (InUnityWindow(start) && InUnityWindow(gainTarget))
    {
        if (ProcessesInPlace(block))
        {
            // The copy would be the input itself: the output stage reads
            // the inputs for the block's channels (each output only from
            // its own buffer, so the same values as from a copy).
            float* kept[MAX_CHANNELS];
            for (int32_t c = 0; c < block.count; ++c)
            {
                kept[c] = scratchSets[set][c];
                scratchSets[set][c] = inputs[c];
            }
            FinishEffectBlock(*this, set, block.count, replace);
            for (int32_t c = 0; c < block.count; ++c)
                scratchSets[set][c] = kept[c];
            return;
        }
        for (int32_t c = 0; c < block.count; ++c)
            std::memmove(block.outputs[c], block.inputs[c],
                         static_cast<size_t>(block.frames) * sizeof(float));
    }
    else if (block.count > 0)
    {
        // A gain the recursion no longer moves stays the same for the whole
        // block: a constant multiply gives the same bits.
        const bool settled = NextGain(start, gainTarget) == start;
        const GainStageKernels& kernels = GainStageKernelTable();
        float reached = start;
        for (int32_t c = 0; c < block.count; ++c)
        {
            if (settled)
                kernels.applyGain(block.outputs[c], block.inputs[c], start, block.frames, true);
            else
                reached = RampChannel(block.outputs[c], block.inputs[c], start, gainTarget, block.frames);
        }
        gainCurrent = reached;
    }
    FinishEffectBlock(*this, set, block.count, replace);
}
