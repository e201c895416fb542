/*
 * Renders a falling ramp by adding a fixed step to a running value, while a 31-bit counter decides
 * when the ramp jumps back. The two must agree: whenever the rate changes, phaseStep and step are
 * set first and Realign then derives the value from the counter. CopyState and SetPosition set
 * value, counter and smoothed together for the same reason.
 */
#include "engine/dsp/SawtoothLfo.h"

namespace
{
constexpr uint32_t HALF = 0x80000000u;
constexpr uint32_t LOW_BITS = 0x7FFFFFFFu;
// With the counter below 2^31, adding at most 2^30 cannot overflow 32 bits, so bit 31 alone marks
// the end of a period.
constexpr uint32_t MAX_STEP = 0x40000000u;
} // namespace

SawtoothLfo::SawtoothLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    smoothing = 0.015f;
}

DspModuleBase* SawtoothLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t SawtoothLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(SawtoothLfo));
}

void SawtoothLfo::RestartOscillator() noexcept
{
    value = 1.0f;
    smoothed = 1.0f;
    counter = 0;
}

void SawtoothLfo::Realign() noexcept
{
    // Works back from -1 by the steps left, so the new slope fits the rest of the period. With
    // phaseStep 0x20000000 the step is -0.4: counter 0 gives -1 + 0.4 * 5 = 1, counter 0x60000000
    // gives -0.2.
    value = -1.0f - step * static_cast<float>((HALF - counter) / phaseStep + 1);
}

void SawtoothLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const SawtoothLfo*>(&other);
    if (lfo == nullptr)
        return;
    if (TakesFrequencyFrom())
    {
        phaseStep = lfo->phaseStep;
        step = lfo->step;
        effectiveFrequency = lfo->effectiveFrequency;
        Realign();
    }
}

void SawtoothLfo::SetFrequency(float hz) noexcept
{
    phaseStep = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 2147483648.0, MAX_STEP);
    const uint32_t period = HALF / phaseStep;
    effectiveFrequency = sampleRate / static_cast<float>(period);
    step = -2.0f / static_cast<float>(period + 1);
    Realign();
}

void SawtoothLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                const float oscillator = value;
                value += step;
                const uint32_t next = counter + phaseStep;
                // The jump mirrors the value instead of setting it to 1: -0.98 becomes 0.98.
                if ((next & HALF) != 0)
                    value = -value;
                counter = next & LOW_BITS;
                smoothed += (oscillator - smoothed) * smoothing;
                buffer[i] = fade * smoothed;
            }
        });
}

void SawtoothLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    // The record is half a period off the counter: position 0.5 is the top of the ramp (counter 0,
    // value 1), position 0 its middle (counter 0x40000000, value 0).
    double x = p.position + 0.5;
    if (x >= 1.0)
        x -= 1.0;
    x = x < 0.0 ? 0.0 : x;
    counter = static_cast<uint32_t>(2147483648.0 * x) & LOW_BITS;
    value = static_cast<float>(1.0 - 2.0 * x);
    smoothed = value;
}

void SawtoothLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    double x = static_cast<double>(counter) * (1.0 / 2147483648.0) - 0.5;
    if (x < 0.0)
        x += 1.0;
    p.position = x;
    p.stage = 0;
}

void SawtoothLfo::CopyState(const DspModuleBase& other) noexcept
{
    // other must be a SawtoothLfo. Its value suits its own phaseStep and step, which are not
    // copied here; they come with CopySettings or SetFrequency, which realign.
    const auto& lfo = static_cast<const SawtoothLfo&>(other);
    CopyFade(lfo);
    value = lfo.value;
    counter = lfo.counter;
    smoothed = lfo.smoothed;
}
