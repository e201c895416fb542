/*
 * Runs each input channel through four all-pass stages in series, whose shared coefficient is
 * recomputed every frame from a sine LFO. SetParameters and CopySettings prepare the depth, the
 * feedback and both LFOs; Process reads them and carries the stage memories and LFO states from
 * block to block. IsActive inspects the same memories, so the effect still counts as active while
 * its feedback rings out.
 */
#include "engine/effects/PhaserEffect.h"

#include "engine/effects/EffectChannels.h"
#include "engine/effects/SendEffectScalar.h"
#include "engine/effects/SweepLfo.h"

#include <cmath>
#include <cstring>

float PhaserEffect::AllpassCoefficient(float depth, float s) noexcept
{
    const float x = depth * s * 3.0f;
    float e = 1.0f;
    if (!(x > -0.00001f && x < 0.00001f))
    {
        const float x2 = x * x;
        const float x3 = x2 * x;
        e = 1.0f + x + x2 / 2.0f + x3 / 6.0f + x2 * x2 / 24.0f + x3 * x2 / 120.0f + x3 * x3 / 720.0f;
    }
    // For depth x s within -1..1, w stays positive and so a below 1: x = 0 gives a of about 0.962,
    // x = -3 about 0.984.
    const float w = (e - 1.0f) * 0.05431093007467753f * 0.3141666054725647f + 0.01916665956377983f;
    return (1.0f - w) / (1.0f + w);
}

void PhaserEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    for (SineLfo& lfo : lfos)
        lfo.SetSampleRate(rate);
    // The memories hold signal from the old rate. No lead is set between the LFOs here;
    // SetParameters or CopySettings does that.
    std::memset(inputMemory, 0, sizeof(inputMemory));
    std::memset(outputMemory, 0, sizeof(outputMemory));
}

void PhaserEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const PhaserEffect*>(&other);
    if (source == nullptr)
        return;
    depth = source->depth;
    phaseOffset = source->phaseOffset;
    feedback = source->feedback;
    lfos[0].CopySettings(source->lfos[0]);
    lfos[1].CopySettings(source->lfos[1]);
    sweeplfo::PlaceAhead(lfos[1], lfos[0], phaseOffset);
}

bool PhaserEffect::IsActive() const noexcept
{
    if (ProcessingModule::IsActive())
        return true;
    // The count is capped at the size of the memory arrays. STATE_OFFSET lies far below
    // LOUD_LEVEL, so it can't keep a silent channel active.
    const int32_t channels = inputCount < MAX_CHANNELS ? inputCount : MAX_CHANNELS;
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t j = 0; j < STAGES; ++j)
            if (std::fabs(inputMemory[c][j]) > LOUD_LEVEL || std::fabs(outputMemory[c][j]) > LOUD_LEVEL)
                return true;
    return false;
}

void PhaserEffect::SetParameters(float depthAmount, float speedHz, float phase, float feedbackAmount) noexcept
{
    depth = depthAmount;
    sweeplfo::SetRate(lfos[0], speedHz);
    sweeplfo::SetRate(lfos[1], speedHz);
    phaseOffset = phase * 0.25f;
    // A full amount of 1 feeds back 0.85, so the loop loses level on each pass and dies out.
    feedback = FEEDBACK_SCALE * feedbackAmount;
    sweeplfo::PlaceAhead(lfos[1], lfos[0], phaseOffset);
}

void PhaserEffect::ApplySettings(const PhaserParams& settings, float tempo) noexcept
{
    const float speed = settings.speedNote.ToFrequency(settings.speed, tempo, 0.0f, SYNCED_SPEED_LIMIT_HZ);
    SetParameters(settings.depth, speed, settings.phase, settings.feedback);
}

void PhaserEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    MixDryToBuffer(set, block.frames, replace, false);
    // Every channel starts from these copies: channel 2 must sweep exactly like channel 0,
    // although channel 0's pass has already moved LFO 0 to the block's end.
    const float startSine[2] = {lfos[0].sine, lfos[1].sine};
    const float startCosine[2] = {lfos[0].cosine, lfos[1].cosine};
    for (int32_t ch = 0; ch < block.count; ++ch)
    {
        SineLfo& lfo = lfos[ch & 1];
        float s = startSine[ch & 1];
        float c = startCosine[ch & 1];
        const float k = lfo.rotation;
        float* in = inputMemory[ch];
        float* out = outputMemory[ch];
        const float* source = block.inputs[ch];
        float* wet = block.outputs[ch];
        for (int32_t i = 0; i < block.frames; ++i)
        {
            const float a = AllpassCoefficient(depth, sendfx::StepLfo(s, c, k));
            // The last stage hasn't run yet in this frame, so its memory still holds the previous
            // frame's output.
            float v = source[i] + feedback * out[STAGES - 1];
            for (int32_t j = 0; j < STAGES; ++j)
            {
                const float y = a * (v + out[j]) - in[j];
                // Stored only after y is computed, which needs the previous input. The tiny offset
                // keeps decaying memories out of the slow denormal range.
                in[j] = v + STATE_OFFSET;
                out[j] = y + STATE_OFFSET;
                v = y + STATE_OFFSET;
            }
            wet[i] = v;
        }
        lfo.sine = s;
        lfo.cosine = c;
    }
    FinishEffectBlock(*this, set, block.count, replace);
}
