#include "engine/dsp/ModulatorKernels.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/ModulatorKernelsScalar.h"

namespace
{

void PlainMultiply(float* target, const float* signal, float scale, float offset, int32_t count,
                   bool replace) noexcept
{
    modscalar::Multiply(target, signal, scale, offset, 0, count, replace);
}

void PlainScreen(float* target, const float* signal, float scale, float offset, int32_t count,
                 bool replace) noexcept
{
    modscalar::ScreenStrided(target, signal, scale, offset, 0, count, 1, replace);
}

void PlainAdd(float* target, const float* signal, float amount, int32_t count, bool replace) noexcept
{
    modscalar::AddStrided(target, signal, amount, 0, count, 1, replace);
}

void PlainExponential(float* target, const float* signal, float amount, float offset, int32_t count,
                      bool replace) noexcept
{
    modscalar::Exponential(target, signal, amount, offset, 0, count, replace);
}

void PlainSineSteps(float* out, int32_t groups, double* state, const SineLfoSteps& steps, const float* fades,
                    float fade) noexcept
{
    modscalar::SineSteps(out, groups, state, steps, fades, fade);
}

void PlainFillPow2(float* table) noexcept
{
    modscalar::FillPow2(table, 0, 902);
}

} // namespace

const ModulatorKernels modulatorPlainKernels = {
    &PlainMultiply, &PlainScreen, &PlainAdd, &PlainExponential, nullptr, &PlainSineSteps, &PlainFillPow2};

const ModulatorKernels& ModulatorKernelTable() noexcept
{
    return VectorPathEnabled() ? modulatorVectorKernels : modulatorPlainKernels;
}

void ScreenStrided(float* target, const float* signal, float scale, float offset, int32_t count,
                   int32_t stride, bool replace) noexcept
{
    modscalar::ScreenStrided(target, signal, scale, offset, 0, count, stride < 1 ? 1 : stride, replace);
}

void AddStrided(float* target, const float* signal, float amount, int32_t count, int32_t stride,
                bool replace) noexcept
{
    modscalar::AddStrided(target, signal, amount, 0, count, stride < 1 ? 1 : stride, replace);
}
