#pragma once

// The rectangle LFO: -1 for the pulse-width share of each period, +1 for
// the rest. The phase counter keeps the position in the period in its low
// 31 bits and the half of the wave in bit 31: the counter runs through
// 0..2^31 per period, and whenever the position lies below the threshold
// (pulse width x 2^31) bit 31 is set and the output is -1. Smoothing 0.05;
// the pulse width can be modulated.

#include "engine/dsp/LfoBase.h"

class RectangleLfo : public LfoBase
{
public:
    explicit RectangleLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate, pulse width; the phase step unless the rate
    // is modulated or about to be recomputed, the threshold unless the pulse
    // width is.
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Moves the position in the period on (the handed position is no
    // phase: it carries the half of the wave in its upper half).
    void Advance(uint32_t samples) noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    void SetPulseWidth(float width) noexcept override;

    float value = -1.0f;
    uint32_t counter = 0;
    float smoothed = -1.0f;
    uint32_t phaseStep = 1;
    uint32_t threshold = 0x40000000u;

private:
    void RestartOscillator() noexcept override;
    // Threshold and effective width for a width, the set width unchanged.
    void ApplyPulseWidth(float width) noexcept;
};

// The rectangle's counter rule, shared with the multi LFO: the output of the
// counter's half (bit 31 clear +1, set -1), and the counter after one step.
inline float RectangleOutput(uint32_t counter) noexcept
{
    return (counter & 0x80000000u) != 0 ? -1.0f : 1.0f;
}

inline uint32_t RectangleAdvance(uint32_t counter, uint32_t step, uint32_t threshold) noexcept
{
    const uint32_t c = counter + step;
    return c - ((c - threshold) & 0x80000000u);
}

// The counter of a position c (0..2^32) of the rectangle's record.
inline uint32_t RectangleCounterAt(uint32_t c, uint32_t threshold) noexcept
{
    return ((c - threshold) & 0x80000000u) != 0 ? c + 0x80000000u : c;
}

// The threshold of a pulse width (limited to 0..1).
uint32_t RectangleThreshold(float width) noexcept;
