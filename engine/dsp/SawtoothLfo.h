#pragma once

// The sawtooth LFO: a ramp that falls from +1 to -1 over a period and jumps
// back, timed by a 31-bit phase counter. Smoothing 0.015.

#include "engine/dsp/LfoBase.h"

class SawtoothLfo : public LfoBase
{
public:
    explicit SawtoothLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate and, unless modulated or about to be
    // recomputed, the phase step and the ramp step (the value re-aligned to
    // this LFO's counter).
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;

    float value = 1.0f;
    // Ramp change per sample, -2 / (period + 1).
    float step = 0.0f;
    uint32_t counter = 0;
    float smoothed = 1.0f;
    uint32_t phaseStep = 1;

private:
    void RestartOscillator() noexcept override;
    // Puts the ramp where the counter says it is.
    void Realign() noexcept;
};
