#pragma once

// The envelope follower: the level of the voice's own signal. Each sample
// it takes |x gain| (limited to 1) as the new peak when it is higher, else
// lets the peak fall by the decay coefficient (not below the input); the
// output approaches the peak exponentially (the attack coefficient shrinks
// its distance to 1) and follows it down at once. The coefficients make the
// level move by the adaption factor over the attack or decay time.
//
// The engine hands it the voice's rendered samples of the block
// (SetSourceSignal); Render reads one input sample per output sample and
// moves the input pointer on. Without input it follows silence.

#include "engine/dsp/DspModuleBase.h"

// The branch of the followers: class FOLLOWER, continuous depth modulation
// (style 2).
class EnvelopeFollowerBase : public DspModuleBase
{
public:
    explicit EnvelopeFollowerBase(MemoryPool* pool = nullptr) noexcept;

protected:
    EnvelopeFollowerBase(const EnvelopeFollowerBase&) noexcept = default;
};

class EnvelopeFollower : public EnvelopeFollowerBase
{
public:
    explicit EnvelopeFollower(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Stores the rate and restores the default coefficients: adaption 0.5
    // over 25 ms (attack) and 750 ms (decay).
    void SetSampleRate(float rate) noexcept override;
    // Bypass, both coefficients and the gain.
    void CopySettings(const DspObject& other) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // The follower has no position to hand on.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Peak and output 0.
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    // Peak and output.
    void CopyState(const DspModuleBase& other) noexcept override;
    void SetSourceSignal(const float* samples) noexcept override;
    float GetReferenceValue() const noexcept override;

    // The settings at the current rate: adaption factor, attack and decay
    // times in ms (each at least one sample), linear gain.
    void ApplySettings(float adaption, float attackMs, float decayMs, float gainValue) noexcept;

    float gain = 1.0f;
    float peak = 0.0f;
    float output = 0.0f;
    float attackCoefficient = 0.0f;
    float decayCoefficient = 0.0f;
    float adaptLevel = 0.5f;
    const float* input = nullptr;
};
