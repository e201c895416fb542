/*
 * Places the grains that play a sample at a new tempo, one marked segment at a time, and leaves
 * the sample loop to the shared grain drivers. The drivers receive the source itself and ask it
 * for each grain. A placement first turns the current grain into the fading partner, then picks
 * the segment for the read position and sets starts, lengths and crossfade step. Transients get
 * longer grains, and the grain before one is moved back by a lead-in computed from the start just
 * placed.
 */
#include "engine/playmodes/TimeMachine2Source.h"

#include "engine/playmodes/GrainDriver.h"

#include <algorithm>
#include <cmath>

namespace
{
// The largest grain count the lead-in works with: far beyond any list, small
// enough that counts times lengths stay exact in double precision.
constexpr double MAX_LEAD_IN_GRAINS = 1099511627776.0; // 2^40
} // namespace

TimeMachine2Source::TimeMachine2Source() noexcept = default;

TimeMachine2Source::~TimeMachine2Source() = default;

void TimeMachine2Source::CopySettings(const DspObject& other) noexcept
{
    VoiceSource::CopySettings(other);
    const auto* source = dynamic_cast<const TimeMachine2Source*>(&other);
    if (source == nullptr)
        return;
    transientSize = source->transientSize;
    transientCopy = source->transientCopy;
}

void TimeMachine2Source::SetRateFactor(double factor) noexcept
{
    VoiceSource::SetRateFactor(factor);
    // The negated comparison is also true for NaN, which a plain less-than would let through.
    if (!(rateFactor >= MIN_RATE_FACTOR))
        rateFactor = MIN_RATE_FACTOR;
}

bool TimeMachine2Source::IsTransient(int32_t k) const noexcept
{
    return transientCopy != 0 && GetSegmentValue(k) >= transientThreshold;
}

int32_t TimeMachine2Source::TransientGrainLength(int32_t k) const noexcept
{
    const MarkListView marks = Marks();
    const int64_t first = marks.Start(k);
    // k + 1 would overflow at INT32_MAX, so that index is used unchanged and the difference is 0.
    if (!IsTransient(k))
        return ClampFrames(static_cast<int64_t>(marks.Start(k >= INT32_MAX ? k : k + 1)) - first);
    const int64_t target =
        std::min<int64_t>(static_cast<int64_t>(GetSegmentStart(k)) + transientSize, marks.end);
    // The grain ends on the first mark at or after the target, so it can run past transientSize:
    // with marks at 0, 400, 900 and 1300 and a size of 1000, the grain from 0 covers 1300 frames.
    int32_t j = std::max(k, 0);
    while (j < marks.count && marks.Start(j) < target)
        ++j;
    // Another strong onset inside that span ends the grain early: a strength of 0.8 at mark 400
    // would cut the 1300 frames to 400.
    for (int32_t i = k + 1; i < j; ++i)
    {
        if (marks.Value(i) >= transientThreshold)
        {
            j = i;
            break;
        }
    }
    return ClampFrames(static_cast<int64_t>(marks.Start(j)) - first);
}

// Needs grain[0].mainStart at the start of seg. With seg at 1000, l = 400, speed 0.5 and position
// 1000, the stride is 200 and the stop 1201, so n = 2 and t = 800: the grain starts at 600 and
// reaches the transient at 1400 in one read.
int64_t TimeMachine2Source::LeadIn(int32_t seg, int32_t l) noexcept
{
    const MarkListView marks = Marks();
    const int64_t e = static_cast<int64_t>(grain[0].mainStart) + l;

    // Grains for which seg would still repeat: the position moves by l x s
    // per grain until its nearest mark lies beyond seg (past the midpoint to
    // the next mark) or it reaches the list's end. The nearest-mark search
    // rises with the position, so the count follows from that threshold.
    const double stride = static_cast<double>(l) * GetSpeedFactor();
    const int64_t midpoint = (static_cast<int64_t>(marks.Start(seg)) + marks.Start(seg + 1)) / 2 + 1;
    const double stop = static_cast<double>(std::min<int64_t>(midpoint, marks.end));
    double n = 0.0;
    if (stride > 0.0 && position < stop)
        n = std::min(std::ceil((stop - position) / stride), MAX_LEAD_IN_GRAINS);

    // Comparing as doubles first means only products below e are cast; the cap at e keeps the
    // start from falling before frame 0.
    int64_t t = static_cast<double>(l) * n >= static_cast<double>(e) ? e : static_cast<int64_t>(l * n);
    const int32_t earliest = FindSegment(ClampFrames(e - t), seg, false);
    // Keeps the onset of an earlier transient out of the lead-in. With j at 600 and seg at 1000, t
    // becomes 200, so the grain starts l frames past the midpoint of the two.
    for (int32_t j = seg - 1; j >= earliest; --j)
    {
        if (IsTransient(j))
        {
            t = (static_cast<int64_t>(GetSegmentStart(seg)) - GetSegmentStart(j)) >> 1;
            break;
        }
    }
    return t;
}

bool TimeMachine2Source::NextGrain() noexcept
{
    GrainSlot& s = grain[0];
    // Must come before mainStart is overwritten, or the fade-out would lose the previous grain's
    // place.
    s.partnerStart = s.mainStart;
    s.partnerFraction = s.mainFraction;
    WrapAtLoopEnd();

    const MarkListView marks = Marks();
    int32_t seg = FindSegment(TruncateFrames(position), segmentIndex, false);
    while (!IsLastSegment(seg) && marks.Start(seg + 1) <= marks.Start(seg))
        ++seg; // a segment of no length gives no grain
    segmentIndex = seg;
    if (position >= sampleEnd || IsLastSegment(seg))
        return false;

    s.mainStart = GetSegmentStart(seg);
    s.mainFraction = 0.0f;
    if (!IsLastSegment(seg + 2) && IsTransient(seg + 2))
    {
        // The previous grain is not continued toward the coming transient.
        s.partnerStart = s.mainStart;
        s.partnerFraction = 0.0f;
    }

    const int32_t l = GetSegmentLength(seg);
    int64_t mainLength = l;
    int64_t partnerLength = l;
    // The fade into a transient lasts a sixteenth of the segment, 100 frames for l = 1600, so the
    // old grain covers little of the onset.
    if (IsTransient(seg))
    {
        mainLength = TransientGrainLength(seg);
        partnerLength = l >> 4;
    }
    else if (l > 0 && !IsLastSegment(seg + 1) && IsTransient(seg + 1))
    {
        const int64_t t = LeadIn(seg, l);
        const int64_t e = static_cast<int64_t>(s.mainStart) + l;
        s.mainStart = ClampFrames(e - t);
        mainLength = t + TransientGrainLength(seg + 1);
    }

    const int64_t end = marks.end;
    if (s.mainStart + mainLength > end)
        mainLength = end - s.mainStart;
    if (s.partnerStart + partnerLength > end)
        partnerLength = end - s.partnerStart;
    s.mainLength = static_cast<float>(mainLength);
    s.partnerLength = static_cast<float>(partnerLength);
    s.crossfadePhase = 0.0f;
    // A transient segment of 15 frames has a partner length of 15 >> 4 = 0; the step is then 0
    // instead of a division by zero.
    s.crossfadeStep = s.partnerLength >= 1.0f ? 1.0f / s.partnerLength : 0.0f;
    return true;
}

template <class F>
void TimeMachine2Source::RenderTimeMachine2Unity(int32_t share, const SampleChannelRecord& record, float* out,
                                                 int32_t& remaining) noexcept
{
    graindriver::DriveUnity<F>(*this, share, record, out, remaining);
}

template <class F>
void TimeMachine2Source::RenderTimeMachine2Constant(int32_t share, const SampleChannelRecord& record,
                                                    float* out, float ratio, int32_t& remaining) noexcept
{
    graindriver::DriveConstant<F>(*this, share, record, out, ratio, remaining);
}

template <class F>
void TimeMachine2Source::RenderTimeMachine2Modulated(int32_t share, const SampleChannelRecord& record,
                                                     float* out, const float* pitch, float ratio,
                                                     int32_t& remaining) noexcept
{
    graindriver::DriveModulated<F>(*this, share, record, out, pitch, ratio, remaining);
}

// The empty prefix makes these the definitions that the header's extern declarations refer to; a
// format declared there but left out here would fail to link.
QUAVERLY_TIME_MACHINE2_DRIVERS(, SampleInt16)
QUAVERLY_TIME_MACHINE2_DRIVERS(, SampleInt24)
QUAVERLY_TIME_MACHINE2_DRIVERS(, SampleFloat32)
