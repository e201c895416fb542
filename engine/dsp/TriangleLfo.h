#pragma once

// The triangle LFO: from -1 up to +1 and back, one half period per 2^31 of
// its 31-bit phase counter; the sign of the step is the direction.
// Smoothing 0.025.

#include "engine/dsp/LfoBase.h"

class TriangleLfo : public LfoBase
{
public:
    explicit TriangleLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate and, unless modulated or about to be
    // recomputed, the phase step and the step size (this LFO keeps its
    // direction; the value is re-aligned to its counter).
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;

    float value = -1.0f;
    // Change per sample: 2 / (samples per half period), signed.
    float step = 1.0f;
    uint32_t counter = 0;
    uint32_t phaseStep = 1;
    float smoothed = -1.0f;

private:
    void RestartOscillator() noexcept override;
};

// The triangle's shared rules (also the multi LFO's): the step size for a
// phase step, keeping the direction of `step`; the value re-aligned to the
// counter for that step; the value of a position 0..1.
float TriangleStep(float step, uint32_t phaseStep) noexcept;
float TriangleAligned(float step, uint32_t counter, uint32_t phaseStep) noexcept;
float TriangleValueAt(double position) noexcept;
