#pragma once

// The step modulator: a sequence of up to 32 values played at a rate of
// steps per second, bipolar and free-running like the LFOs (rate on the
// same normalised scale and under the same rate rule), smoothed by 0.015.
//
// The phase holds the step index in its top 6 bits and the position inside
// the step in the low 26. Mask i is applied to the phase while it stands at
// step i: all ones for the steps in use, and for the index just past the
// last step (and every index above it) a mask that clears the index and
// keeps the position, so the sequence wraps to step 0. In single-trigger
// mode the phase stops on the last step.

#include "engine/dsp/DspModuleBase.h"

// The branch of the step modulators: class STEP, rate modulation,
// free-running, continuous depth modulation (style 2), smoothing 0.015.
class StepModulatorBase : public DspModuleBase
{
public:
    explicit StepModulatorBase(MemoryPool* pool = nullptr) noexcept;

    void SetSmoothing(float coefficient) noexcept override;

    // Stop on the last step instead of wrapping.
    virtual void SetSingleTrigger(bool on) noexcept = 0;
    // Value (-1..1) of step `index` (0..31; others are ignored).
    virtual void SetStep(int32_t index, float value) noexcept = 0;
    // Steps in use, limited to 1..32.
    virtual void SetStepCount(int32_t count) noexcept = 0;
    // A step of a sequence that only drives pitch (stored as SetStep does).
    virtual void SetTuneStep(int32_t index, float value) noexcept = 0;

protected:
    StepModulatorBase(const StepModulatorBase&) noexcept = default;
};

class StepModulator : public StepModulatorBase
{
public:
    static constexpr int32_t MAX_STEPS = 32;

    explicit StepModulator(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Stores the rate; the phase goes back to 0.
    void SetSampleRate(float rate) noexcept override;
    // Bypass, normalised rate, steps, masks, count and mode; the phase step
    // unless the rate is modulated or about to be recomputed.
    void CopySettings(const DspObject& other) noexcept override;
    // Steps per second.
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // position = phase / (count x 2^27).
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Moves the sequence on as rendering would (wrapping, or stopping on
    // the last step in single-trigger mode).
    void Advance(uint32_t samples) noexcept override;
    // Phase 0; the smoothed output keeps its value.
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;
    void SetSingleTrigger(bool on) noexcept override;
    void SetStep(int32_t index, float value) noexcept override;
    void SetStepCount(int32_t count) noexcept override;
    void SetTuneStep(int32_t index, float value) noexcept override;

    float steps[MAX_STEPS] = {};
    uint32_t masks[MAX_STEPS + 1] = {};
    int16_t stepCount = 1;
    float smoothed = 0.0f;
    uint32_t phase = 0;
    // All ones: the phase always advances; 0: single trigger.
    uint32_t advanceWord = 0xFFFFFFFFu;
    uint32_t phaseStep = 1;
};
