#include "engine/dsp/BiquadFilter.h"

#include "engine/dsp/BiquadDesign.h"
#include "engine/base/Clamp01.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/SectionLoops.h"

#include <algorithm>
#include <cstring>

BiquadFilter::BiquadFilter() noexcept
{
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const BiquadFilter*>(&other);
    if (TakeCutoffSettings(other) && filter != nullptr)
        coefficients = filter->coefficients;
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool BiquadFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0][0], channels * 4);
}

void BiquadFilter::Update() noexcept
{
    BlockFilter::Update();
    std::memset(state, 0, sizeof(state));
}

void BiquadFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    ProcessOneSectionChannels(*this, coefficients, &state[0][0], offset, count, replace);
}

void BiquadFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double b[3] = {coefficients.a0, coefficients.a1, coefficients.a2};
    const double a[3] = {1.0, coefficients.b1, coefficients.b2};
    ComputeMagnitudeResponse(b, a, 2, out, points, 1.0f, true);
}

SectionCoefficients BiquadFilter::DesignSection(float alpha, float resonanceSetting,
                                                bool highpass) const noexcept
{
    return DesignTwoPoleSection(prototype, alpha, resonanceSetting, highpass);
}

void TwoPoleLowpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    coefficients = DesignTwoPoleLowpass(LowpassDesignBasis{prototype, rateFactor}, cutoff, resonanceSetting, cutoffAngle);
}

void TwoPoleLowpass::ProcessPlanned(const PlannedChunk* chunks, int32_t count, int32_t, bool replace) noexcept
{
    // The block's updates designed together, then the stretches in order in
    // one call of the section loop.
    float cutoffs[MAX_PLANNED_CHUNKS];
    float resonances[MAX_PLANNED_CHUNKS];
    SectionCoefficients sections[MAX_PLANNED_CHUNKS];
    float angles[MAX_PLANNED_CHUNKS];
    int32_t updates = 0;
    for (int32_t k = 0; k < count; ++k)
        if (chunks[k].update)
        {
            cutoffs[updates] = chunks[k].cutoff;
            resonances[updates] = chunks[k].resonance;
            ++updates;
        }
    LowpassDesignTable().design(LowpassDesignBasis{prototype, rateFactor}, cutoffs, resonances, updates, sections,
                                angles);
    // A stretch without an update keeps the section before it.
    SectionStretch stretches[MAX_PLANNED_CHUNKS];
    const SectionCoefficients* working = &coefficients;
    int32_t next = 0;
    for (int32_t k = 0; k < count; ++k)
    {
        if (chunks[k].update)
        {
            working = &sections[next];
            cutoffAngle = angles[next];
            ++next;
        }
        stretches[k] = {working, chunks[k].offset, chunks[k].count};
        AdvanceFrames(chunks[k].count);
    }
    ProcessOneSectionStretches(*this, stretches, count, &state[0][0], replace);
    coefficients = *working;
}

void TwoPoleHighpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.92f;
    const float alpha = HighpassWarp(HIGHPASS_WARP_SCALE * theta);
    coefficients = DesignSection(alpha, resonanceSetting, true);
    cutoffAngle = theta * 0.92f;
}
