#pragma once

// The sine LFO: a rotation of (s, c) by the angle 2 pi f / rate each
// sample, starting at s = 0 and going negative (s(n) ~ -sin(2 pi f n /
// rate)). Smoothing 0.075. The send effects embed it as their sweep
// oscillator.
//
// Two ways to render. The per-sample recursion in single precision (s -=
// k c, c += k s, then the smoothing) waits on four operations per sample.
// The block steps (the default) use that the oscillator and its smoothing
// are one linear map T per sample: a group of sixteen samples comes from
// the state at the group's start through the rows of T^1..T^16, and the
// state moves on by T^16 in double precision (ModulatorKernels.h). The
// fade-in is taken per sample as the recursion takes it. The block steps
// stay within 2e-6 of the exact oscillator (the map in high precision)
// at every rate; the single-precision recursion drifts from it by its own
// rounding, up to about 2e-4 of the depth over ten seconds. Rate
// modulation (a new T every 32 samples) runs the recursion.

#include "engine/dsp/LfoBase.h"
#include "engine/dsp/ModulatorKernels.h"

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
    // The state in double precision the block steps carry; it stands for
    // (sine, cosine, smoothed) while those are its rounding, otherwise
    // they are taken up instead (whoever sets the single-precision fields
    // sets the oscillator).
    double precise[3] = {0.0, 1.0, 0.0};
    // The block steps of `stepsRotation` and `stepsSmoothing`, made when
    // first needed.
    SineLfoSteps steps = {};
    float stepsRotation = 0.0f;
    float stepsSmoothing = 0.0f;
    uint8_t stepsMade = 0;

protected:
    // The recursion gives the same samples in any split of a stretch, the
    // block steps the same within their rounding (below 1e-7).
    bool RendersInAnySplit() const noexcept override;

private:
    void RestartOscillator() noexcept override;
    void RenderRecursion(float* buffer, int32_t offset, int32_t length) noexcept;
    void RenderBlockSteps(float* buffer, int32_t offset, int32_t length) noexcept;
    void MakeSteps() noexcept;
    // The single-precision fields from `precise`, and the other way.
    void StorePrecise() noexcept;
    void TakeUpFields() noexcept;
};

// The sine LFOs render by block steps while this switch is on (the
// default); off, by the per-sample recursion: the reference the block
// steps are tested against. For tests and benchmarks on the control
// thread while no audio runs.
void SetSineLfoBlockStepsEnabled(bool on) noexcept;
bool SineLfoBlockStepsEnabled() noexcept;
