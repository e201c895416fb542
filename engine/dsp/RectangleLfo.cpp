/*
 * Renders a two-level wave by reading the level off the counter, stepping the counter against the
 * threshold, then smoothing and fading. Render's first callback renews phaseStep and threshold
 * from the modulation controls, its second runs a stretch of samples with them unchanged.
 * SetPosition reads the threshold, so the pulse width has to be in place before it.
 */
#include "engine/dsp/RectangleLfo.h"

#include <algorithm>

RectangleLfo::RectangleLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    acceptsShapeModulation = 1;
}

DspModuleBase* RectangleLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t RectangleLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(RectangleLfo));
}

uint32_t RectangleThreshold(float width) noexcept
{
    // The comparison sends NaN to 0 along with negative widths. Width 0.5 gives 0x40000000; from
    // the first step on, width 0 holds the level at +1 and width 1 at -1.
    const float w = width > 0.0f ? std::min(width, 1.0f) : 0.0f;
    return static_cast<uint32_t>(static_cast<double>(w) * 2147483648.0);
}

void RectangleLfo::RestartOscillator() noexcept
{
    value = -1.0f;
    smoothed = -1.0f;
    counter = 0;
}

void RectangleLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const RectangleLfo*>(&other);
    if (lfo == nullptr)
        return;
    pulseWidth = lfo->pulseWidth;
    if (TakesFrequencyFrom())
    {
        phaseStep = lfo->phaseStep;
        effectiveFrequency = lfo->effectiveFrequency;
    }
    if (TakesPulseWidthFrom())
    {
        threshold = lfo->threshold;
        effectivePulseWidth = lfo->effectivePulseWidth;
    }
}

void RectangleLfo::SetFrequency(float hz) noexcept
{
    const uint32_t full = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 4294967296.0, 0x7FFFFFFFu);
    // A period is 2^31 here, not 2^32, so the step is halved; the floor of 1 keeps the next
    // division from a zero divisor. A full step of 0x02000000 becomes 0x01000000, a period of 128
    // samples.
    phaseStep = std::max<uint32_t>(full / 2, 1u);
    effectiveFrequency = sampleRate / static_cast<float>(0x80000000u / phaseStep);
}

void RectangleLfo::SetPulseWidth(float width) noexcept
{
    pulseWidth = width;
    ApplyPulseWidth(width);
}

void RectangleLfo::ApplyPulseWidth(float width) noexcept
{
    effectivePulseWidth = width;
    threshold = RectangleThreshold(width);
}

void RectangleLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, shapeModulationCurve != nullptr,
        [this](float rateControl, float shapeControl) noexcept
        {
            SetFrequency(ModulatedRate(rateControl));
            ApplyPulseWidth(ModulatedPulseWidth(shapeControl));
        },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                value = RectangleOutput(counter);
                // Each step brings the counter back into the 2^31 values from threshold up, so a
                // changed threshold takes hold by itself. With threshold 0x40000000 and step
                // 0x10000000, 0xB0000000 becomes 0x40000000 and the level turns to +1.
                counter = RectangleAdvance(counter, phaseStep, threshold);
                smoothed += (value - smoothed) * smoothing;
                buffer[i] = fade * smoothed;
            }
        });
}

void RectangleLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    const double position = std::clamp(p.position, 0.0, 1.0);
    const auto c = static_cast<uint32_t>(std::min(position * 4294967296.0, 4294967295.0));
    // Flips bit 31 where the record disagrees with the present threshold: at 0x40000000, position
    // 0.125 (0x20000000) becomes 0xA0000000, level -1.
    counter = RectangleCounterAt(c, threshold);
    value = RectangleOutput(counter);
    smoothed = value;
}

void RectangleLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = static_cast<double>(counter) * (1.0 / 4294967296.0);
    p.stage = 0;
}

void RectangleLfo::Advance(uint32_t samples) noexcept
{
    // In 64 bits the sum cannot overflow, and the mask drops whole periods. From 0xB0000000, two
    // samples of 0x10000000 reach 0x50000000; a threshold of 0x40000000 leaves bit 31 clear.
    const uint64_t low = counter & 0x7FFFFFFFu;
    const auto moved =
        static_cast<uint32_t>((low + static_cast<uint64_t>(samples) * phaseStep) & 0x7FFFFFFFu);
    counter = moved < threshold ? moved + 0x80000000u : moved;
}

void RectangleLfo::CopyState(const DspModuleBase& other) noexcept
{
    const auto& lfo = static_cast<const RectangleLfo&>(other);
    CopyFade(lfo);
    value = lfo.value;
    counter = lfo.counter;
    smoothed = lfo.smoothed;
}
