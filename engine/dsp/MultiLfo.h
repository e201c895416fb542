#pragma once

// The multi LFO: a mix of five waves at set levels. The sine, the triangle
// and the rectangle (with its pulse width) run at the LFO's frequency; the
// sawtooth rises from -1 to +1 in each half period of the triangle (twice
// the frequency); the random value changes four times per period. The mix
// is smoothed (0.015) and faded like every LFO's signal.

#include "engine/dsp/LfoBase.h"

class MultiLfo : public LfoBase
{
public:
    static constexpr int32_t WAVES = 5;
    // Order of `levels` and of SetWaveMix.
    static constexpr int32_t SINE = 0;
    static constexpr int32_t RECTANGLE = 1;
    static constexpr int32_t TRIANGLE = 2;
    static constexpr int32_t SAWTOOTH = 3;
    static constexpr int32_t RANDOM = 4;

    explicit MultiLfo(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, normalised rate, pulse width and levels; the threshold unless
    // the pulse width is modulated or about to be recomputed; the rotation,
    // phase step and triangle step (re-aligned) unless the rate is.
    void CopySettings(const DspObject& other) noexcept override;
    void SetFrequency(float hz) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // The triangle's phase and, as the word, the generator state.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void CopyState(const DspModuleBase& other) noexcept override;
    void SetPulseWidth(float width) noexcept override;
    // The levels of sine, rectangle, triangle, sawtooth and random.
    virtual void SetWaveMix(float sine, float rectangle, float triangle, float sawtooth,
                            float random) noexcept;

    float levels[WAVES] = {};
    double sine = 0.0;
    double cosine = 1.0;
    // 2 sin(pi / (2 P)), P the samples of half a period.
    double rotation = 0.0;
    uint32_t threshold = 0x40000000u;
    uint32_t rectangleCounter = 0;
    float rectangleValue = -1.0f;
    // The random value held in each quarter pair, and the generator.
    float randomHeld[2] = {};
    uint32_t state = 0;
    float triangleValue = -1.0f;
    float triangleStep = 1.0f;
    uint32_t triangleCounter = 0;
    uint32_t phaseStep = 1;
    float smoothed = -1.0f;

private:
    void RestartOscillator() noexcept override;
    void ApplyPulseWidth(float width) noexcept;
};
