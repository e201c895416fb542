/*
 * Fills the function table through which the render heads reach a modulator by its base class. The
 * entries are lambdas without captures that work on the module passed to them, so the table keeps
 * no state of its own. Most forward directly, but a few decide something first: a bypassed module
 * yields null targets, two entries look at the module's form, and one asks whether approximations
 * are enabled.
 */
#include "engine/render/DspModulatorLink.h"

#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/DspModuleBase.h"

namespace
{

// Entries are matched by position. Several share one signature, such as the exponential and
// multiply entries, so swapping them could still compile and send calls to the wrong routine.
const VoiceModulatorLink LINK = {
    [](const DspModuleBase& m) noexcept -> const ModTargetList*
    { return m.bypassed != 0 ? nullptr : &m.targets; },
    // The forms whose IsConstant and SetSourceSignal are final are answered
    // without a virtual call: the heads ask every route of every voice.
    [](const DspModuleBase& m) noexcept
    {
        switch (m.form)
        {
        case ModulatorForm::CONTROLLER:
            // The cast is unchecked: form may be CONTROLLER only on an object that really is a
            // ControllerModulator.
            return static_cast<const ControllerModulator&>(m).IsConstant();
        case ModulatorForm::AHDSR:
        case ModulatorForm::LFO:
            // Answered without asking the object, so a change to IsConstant in these two forms
            // would not show here.
            return false;
        default:
            return m.IsConstant();
        }
    },
    [](DspModuleBase& m, float amount) noexcept { return m.ConstantExponentialValue(amount); },
    [](DspModuleBase& m, const float* buffer) noexcept
    {
        // Other forms never see the buffer. A new form gets its own IsConstant through the default
        // case above, but its SetSourceSignal is not called until it is admitted here.
        if (m.form == ModulatorForm::GENERAL)
            m.SetSourceSignal(buffer);
    },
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
        // With approximations off, the && stops before the call, so false can come back with
        // factor unwritten. The next entry makes the same call without this switch.
        return ModulationApproximationsEnabled() && m.RestingGainFactor(share, clock, amount, frames, factor);
    },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, float& factor) noexcept
    { return m.RestingGainFactor(share, clock, amount, frames, factor); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, float& addend) noexcept
    { return m.RestingAddend(share, clock, amount, frames, addend); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, float* buffer, int32_t frames,
       const float*& signal, float& scale, float& offset) noexcept
    { m.GainSignal(share, clock, amount, buffer, frames, signal, scale, offset); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, const float* buffer, int32_t frames,
       float& lead, int32_t& leadCount, float& factor) noexcept
    { return m.RestingPitchFactors(share, clock, amount, buffer, frames, lead, leadCount, factor); },
    [](DspModuleBase& m, int32_t share, int32_t clock, float amount, int32_t frames, bool upperRange,
       float& value) noexcept
    { return m.RestingScreenValue(share, clock, amount, frames, upperRange, value); },
    [](DspModuleBase& m, int32_t clock, float* curve, int32_t frames, float value, bool upperRange) noexcept
    { m.TakeRestingInputs(clock, curve, frames, value, upperRange); },
};

} // namespace

const VoiceModulatorLink& DspModulatorLink() noexcept
{
    return LINK;
}
