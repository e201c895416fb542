#include "engine/dsp/SineLfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

SineLfo::SineLfo(MemoryPool* pool) noexcept : LfoBase(pool)
{
    smoothing = 0.075f;
}

DspModuleBase* SineLfo::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t SineLfo::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(SineLfo));
}

void SineLfo::RestartOscillator() noexcept
{
    sine = 0.0f;
    cosine = 1.0f;
    smoothed = 0.0f;
}

void SineLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const SineLfo*>(&other);
    if (lfo == nullptr)
        return;
    if (TakesFrequencyFrom())
    {
        rotation = lfo->rotation;
        effectiveFrequency = lfo->effectiveFrequency;
    }
}

bool SineLfo::RendersInAnySplit() const noexcept
{
    return true;
}

void SineLfo::SetFrequency(float hz) noexcept
{
    const float f = ClampOscillatorRate(hz);
    effectiveFrequency = f;
    rotation = static_cast<float>(2.0 * std::sin(std::numbers::pi * f / sampleRate));
}

void SineLfo::Render(float* buffer, int32_t count) noexcept
{
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer](int32_t offset, int32_t length) noexcept
        {
            float s = sine;
            float c = cosine;
            float y = smoothed;
            const float k = rotation;
            const float a = smoothing;
            for (int32_t i = offset; i < offset + length; ++i)
            {
                const float fade = NextFade();
                s = s - k * c;
                c = c + k * s;
                y = y + (s - y) * a;
                buffer[i] = fade * y;
            }
            sine = s;
            cosine = c;
            smoothed = y;
        });
}

void SineLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    const double angle = 2.0 * std::numbers::pi * (1.0 - p.position);
    sine = static_cast<float>(std::sin(angle));
    cosine = static_cast<float>(std::cos(angle));
    smoothed = sine;
}

void SineLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    double a = 0.0;
    if (cosine <= -1.0f)
        a = std::numbers::pi;
    else if (cosine < 1.0f)
        a = std::acos(static_cast<double>(cosine));
    if (rotation * sine < 0.0f)
        a = 2.0 * std::numbers::pi - a;
    p.position = 1.0 - std::clamp(a / (2.0 * std::numbers::pi), 0.0, 1.0);
    p.stage = 0;
}

void SineLfo::CopyState(const DspModuleBase& other) noexcept
{
    const auto& lfo = static_cast<const SineLfo&>(other);
    CopyFade(lfo);
    sine = lfo.sine;
    cosine = lfo.cosine;
    smoothed = lfo.smoothed;
}
