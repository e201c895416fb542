#pragma once

// The branch of the six LFOs (sine, rectangle, triangle, sawtooth, random,
// multi): bipolar, free-running signals that accept rate modulation and
// follow continuous depth modulation (style 2).
//
// An LFO renders, per sample, its oscillator's value after a one-pole
// smoothing (`smoothing`), multiplied by the fade-in: out = (fade - 0.3) x
// smoothed, where the fade value starts at 0.3 and is multiplied by a fixed
// factor each sample until its counter has covered the fade-in time, so the
// multiplier rises from 0 along an exponential curve to 1.
//
// Rate. The set-up gives the rate in Hz (SetFrequency) and its point on the
// normalised scale (`normalizedRate`). While the rate is modulated, or once
// `parametersChanged` is set, Render recomputes it at control rate from
// `normalizedRate` + `rateModulation` + the rate curve's value
// (DspModuleBase::RenderRatePieces, ModulatorCurves.h). The settings'
// rates lie within 0.02..210 Hz; the rule's reach up to about 213 Hz. No
// phase step is ever below 1.
//
// Positions (GetPosition, SetPosition) are phases of 0..1 in the cycle;
// the random LFOs add their generator state as the word. Advance moves the
// phase n samples on.

#include "engine/dsp/DspModuleBase.h"
#include "engine/dsp/ModulatorCurves.h"

class LfoBase : public DspModuleBase
{
public:
    explicit LfoBase(MemoryPool* pool = nullptr) noexcept;

    // Stores the rate and restarts the oscillator (not the fade; the random
    // generators draw a new seed).
    void SetSampleRate(float rate) noexcept override;
    // Bypass and the normalised rate; the classes add their increments.
    void CopySettings(const DspObject& other) noexcept override;
    void SetSmoothing(float coefficient) noexcept override;
    void Advance(uint32_t samples) noexcept override;
    // Fade value 0.3 and its counter 0, and the oscillator restarted.
    void Trigger() noexcept override;
    // LFOs have no release.
    void Release(int32_t offset) noexcept override;
    float GetReferenceValue() const noexcept override;
    // An LFO's signal moves: never one value ahead of the block, never
    // resting; it takes no audio.
    bool IsConstant() const noexcept final;
    bool RenderResting(float& value) noexcept final;
    void SetSourceSignal(const float* samples) noexcept final;

    // The fade multipliers of the next `count` samples into `out`, with the
    // bits and the end state of as many NextFade calls: the samples left
    // before the counter ends are found once, so the rising part is a
    // plain chain of products and the rest one value.
    void NextFades(float* out, int32_t count) noexcept;

    // The fade-in time in ms (negative counts as 0): the multiplier reaches
    // 1 after trunc(ms x 0.001 x rate) samples; 0 gives full output from the
    // first sample.
    virtual void SetFadeIn(float ms) noexcept;
    // The pulse width 0..1 of the classes that have one. Base: nothing.
    virtual void SetPulseWidth(float width) noexcept;

    // The fade: its value, the factor per sample while it rises, the
    // counter (the fade has ended once bit 31 is set) and its step.
    float fadeValue = 0.3f;
    float fadeFactor = 1.0f;
    uint32_t fadeCounter = 0;
    uint32_t fadeStep = SEGMENT_PHASE_END;
    // The frequency the oscillator runs at (Hz), after its phase step was
    // rounded.
    float effectiveFrequency = 0.0f;
    // The set pulse width and the one in effect under modulation.
    float pulseWidth = 0.5f;
    float effectivePulseWidth = 0.5f;

protected:
    LfoBase(const LfoBase&) noexcept = default;

    // Puts the oscillator at the start of its wave.
    virtual void RestartOscillator() noexcept = 0;

    // The fade multiplier of the next sample (fade - 0.3).
    float NextFade() noexcept
    {
        if ((fadeCounter & SEGMENT_PHASE_END) == 0)
        {
            fadeValue *= fadeFactor;
            fadeCounter += fadeStep;
        }
        return fadeValue - 0.3f;
    }
    // The frequency increment may be taken from another LFO in CopySettings
    // only when this one's rate is neither modulated nor about to be
    // recomputed.
    bool TakesFrequencyFrom() const noexcept
    {
        return rateModulationCurve == nullptr && parametersChanged == 0;
    }
    bool TakesPulseWidthFrom() const noexcept
    {
        return shapeModulationCurve == nullptr && parametersChanged == 0;
    }
    // Fade value and counter of another LFO.
    void CopyFade(const LfoBase& other) noexcept
    {
        fadeValue = other.fadeValue;
        fadeCounter = other.fadeCounter;
    }
    // The pulse width the rate rule gives for a shape control value.
    float ModulatedPulseWidth(float control) const noexcept;
    // A seed for the random generators: the system's millisecond count.
    static uint32_t TickSeed() noexcept;
};

// The random generator of the random and multi LFOs: state x 196314165 +
// 907633515 (mod 2^32), and a value in -1..1 from the state's low 23 bits.
struct LfoRandom
{
    static uint32_t Next(uint32_t state) noexcept { return state * 196314165u + 907633515u; }
    static float Value(uint32_t state) noexcept;
};
