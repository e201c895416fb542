/*
 * Renders a straight ramp from 0 to a note interval in octaves and then holds that interval.
 * NoteDistance yields the signed interval, BeginGlide turns it into a length and a step, and
 * Render uses these up across blocks. Trigger clears the ramp, so it has to come before BeginGlide
 * or the glide is lost.
 */
#include "engine/dsp/GlideModulator.h"

#include "engine/dsp/ModulatorCurves.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr float OCTAVES_PER_SEMITONE = 0.083333336f;
} // namespace

GlideModulator::GlideModulator(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    modulatorClass = ModulatorClass::GLIDE;
}

DspModuleBase* GlideModulator::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t GlideModulator::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(GlideModulator));
}

int32_t GlideModulator::NoteDistance(int16_t& lastNote, int32_t note) noexcept
{
    const int32_t previous = lastNote == -1 ? note : lastNote;
    lastNote = static_cast<int16_t>(note);
    return (note & 0xff) - (previous & 0xff);
}

// Twelve semitones at 10 ms each (mode 0) make 120 ms, about 5760 samples at 48 kHz, with a
// distance of 1 octave.
void GlideModulator::BeginGlide(int32_t semitones) noexcept
{
    distanceSemitones = semitones;
    distanceOctaves = static_cast<float>(semitones) * OCTAVES_PER_SEMITONE;
    const float ms = glideMode == 1 ? glideTime : glideTime * static_cast<float>(std::abs(semitones));
    const uint32_t length = SamplesOfMs(ms, sampleRate);
    // A length above the int32_t range would turn negative and pass for no glide below.
    lengthSamples = static_cast<int32_t>(std::min<uint32_t>(length, 0x7FFFFFFFu));
    if (lengthSamples < 1)
    {
        step = 0.0f;
        progress = 1.0f;
        return;
    }
    step = 1.0f / static_cast<float>(lengthSamples);
    progress = 0.0f;
}

void GlideModulator::Render(float* buffer, int32_t count) noexcept
{
    // A ramp may span blocks: with 100 samples left and blocks of 64, the first ramps throughout,
    // the second ramps 36 samples and holds 28.
    const int32_t ramp = std::clamp(lengthSamples, 0, count);
    for (int32_t i = 0; i < ramp; ++i)
    {
        buffer[i] = progress * distanceOctaves;
        progress += step;
    }
    lengthSamples -= ramp;
    // The ramp ends on the new note exactly, whatever the sum of the steps
    // rounded to.
    if (ramp > 0 && lengthSamples <= 0)
        progress = 1.0f;
    const float hold = progress * distanceOctaves;
    for (int32_t i = ramp; i < count; ++i)
        buffer[i] = hold;
}

void GlideModulator::SetPosition(const ModulatorPosition&) noexcept {}

void GlideModulator::GetPosition(ModulatorPosition& p) const noexcept
{
    p = ModulatorPosition{};
}

void GlideModulator::Trigger() noexcept
{
    DspModuleBase::Trigger();
    distanceSemitones = 0;
    distanceOctaves = 0.0f;
    lengthSamples = 0;
    step = 0.0f;
    progress = 1.0f;
}

void GlideModulator::Release(int32_t) noexcept {}

bool GlideModulator::IsFinished() const noexcept
{
    return lengthSamples <= 0;
}

void GlideModulator::CopyState(const DspModuleBase&) noexcept {}

float GlideModulator::GetReferenceValue() const noexcept
{
    return 1.0f;
}
