/*
 * Renders a sample as slices placed on a stretched timeline. StartSliceSource attaches the zone
 * and Start sets the slice state; each render call then wraps its kind of read and hands it to
 * Drive. Drive works in passes: it fades the current slice in, plays its body, fades it out, mixes
 * in the previous slice's tail, fills up with silence and calls NextSlice once the next slice is
 * due. Everything that moves during this is in `state`, apart from the stretch factor, so saving
 * and restoring that struct lets a further channel repeat the same slices.
 */
#include "engine/playmodes/SliceMachineSource.h"

#include "engine/model/Zone.h"
#include "engine/playmodes/GrainDriver.h"
#include "engine/playmodes/ResampleMath.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t MAX_RANGE_MODE_OFF = 2; // ranges of modes up to this take no part
// Read steps of the fades and the tail are kept within the readers' range.
constexpr float MAX_STEP = 4096.0f;

// The negated comparison also catches NaN, which becomes 0 like a negative step.
float SanitisedStep(float v) noexcept
{
    if (!(v >= 0.0f))
        return 0.0f;
    return v > MAX_STEP ? MAX_STEP : v;
}

// The sample value at offset u from frame `frame` (at least 0) for the
// fades and the tail: the element itself for whole-frame reads, else the
// cubic at position 1 + u from the frame. zero is frame 0's element.
template <class F, bool UNITY> float ValueAt(const std::byte* zero, int32_t frame, float u) noexcept
{
    if constexpr (UNITY)
        return SampleElementAt<F>(zero, static_cast<ptrdiff_t>(frame) + static_cast<int32_t>(u));
    // For frame 100 and u = 0.25, p is 1.25, i is 101 and t is 0.25, so elements 99 to 102 are
    // read. At frame 0 the first of them lies before the sample, in the guard frames.
    const float p = 1.0f + u;
    const int32_t whole = PositionFloor(p);
    const float t = p - static_cast<float>(whole);
    const ptrdiff_t i = static_cast<ptrdiff_t>(frame) + whole;
    return CubicPoint(SampleElementAt<F>(zero, i - 2), SampleElementAt<F>(zero, i - 1), SampleElementAt<F>(zero, i),
                      SampleElementAt<F>(zero, i + 1), t);
}

// Moves a read on by the offset u it reached: the frame by its whole part,
// the fraction (resampling reads) to its rest.
template <bool UNITY> void MoveRead(int32_t& frame, float& fraction, float u) noexcept
{
    // From frame 100 with u = 3.75 the read goes on at frame 103 with fraction 0.75. Unity reads
    // leave the fraction alone.
    const auto whole = static_cast<int32_t>(u);
    frame = ClampFrames(static_cast<int64_t>(frame) + whole);
    if constexpr (!UNITY)
        fraction = u - static_cast<float>(whole);
}

int32_t ClampToLimit(int64_t v) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}
} // namespace

SliceMachineSource::SliceMachineSource() noexcept = default;

SliceMachineSource::~SliceMachineSource() = default;

void SliceMachineSource::CopySettings(const DspObject& other) noexcept
{
    DspObject::CopySettings(other);
    // A source of another type passes on only the base settings. The zone, the slice state and the
    // factor in use are not copied.
    const auto* source = dynamic_cast<const SliceMachineSource*>(&other);
    if (source == nullptr)
        return;
    fadeInLength = source->fadeInLength;
    fadeOutLength = source->fadeOutLength;
    requestedStretchFactor = source->requestedStretchFactor;
}

void SliceMachineSource::SetRateFactor(double rate) noexcept
{
    requestedStretchFactor = 1.0 / rate;
}

void SliceMachineSource::SetFadeTimes(float attackMs, float releaseMs) noexcept
{
    fadeInLength = TruncateFrames(static_cast<double>(attackMs) * 0.001 * sampleRate);
    fadeOutLength = TruncateFrames(static_cast<double>(releaseMs) * 0.001 * sampleRate);
}

bool SliceMachineSource::HasBuffer() const noexcept
{
    return zone != nullptr && zone->slices.HasData();
}

double SliceMachineSource::GetPosition() const noexcept
{
    return state.outputPosition;
}

int32_t SliceMachineSource::BoundaryCount() const noexcept
{
    return zone != nullptr ? zone->slices.Count() : 0;
}

// Without a zone, or for an index outside 0..INT32_MAX, the boundary reads as 0. The 64-bit index
// lets callers ask for sliceIndex + 1 without overflow.
int32_t SliceMachineSource::Boundary(int64_t i) const noexcept
{
    if (zone == nullptr || i < 0 || i > INT32_MAX)
        return 0;
    return std::clamp(zone->slices.Position(static_cast<int32_t>(i)), 0, std::max(frameLimit, 0));
}

int32_t SliceMachineSource::SliceCount() const noexcept
{
    // An endSlice of 4 plays slices 0 to 3; otherwise nine boundaries make eight slices. Without a
    // zone the result is -1, so any slice index counts as past the last.
    const int32_t endSlice = zone != nullptr ? zone->endSlice : -1;
    return endSlice >= 1 ? endSlice : BoundaryCount() - 1;
}

int32_t SliceMachineSource::Scale(int32_t frame) const noexcept
{
    return TruncateFrames(static_cast<double>(frame) * stretchFactor);
}

// A range with loopStart 2 and loopLength 4 covers slices 2 to 5, so this turns true when the
// index reaches 6. Slice 6 itself does not sound then: its due time is that of slice 2, already
// passed, and Drive steps on at once.
bool SliceMachineSource::IsAtRangeEnd() const noexcept
{
    if (!HasSliceRange() || zone == nullptr)
        return false;
    const ZoneLoop& range = zone->sliceRanges[state.rangeIndex];
    return static_cast<int64_t>(range.loopStart) + range.loopLength <= state.sliceIndex;
}

int32_t SliceMachineSource::NextPlayStart() const noexcept
{
    if (IsAtRangeEnd())
        return Boundary(zone->sliceRanges[state.rangeIndex].loopStart);
    return NextSliceStart();
}

// Does nothing while the active range has jumps left. Otherwise it looks from rangeIndex upwards
// and loads the count of the first range that takes part, so a range whose count has run out must
// be stepped past before this call, or it would be loaded again. The signed cast makes mode bytes
// from 128 up negative, which also leaves those ranges out.
void SliceMachineSource::SelectRange() noexcept
{
    SliceState& s = state;
    if (zone == nullptr || s.rangeIndex < 0 || s.rangeIndex >= NO_RANGE || s.rangeRepeatsLeft > 0)
        return;
    while (s.rangeIndex < NO_RANGE && static_cast<int8_t>(zone->sliceRanges[s.rangeIndex].mode) <= MAX_RANGE_MODE_OFF)
        ++s.rangeIndex;
    if (s.rangeIndex < NO_RANGE)
    {
        // The count is of jumps back, not passes: 3 plays the range four times. 0 means endless.
        const int32_t count = zone->sliceRanges[s.rangeIndex].loopCount;
        s.rangeRepeatsLeft = count == 0 ? ENDLESS : count;
    }
}

void SliceMachineSource::Start(double x) noexcept
{
    if (!(x >= 0.0))
        x = 0.0;
    holdFactor = 0;
    state = SliceState{};
    stretchFactor = requestedStretchFactor;
    SliceState& s = state;

    int32_t b = 0;
    const int32_t startSlice = zone != nullptr ? zone->startSlice : -1;
    if (startSlice >= 0)
    {
        s.sliceIndex = startSlice;
        b = Boundary(startSlice);
        s.outputPosition = Scale(b);
        s.tailPosition = s.readPosition = b;
    }
    const int32_t at = TruncateFrames(x);
    // With boundaries 0, 1000, 2000 and 3000, no start slice, x = 2500 and a factor of 0.5, the
    // loop stops at slice 2, the read starts at frame 2500 and the timeline at 1250, 250 outputs
    // before slice 3 is due. tailPosition stays at the start slice's beginning.
    if (at > b)
    {
        const int32_t c = BoundaryCount();
        while (s.sliceIndex < c - 1 && Boundary(std::min(s.sliceIndex + 1, c - 1)) <= at)
            ++s.sliceIndex;
        s.readPosition = std::min(at, std::max(frameLimit, 0));
        s.outputPosition = TruncateFrames(stretchFactor * x);
    }
    SelectRange();
    if (BoundaryCount() < 2)
        s.finished = 1; // no slice to play
}

void SliceMachineSource::OnKeyRelease() noexcept
{
    if (zone == nullptr || !HasSliceRange())
        return;
    // One jump is left rather than none, so that NextSlice counts it down and moves rangeIndex on
    // in the same step. A 0 set here would make SelectRange load this range's count afresh.
    if (zone->sliceRanges[state.rangeIndex].mode == static_cast<uint8_t>(LoopMode::UNTIL_RELEASE))
        state.rangeRepeatsLeft = 1;
}

void SliceMachineSource::NextSlice() noexcept
{
    SliceState& s = state;
    // Taken before the index or range changes, because the rebasing below needs the frame of the
    // slice about to start.
    const int32_t q = NextPlayStart();
    // A new factor is taken over only between slices, and the timeline is rebased to match: if the
    // next slice starts at frame 2000 and the factor goes from 1 to 0.5, the position becomes
    // 1000. Without this the following due times would be measured against the old scale.
    if (!holdFactor && requestedStretchFactor != stretchFactor)
    {
        stretchFactor = requestedStretchFactor;
        s.outputPosition = Scale(q);
    }
    if (IsAtRangeEnd())
    {
        if (s.idleRange)
        {
            // The whole pass of the range produced nothing: its repeats
            // would produce nothing either.
            if (s.rangeRepeatsLeft == ENDLESS)
            {
                s.finished = 1;
                return;
            }
            s.rangeRepeatsLeft = 1;
        }
        s.sliceIndex = zone->sliceRanges[s.rangeIndex].loopStart;
        // An endless range is never counted down. After the last jump rangeIndex already points
        // past this range, so SelectRange can pick the next one while the final pass plays.
        if (s.rangeRepeatsLeft < ENDLESS && --s.rangeRepeatsLeft == 0)
            ++s.rangeIndex;
        // The timeline goes back with the slice, so that due times in the repeated pass are the
        // same as in the first.
        s.outputPosition = Scale(Boundary(s.sliceIndex));
        s.idleRange = 1;
    }
    else if (s.sliceIndex < INT32_MAX)
    {
        ++s.sliceIndex;
    }
    SelectRange();
    // The ending slice's frame and gain must be handed to the tail before the lines below
    // overwrite them. A slice cut off in its body passes on gain 1 and keeps sounding; one that
    // has faded to 0 leaves no tail.
    s.tailPosition = s.readPosition;
    s.tailGain = s.fadeOutGain;
    s.readPosition = Boundary(s.sliceIndex);
    s.fadeInGain = 0.0f;
    s.fadeOutGain = 1.0f;
}

// The stretch factor is not part of the saved state, so RestoreState could not undo a change made
// while a channel renders. The hold keeps NextSlice from making one.
void SliceMachineSource::SaveState(bool hold) noexcept
{
    if (hold)
        holdFactor = 1;
    savedState = state;
}

void SliceMachineSource::RestoreState() noexcept
{
    holdFactor = 0;
    state = savedState;
}

// Each pass of the loop handles at most one slice, up to its successor's due time or the block's
// end, and leaves the state ready for the next pass or block. Timeline positions count outputs
// while read positions count sample frames; the read step links the two.
template <class F, class Read>
void SliceMachineSource::Drive(int32_t share, const SampleChannelRecord& record, float* out, int32_t& remaining,
                               const Read& read) noexcept
{
    constexpr bool UNITY = Read::UNITY;
    share = share == 1 ? 1 : 0;
    const SampleReadSlot& home = record.slots[share];
    frameLimit = std::max(home.frameCount, 0);
    const std::byte* const zero = home.storageBase + SAMPLE_GUARD_FRAMES * F::BYTES;
    const float* const blockStart = out;
    SliceState& s = state;
    // Indexes count from the start of the block, not of the pass, so per-output pitch values stay
    // aligned after earlier passes have produced output.
    const auto stepAt = [&](int64_t index) noexcept
    { return SanitisedStep(read.Step(static_cast<int32_t>(index))); };

    while (remaining > 0)
    {
        if (s.finished)
            return;
        if (stretchFactor == 0.0)
            stretchFactor = requestedStretchFactor;
        const SliceState before = s;
        const int32_t r0 = remaining;
        float* const o0 = out;
        const int64_t at0 = out - blockStart;
        const int64_t due = NextSliceStartScaled();
        const int32_t length = CurrentSliceLength();
        // A fade is never longer than its slice: a 600-frame fade-out on a 400-frame slice becomes
        // 400. The minimum of 1 keeps an empty slice from dividing by zero below.
        const int32_t fo = std::max(1, std::min(fadeOutLength, length));
        const int32_t fi = std::max(1, std::min(fadeInLength, length));
        // Gain change per sample frame, multiplied by the read step for each output. A 32-frame
        // fade-in therefore lasts 16 outputs at step 2.
        const float dIn = 1.0f / static_cast<float>(fi);
        const float dOut = 1.0f / static_cast<float>(fo);
        const bool past = IsPastLastSlice();
        const int32_t k = s.sliceIndex;

        if (!past)
        {
            const int64_t pk = Boundary(k);
            const int64_t next = Boundary(static_cast<int64_t>(k) + 1);
            // Outputs this slice may still fill. At position 900 with the next slice due at 1000
            // and 256 outputs wanted, that is 100; when the due time has passed it is 0.
            const int64_t a = std::clamp<int64_t>(due - s.outputPosition, 0, r0);
            int64_t j = 0;

            // Fade-in.
            const int64_t fadeInEnd = std::max<int64_t>(0, next - fo - s.readPosition);
            float u = UNITY ? 0.0f : s.readFraction;
            // Stops where the fade-out region begins even if the gain is still below 1. The gain
            // may end slightly above 1, which does no harm because the body does not use it.
            while (j < a && static_cast<int64_t>(u) < fadeInEnd && s.fadeInGain < 1.0f)
            {
                const float step = stepAt(at0 + j);
                out[j] = s.fadeInGain * ValueAt<F, UNITY>(zero, s.readPosition, u);
                s.fadeInGain += dIn * step;
                u += step;
                ++j;
            }
            s.outputPosition = ClampFrames(s.outputPosition + j);
            MoveRead<UNITY>(s.readPosition, s.readFraction, u);

            // Body at gain 1; the list's final slice ends its fade-out
            // within its stretched time.
            int64_t body = next - fo - s.readPosition;
            // No later slice cuts this one off, so its end is set here. With a length of 1000, a
            // factor of 0.5 and a fade-out of 200, the body ends 300 frames into the slice and the
            // fade-out brings it to 500.
            if (k >= LastSliceIndex() - 1)
                body = std::min<int64_t>(body, TruncateFrames(static_cast<double>(length) * stretchFactor +
                                                              static_cast<double>(pk - fo - s.readPosition)));
            if (body > 0 && j < a)
            {
                SampleReadSlot slot = home;
                PointSlotAt<F>(slot, std::max(s.readPosition, graindriver::MIN_READ_START));
                float p = UNITY ? 1.0f : 1.0f + s.readFraction;
                auto count = static_cast<int32_t>(a - j);
                const int32_t wanted = count;
                // Reader positions count from 1 at the read frame, hence body + 1 as the limit and
                // p - 1 as the offset reached. The reader lowers count by what it wrote, which
                // gives `produced`.
                read(slot, out + j, static_cast<int32_t>(at0 + j), p, count, ClampToLimit(body + 1));
                const int32_t produced = wanted - count;
                j += produced;
                s.outputPosition = ClampFrames(static_cast<int64_t>(s.outputPosition) + produced);
                MoveRead<UNITY>(s.readPosition, s.readFraction, p - 1.0f);
            }

            // Fade-out.
            const int64_t fadeOutEnd = std::max<int64_t>(0, next - s.readPosition);
            const int64_t fadeOutFrom = j;
            u = UNITY ? 0.0f : s.readFraction;
            // The first output here takes fadeOutGain below 1 when the step is above 0, which also
            // ends the mixing of the previous tail.
            while (j < a && static_cast<int64_t>(u) < fadeOutEnd && s.fadeOutGain > 0.0f)
            {
                const float step = stepAt(at0 + j);
                out[j] = s.fadeOutGain * ValueAt<F, UNITY>(zero, s.readPosition, u);
                s.fadeOutGain -= dOut * step;
                u += step;
                ++j;
            }
            s.outputPosition = ClampFrames(s.outputPosition + (j - fadeOutFrom));
            MoveRead<UNITY>(s.readPosition, s.readFraction, u);

            // Either the read ran out before its time or the fade-out reached 0. An active range
            // holds this back because it may still jump to an earlier slice.
            if (IsLastSlice() && !HasSliceRange() && (j < a || s.fadeOutGain <= 0.0f))
                s.finished = 1;
            remaining -= static_cast<int32_t>(j);
            out += j;
        }

        // The previous slice's tail under the current slice, until its fade-out.
        if (k > 0 && s.tailGain > 0.0f && s.fadeOutGain == 1.0f)
        {
            int64_t m = r0;
            if (!past)
                m = std::min<int64_t>(m, due - s.outputPosition);
            // The tail stops at the current slice's first frame, so it sounds only what was left
            // of the slice before it.
            const int64_t tailEnd = std::max<int64_t>(0, static_cast<int64_t>(Boundary(k)) - s.tailPosition);
            float u = UNITY ? 0.0f : s.tailFraction;
            bool stopped = false;
            for (int64_t j = 0; j < m; ++j)
            {
                if (static_cast<int64_t>(u) >= tailEnd || s.tailGain < 0.0f)
                {
                    stopped = true;
                    break;
                }
                const float step = stepAt(at0 + j);
                o0[j] += s.tailGain * ValueAt<F, UNITY>(zero, s.tailPosition, u);
                s.tailGain -= dOut * step;
                u += step;
            }
            if (past && !HasSliceRange() && stopped)
                s.finished = 1;
            MoveRead<UNITY>(s.tailPosition, s.tailFraction, u);
        }

        // Silence until the next slice is due.
        while (s.outputPosition < due && remaining > 0)
        {
            *out++ = 0.0f;
            ++s.outputPosition;
            --remaining;
        }
        if (remaining < r0)
            s.idleRange = 0;
        // Past the last slice a step is made only if a range sends playback back; otherwise the
        // index would run on without end.
        if (s.outputPosition >= due && (!past || IsAtRangeEnd()))
            NextSlice();
        if (remaining == r0 && std::memcmp(&before, &s, sizeof s) == 0)
        {
            s.finished = 1; // the pass changed nothing: it would run forever
            return;
        }
    }
}

template <class F>
void SliceMachineSource::RenderSliceMachineUnity(int32_t share, const SampleChannelRecord& record, float* out,
                                                 int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining, graindriver::UnityRead{ResampleKernels().For(F::FORMAT)});
}

template <class F>
void SliceMachineSource::RenderSliceMachineConstant(int32_t share, const SampleChannelRecord& record, float* out,
                                                    float ratio, int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining, graindriver::ConstantRead{ResampleKernels().For(F::FORMAT), ratio});
}

template <class F>
void SliceMachineSource::RenderSliceMachineModulated(int32_t share, const SampleChannelRecord& record,
                                                     float* out, const float* pitch, float ratio,
                                                     int32_t& remaining) noexcept
{
    Drive<F>(share, record, out, remaining,
             graindriver::ModulatedRead{ResampleKernels().For(F::FORMAT), pitch, ratio});
}

// The zone and frame limit must be set before Start, which reads its boundaries through both.
// Drive later replaces the limit with the channel's own frame count.
void StartSliceSource(SliceMachineSource& source, const Zone& zone, double position) noexcept
{
    source.zone = &zone;
    source.frameLimit = zone.sample != nullptr ? std::max(zone.sample->frameCount, 0) : INT32_MAX;
    source.Start(position);
}

// These match the extern declarations in the header; a further storage format needs a line in both
// places.
QUAVERLY_SLICE_MACHINE_DRIVERS(, SampleInt16)
QUAVERLY_SLICE_MACHINE_DRIVERS(, SampleInt24)
QUAVERLY_SLICE_MACHINE_DRIVERS(, SampleFloat32)
