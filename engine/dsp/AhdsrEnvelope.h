#pragma once

// The attack-hold-decay-sustain-release envelope.
//
// Six segments (attack, hold, decay, sustain, release, end), each timed by
// the segment counter (ModulatorCurves.h) and shaped by a value y that is
// multiplied by the segment's factor every sample; the output is
// (y - 0.075) * scale + offset. Attack rises from 0 to 1 along an
// exponential whose bend follows the curve setting (-1: slow start, 0:
// nearly straight, +1: fast start); hold stays at 1; decay falls from 1 to
// the sustain level S, reaching it at its end (y runs from 1.075 to 0.075);
// sustain holds S until the release; release falls from its start level to
// 0; end outputs 0 and marks the envelope finished.
//
// Release (n) makes the release begin n samples into the coming block: a
// decay that still runs finishes first and sustain lasts the rest; inside
// attack, hold or decay the segment ends after n samples at the level L it
// reached, the following segments up to sustain output L for one sample
// each, and the release falls from L.
//
// Runs of hold, decay, sustain and release (the segments whose value only
// falls or rests) go to the envelope-powers body (ModulatorKernels.h): each
// group of eight samples is the group's start value times the powers
// m^0..m^7 in double precision, so the lanes do not wait on one another and
// every sample is within one single-precision rounding of the scalar step.
// The plain, SSE2 and AVX bodies give the same bits. Runs of the attack (and
// every run with the power steps switched off) take the older vector body,
// four samples at a time along a single-precision chain of products, whose
// drift from the scalar step the strong attack curves need kept as it was;
// the plain path then runs the scalar step.

#include "engine/dsp/EnvelopeBase.h"
#include "engine/dsp/ModulatorKernels.h"

#include <bit>
#include <cstdint>

// The power steps for hold, decay, sustain and release, on by default. Off,
// every segment renders as before them (the single-precision chain on the
// vector path, the scalar step on the plain one): the reference the power
// steps are tested against. Meant for tests and benchmarks on the control
// thread while no audio runs.
void SetEnvelopePowerStepsEnabled(bool on) noexcept;
bool EnvelopePowerStepsEnabled() noexcept;

class AhdsrEnvelope : public EnvelopeBase
{
public:
    static constexpr int32_t SEGMENTS = 6;
    static constexpr int32_t ATTACK = 0;
    static constexpr int32_t HOLD = 1;
    static constexpr int32_t DECAY = 2;
    static constexpr int32_t SUSTAIN = 3;
    static constexpr int32_t RELEASE = 4;
    static constexpr int32_t END = 5;

    explicit AhdsrEnvelope(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Stores the rate and restores the default coefficients.
    void SetSampleRate(float rate) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // Render for a reader that takes only every stride-th sample (samples
    // 0, stride, 2 stride, ... below `count`): those samples get the bits
    // Render gives them and the state (segment, phase, values, power memo)
    // ends where Render leaves it, but the samples of the power steps'
    // runs between them are not written. The state before is kept, marked
    // with the buffer set and stamp of the render, so that a later reader
    // of the whole signal in the same sub-block (CompleteStridedRender) can
    // have it in full.
    void RenderStrided(float* buffer, int32_t count, int32_t stride, int32_t set, int32_t stamp) noexcept;
    // After a strided render of this set and stamp: renders the block in
    // full into the same buffer from the kept state (ending in the same
    // state) and drops the mark. Otherwise nothing. Nothing between the two
    // may change the settings or time a release: both happen before a
    // sub-block renders.
    void CompleteStridedRender(int32_t set, int32_t stamp) noexcept;
    // Drops the mark of a strided render (a full render took its place).
    void ForgetStridedRender() noexcept
    {
        stridedRender.pending = 0;
    }
    // Sustain (before a release is timed into it) and end: every sample the
    // same on both the scalar and the vector path. Inline: the resting path
    // asks it of every envelope every sub-block.
    bool RenderResting(float& value) noexcept final
    {
        const int32_t s = segment;
        if (s < SUSTAIN || s == RELEASE || workingSteps[s] != 0 || factors[s] != 1.0 ||
            values[s] * factors[s] + DENORMAL_GUARD != values[s])
            return false;
        // The scalar step (double precision) and a group of the vector body
        // (single precision) must give the same value, since a block may mix
        // them.
        const auto stepValue = static_cast<float>((values[s] - BASE_LEVEL) * static_cast<double>(scales[s]) +
                                                  static_cast<double>(offsets[s]));
        const float groupValue = (static_cast<float>(values[s]) - 0.075f) * scales[s] + offsets[s];
        if (std::bit_cast<uint32_t>(stepValue) != std::bit_cast<uint32_t>(groupValue))
            return false;
        value = stepValue;
        return true;
    }
    // Never one value ahead of the block; takes no audio.
    bool IsConstant() const noexcept final;
    void SetSourceSignal(const float* samples) noexcept final;
    // Segment and phase x 2^-31 in it.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    // Attack, hold, decay, sustain, release (ms, ms, ms, level, ms).
    void WriteStateEntry(EnvelopeParameterEntry* table, int32_t index) const noexcept override;
    void Trigger() noexcept override;
    void Release(int32_t offset) noexcept override;
    bool IsHeld() const noexcept override;
    void SetHeld(bool held) noexcept override;
    // In the end segment.
    bool IsFinished() const noexcept override;
    // In a sustain of exactly 0 held until the note-off (no release timed
    // into it, not one-shot), whose release falls from 0: every sample from
    // here to the end is exactly 0.
    bool RestsAtZeroUntilEnd() const noexcept override;
    // Phase, segment and segment values.
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;
    void SetVoiceFlag(bool oneShot) noexcept override;

    // The settings at the current rate: sustain level, attack curve
    // (-1..1) and the four times in ms (after tempo sync).
    void ApplySettings(float sustainLevel, float curving, float attackMs, float holdMs, float decayMs,
                       float releaseMs) noexcept;

    // The attack curve parameter t, 1 + t and the attack ratio.
    double attackShape = 0.0;
    double attackShapeSum = 0.0;
    double attackRatio = 0.0;
    // Per segment: value y, factor, offset and scale.
    double values[SEGMENTS] = {};
    double factors[SEGMENTS] = {};
    float offsets[SEGMENTS] = {};
    float scales[SEGMENTS] = {};
    int32_t segment = 0;
    uint32_t phase = 0;
    // The steps Render uses (Release and the one-shot flag change them) and
    // the steps of the settings.
    uint32_t workingSteps[SEGMENTS] = {};
    uint32_t parameterSteps[SEGMENTS] = {};
    float sustainLevel = 0.0f;
    // +1 for a rising attack value (curve <= 0), -1 for a falling one.
    double attackDirection = 1.0;
    double attackStart = 0.0;
    // The attack's output offset.
    double attackEnd = 0.0;
    // The settings as WriteStateEntry exports them.
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 0.0f;
    float sustain = 0.0f;
    float releaseTime = 0.0f;
    uint8_t released = 0;
    uint8_t started = 0;
    uint8_t oneShot = 0;
    // The power a vector run last moved a segment value by: a sustained
    // decay or release renders runs of one factor and length block after
    // block.
    EnvelopePowerMemo powerMemo;
    // The state before the last strided render (RenderStrided) and where
    // it went, while a full render of it may still be asked for.
    struct StridedRender
    {
        double values[SEGMENTS] = {};
        EnvelopePowerMemo memo;
        float* buffer = nullptr;
        uint32_t phase = 0;
        int32_t segment = 0;
        int32_t count = 0;
        int32_t set = 0;
        int32_t stamp = 0;
        uint8_t pending = 0;
    };
    StridedRender stridedRender;

protected:
    // The envelope's render is never skipped to be made up later (the
    // base's answer, fixed: its resting path relies on it).
    bool RendersInAnySplit() const noexcept final;

private:
    // The value y at which the output is the segment's offset, and the
    // amount added to every step, keeping y off the denormals.
    static constexpr double BASE_LEVEL = 0.075;
    static constexpr double DENORMAL_GUARD = 1e-28;

    template <bool STRIDED> void RenderBlock(float* buffer, int32_t count, int32_t stride) noexcept;
    void SetDefaultCoefficients() noexcept;
    void StartValues() noexcept;
    // One sample of the scalar loop.
    float Step() noexcept;
};
