/*
 * Turns the settings into a delay, a depth, a feedback and two sine sweeps, then reads each
 * channel's ring through one moving tap whose output is both the wet signal and the feedback.
 * SetParameters and CopySettings both end in AlignLfos, because a new rate or phase offset has to
 * be carried over to the distance between the sweeps. Process works channel after channel, each
 * from the same ring position and from the sweep state saved at the start of the block.
 */
#include "engine/effects/FlangerEffect.h"

#include "engine/effects/SendEffectScalar.h"
#include "engine/effects/SweepLfo.h"

void FlangerEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const FlangerEffect*>(&other);
    if (source == nullptr)
        return;
    phaseOffset = source->phaseOffset;
    delay = source->delay;
    depth = source->depth;
    feedback = source->feedback;
    lfos[0].CopySettings(source->lfos[0]);
    lfos[1].CopySettings(source->lfos[1]);
    AlignLfos();
}

void FlangerEffect::SetParameters(float colorMs, float depthAmount, float speedHz, float phase,
                                  float feedbackAmount) noexcept
{
    delay = DelayFramesOf(colorMs);
    depth = LimitDepth(static_cast<double>(depthAmount) * DEPTH_FRAMES, delay);
    sweeplfo::SetRate(lfos[0], speedHz);
    sweeplfo::SetRate(lfos[1], speedHz);
    feedback = FEEDBACK_SCALE * feedbackAmount;
    phaseOffset = phase * 0.25f;
    AlignLfos();
}

void FlangerEffect::ApplySettings(const FlangerParams& settings, float tempo) noexcept
{
    const float speed = settings.speedNote.ToFrequency(settings.speed, tempo, 0.0f, SYNCED_SPEED_LIMIT_HZ);
    SetParameters(settings.color, settings.depth, speed, settings.phase, settings.feedback);
}

void FlangerEffect::AlignLfos() noexcept
{
    sweeplfo::PlaceAhead(lfos[1], lfos[0], phaseOffset);
}

void FlangerEffect::Process(int32_t set, bool replace) noexcept
{
    EffectChannels block;
    if (!BeginBlock(set, replace, block))
        return;
    LfoSnapshot snapshot;
    snapshot.Take(lfos);
    const int32_t start = line.writePosition;
    const float base = TapBase(delay);
    const float fb = feedback;
    for (int32_t ch = 0; ch < block.count; ++ch)
    {
        SineLfo& lfo = lfos[ch & 1];
        // Channels 0 and 2 share LFO 0; without the restore, channel 2 would sweep on from where
        // channel 0 ended, a block ahead.
        snapshot.Restore(lfo, ch & 1);
        float s = lfo.sine;
        float c = lfo.cosine;
        const float k = lfo.rotation;
        const float* in = block.inputs[ch];
        float* out = block.outputs[ch];
        float* ring = line.channelData[ch];
        int32_t w = start;
        for (int32_t i = 0; i < block.frames; ++i)
        {
            ring[w] = in[i];
            sendfx::StepLfo(s, c, k);
            const float y = sendfx::LagrangeRead(ring, sendfx::TapPosition(base, i, depth, s));
            out[i] = y;
            // The feedback joins the frame only after the tap has read: with an input of 1, y =
            // 0.5 and fb = 0.475, the stored value becomes 0.7625.
            ring[w] = ring[w] + (-y * fb + sendfx::STATE_OFFSET);
            // The mask wraps correctly only while RING_FRAMES is a power of two.
            w = (w + 1) & (RING_FRAMES - 1);
        }
        lfo.sine = s;
        lfo.cosine = c;
        ScanTail(ch, start, block.frames);
    }
    EndBlock(set, replace, block);
}
