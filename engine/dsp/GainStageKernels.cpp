/*
 * Hands out either the plain or the vector gain kernels, asking VectorPathEnabled on each
 * GainStageKernelTable call; the plain entries run the scalar reference over the whole block as
 * frames 0 to count.
 */
#include "engine/dsp/GainStageKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/GainStageKernelsScalar.h"

namespace
{

void PlainApplyGain(float* dst, const float* src, float gain, int32_t count, bool replace) noexcept
{
    gainscalar::ApplyGain(dst, src, gain, 0, count, replace);
}

float PlainApplyGainRamp(float* dst, const float* src, float gain, float target, int32_t count,
                         bool replace) noexcept
{
    return gainscalar::ApplyGainRamp(dst, src, gain, target, 0, count, replace);
}

} // namespace

const GainStageKernels gainStagePlainKernels = {&PlainApplyGain, &PlainApplyGainRamp};

const GainStageKernels& GainStageKernelTable() noexcept
{
    return VectorPathEnabled() ? gainStageChosenKernels : gainStagePlainKernels;
}
