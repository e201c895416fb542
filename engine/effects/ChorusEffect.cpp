/*
 * Turns the chorus settings into delays in frames, a sweep depth and LFO phases, then runs two
 * swept taps per channel over each block. SetParameters and CopySettings realign the LFOs after
 * storing new values, since the other three phases hang on LFO 0 and `phaseOffset`. Process only
 * gathers pointers into a pass for the kernel. The channel pairs share four LFOs, which are
 * therefore rewound before each pair.
 */
#include "engine/effects/ChorusEffect.h"

#include "engine/effects/SendEffectKernels.h"
#include "engine/effects/SweepLfo.h"

#include <algorithm>

void ChorusEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const ChorusEffect*>(&other);
    if (source == nullptr)
        return;
    phaseOffset = source->phaseOffset;
    delayA = source->delayA;
    delayB = source->delayB;
    depth = source->depth;
    for (int32_t k = 0; k < LFOS; ++k)
        lfos[k].CopySettings(source->lfos[k]);
    AlignLfos();
}

void ChorusEffect::Update() noexcept
{
    ModulatedDelayEffect::Update();
    for (float& state : smoothers)
        state = 0.0f;
}

void ChorusEffect::SetParameters(float baseDelayMs, float depthAmount, float speedHz, float phase) noexcept
{
    delayA = DelayFramesOf(baseDelayMs);
    // Needs the new `delayA`, which bounds the sweep: 1 ms at 44.1 kHz is 44 frames, so a
    // requested depth of 75 becomes 43.
    depth = LimitDepth(static_cast<double>(depthAmount) * DEPTH_FRAMES, delayA);
    delayB = delayA >> 1;
    for (SineLfo& lfo : lfos)
        sweeplfo::SetRate(lfo, speedHz);
    phaseOffset = phase * 0.25f;
    AlignLfos();
}

void ChorusEffect::ApplySettings(const ChorusParams& settings, float tempo) noexcept
{
    const float speed = settings.speedNote.ToFrequency(settings.speed, tempo, 0.0f, SYNCED_SPEED_LIMIT_HZ);
    SetParameters(settings.baseDelay, settings.depth, speed, settings.phase);
}

void ChorusEffect::AlignLfos() noexcept
{
    // LFO 3 is placed from LFO 2, so LFO 2 must be placed first. With LFO 0 at 0.9 and an offset
    // of 0.2125, LFOs 1 to 3 land at 0.1125, 0.915 and 0.1275.
    sweeplfo::PlaceAhead(lfos[1], lfos[0], phaseOffset);
    sweeplfo::PlaceAhead(lfos[2], lfos[0], VOICE_OFFSET);
    sweeplfo::PlaceAhead(lfos[3], lfos[2], phaseOffset);
}

void ChorusEffect::Process(int32_t set, bool replace) noexcept
{
    EffectChannels block;
    if (!BeginBlock(set, replace, block))
        return;
    const SendEffectKernels& kernels = SendEffectKernelTable();
    LfoSnapshot snapshot;
    snapshot.Take(lfos);
    // Read once, so that every pair works and is scanned from the same ring position.
    const int32_t start = line.writePosition;
    ChorusPass pass;
    pass.writePosition = start;
    pass.frames = block.frames;
    pass.base[0] = TapBase(delayA);
    pass.base[1] = TapBase(delayB);
    pass.delays[0] = delayA;
    pass.delays[1] = delayB;
    pass.depth = depth;
    // Channels two at a time: the even one on LFOs 0 and 2, the odd one on
    // LFOs 1 and 3, each from the block's starting state.
    for (int32_t ch = 0; ch < block.count; ch += ChorusPass::MOST_CHANNELS)
    {
        pass.channels = std::min(block.count - ch, ChorusPass::MOST_CHANNELS);
        for (int32_t k = 0; k < pass.channels; ++k)
        {
            const int32_t c = ch + k;
            snapshot.Restore(lfos[k], k);
            snapshot.Restore(lfos[2 + k], 2 + k);
            pass.inputs[k] = block.inputs[c];
            pass.outputs[k] = block.outputs[c];
            pass.rings[k] = line.channelData[c];
            pass.lfos[k][0] = &lfos[k];
            pass.lfos[k][1] = &lfos[2 + k];
            pass.smoothers[k][0] = &smoothers[c];
            // With six channels, channel 5 uses smoothers 5 and 11.
            pass.smoothers[k][1] = &smoothers[block.count + c];
        }
        kernels.chorus(pass);
        for (int32_t k = 0; k < pass.channels; ++k)
            ScanTail(ch + k, start, block.frames);
    }
    EndBlock(set, replace, block);
}
