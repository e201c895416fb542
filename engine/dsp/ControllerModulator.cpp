#include "engine/dsp/ControllerModulator.h"

#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <new>

namespace
{
// ln 0.01: the smoother covers 99 % of a step within its time.
constexpr double LN_ONE_PERCENT = -4.605170185988092;
std::atomic<bool> blockSteps{true};
} // namespace

void SetControllerBlockStepsEnabled(bool on) noexcept
{
    blockSteps.store(on, std::memory_order_relaxed);
}

bool ControllerBlockStepsEnabled() noexcept
{
    return blockSteps.load(std::memory_order_relaxed);
}

ControllerModulator::ControllerModulator(MemoryPool* pool) noexcept : DspModuleBase(pool)
{
    modulatorClass = ModulatorClass::CONTROLLER;
    form = ModulatorForm::CONTROLLER;
}

ControllerModulator::ControllerModulator(const ControllerModulator& other) noexcept
    : DspModuleBase(other), bipolar(other.bipolar), rampStart(other.rampStart),
      smoothingCoefficient(other.smoothingCoefficient), output(other.output), target(other.target),
      valueSet(other.valueSet), table(other.table), ownsTable(0)
{
}

ControllerModulator::~ControllerModulator()
{
    if (ownsTable != 0)
        delete[] table;
}

DspModuleBase* ControllerModulator::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t ControllerModulator::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(ControllerModulator));
}

void ControllerModulator::SetSampleRate(float newRate) noexcept
{
    DspModuleBase::SetSampleRate(newRate);
    bipolar = 0;
    rampStart = 0.0f;
    output = 0.0f;
    target = 0.0f;
    smoothingCoefficient = 1.0f;
}

void ControllerModulator::CopySettings(const DspObject& other) noexcept
{
    DspModuleBase::CopySettings(other);
    if (const auto* controller = dynamic_cast<const ControllerModulator*>(&other))
        smoothingCoefficient = controller->smoothingCoefficient;
}

void ControllerModulator::ApplySettings(bool bipolarSource, float smoothingMs) noexcept
{
    const int32_t b = bipolarSource ? 1 : 0;
    if (table != nullptr && b == 0 && bipolar == 1)
    {
        for (int32_t i = 0; i < TABLE_POINTS; ++i)
            if (table[i] < 0.0f)
                table[i] = 0.0f;
    }
    bipolar = b;
    // A negative time would give a coefficient above 1 (an unstable
    // smoother); it counts as 0, no smoothing.
    const double samples = static_cast<double>(smoothingMs > 0.0f ? smoothingMs : 0.0f) * 0.001 * sampleRate;
    smoothingCoefficient =
        samples > 0.0 ? static_cast<float>(1.0 - std::exp(LN_ONE_PERCENT / samples)) : 1.0f;
}

void ControllerModulator::SetTable(const float* points) noexcept
{
    if (points == nullptr)
    {
        if (ownsTable != 0)
            delete[] table;
        table = nullptr;
        ownsTable = 0;
        return;
    }
    if (table == nullptr || ownsTable == 0)
    {
        table = new (std::nothrow) float[TABLE_POINTS];
        ownsTable = table != nullptr ? 1 : 0;
        if (table == nullptr)
            return;
    }
    for (int32_t i = 0; i < TABLE_POINTS; ++i)
        table[i] = points[i];
}

void ControllerModulator::Render(float* buffer, int32_t count) noexcept
{
    if (count <= 0)
        return;
    const float step = (target - rampStart) / static_cast<float>(count);
    float ramp = rampStart;
    float y = output;
    const float a = smoothingCoefficient;
    const bool approximate = ModulationApproximationsEnabled();
    // A flat ramp holds an output within the settle tolerance, or one
    // that a step leaves as it is.
    const auto holds = [&](float v)
    {
        return WithinSettleTolerance(v, ramp, approximate) ||
               std::bit_cast<uint32_t>(v + DENORMAL_GUARD + (ramp - v) * a) == std::bit_cast<uint32_t>(v);
    };
    int32_t i = 0;
    if (step == 0.0f && holds(y))
    {
        std::fill(buffer, buffer + count, y);
        i = count;
    }
    else if (count >= 2 * ControllerSteps::SAMPLES && ControllerBlockStepsEnabled())
    {
        // Groups of eight samples from the state at their start (the block
        // form of the smoother, double precision); a flat ramp stops where
        // the per-sample loop below would stop, at a group's end.
        ControllerSteps steps;
        DesignControllerSteps(steps, a, DENORMAL_GUARD);
        double state = y;
        const int32_t groups = ModulatorKernelTable().controllerSteps(
            buffer, count / ControllerSteps::SAMPLES, state, ramp, step, steps,
            approximate ? ControllerModulator::SETTLE_TOLERANCE : -1.0f);
        i = groups * ControllerSteps::SAMPLES;
        y = buffer[i - 1];
        ramp = rampStart + static_cast<float>(i) * step;
    }
    if (step == 0.0f)
    {
        // No ramp: the smoother's step depends on its output alone, so once
        // a step leaves the output unchanged every later one does too, and
        // the rest of the block is that value. A settled controller (the
        // usual case) costs a fill instead of a serial recursion. An output
        // within the settle tolerance holds, from the sample that reaches it.
        if (i > 0 && i < count && holds(y))
        {
            std::fill(buffer + i, buffer + count, y);
            i = count;
        }
        for (; i < count; ++i)
        {
            const float next = y + DENORMAL_GUARD + (ramp - y) * a;
            buffer[i] = next;
            if (std::bit_cast<uint32_t>(next) == std::bit_cast<uint32_t>(y) ||
                WithinSettleTolerance(next, ramp, approximate))
            {
                std::fill(buffer + i + 1, buffer + count, next);
                y = next;
                i = count;
                break;
            }
            y = next;
        }
    }
    for (; i < count; ++i)
    {
        y = y + DENORMAL_GUARD + (ramp - y) * a;
        buffer[i] = y;
        ramp += step;
    }
    output = y;
    rampStart = target;
}

bool ControllerModulator::RendersInAnySplit() const noexcept
{
    return false;
}

void ControllerModulator::SetSourceSignal(const float*) noexcept {}

void ControllerModulator::SetPosition(const ModulatorPosition&) noexcept {}

void ControllerModulator::GetPosition(ModulatorPosition& p) const noexcept
{
    p = ModulatorPosition{};
}

void ControllerModulator::Trigger() noexcept
{
    DspModuleBase::Trigger();
    rampStart = target;
    output = target;
}

void ControllerModulator::Release(int32_t) noexcept {}

void ControllerModulator::CopyState(const DspModuleBase&) noexcept {}

float ControllerModulator::GetReferenceValue() const noexcept
{
    return 1.0f;
}

float ControllerModulator::ConstantMultiplyValue(float amount) const noexcept
{
    const float v = rampStart;
    if (bipolar == 1)
        return 1.0f - (0.5f * amount * v + 0.5f * std::fabs(amount));
    return amount * v + (amount < 0.0f ? -amount : 0.0f);
}

float ControllerModulator::ConstantAddValue(float amount) const noexcept
{
    return rampStart * amount;
}

float ControllerModulator::ConstantExponentialValue(float amount) const noexcept
{
    return Pow2Series(rampStart * amount);
}
