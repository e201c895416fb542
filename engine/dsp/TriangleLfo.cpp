/*
 * Generates a triangle by adding a signed step to a running value and flipping its sign whenever a
 * 31-bit counter overflows. Value, step and counter describe one position together, so a rate
 * change recomputes the step and then re-aligns the value to the counter. Position calls convert
 * the same state to and from a fraction of the full cycle.
 */
#include "engine/dsp/TriangleLfo.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t HALF = 0x80000000u;
constexpr uint32_t LOW_BITS = 0x7FFFFFFFu;
constexpr uint32_t MAX_STEP = 0x40000000u;
} // namespace

float TriangleStep(float step, uint32_t phaseStep) noexcept
{
    // The integer division gives whole samples per half period: an increment of 2^28 gives 8
    // samples and a step of 0.25. The increment must lie between 1 and 2^31, or one of the two
    // divisions has a zero divisor.
    const float size = 2.0f / static_cast<float>(HALF / phaseStep);
    return step < 0.0f ? -size : size;
}

float TriangleAligned(float step, uint32_t counter, uint32_t phaseStep) noexcept
{
    const float end = step < 0.0f ? -1.0f : 1.0f;
    // Counts back from the peak or trough ahead, so that a new step size continues from the
    // present counter instead of from the old value.
    return end - step * static_cast<float>((HALF - counter) / phaseStep + 1);
}

float TriangleValueAt(double position) noexcept
{
    // Position 0.25 gives 0 on the way up, 0.5 the peak, and 0.75 gives x = 2, folded back to 0.
    const double x = 4.0 * position - 1.0;
    return static_cast<float>(x <= 1.0 ? x : 2.0 - x);
}

TriangleLfo::TriangleLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    smoothing = 0.025f;
}

DspModuleBase* TriangleLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t TriangleLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(TriangleLfo));
}

void TriangleLfo::RestartOscillator() noexcept
{
    value = -1.0f;
    // Restarts upwards while keeping the step size; the smoothed value is set too, so the output
    // does not glide in from its old level.
    step = std::fabs(step);
    smoothed = -1.0f;
    counter = 0;
}

void TriangleLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const TriangleLfo*>(&other);
    if (lfo == nullptr)
        return;
    if (TakesFrequencyFrom())
    {
        phaseStep = lfo->phaseStep;
        effectiveFrequency = lfo->effectiveFrequency;
        step = TriangleStep(step, phaseStep);
        value = TriangleAligned(step, counter, phaseStep);
    }
}

void TriangleLfo::SetFrequency(float hz) noexcept
{
    // 2^32 units make a full cycle, which is two passes of the 31-bit counter.
    phaseStep = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 4294967296.0, MAX_STEP);
    effectiveFrequency = sampleRate / static_cast<float>(0xFFFFFFFFu / phaseStep);
    // The step must be renewed first, since the alignment uses its new size and its sign.
    step = TriangleStep(step, phaseStep);
    value = TriangleAligned(step, counter, phaseStep);
}

void TriangleLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                value += step;
                // The counter is below 2^31, so with an increment of at most 2^30 this sum fits in
                // 32 bits, and bit 31 marks the end of a half period.
                const uint32_t next = counter + phaseStep;
                if ((next & HALF) != 0)
                    step = -step;
                counter = next & LOW_BITS;
                smoothed += (value - smoothed) * smoothing;
                buffer[i] = fade * smoothed;
            }
        });
}

void TriangleLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    const double position = std::clamp(p.position, 0.0, 1.0);
    // The min keeps position 1.0 within 32 bits. Bit 31 then selects the falling half: 0.75 gives
    // 0xC0000000, a negative step and a counter of 0x40000000.
    const auto c = static_cast<uint32_t>(std::min(position * 4294967296.0, 4294967295.0));
    const float size = std::fabs(step);
    step = (c & HALF) != 0 ? -size : size;
    value = TriangleValueAt(position);
    smoothed = value;
    counter = c & LOW_BITS;
}

void TriangleLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    // The counter covers half a cycle only, so the direction supplies the missing top bit.
    const uint32_t half = step < 0.0f ? HALF : 0u;
    p.position = static_cast<double>(half + counter) * (1.0 / 4294967296.0);
    p.stage = 0;
}

void TriangleLfo::CopyState(const DspModuleBase& other) noexcept
{
    const auto& lfo = static_cast<const TriangleLfo&>(other);
    CopyFade(lfo);
    value = lfo.value;
    step = lfo.step;
    counter = lfo.counter;
    smoothed = lfo.smoothed;
}
