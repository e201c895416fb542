#include "engine/effects/DistortionEffect.h"

#include "engine/dsp/FilterCurves.h"
#include "engine/effects/CurveKernels.h"
#include "engine/effects/EffectChannels.h"
#include "engine/effects/EffectMath.h"

namespace
{
// The damping low-pass's cutoff setting at damping 0: fully open.
constexpr float OPEN_CUTOFF = 1.0f;
} // namespace

DistortionEffect::DistortionEffect() noexcept
{
    dampingFilter.SetCutoffAndResonance(OPEN_CUTOFF, 0.0f);
    dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    DesignDcBlocker();
}

void DistortionEffect::DesignDcBlocker() noexcept
{
    // The section angle straight from 15 Hz (no cutoff curve), through the
    // high-pass warp; DesignSection gives gain 1 at Nyquist at resonance 0.
    const float angle = (DC_BLOCK_HZ / (sampleRate * 0.5f)) * HALF_PI * HIGHPASS_WARP_SCALE;
    dcBlocker.coefficients = dcBlocker.DesignSection(HighpassWarp(angle), 0.0f, true);
    // Target and current cutoff equal and no modulation: the filter's driver
    // never redesigns the section.
    dcBlocker.currentCutoff = dcBlocker.targetCutoff;
}

void DistortionEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    dampingFilter.SetSampleRate(rate);
    dampingFilter.SetCutoffAndResonance(dampingFilter.targetCutoff, 0.0f);
    dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    dcBlocker.SetSampleRate(rate);
    DesignDcBlocker();
    model = MODEL_TUBE;
}

void DistortionEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const DistortionEffect*>(&other);
    if (source == nullptr)
        return;
    driveSetting = source->driveSetting;
    if (!IsDriveModulated())
        currentDrive = source->currentDrive;
    model = source->model;
    dampingFilter.CopySettings(source->dampingFilter);
}

void DistortionEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    driveModulationOffset = 0.0f;
}

void DistortionEffect::SetBufferBase(float* base) noexcept
{
    ProcessingModule::SetBufferBase(base);
    dampingFilter.SetBufferBase(base);
    dcBlocker.SetBufferBase(base);
}

bool DistortionEffect::IsActive() const noexcept
{
    return active != 0 || dampingFilter.IsActive() || dcBlocker.IsActive();
}

void DistortionEffect::Update() noexcept
{
    ProcessingModule::Update();
    dampingFilter.Update();
    dcBlocker.Update();
}

void DistortionEffect::ApplySettings(const DistortionParams& settings) noexcept
{
    driveSetting = effectmath::UnitClamp(settings.drive);
    currentDrive = driveSetting;
    model = settings.type;
    if (settings.damping >= 0.0f)
    {
        dampingFilter.SetCutoffAndResonance(1.0f - 0.4f * settings.damping, 0.0f);
        dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    }
}

void DistortionEffect::ProcessPiece(const float* const* inputs, float* const* buffers, int32_t channels,
                                    int32_t set, int32_t offset, int32_t length) noexcept
{
    const CurveKernels& kernels = CurveKernelTable();
    if (model == MODEL_TRANSISTOR)
    {
        const TransistorCurve curve = TransistorCurve::For(currentDrive);
        for (int32_t c = 0; c < channels; ++c)
            kernels.transistor(inputs[c] + offset, buffers[c] + offset, length, curve);
    }
    else
    {
        const TubeCurve curve = TubeCurve::For(currentDrive);
        for (int32_t c = 0; c < channels; ++c)
            kernels.tube(inputs[c] + offset, buffers[c] + offset, length, curve);
    }
    BlockFilter* const filters[] = {&dampingFilter, &dcBlocker};
    for (BlockFilter* filter : filters)
    {
        for (int32_t c = 0; c < channels; ++c)
        {
            filter->SetInput(buffers[c] + offset, c);
            filter->SetOutput(buffers[c] + offset, c);
        }
        filter->SetBlockLength(length);
        filter->SetChannelCount(channels);
        filter->Process(set, true);
    }
}

void DistortionEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    auto piece = [&](int32_t offset, int32_t length) noexcept
    { ProcessPiece(block.inputs, block.outputs, block.count, set, offset, length); };
    if (!IsDriveModulated())
    {
        piece(0, block.frames);
        AdvanceFrames(block.frames);
    }
    else
    {
        const float* buffer = driveModulation;
        auto recompute = [&](int32_t tick) noexcept
        {
            float sum = driveModulationOffset;
            if (buffer != nullptr)
                sum += ModulationEntry(buffer, tick, block.frames);
            currentDrive = effectmath::UnitClamp(sum + driveSetting);
        };
        RunControlSteps(*this, block.frames, buffer != nullptr, recompute, piece);
    }
    FinishEffectBlock(*this, set, block.count, replace);
}
