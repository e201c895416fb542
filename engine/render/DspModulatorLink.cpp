#include "engine/render/DspModulatorLink.h"

#include "engine/dsp/DspModuleBase.h"

#include <algorithm>
#include <cmath>

namespace
{

float ClampUnit(float x) noexcept
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= -1.0f)
        return -1.0f;
    return x;
}

// The one amount ApplyMultiply takes for a sub-block without a depth curve
// (the depth inputs alone), as the modulator forms it.
float AmountWithoutCurve(const DspModuleBase& m, float amount) noexcept
{
    float a = 0.0f;
    if (m.depthMode == 0)
    {
        const float e = m.depthBase;
        const float magnitude = ClampUnit(1.0f - (1.0f - std::fabs(amount)) * (1.0f - e));
        a = amount < 0.0f ? -magnitude : magnitude;
    }
    else
        a = amount * m.depth;
    return ClampUnit(a);
}

// ApplyMultiply (replace) with the mapping handed back instead of applied
// where one mapping covers the sub-block: the signal is rendered, and the
// running state (position, amount, change flag) left, as the routine
// leaves them. The amount and the mapping repeat the modulator's own
// (DspModuleBase.cpp), so a change there must be made here too; the link's
// tests hold both forms to the same bits and state.
void RenderGainSignal(DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer,
                      int32_t frames, const float*& signal, float& scale, float& offset) noexcept
{
    signal = nullptr;
    const int32_t count = std::clamp(frames, 0, DspModuleBase::BLOCK_SAMPLES);
    float factor = 1.0f;
    if (count == 0 || m.depthModulationCurve != nullptr ||
        m.RestingGainFactor(share, clock, amount, frames, factor))
    {
        // A resting gain is one factor, which the routine writes throughout.
        if (count > 0 && m.depthModulationCurve == nullptr)
            std::fill_n(buffer, count, factor);
        else
            m.ApplyMultiply(share, clock, amount, buffer, frames, true);
        return;
    }
    const float* const rendered = m.GetSignal(share, clock, count);
    const float a = AmountWithoutCurve(m, amount);
    m.currentAmount = a;
    m.parametersChanged = 0;
    const bool legacy = m.modulatorClass == ModulatorClass::ENVELOPE && m.legacyVolumeEnvelope != 0;
    if (m.IsBipolar())
    {
        scale = 0.5f * a;
        offset = 1.0f - 0.5f * std::fabs(a);
    }
    else
    {
        scale = a;
        offset = a >= 0.0f ? (legacy ? 0.0f : 1.0f - a) : (legacy ? 1.0f + a : 1.0f);
    }
    signal = rendered;
}

const VoiceModulatorLink LINK = {
    [](const DspModuleBase& m) noexcept -> const ModTargetList*
    { return m.bypassed != 0 ? nullptr : &m.targets; },
    [](const DspModuleBase& m) noexcept { return m.IsConstant(); },
    [](DspModuleBase& m, float amount) noexcept { return m.ConstantExponentialValue(amount); },
    [](DspModuleBase& m, const float* buffer) noexcept { m.SetSourceSignal(buffer); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer, int32_t frames,
       bool first) noexcept { m.ApplyExponential(share, clock, amount, buffer, frames, first); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer, int32_t frames,
       bool first) noexcept { m.ApplyMultiply(share, clock, amount, buffer, frames, first); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer, int32_t frames,
       int32_t stride, bool first) noexcept
    { m.ApplyAdd(share, clock, amount, buffer, frames, stride, first); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer, int32_t frames,
       int32_t stride, bool first, bool upperRange) noexcept
    { m.ApplyScreen(share, clock, amount, buffer, frames, stride, first, upperRange); },
    [](const DspModuleBase& m, int32_t clock) noexcept { return m.SharedSignalStale(clock); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, float& factor) noexcept {
        return ModulationApproximationsEnabled() && m.RestingGainFactor(share, clock, amount, frames, factor);
    },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, float& factor) noexcept
    { return m.RestingGainFactor(share, clock, amount, frames, factor); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, float& addend) noexcept
    { return m.RestingAddend(share, clock, amount, frames, addend); },
    &RenderGainSignal,
};

} // namespace

const VoiceModulatorLink& DspModulatorLink() noexcept
{
    return LINK;
}
