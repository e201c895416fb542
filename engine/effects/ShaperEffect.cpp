/*
 * Bends audio slice by slice: each slice builds its curve from effectiveShape, which the recompute
 * step rewrites from the setting while modulation is present. The shaped channels land in the
 * scratch set before the shared finishing step passes them on.
 */
#include "engine/effects/ShaperEffect.h"

#include "engine/effects/CurveKernels.h"
#include "engine/effects/EffectChannels.h"

#include <algorithm>

void ShaperEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const ShaperEffect*>(&other);
    if (source == nullptr)
        return;
    shape = source->shape;
    if (!IsModulated())
        effectiveShape = source->effectiveShape;
}

void ShaperEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    modulationOffset = 0.0f;
}

void ShaperEffect::ApplySettings(const ShaperParams& settings) noexcept
{
    shape = settings.shape;
    effectiveShape = settings.shape;
}

void ShaperEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    const CurveKernels& kernels = CurveKernelTable();
    auto shapeFrames = [&](int32_t offset, int32_t length) noexcept
    {
        // Built for each slice rather than once per block, because the amount can change between
        // slices.
        const ShaperCurve curve = ShaperCurve::For(effectiveShape);
        for (int32_t c = 0; c < block.count; ++c)
            kernels.shaper(block.inputs[c] + offset, block.outputs[c] + offset, length, curve);
    };
    auto recompute = [&](int32_t tick) noexcept
    {
        const float m = StepModulation(modulationOffset, modulationBuffer, tick, block.frames);
        // Half weight lets a modulation of 1 move the amount by half its range; shape 0.3 with m
        // 0.6 gives 0.6, limited to 0.5.
        effectiveShape = std::min(std::max(shape + 0.5f * m, -0.5f), 0.5f);
    };
    RunEffectFrames(*this, block.frames, IsModulated(), modulationBuffer != nullptr, recompute, shapeFrames);
    FinishEffectBlock(*this, set, block.count, replace);
}
