/*
 * Produces a control signal from a list of timed, curved segments. Trigger picks the start level
 * and the first segment; Render then advances value by a linear recurrence once per control
 * period, and when remainingSteps runs out it has AimAt set up the next segment or Finish freeze
 * the level. Release and SetVoiceFlag render nothing themselves: they change nextPoint,
 * remainingSteps or noLoop, which Render and AimAt read later. Points and indexes have to be set
 * before Trigger, which reads them at once.
 */
#include "engine/dsp/FlexibleEnvelope.h"

#include <algorithm>
#include <cmath>

namespace
{

// Levels of the distance scaling's floor and ceiling.
constexpr double DISTANCE_LIMIT = 1.05;
// The factor a bent segment may apply to the current value at most.
constexpr double CURVE_VALUE_LIMIT = 1000.0;
// Applied per sample, so the output closes about 65 % of a gap within ten samples at any sample
// rate.
constexpr float OUTPUT_SMOOTHING = 0.1f;
constexpr int32_t FINISHED_STEPS = 65535;
constexpr float START_HOLD_SECONDS = 0.005f;
// The first point is approached at once only when it is this close (s).
constexpr float DIRECT_START_SECONDS = 0.1f;
constexpr uint32_t STEP_BITS = 26;
constexpr uint32_t STEP_MASK = (1u << STEP_BITS) - 1;
// Stands for nextPoint = -1 in the six-bit field. Real values go up to 32, one past the last
// point, so 63 cannot be mistaken for one.
constexpr uint32_t POINT_FIELD_NONE = 63;

int32_t ClampPointIndex(int32_t index) noexcept
{
    return std::clamp(index, -1, FlexibleEnvelope::MAX_POINTS - 1);
}

} // namespace

FlexibleEnvelope::FlexibleEnvelope(MemoryPool* pool) noexcept : EnvelopeBase(pool)
{
    releaseOnLastVoice = 1;
}

DspModuleBase* FlexibleEnvelope::CopyInto(void* storage) const noexcept
{
    return CopyModulatorInto(*this, storage);
}

int32_t FlexibleEnvelope::ObjectSize() const noexcept
{
    return static_cast<int32_t>(sizeof(FlexibleEnvelope));
}

void FlexibleEnvelope::CopySettings(const DspObject& other) noexcept
{
    EnvelopeBase::CopySettings(other);
    const auto* envelope = dynamic_cast<const FlexibleEnvelope*>(&other);
    if (envelope == nullptr)
        return;
    // The indexes go first because releaseEnd bounds the copy below. Points beyond it keep their
    // old contents, and a release end of -1 copies none.
    SetIndexes(envelope->loopStart, envelope->loopEnd, envelope->releaseEnd);
    for (int32_t i = 0; i <= releaseEnd; ++i)
        points[i] = envelope->points[i];
    controlPeriod = envelope->controlPeriod;
    controlReciprocal = envelope->controlReciprocal;
}

void FlexibleEnvelope::SetPoint(int32_t index, float timeMs, float level, float slopeSetting) noexcept
{
    if (index < 0 || index >= MAX_POINTS)
        return;
    Point& point = points[index];
    point.time = (timeMs >= 1.0f ? timeMs : 1.0f) * 0.001f;
    if (level > -1e-12f && level < 1e-12f)
        level = 1e-12f;
    point.level = level;
    float s = slopeSetting == 0.0f ? 0.5f : slopeSetting;
    s = std::min(std::max(s, 0.001f), 0.999f);
    // s = 0.5 gives q = 0.5 and c = 1. s = 0.25 gives q = 0.125 and c = 49, s = 0.75 gives q =
    // 0.875 and c = 1/49, so the two halves mirror each other. The limits on s keep q off 0 and 1,
    // where c would be infinite or zero.
    const float q = s <= 0.5f ? 2.0f * s * s : -1.0f + s * (4.0f - 2.0f * s);
    const float r = 1.0f / q - 1.0f;
    point.curve = r * r;
}

void FlexibleEnvelope::SetIndexes(int32_t loopStartPoint, int32_t loopEndPoint,
                                  int32_t releaseEndPoint) noexcept
{
    loopStart = ClampPointIndex(loopStartPoint);
    loopEnd = ClampPointIndex(loopEndPoint);
    releaseEnd = ClampPointIndex(releaseEndPoint);
}

void FlexibleEnvelope::Finish() noexcept
{
    multiplier = 1.0f;
    addend = 0.0f;
    finished = 1;
    // When this count runs out, Render finds nextPoint still out of range and lands in Finish
    // again, so the level stays held.
    remainingSteps = FINISHED_STEPS;
}

int32_t FlexibleEnvelope::ControlSteps(double seconds) noexcept
{
    // Rounded to whole control steps; the rounding error carries over to
    // the next segment, so the long-run timing stays exact.
    const double x = std::min(std::max(0.0, seconds * sampleRate * controlReciprocal - carry), 1e9);
    // At 44.1 kHz and 32 samples a 10 ms segment is 13.78 steps. The first takes 14 and carries
    // 0.22, the second takes 14 for 13.56, the third 13 for 13.34. The cap of 1e9 keeps the cast
    // within int32_t.
    const auto steps = static_cast<int32_t>(x + 0.5);
    carry = static_cast<float>(steps - x);
    // AimAt divides by the step count, so zero must not get out.
    return steps == 0 ? 1 : steps;
}

// Starts from the present value, not from the previous point's level, so a segment may begin
// anywhere; a release in the middle of a move depends on this.
void FlexibleEnvelope::AimAt(int32_t k) noexcept
{
    if (k < 0 || k > releaseEnd)
    {
        Finish();
        return;
    }
    const Point& point = points[k];
    const double v = value;
    const double target = point.level;
    double c = point.curve;
    double time = point.time;
    // The full move is counted from the limit of 1.05 on the side the value comes from. Falling
    // from 0.525 to 0 is half of it: a straight segment takes 0.5 of its time, while c = 0.25
    // takes 1 - ln 0.625 / ln 0.25 = 0.66, because a fast start leaves the slow part for the end.
    // Values or targets at or beyond that limit take the full time.
    if (k == loopEnd + 1)
    {
        // The release target: only the part of the move still to go.
        if (v == target)
            time = 0.0;
        else if (v < target && v > -DISTANCE_LIMIT && target > -DISTANCE_LIMIT)
            time *= c < 1.0
                        ? 1.0 - std::log(1.0 + (v + DISTANCE_LIMIT) * (c - 1.0) / (target + DISTANCE_LIMIT)) /
                                    std::log(c)
                        : (target - v) / (target + DISTANCE_LIMIT);
        else if (v > target && v < DISTANCE_LIMIT && target < DISTANCE_LIMIT)
            time *= c < 1.0
                        ? 1.0 - std::log(1.0 + (c - 1.0) * (v - DISTANCE_LIMIT) / (target - DISTANCE_LIMIT)) /
                                    std::log(c)
                        : (v - target) / (DISTANCE_LIMIT - target);
    }

    const int32_t steps = ControlSteps(time);

    // Close to c = 1 the division by 1 - c would lose its precision or fail, so such segments run
    // as a straight line.
    if (c <= 0.99999 || c >= 1.00001)
    {
        // For v = 0.5 and c = 1e6 the ratio drops to 2000.
        if (std::fabs(c * v) > CURVE_VALUE_LIMIT)
            c = CURVE_VALUE_LIMIT / std::fabs(v);
        // c is the factor over the whole segment, m its share per step. From 0 to 1 with c = 4 in
        // two steps, m = 2 and addend = 1/3, so value goes 0, 1/3, 1.
        const double m = std::pow(c, 1.0 / steps);
        multiplier = static_cast<float>(m);
        addend = static_cast<float>((1.0 - m) * (target - c * v) / (1.0 - c));
    }
    else
    {
        multiplier = 1.0f;
        addend = static_cast<float>((target - v) / steps);
    }
    if (std::fabs(addend) < 1e-30f)
        addend = 0.0f;
    remainingSteps = steps;
    // With loopStart = 1 and loopEnd = 3 the targets run 0, 1, 2, 3, 2, 3 and so on; loopStart =
    // loopEnd - 1 keeps aiming at loopEnd and so holds its level. The choice is made as the
    // segment begins, so a change of noLoop during it counts only from the next pass.
    nextPoint = k == loopEnd && noLoop == 0 ? loopStart + 1 : k + 1;
}

void FlexibleEnvelope::Trigger() noexcept
{
    EnvelopeBase::Trigger();
    finished = 0;
    released = 0;
    // Cleared before AimAt reads it, so a one-shot flag has to be set after Trigger.
    noLoop = 0;
    nextPoint = -1;
    carry = 0.0f;
    slope = 0.0f;
    // Zero makes the first rendered sample run a control step.
    countdown = 0;
    if (releaseEnd < 0)
    {
        // No points: a silent envelope that has ended.
        value = interpolated = smoothed = 0.0f;
        Finish();
        return;
    }
    value = interpolated = smoothed = points[releaseEnd].level;
    if (points[0].time <= DIRECT_START_SECONDS)
    {
        AimAt(0);
        return;
    }
    // A short hold at the start level, then on to point 0.
    multiplier = 1.0f;
    addend = 0.0f;
    // At 44.1 kHz and 32 samples this is 6.89, rounded to 7 steps.
    remainingSteps = ControlSteps(START_HOLD_SECONDS);
    nextPoint = 0;
}

void FlexibleEnvelope::Render(float* buffer, int32_t count) noexcept
{
    // controlReciprocal has to be 1 / period, or the interpolation ends short of value or past it.
    const int32_t period = controlPeriod > 0 ? controlPeriod : CONTROL_PERIOD;
    for (int32_t i = 0; i < count; ++i)
    {
        if (countdown <= 0)
        {
            countdown = period;
            // value moves before the segment check because AimAt starts from it.
            value = value * multiplier + addend;
            if (--remainingSteps <= 0)
            {
                if (nextPoint < 0 || nextPoint > releaseEnd)
                    Finish();
                else
                    AimAt(nextPoint);
            }
            // Measured from interpolated, not from the previous value, so rounding in the running
            // sum does not build up. The interpolation arrives at value one period after it was
            // computed.
            slope = (value - interpolated) * controlReciprocal;
        }
        --countdown;
        interpolated += slope;
        smoothed += (interpolated - smoothed) * OUTPUT_SMOOTHING;
        buffer[i] = smoothed;
    }
}

// Restores the segment in progress but not the interpolation, so the output glides from its
// present level to the restored value. The points and indexes must match those in force when the
// record was taken, since nextPoint refers to them.
void FlexibleEnvelope::SetPosition(const ModulatorPosition& p) noexcept
{
    value = p.values[0];
    const auto word = static_cast<uint32_t>(p.stage);
    const uint32_t point = word >> STEP_BITS;
    nextPoint = point == POINT_FIELD_NONE ? -1 : static_cast<int32_t>(point);
    remainingSteps = static_cast<int32_t>(word & STEP_MASK);
    multiplier = p.values[1];
    addend = p.values[2];
}

void FlexibleEnvelope::GetPosition(ModulatorPosition& p) const noexcept
{
    p.position = 0.0;
    const uint32_t point =
        nextPoint < 0 ? POINT_FIELD_NONE : static_cast<uint32_t>(nextPoint) & POINT_FIELD_NONE;
    const uint32_t steps = remainingSteps > 0 ? static_cast<uint32_t>(remainingSteps) & STEP_MASK : 0u;
    // Next point 3 with 10 steps left packs as 3 x 2^26 + 10 = 201326602.
    p.stage = static_cast<int32_t>(point << STEP_BITS | steps);
    p.values[0] = value;
    p.values[1] = multiplier;
    p.values[2] = addend;
}

void FlexibleEnvelope::Release(int32_t) noexcept
{
    // The guard keeps a repeated call from starting the release segment over. One remaining step
    // lets the current segment move once more, and Render then aims at the release target from
    // there.
    if (released == 0)
    {
        released = 1;
        nextPoint = loopEnd + 1;
        remainingSteps = 1;
    }
    static_cast<DspModuleBase*>(origin)->SetHeld(true);
}

bool FlexibleEnvelope::IsHeld() const noexcept
{
    return released != 0;
}

// Only the flag changes. After SetHeld(true) a later Release leaves the segment alone, as it finds
// released already set.
void FlexibleEnvelope::SetHeld(bool held) noexcept
{
    released = held ? 1 : 0;
}

bool FlexibleEnvelope::IsFinished() const noexcept
{
    return finished != 0;
}

void FlexibleEnvelope::CopyState(const DspModuleBase& other) noexcept
{
    // The cast is unchecked: other must be a FlexibleEnvelope, and one with matching points, since
    // nextPoint is an index into them.
    const auto& envelope = static_cast<const FlexibleEnvelope&>(other);
    value = envelope.value;
    nextPoint = envelope.nextPoint;
    remainingSteps = envelope.remainingSteps;
    multiplier = envelope.multiplier;
    addend = envelope.addend;
    interpolated = envelope.interpolated;
    slope = envelope.slope;
    smoothed = envelope.smoothed;
    countdown = envelope.countdown;
}

float FlexibleEnvelope::GetReferenceValue() const noexcept
{
    return 1.0f;
}

void FlexibleEnvelope::SetVoiceFlag(bool oneShot) noexcept
{
    noLoop = oneShot ? 1 : 0;
}
