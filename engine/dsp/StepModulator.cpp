/*
 * Plays a looping or one-shot list of values by stepping a fixed-point phase and smoothing the
 * value it points at. The step count is turned into one mask per index, so the sample loop wraps
 * with a single AND and reads the same masks to learn whether a further step exists. Rate changes
 * touch just the phase increment, and position, advance and trigger calls work on the same phase
 * word. SetStepCount must have run before rendering, which the constructor sees to.
 */
#include "engine/dsp/StepModulator.h"

#include "engine/dsp/ModulatorCurves.h"

#include <algorithm>

namespace
{

constexpr uint32_t INDEX_SHIFT = 26;
constexpr uint32_t POSITION_BITS = (1u << INDEX_SHIFT) - 1;
// Set in the all-ones masks and clear in every wrap mask, so this bit tells a step in use from an
// index past the end.
constexpr uint32_t LAST_STEP_BIT = 0x80000000u;

// The mask that takes step index i back to 0 and keeps the position: bit
// 31 clear, the position bits set, and bits 26..30 set where i's are clear.
uint32_t WrapMask(uint32_t index) noexcept
{
    // For index 3 the mask is 0x73FFFFFF, which clears bits 26 and 27 of the phase. Index 32 sits
    // in bit 31, which is clear in each of these masks.
    return POSITION_BITS | (~(index << INDEX_SHIFT) & 0x7C000000u);
}

} // namespace

StepModulatorBase::StepModulatorBase(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    SetFreeRunningClass(ModulatorClass::STEP, 0.015f);
}

void StepModulatorBase::SetSmoothing(float coefficient) noexcept
{
    smoothing = coefficient;
}

StepModulator::StepModulator(MemoryPool* pool) noexcept : StepModulatorBase(pool)
{
    // Fills the masks, which start as zeros and would clear the phase on each sample.
    SetStepCount(1);
}

DspModuleBase* StepModulator::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t StepModulator::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(StepModulator));
}

void StepModulator::SetSampleRate(float newRate) noexcept
{
    StepModulatorBase::SetSampleRate(newRate);
    phase = 0;
}

void StepModulator::CopySettings(const DspObject& other) noexcept
{
    StepModulatorBase::CopySettings(other);
    const auto* step = dynamic_cast<const StepModulator*>(&other);
    if (step == nullptr)
        return;
    normalizedRate = step->normalizedRate;
    std::copy(std::begin(step->steps), std::end(step->steps), steps);
    std::copy(std::begin(step->masks), std::end(step->masks), masks);
    stepCount = step->stepCount;
    advanceWord = step->advanceWord;
    if (rateModulationCurve == nullptr && parametersChanged == 0)
        phaseStep = step->phaseStep;
    // The phase may stand beyond a shorter sequence; the masks wrap it.
}

void StepModulator::SetFrequency(float hz) noexcept
{
    // 67108864 is 2^26, the span of one step, so the rate counts steps and not whole sequences.
    // Rendering relies on an increment below 2^26: from step 31 the phase may reach index 32, the
    // last mask, but not beyond.
    phaseStep = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 67108864.0, POSITION_BITS);
}

void StepModulator::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                // Wraps before the step is read, as the last addition may have left the phase just
                // past the end. With 4 steps, index 4 plus 100 units becomes index 0 plus 100, so
                // no time is lost.
                phase &= masks[phase >> INDEX_SHIFT];
                const uint32_t index = phase >> INDEX_SHIFT;
                smoothed += (steps[index] - smoothed) * smoothing;
                // In single-trigger mode the phase moves only while the next index is a step in
                // use, so it halts at the first sample inside the last step.
                if ((masks[index + 1] & LAST_STEP_BIT) != 0 || advanceWord == 0xFFFFFFFFu)
                    phase += phaseStep;
                buffer[i] = smoothed;
            }
        });
}

void StepModulator::SetPosition(const ModulatorPosition& p) noexcept
{
    // A full sequence spans 0 to 0.5: with 8 steps, position 0.25 lands on step 4. The limit below
    // keeps 0.5 inside the last step instead of on the index after it.
    const double position = std::clamp(p.position, 0.0, 0.5);
    const double scale = static_cast<double>(stepCount) * 134217728.0;
    const double limit = static_cast<double>(static_cast<uint32_t>(stepCount) << INDEX_SHIFT) - 1.0;
    phase = static_cast<uint32_t>(std::min(position * scale, limit));
}

void StepModulator::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = static_cast<double>(phase) / (static_cast<double>(stepCount) * 134217728.0);
    p.stage = 0;
}

void StepModulator::Advance(uint32_t samples) noexcept
{
    const uint64_t length = static_cast<uint64_t>(stepCount) << INDEX_SHIFT;
    // After the count shrank the phase may stand past the end; this wraps it to step 0 as the
    // masks would.
    const uint64_t current =
        (phase >> INDEX_SHIFT) < static_cast<uint32_t>(stepCount) ? phase : phase & POSITION_BITS;
    const uint64_t moved = current + static_cast<uint64_t>(samples) * phaseStep;
    // Single trigger stops at the start of the last step; the max with the current phase keeps one
    // already inside that step from moving back.
    if (advanceWord == 0xFFFFFFFFu)
        phase = static_cast<uint32_t>(moved % length);
    else
        phase = static_cast<uint32_t>(std::min(moved, std::max(current, length - (POSITION_BITS + 1))));
}

void StepModulator::Trigger() noexcept
{
    StepModulatorBase::Trigger();
    phase = 0;
}

void StepModulator::Release(int32_t) noexcept {}

void StepModulator::CopyState(const DspModuleBase& other) noexcept
{
    // Unlike CopySettings this does not check the type, so the caller must pass a StepModulator.
    const auto& step = static_cast<const StepModulator&>(other);
    phase = step.phase;
    smoothed = step.smoothed;
}

float StepModulator::GetReferenceValue() const noexcept
{
    return 1.0f;
}

void StepModulator::SetSingleTrigger(bool on) noexcept
{
    advanceWord = on ? 0u : 0xFFFFFFFFu;
}

void StepModulator::SetStep(int32_t index, float value) noexcept
{
    if (index >= 0 && index < MAX_STEPS)
        steps[index] = value;
}

void StepModulator::SetStepCount(int32_t count) noexcept
{
    const int32_t n = std::clamp(count, 1, MAX_STEPS);
    stepCount = static_cast<int16_t>(n);
    for (int32_t i = 0; i < n; ++i)
        masks[i] = 0xFFFFFFFFu;
    // The index past the last step wraps, and so does every index above it
    // (the phase may stand there after the count shrank).
    for (int32_t i = n; i <= MAX_STEPS; ++i)
        masks[i] = WrapMask(static_cast<uint32_t>(i));
}

void StepModulator::SetTuneStep(int32_t index, float value) noexcept
{
    SetStep(index, value);
}
