/*
 * Produces a stepped random signal from a wrapping 32-bit phase counter and a generator that moves
 * on once per sample. Render sets the rate through its first callback, then for each sample draws
 * a value, steps the counter, smooths the held value and applies the fade. Step and effective rate
 * travel through CopySettings, the held pair, generator, counter and smoothed through CopyState,
 * so taking over a running oscillator needs both.
 */
#include "engine/dsp/RandomLfo.h"

#include <algorithm>

RandomLfo::RandomLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    RestartOscillator();
}

DspModuleBase* RandomLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t RandomLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(RandomLfo));
}

void RandomLfo::RestartOscillator() noexcept
{
    // smoothed is left as it is, so the output glides to the new first value instead of jumping.
    state = TickSeed();
    held[0] = LfoRandom::Value(state);
    state = LfoRandom::Next(state);
    held[1] = LfoRandom::Value(state);
    counter = 0;
}

void RandomLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const RandomLfo*>(&other);
    if (lfo == nullptr)
        return;
    if (TakesFrequencyFrom())
    {
        phaseStep = lfo->phaseStep;
        effectiveFrequency = lfo->effectiveFrequency;
    }
}

void RandomLfo::SetFrequency(float hz) noexcept
{
    phaseStep = OscillatorStep(ClampOscillatorRate(hz), sampleRate, 4294967296.0, 0x80000000u);
    effectiveFrequency = sampleRate / static_cast<float>(0xFFFFFFFFu / phaseStep);
}

void RandomLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                state = LfoRandom::Next(state);
                const float drawn = LfoRandom::Value(state);
                counter += phaseStep;
                float oscillator = 0.0f;
                // The draw goes to the half that is not playing, so its value freezes once its own
                // half begins. With a step of 0x40000000 from 0, the counters 0x40000000,
                // 0x80000000, 0xC0000000 and 0 play held[0], held[1], held[1] and held[0].
                if (counter < 0x80000000u)
                {
                    held[1] = drawn;
                    oscillator = held[0];
                }
                else
                {
                    held[0] = drawn;
                    oscillator = held[1];
                }
                smoothed += (oscillator - smoothed) * smoothing;
                buffer[i] = fade * smoothed;
            }
        });
}

void RandomLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    const double position = std::clamp(p.position, 0.0, 1.0);
    // Position 1.0 would give 2^32, which does not fit 32 bits, so it stops at 2^32 - 1.
    counter = static_cast<uint32_t>(std::min(position * 4294967296.0, 4294967295.0));
    state = static_cast<uint32_t>(p.stage);
}

void RandomLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = static_cast<double>(counter) * (1.0 / 4294967296.0);
    p.stage = static_cast<int32_t>(state);
}

void RandomLfo::CopyState(const DspModuleBase& other) noexcept
{
    // The cast is unchecked: other must be a RandomLfo.
    const auto& lfo = static_cast<const RandomLfo&>(other);
    CopyFade(lfo);
    held[0] = lfo.held[0];
    held[1] = lfo.held[1];
    state = lfo.state;
    counter = lfo.counter;
    smoothed = lfo.smoothed;
}
