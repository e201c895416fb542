/*
 * Generates a sine sweep by turning a (sine, cosine) pair by a fixed step per sample, smoothing
 * the sine with a one-pole filter and scaling the result by the fade-in. Render cuts a stretch
 * into pieces and sends each to the per-sample recursion or to the block steps. The recursion
 * works on the float fields alone, while the block steps carry the same state in doubles, so they
 * reconcile the two on entry and write the floats back at the end. The block matrices are rebuilt
 * lazily, whenever the rotation or smoothing they were made from has changed.
 */
#include "engine/dsp/SineLfo.h"

#include "engine/dsp/ModulatorKernelsScalar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace
{
// Relaxed access is enough because the flag publishes no other data. Render reads it once per
// call, so a change never switches paths inside one call.
std::atomic<bool> blockSteps{true};
} // namespace

void SetSineLfoBlockStepsEnabled(bool on) noexcept
{
    blockSteps.store(on, std::memory_order_relaxed);
}

bool SineLfoBlockStepsEnabled() noexcept
{
    return blockSteps.load(std::memory_order_relaxed);
}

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
    precise[0] = 0.0;
    precise[1] = 1.0;
    precise[2] = 0.0;
}

void SineLfo::CopySettings(const DspObject& other) noexcept
{
    LfoBase::CopySettings(other);
    const auto* lfo = dynamic_cast<const SineLfo*>(&other);
    if (lfo == nullptr)
        return;
    if (TakesFrequencyFrom())
    {
        // The block matrices need no copying: the new rotation no longer matches stepsRotation, so
        // the next block render rebuilds them.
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
    // With this k the two-stage update turns by exactly 2 pi f / rate. At f = rate / 6, k is 1 and
    // (0, 1) runs through (-1, 0), (-1, -1), (0, -1), (1, 0), (1, 1) back to (0, 1) in six
    // samples.
    rotation = static_cast<float>(2.0 * std::sin(std::numbers::pi * f / sampleRate));
}

void SineLfo::Render(float* buffer, int32_t count) noexcept
{
    // A rate curve gives a new map every 32 samples: the recursion is
    // cheaper than making the steps that often.
    const bool steps = SineLfoBlockStepsEnabled() && rateModulationCurve == nullptr;
    RenderRatePieces(
        count, false, [this](float rateControl, float) noexcept { SetFrequency(ModulatedRate(rateControl)); },
        [this, buffer, steps](int32_t offset, int32_t length) noexcept
        {
            if (steps)
                RenderBlockSteps(buffer, offset, length);
            else
                RenderRecursion(buffer, offset, length);
        });
}

void SineLfo::RenderRecursion(float* buffer, int32_t offset, int32_t length) noexcept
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
        // Must use the sine just updated: that keeps the map's determinant at 1. With the old sine
        // it would be 1 + k^2 and the amplitude would grow every sample.
        c = c + k * s;
        y = y + (s - y) * a;
        buffer[i] = fade * y;
    }
    sine = s;
    cosine = c;
    smoothed = y;
}

void SineLfo::MakeSteps() noexcept
{
    const auto k = static_cast<double>(rotation);
    const auto a = static_cast<double>(smoothing);
    // s' = s - k c, c' = c + k s' = k s + (1 - k^2) c, y' = y + (s' - y) a.
    const double t[9] = {1.0, -k, 0.0, k, 1.0 - k * k, 0.0, a, -a * k, 1.0 - a};
    // Holds T^(j+1) by rows, acting on (sine, cosine, smoothed).
    double m[9];
    std::copy(t, t + 9, m);
    for (int32_t j = 0; j < SineLfoSteps::SAMPLES; ++j)
    {
        if (j > 0)
        {
            double next[9];
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t col = 0; col < 3; ++col)
                    next[r * 3 + col] =
                        (t[r * 3] * m[col] + t[r * 3 + 1] * m[3 + col]) + t[r * 3 + 2] * m[6 + col];
            std::copy(next, next + 9, m);
        }
        // Only the bottom row yields output. For j = 0 and a smoothing of 0.075 the weights are
        // 0.075, -0.075 k and 0.925.
        steps.sineWeights[j] = static_cast<float>(m[6]);
        steps.cosineWeights[j] = static_cast<float>(m[7]);
        steps.smoothedWeights[j] = static_cast<float>(m[8]);
    }
    std::copy(m, m + 9, steps.advance);
    std::copy(t, t + 9, steps.single);
    stepsRotation = rotation;
    stepsSmoothing = smoothing;
    stepsMade = 1;
}

void SineLfo::RenderBlockSteps(float* buffer, int32_t offset, int32_t length) noexcept
{
    TakeUpFields();
    // stepsMade is tested too, since the zeros the keys start with could equal real settings.
    if (stepsMade == 0 || stepsRotation != rotation || stepsSmoothing != smoothing)
        MakeSteps();
    const ModulatorKernels& kernels = ModulatorKernelTable();
    alignas(16) float fades[BLOCK_SAMPLES];
    while (length > 0)
    {
        const int32_t n = std::min(length, BLOCK_SAMPLES);
        float* out = buffer + offset;
        // The fade-in per sample as the recursion takes it, so it keeps its
        // bits; once it has ended, one value.
        const float* fadeValues = nullptr;
        float fade = 0.0f;
        if ((fadeCounter & SEGMENT_PHASE_END) == 0)
        {
            NextFades(fades, n);
            fadeValues = fades;
        }
        else
        {
            fade = NextFade();
        }
        const int32_t groups = n / SineLfoSteps::SAMPLES;
        kernels.sineSteps(out, groups, precise, steps, fadeValues, fade);
        // Samples short of a whole group advance singly: n = 40 gives two groups of sixteen, then
        // eight steps here.
        for (int32_t j = groups * SineLfoSteps::SAMPLES; j < n; ++j)
        {
            modscalar::AdvanceSineState(precise, steps.single);
            out[j] = static_cast<float>(precise[2]) * (fadeValues != nullptr ? fadeValues[j] : fade);
        }
        offset += n;
        length -= n;
    }
    StorePrecise();
}

void SineLfo::StorePrecise() noexcept
{
    sine = static_cast<float>(precise[0]);
    cosine = static_cast<float>(precise[1]);
    smoothed = static_cast<float>(precise[2]);
}

void SineLfo::TakeUpFields() noexcept
{
    // While the floats are still the rounding of the doubles, the doubles stay, keeping their
    // extra bits across calls. If one differs, all three are reloaded.
    if (static_cast<float>(precise[0]) == sine && static_cast<float>(precise[1]) == cosine &&
        static_cast<float>(precise[2]) == smoothed)
        return;
    precise[0] = sine;
    precise[1] = cosine;
    precise[2] = smoothed;
}

void SineLfo::SetPosition(const ModulatorPosition& p) noexcept
{
    // The angle runs backwards because the sine first goes negative: position 0.25 gives 3 pi / 2,
    // so sine -1 and cosine 0.
    const double angle = 2.0 * std::numbers::pi * (1.0 - p.position);
    precise[0] = std::sin(angle);
    precise[1] = std::cos(angle);
    precise[2] = precise[0];
    StorePrecise();
}

void SineLfo::GetPosition(ModulatorPosition& p) const noexcept
{
    double a = 0.0;
    // The bounds keep acos within its domain, as rounding can push the cosine past 1 in magnitude.
    if (cosine <= -1.0f)
        a = std::numbers::pi;
    else if (cosine < 1.0f)
        a = std::acos(static_cast<double>(cosine));
    // acos covers only half a turn, so the sine's sign picks the half. Sine -1 and cosine 0 with a
    // positive rotation give pi / 2, then 3 pi / 2, hence position 0.25.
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
    // Copied along with the floats so that the next block render finds them in agreement and
    // continues at full precision.
    std::copy(lfo.precise, lfo.precise + 3, precise);
}
