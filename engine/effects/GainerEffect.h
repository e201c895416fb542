#pragma once

// GainerEffect (effect type 20): a smoothed linear gain on every channel,
// usable as an insert and as a send. It is the reference for how an effect
// of the send-capable family mixes its result and its dry signal:
//   1. dry stage: MixDryToBuffer captures the input at the dry level (not in
//      a send, and not while the dry level and its current value are both
//      below 2^-16);
//   2. gain stage: every input channel into scratch set `set` with the gain.
//      Each channel starts from the same `gainCurrent` and follows the same
//      curve: current += (target - current) / 1800 + 1e-28 per frame. When
//      the current gain and the target both lie within 0.999..1.001 the
//      samples are copied unchanged; a gainer that processes in place (each
//      output its own input, as a send does) then skips the copy and lets
//      the output stage read the inputs;
//   3. output stage and dry mix: MixToOutputs (the output level ramps by
//      1/5400 of the distance per frame while it moves).
// Once the gain has settled (the recursion no longer changes it) the gain
// stage is a constant multiply, which runs on the vector path of the gain
// stages (GainStageKernels.h); the plain path and a moving gain run frame by
// frame. Both give the same bits.
//
// The gainer never reads its bypass flag; its owner decides whether to call
// it.

#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

struct EffectChannels;

#include <cstdint>

class GainerEffect : public ProcessingModule
{
public:
    // Fraction of the remaining distance the gain moves per frame.
    static constexpr float GAIN_STEP = static_cast<float>(1.0 / 1800.0);
    // Added at every step, so the recursion never decays into denormals.
    static constexpr float DENORMAL_OFFSET = 1e-28f;
    // The unity window: both gains inside it copy the signal.
    static constexpr float UNITY_LOW = 0.999f;
    static constexpr float UNITY_HIGH = 1.001f;

    GainerEffect() noexcept = default;

    // The base settings and `gainTarget`; `gainCurrent` keeps gliding from
    // where it is.
    void CopySettings(const DspObject& other) noexcept override;
    // Send-capable: owners give it channel buffers in every slot.
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // A send in the unity window, in place, at a steady output level of 1:
    // the gain stage skips its copy and the output stage leaves the inputs.
    bool PassesInPlace() const noexcept override;

    // Both gain fields from the settings block: the new gain applies from the
    // next frame (a running module gets it through CopySettings instead).
    void ApplySettings(const GainerParams& settings) noexcept;

    // One step of the gain recursion.
    static float NextGain(float current, float target) noexcept
    {
        return current + (target - current) * GAIN_STEP + DENORMAL_OFFSET;
    }

    // The gain stage's level (linear), apart from the output level of the
    // base (`gain`, `currentGain`): the target it glides to and the value
    // applied to the next frame.
    float gainTarget = 1.0f;
    float gainCurrent = 1.0f;

private:
    // Every output of the block is its channel's input, and there are no
    // others.
    bool ProcessesInPlace(const EffectChannels& block) const noexcept;
};
