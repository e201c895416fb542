/*
 * Selects which block bodies the modulators run and supplies the plain ones. The Plain functions
 * fit the modscalar loops, which take a start index, to the table signatures by starting at 0. The
 * vector choice is made once and kept in a local static, while VectorPathEnabled is read on every
 * call, so the switch can change later. DesignControllerSteps prepares the weights that the
 * controllerSteps bodies take and has to run before them.
 */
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

int32_t PlainEnvelopePowers(float* out, int32_t count, double& y, double m, float scale, float offset,
                            uint32_t& phase, uint32_t step, EnvelopePowerMemo* memo) noexcept
{
    return modscalar::EnvelopePowers(out, count, y, m, scale, offset, phase, step, memo);
}

int32_t PlainControllerSteps(float* out, int32_t groups, double& y, double ramp, double slope,
                             const ControllerSteps& steps, float settle) noexcept
{
    return modscalar::RunControllerSteps(out, groups, y, ramp, slope, steps, settle);
}

void PlainSineSteps(float* out, int32_t groups, double* state, const SineLfoSteps& steps, const float* fades,
                    float fade) noexcept
{
    modscalar::SineSteps(out, groups, state, steps, fades, fade);
}

void PlainFillPow2(float* table) noexcept
{
    // The 902 entries cover exponents 0 to 9.01 in steps of 0.01, so the table needs room for that
    // many floats.
    modscalar::FillPow2(table, 0, 902);
}

void PlainFillConstant(float* target, int32_t count, float v) noexcept
{
    modscalar::FillConstant(target, 0, count, v);
}

void PlainMultiplyConstant(float* target, int32_t count, float v) noexcept
{
    modscalar::MultiplyConstant(target, 0, count, v);
}

void PlainAddConstant(float* target, int32_t count, float v) noexcept
{
    modscalar::AddConstant(target, 0, count, v);
}

void PlainScreenConstant(float* target, int32_t count, float v) noexcept
{
    modscalar::ScreenConstant(target, 0, count, v);
}

const ModulatorConstantKernels& ChooseConstantVector() noexcept
{
    // A build without AVX leaves the AVX table empty, so its first entry is tested as well as the
    // processor.
    return modulatorConstantAvxKernels.fill != nullptr && CpuOffersAvx() ? modulatorConstantAvxKernels
                                                                         : modulatorConstantSse2Kernels;
}

} // namespace

const ModulatorConstantKernels modulatorConstantPlainKernels = {&PlainFillConstant, &PlainMultiplyConstant,
                                                                &PlainAddConstant, &PlainScreenConstant};

const ModulatorConstantKernels& ModulatorConstantKernelTable() noexcept
{
    // Chosen on first use: the processor's features do not change.
    static const ModulatorConstantKernels& vector = ChooseConstantVector();
    // The tables have static lifetime, so the reference stays valid, but a kept one does not
    // follow a later change of the switch.
    return VectorPathEnabled() ? vector : modulatorConstantPlainKernels;
}

void MultiplyConstantValues(float* target, int32_t count, float v, bool replace) noexcept
{
    // A factor of 1 can be skipped only when multiplying; with replace, the target still has to be
    // overwritten with 1.
    if (count <= 0 || (!replace && v == 1.0f))
        return;
    const ModulatorConstantKernels& table = ModulatorConstantKernelTable();
    (replace ? table.fill : table.multiply)(target, count, v);
}

// Entries are positional, so their order must follow the struct. The null is envelopeSegment,
// which callers have to test before calling.
const ModulatorKernels modulatorPlainKernels = {&PlainMultiply,        &PlainScreen,    &PlainAdd,
                                                &PlainExponential,     nullptr,         &PlainEnvelopePowers,
                                                &PlainControllerSteps, &PlainSineSteps, &PlainFillPow2};

namespace
{

ModulatorKernels ChooseVectorKernels() noexcept
{
    // Works on a copy, so entries not replaced below keep their vector body. The AVX
    // envelopePowers is not put in here; EnvelopePowersKernel hands it out.
    ModulatorKernels table = modulatorVectorKernels;
    if (!CpuOffersAvx())
        return table;
    // One null test stands for three bodies, so they have to be filled or left null together.
    if (modulatorApplyAvx.multiply != nullptr)
    {
        table.multiply = modulatorApplyAvx.multiply;
        table.screen = modulatorApplyAvx.screen;
        table.add = modulatorApplyAvx.add;
    }
    if (modulatorExponentialAvx != nullptr)
        table.exponential = modulatorExponentialAvx;
    if (modulatorControllerStepsAvx != nullptr)
        table.controllerSteps = modulatorControllerStepsAvx;
    if (modulatorSineStepsAvx != nullptr)
        table.sineSteps = modulatorSineStepsAvx;
    return table;
}

} // namespace

const ModulatorKernels& ModulatorKernelTable() noexcept
{
    // Chosen on first use: the processor's features do not change.
    static const ModulatorKernels vector = ChooseVectorKernels();
    return VectorPathEnabled() ? vector : modulatorPlainKernels;
}

void DesignControllerSteps(ControllerSteps& steps, float a, float guard) noexcept
{
    steps.a = static_cast<double>(a);
    steps.guard = static_cast<double>(guard);
    const double b = 1.0 - steps.a;
    double power = 1.0;
    double level = 0.0;
    double slope = 0.0;
    for (int32_t k = 0; k < ControllerSteps::SAMPLES; ++k)
    {
        // Each weight comes from the one before it. With a = 0.25, b is 0.75: k = 0 gives start
        // 0.75, level 1 and slope 0, and k = 1 gives start 0.5625, level 1.75 and slope 1. Power
        // is multiplied before it is stored, so start[0] is b, the share of the old value left
        // after one sample.
        level = level * b + 1.0;
        slope = slope * b + static_cast<double>(k);
        power *= b;
        steps.start[k] = power;
        steps.level[k] = level;
        steps.slope[k] = slope;
    }
}

EnvelopePowersBody EnvelopePowersKernel() noexcept
{
    // Only the build and processor test is cached; with the switch off, the plain body is returned
    // even where AVX is available.
    static const bool avx = modulatorEnvelopePowersAvx != nullptr && CpuOffersAvx();
    if (!VectorPathEnabled())
        return modulatorPlainKernels.envelopePowers;
    return avx ? modulatorEnvelopePowersAvx : modulatorVectorKernels.envelopePowers;
}

void ScreenStrided(float* target, const float* signal, float scale, float offset, int32_t count,
                   int32_t stride, bool replace) noexcept
{
    // A stride of 0 or less runs as 1, which keeps the scalar loop within its range of at least 1.
    modscalar::ScreenStrided(target, signal, scale, offset, 0, count, stride < 1 ? 1 : stride, replace);
}

void AddStrided(float* target, const float* signal, float amount, int32_t count, int32_t stride,
                bool replace) noexcept
{
    modscalar::AddStrided(target, signal, amount, 0, count, stride < 1 ? 1 : stride, replace);
}
