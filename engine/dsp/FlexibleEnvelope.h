#pragma once

// The flexible envelope: up to 32 points, each a level reached at the end
// of a segment of a given time and curve, with a sustain loop.
//
// The envelope moves from point to point: points 0 .. loopEnd, then from
// loopEnd back to the segment that ends at loopStart + 1 and round again
// until the note is released (or, with the one-shot flag, straight on),
// then loopEnd + 1 .. releaseEnd, after which it is finished and holds its
// last value. It starts from the level of its last point (releaseEnd).
//
// The curve is computed once per control period of 32 samples: a segment
// of n steps runs the recurrence v = v * multiplier + addend, which reaches
// the target level exactly after n steps; a bent segment approaches it along
// an exponential whose fixed point lies beyond the target (curve ratio c:
// 1 straight, above 1 slow start, below 1 fast start). Between control steps
// the value is interpolated linearly and then smoothed by a one-pole of 0.1.
// The segment toward the release target (loopEnd + 1, or point 0 when there
// is no loop) is shortened in proportion to the part of the move still to
// go, so a release from halfway takes half the time.
//
// Point indexes are limited to -1..31; an envelope whose release end is
// below 0 has no points and outputs 0.

#include "engine/dsp/EnvelopeBase.h"

class FlexibleEnvelope : public EnvelopeBase
{
public:
    static constexpr int32_t MAX_POINTS = 32;
    static constexpr int32_t CONTROL_PERIOD = 32;

    struct Point
    {
        float time = 0.0f;  // seconds
        float level = 0.0f; // target level
        float curve = 1.0f; // curve ratio c
    };

    explicit FlexibleEnvelope(MemoryPool* pool = nullptr) noexcept;

    DspModuleBase* CopyInto(void* storage) const noexcept override;
    int32_t ObjectSize() const noexcept override;
    // Bypass, the points up to the release end, the three indexes and the
    // control period.
    void CopySettings(const DspObject& other) noexcept override;
    void Render(float* buffer, int32_t count) noexcept override;
    // Control value, next point with remaining steps, multiplier, addend.
    void SetPosition(const ModulatorPosition& position) noexcept override;
    void GetPosition(ModulatorPosition& position) const noexcept override;
    void Trigger() noexcept override;
    // Moves on to the release target at the next control step; the offset
    // is not used.
    void Release(int32_t offset) noexcept override;
    bool IsHeld() const noexcept override;
    void SetHeld(bool held) noexcept override;
    bool IsFinished() const noexcept override;
    // The state record's fields and the interpolation between control
    // steps.
    void CopyState(const DspModuleBase& other) noexcept override;
    float GetReferenceValue() const noexcept override;
    // One-shot: run through the points without looping.
    void SetVoiceFlag(bool oneShot) noexcept override;

    // Point i (0..31) from the settings: time in ms (at least 1), level
    // (magnitudes below 1e-12 become 1e-12), slope 0..1 (0 counts as 0.5;
    // limited to 0.001..0.999) turned into the curve ratio
    // c = (1/q - 1)^2, q = 2 s^2 (s <= 0.5) or -1 + s (4 - 2 s).
    void SetPoint(int32_t index, float timeMs, float level, float slope) noexcept;
    // The loop and the last point, each limited to -1..31.
    void SetIndexes(int32_t loopStartPoint, int32_t loopEndPoint, int32_t releaseEndPoint) noexcept;

    Point points[MAX_POINTS] = {};
    int32_t controlPeriod = CONTROL_PERIOD;
    float controlReciprocal = 1.0f / CONTROL_PERIOD;
    uint8_t finished = 0;
    int32_t countdown = 0;
    int32_t loopEnd = -1;
    int32_t loopStart = -1;
    int32_t releaseEnd = -1;
    // The control value, the interpolated value, its slope per sample and
    // the smoothed output.
    float value = 0.0f;
    float interpolated = 0.0f;
    float slope = 0.0f;
    float smoothed = 0.0f;
    int32_t remainingSteps = 0;
    // What the rounding of step counts carried over.
    float carry = 0.0f;
    int32_t nextPoint = -1;
    float multiplier = 1.0f;
    float addend = 0.0f;
    uint8_t released = 0;
    uint8_t noLoop = 0;

private:
    // Sets up the segment toward point k from the current value.
    void AimAt(int32_t k) noexcept;
    // Control steps of a segment of `seconds`, at least 1.
    int32_t ControlSteps(double seconds) noexcept;
    void Finish() noexcept;
};
