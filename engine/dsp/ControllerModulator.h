#pragma once

// The live module of a continuous external modulator (pitch bend, after
// touch, a controller): the source's value, ramped linearly across each
// block from the previous value to the new one and smoothed by a one-pole
// filter that covers 99 % of a jump within the smoothing time (a time of 0
// gives the ramp itself).
//
// The group's modulation pass writes the source's value into `target`
// before each block. While the value rests, IsConstant answers true and the
// caller may use the constant values instead of a block routine.
//
// A block of at least sixteen samples renders its smoother in groups of
// eight, each output a weighted sum of the state at the group's start and
// the ramp (the smoother's block form, ModulatorKernels.h, in double
// precision): within a single-precision rounding of the exact smoother
// while it moves, where the per-sample loop waits on four dependent
// operations a sample and drifts from it by its own roundings. A flat ramp
// holds where the per-sample loop would hold (the settle tolerance, or a
// single-precision step that leaves the output as it is), checked at the
// end of each group.
//
// The curve table (128 points, the record's ModTable) is the group object's
// own copy, allocated on the control thread; voice copies read the group
// object's table and never free it.

#include "engine/dsp/DspModuleBase.h"

#include <bit>
#include <cmath>

// The block form of the smoothers, on by default. Off, every sample runs
// the single-precision recursion: the reference the block form is tested
// against. Meant for tests and benchmarks on the control thread while no
// audio runs.
void SetControllerBlockStepsEnabled(bool on) noexcept;
bool ControllerBlockStepsEnabled() noexcept;

class ControllerModulator : public DspModuleBase
{
public:
    static constexpr int32_t TABLE_POINTS = 128;
    // With the modulation approximations on, a smoother without a ramp
    // whose output lies within this distance of the value holds that
    // output: it is settled, and the signal rests. Without it a controller
    // at 0 climbs towards the denormal guard's fixed point (about 1e-26)
    // for thousands of samples of every note, and one near another value
    // creeps on until a step rounds to nothing. 2^-26 of the controller's
    // range moves any mapped gain by at most 2^-26 of the signal it scales
    // (a quarter of a 24-bit step at full scale) and a pitch by under
    // 1e-4 cent.
    static constexpr float SETTLE_TOLERANCE = 1.0f / 67108864.0f;

    explicit ControllerModulator(MemoryPool* pool = nullptr) noexcept;
    ~ControllerModulator() override;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Stores the rate, clears mode, value, ramp and output, and sets the
    // smoothing coefficient to 1.
    void SetSampleRate(float rate) noexcept override;
    // Bypass and the smoothing coefficient.
    void CopySettings(const DspObject& other) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // The module keeps no position between objects.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Ramp start and output at the value: no ramp, no smoothing at a
    // note's start.
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;
    // Output and ramp within 1e-5 of the value. Inline (with RenderResting):
    // the render paths ask it of every settled controller every sub-block.
    bool IsConstant() const noexcept final
    {
        return std::fabs(target - output) <= SETTLED && std::fabs(target - rampStart) <= SETTLED;
    }
    // No ramp, and a smoother step that leaves the output as it is (or,
    // with the approximations on, an output within SETTLE_TOLERANCE of the
    // value): Render would write the output into every sample.
    bool RenderResting(float& value) noexcept final
    {
        // Render's settled branch: an output within the tolerance, or a
        // first step that leaves it as it is.
        const float y = output;
        if (!(target - rampStart == 0.0f))
            return false;
        if (!WithinSettleTolerance(y, rampStart, ModulationApproximationsEnabled()))
        {
            const float next = y + DENORMAL_GUARD + (rampStart - y) * smoothingCoefficient;
            if (std::bit_cast<uint32_t>(next) != std::bit_cast<uint32_t>(y))
                return false;
        }
        rampStart = target;
        value = y;
        return true;
    }
    // Takes no audio.
    void SetSourceSignal(const float* samples) noexcept final;
    // With v the current value (the ramp start) and x an amount: bipolar
    // 1 - (x v + |x|) / 2; unipolar x v, minus x for a negative x.
    float ConstantMultiplyValue(float amount) const noexcept override;
    // v x.
    float ConstantAddValue(float amount) const noexcept override;
    // 2^(v x) by the six-term series (1 for |v x ln 2| < 1e-5).
    float ConstantExponentialValue(float amount) const noexcept override;

    // The settings at the current rate: the source's polarity and the
    // smoothing time in ms (negative counts as 0). Turning a bipolar module
    // unipolar raises the table's negative points to 0, for good.
    void ApplySettings(bool bipolarSource, float smoothingMs) noexcept;
    // Copies the 128 points (allocating the table when there is none);
    // null frees the table. Control thread, on group objects.
    void SetTable(const float* points) noexcept;

    // 1 for a bipolar source.
    int32_t bipolar = 0;
    float rampStart = 0.0f;
    float smoothingCoefficient = 1.0f;
    float output = 0.0f;
    // The source's value for the coming block.
    float target = 0.0f;
    // Set by whoever writes `target`.
    uint8_t valueSet = 0;
    float* table = nullptr;

    // Voice copies (CopyInto) read the group object's table and do not own
    // it.
    ControllerModulator(const ControllerModulator& other) noexcept;
    ControllerModulator& operator=(const ControllerModulator&) = delete;

protected:
    // Each call spreads the ramp to the value over its own samples, so a
    // stretch split into other calls gives another signal: a controller's
    // render is never skipped (its resting path relies on it).
    bool RendersInAnySplit() const noexcept final;

private:
    // Added to every smoother step, keeping its output off the denormals.
    static constexpr float DENORMAL_GUARD = 1e-28f;
    // IsConstant's distance to the value.
    static constexpr float SETTLED = 1e-5f;

    // The smoother's output counts as settled at the ramp's value (see
    // SETTLE_TOLERANCE); `approximate` is the switch, read once per block.
    static bool WithinSettleTolerance(float y, float ramp, bool approximate) noexcept
    {
        return approximate && std::fabs(ramp - y) <= SETTLE_TOLERANCE;
    }

    uint8_t ownsTable = 0;
};
