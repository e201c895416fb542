/*
 * Chooses on each call which pair-gain code the panner runs: the vector table when the vector-path
 * switch is on, otherwise the scalar reference over the whole block.
 */
#include "engine/effects/PannerKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/effects/PannerScalar.h"

namespace
{

float PlainApplyPairGain(float* out, const float* x, float gain, float target, int32_t count,
                         bool replace) noexcept
{
    return pannerscalar::ApplyPairGain(out, x, gain, target, 0, count, replace);
}

} // namespace

const PannerKernels pannerPlainKernels = {&PlainApplyPairGain};

const PannerKernels& PannerKernelTable() noexcept
{
    return VectorPathEnabled() ? pannerVectorKernels : pannerPlainKernels;
}
