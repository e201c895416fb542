/*
 * Renders the envelope sample by sample from three linear segments, each with its own running
 * value, slope and phase step. ApplySettings turns times and break level into slopes and steps, so
 * it has to follow SetSampleRate; Trigger or SetPosition then loads the start values, and Render
 * advances from there. Bit 31 of the phase marks a segment's end, while the last segment's step
 * and slope stay 0 and hold it at 0.
 */
#include "engine/dsp/DbdEnvelope.h"

#include "engine/dsp/ModulatorCurves.h"

#include <algorithm>

namespace
{

// The sample count and step of a decay of `ms`: x = ms x 0.001 x rate; n =
// trunc(x) samples, step 2^31 / x; a decay shorter than one sample lasts
// one (step 2^31).
void DecayTiming(float ms, float sampleRate, int32_t& samples, uint32_t& step) noexcept
{
    const float x = ms * 0.001f * sampleRate;
    const uint32_t n = SamplesOfMs(ms, sampleRate);
    if (n == 0)
    {
        samples = 1;
        step = SEGMENT_PHASE_END;
        return;
    }
    samples = static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFFu));
    // Truncation can add a sample: x = 100 gives step 21474836, and 100 steps fall 48 short of
    // 2^31, so the segment ends on the 101st. The floor of 1 keeps very long decays moving, as a
    // zero step would never end.
    step = std::max<uint32_t>(static_cast<uint32_t>(2147483648.0 / static_cast<double>(x)), 1u);
}

} // namespace

DbdEnvelope::DbdEnvelope(MemoryPool* pool) noexcept : EnvelopeBase(pool) {}

DspModuleBase* DbdEnvelope::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t DbdEnvelope::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(DbdEnvelope));
}

void DbdEnvelope::SetSampleRate(float newRate) noexcept
{
    EnvelopeBase::SetSampleRate(newRate);
    steps[0] = steps[1] = steps[2] = 0;
    slopes[2] = 0.0;
}

// Running values are left alone; a new break level enters them through StartValues.
void DbdEnvelope::ApplySettings(float breakSetting, float decay1Ms, float decay2Ms) noexcept
{
    breakLevel = breakSetting * 3.0f;
    exportedBreak = breakLevel;
    decay1Time = decay1Ms;
    DecayTiming(decay1Ms, sampleRate, decay1Samples, steps[0]);
    // With breakSetting 0.5 and 100 samples, B = 1.5 and the slope is 0.5 / 100 = 0.005 per
    // sample.
    slopes[0] = (static_cast<double>(breakLevel) - 1.0) / decay1Samples;
    decay2Time = decay2Ms;
    DecayTiming(decay2Ms, sampleRate, decay2Samples, steps[1]);
    slopes[1] = -static_cast<double>(breakLevel) / decay2Samples;
}

void DbdEnvelope::StartValues() noexcept
{
    values[0] = 1.0;
    values[1] = breakLevel;
    values[2] = 0.0;
}

void DbdEnvelope::Trigger() noexcept
{
    EnvelopeBase::Trigger();
    segment = 0;
    phase = 0;
    StartValues();
}

void DbdEnvelope::Render(float* buffer, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t s = segment;
        buffer[i] = static_cast<float>(values[s]);
        // State advances per sample, so splitting a block across calls gives the same output.
        values[s] += slopes[s];
        phase += steps[s];
        if ((phase & SEGMENT_PHASE_END) != 0)
        {
            segment = std::min(s + 1, SEGMENTS - 1);
            phase = 0;
        }
    }
}

void DbdEnvelope::SetPosition(const ModulatorPosition& p) noexcept
{
    segment = std::clamp(p.stage, 0, SEGMENTS - 1);
    const double at = std::clamp(p.position, 0.0, 1.0) * 2147483648.0;
    // Position 1.0 would set the end bit, so the phase stops just below it and the next rendered
    // sample ends the segment.
    phase = std::min(static_cast<uint32_t>(at), SEGMENT_PHASE_END - 1);
    StartValues();
    // Phase over step is the number of elapsed samples: position 0.5 of a 100-sample decay adds
    // about 50 slopes. The final segment's zero step must not divide.
    if (steps[segment] != 0)
        values[segment] += at / static_cast<double>(steps[segment]) * slopes[segment];
}

void DbdEnvelope::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = static_cast<double>(phase) * (1.0 / 2147483648.0);
    p.stage = segment;
}

void DbdEnvelope::WriteStateEntry(EnvelopeParameterEntry* table, int32_t index) const noexcept
{
    if (table == nullptr || index < 0)
        return;
    EnvelopeParameterEntry& entry = table[index];
    entry.values[0] = decay1Time;
    entry.values[1] = exportedBreak;
    entry.values[2] = decay2Time;
    entry.written = 1;
}

void DbdEnvelope::Release(int32_t) noexcept {}

bool DbdEnvelope::IsFinished() const noexcept
{
    return segment == SEGMENTS - 1;
}

// Slopes and steps are not copied, so both envelopes need the same settings to continue alike.
void DbdEnvelope::CopyState(const DspModuleBase& other) noexcept
{
    const auto& envelope = static_cast<const DbdEnvelope&>(other);
    segment = envelope.segment;
    phase = envelope.phase;
    for (int32_t s = 0; s < SEGMENTS; ++s)
        values[s] = envelope.values[s];
}

float DbdEnvelope::GetReferenceValue() const noexcept
{
    return 0.0f;
}
