#pragma once

// The decay-break-decay envelope: a straight line from 1 to the break level
// B (-3..3) during decay 1, from B to 0 during decay 2, then 0 for good. It
// has no release (a note-off changes nothing) and its neutral value is 0.
// Its exponential targets map the signal through the pow2 table
// (DspModuleBase::ApplyExponential): 2^(3 a m), within nine octaves.

#include "engine/dsp/EnvelopeBase.h"

class DbdEnvelope : public EnvelopeBase
{
public:
    static constexpr int32_t SEGMENTS = 3;

    explicit DbdEnvelope(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Stores the rate; clears the segment steps and the final slope, which
    // the next settings recompute.
    void SetSampleRate(float rate) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Decay 1 time, break level, decay 2 time.
    void WriteStateEntry(EnvelopeParameterEntry* table, int32_t index) const noexcept override;
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    // In the final segment.
    bool IsFinished() const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;

    // The settings at the current rate: the break setting (-1..1, tripled)
    // and the two decay times in ms (after tempo sync).
    void ApplySettings(float breakSetting, float decay1Ms, float decay2Ms) noexcept;

    // Decay 1 from 1.0, decay 2 from B, end at 0.
    double values[SEGMENTS] = {1.0, 0.0, 0.0};
    double slopes[SEGMENTS] = {};
    int32_t segment = 0;
    uint32_t phase = 0;
    uint32_t steps[SEGMENTS] = {};
    int32_t decay1Samples = 1;
    int32_t decay2Samples = 1;
    float breakLevel = 0.0f;
    float exportedBreak = 0.0f;
    float decay1Time = 0.0f;
    float decay2Time = 0.0f;

private:
    void StartValues() noexcept;
};
