#pragma once

// The sine LFO: a rotation of (s, c) by the angle 2 pi f / rate each
// sample, starting at s = 0 and going negative (s(n) ~ -sin(2 pi f n /
// rate)). Smoothing 0.075. The send effects embed it as their sweep
// oscillator.

#include "engine/dsp/LfoBase.h"

class SineLfo : public LfoBase
{
public:
    explicit SineLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate and, unless this LFO's rate is modulated or
    // about to be recomputed, the rotation.
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;

    float sine = 0.0f;
    float cosine = 1.0f;
    // 2 sin(pi f / rate).
    float rotation = 0.0f;
    float smoothed = 0.0f;

protected:
    // One rotation per sample: any split of a stretch gives its samples.
    bool RendersInAnySplit() const noexcept override;

private:
    void RestartOscillator() noexcept override;
};
