/*
 * Answers the renderer's modulator calls from a fake's stored fields, so the gains a voice should
 * apply can be worked out by hand. Each entry of the function table casts the opaque module back
 * to the fake, and the render entries also count their calls in it. Successive modulators share
 * one buffer: the first overwrites it, later ones multiply, add or screen into it.
 */
#include "FakeModulators.h"

namespace rendertest
{
namespace
{
// Valid only for references that came from AsModule(); a real module would be read with the wrong
// layout.
FakeModulator& Fake(DspModuleBase& m)
{
    return reinterpret_cast<FakeModulator&>(m);
}

const FakeModulator& Fake(const DspModuleBase& m)
{
    return reinterpret_cast<const FakeModulator&>(m);
}

// First render writes v, later ones combine.
template <class Combine> void Fill(float* buffer, int32_t count, bool first, float v, Combine combine)
{
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = first ? v : combine(buffer[i], v);
}

const VoiceModulatorLink TABLE = {
    [](const DspModuleBase& m) noexcept -> const ModTargetList*
    { return Fake(m).inactive ? nullptr : &Fake(m).targets; },
    [](const DspModuleBase& m) noexcept { return Fake(m).blockConstant; },
    [](DspModuleBase& m, float amount) noexcept { return Fake(m).value * amount; },
    [](DspModuleBase& m, const float* buffer) noexcept { Fake(m).audioInput = buffer; },
    [](DspModuleBase& m, int32_t, int32_t, float amount, float* buffer, int32_t frames, bool first) noexcept
    {
        ++Fake(m).renders;
        Fill(buffer, frames, first, Fake(m).value * amount, [](float a, float b) { return a * b; });
    },
    [](DspModuleBase& m, int32_t, int32_t, float amount, float* buffer, int32_t frames, bool first) noexcept
    {
        ++Fake(m).renders;
        Fill(buffer, frames, first, Fake(m).value * amount, [](float a, float b) { return a * b; });
    },
    [](DspModuleBase& m, int32_t, int32_t, float amount, float* buffer, int32_t frames, int32_t stride,
       bool first) noexcept
    {
        ++Fake(m).renders;
        const float value = Fake(m).value * amount;
        const float step = Fake(m).step;
        // Rounds up so a partial last stride gets an entry: 100 frames at stride 8 give 13.
        const int32_t entries = (frames + stride - 1) / stride;
        for (int32_t i = 0; i < entries; ++i)
        {
            // The amount scales the value but not the step: value 2, amount 0.5 and step 0.1 give
            // 1.0, 1.1, 1.2.
            const float v = value + static_cast<float>(i) * step;
            buffer[i] = first ? v : buffer[i] + v;
        }
    },
    [](DspModuleBase& m, int32_t, int32_t, float amount, float* buffer, int32_t frames, int32_t stride,
       bool first, bool) noexcept
    {
        ++Fake(m).renders;
        // Screening 0.5 onto 0.5 gives 0.75, and inputs within 0 to 1 stay there.
        Fill(buffer, (frames + stride - 1) / stride, first, Fake(m).value * amount,
             [](float a, float b) { return 1.0f - (1.0f - a) * (1.0f - b); });
    },
    [](const DspModuleBase&, int32_t) noexcept { return false; },
};
} // namespace

FakeModulatorLink::FakeModulatorLink()
{
    InstallVoiceModulatorLink(&TABLE);
}

FakeModulatorLink::~FakeModulatorLink()
{
    // Clears the link instead of restoring an earlier one, so lifetimes must not overlap.
    InstallVoiceModulatorLink(nullptr);
}

const VoiceModulatorLink& FakeModulatorLink::Table()
{
    return TABLE;
}

} // namespace rendertest
