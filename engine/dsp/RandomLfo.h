#pragma once

// The random LFO (sample and hold): a new random value in -1..1 twice per
// period, each time the 32-bit phase counter crosses 2^31 or wraps; the
// smoothing (0.05) rounds the steps. The generator draws a value every
// sample, so the held value is the last one drawn before the crossing. The
// generator is seeded from the system's millisecond count at every start.

#include "engine/dsp/LfoBase.h"

class RandomLfo : public LfoBase
{
public:
    explicit RandomLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate and, unless modulated or about to be
    // recomputed, the phase step.
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // The phase and, as the word, the generator state.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;

    // The value held in the first and in the second half of the period.
    float held[2] = {};
    uint32_t state = 0;
    uint32_t counter = 0;
    uint32_t phaseStep = 1;
    float smoothed = 0.0f;

private:
    void RestartOscillator() noexcept override;
};
