/*
 * Carries a voice's read position through the marks of its sample and finds the segment where a
 * grain belongs. StartGrainSource picks the mark list first and then calls Start, which searches
 * that list and resets the grain and speed state. Later steps advance the position, wrap it at the
 * loop end or pass a grain without output. They change fields that CommitBlock saves and
 * RestoreBlock brings back, so a replayed channel repeats the same jumps.
 */
#include "engine/playmodes/VoiceSource.h"

#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>

VoiceSource::VoiceSource() noexcept = default;

VoiceSource::~VoiceSource() = default;

void VoiceSource::CopySettings(const DspObject& other) noexcept
{
    DspObject::CopySettings(other);
    if (const auto* source = dynamic_cast<const VoiceSource*>(&other))
        SetRateFactor(source->rateFactor);
}

void VoiceSource::Reset() noexcept
{
    DspObject::Reset();
    speedOffset = 0.0f;
}

void VoiceSource::SetRateFactor(double factor) noexcept
{
    rateFactor = static_cast<float>(factor);
}

void VoiceSource::Start(double p) noexcept
{
    // The negated test also catches NaN, for which a plain p < 0.0 would be false.
    if (!(p >= 0.0))
        p = 0.0;
    loopEnd = -1;
    loopStart = -1;
    wrapped = 0;
    const MarkListView marks = Marks();
    // Must be set before the GetSegmentStart call below, which cuts the mark to sampleEnd.
    sampleEnd = marks.end;
    ended = 0;
    started = 0;
    position = p;
    const int32_t i = TruncateFrames(p);
    segmentIndex = i >= marks.end ? marks.count - 1 : FindSegment(i, 0, false);
    GrainSlot& g = grain[0];
    g = GrainSlot{};
    g.mainStart = GetSegmentStart(segmentIndex);
    g.mainFraction = static_cast<float>(p - static_cast<double>(i));
    speed = 0.0f;
    // The cache must agree with speed 0 (4^0 = 1), because GetSpeedFactor skips the power while
    // the two speeds are equal.
    cachedSpeed = 0.0f;
    cachedSpeedPower = 1.0f;
    firstBlock = 1;
}

double VoiceSource::GetPosition() const noexcept
{
    return position;
}

void VoiceSource::CommitBlock() noexcept
{
    wrapped = 0;
    savedWrapped = 0;
    savedPosition = position;
    savedSegmentIndex = segmentIndex;
    savedGrain[0] = grain[0];
    savedFirstBlock = firstBlock;
    savedStarted = started;
    savedEnded = ended;
}

void VoiceSource::RestoreBlock() noexcept
{
    position = savedPosition;
    segmentIndex = savedSegmentIndex;
    grain[0] = savedGrain[0];
    wrapped = savedWrapped;
    firstBlock = savedFirstBlock;
    started = savedStarted;
    ended = savedEnded;
}

void VoiceSource::AttachScratch(PlaybackScratch& memory) noexcept
{
    for (int32_t share = 0; share < 2; ++share)
        for (int32_t buffer = 0; buffer < 2; ++buffer)
            shareScratch[share][buffer] = memory.buffers[share][buffer];
}

int32_t VoiceSource::FindSegment(int32_t pos, int32_t hint, bool containing) const noexcept
{
    const MarkListView marks = Marks();
    const int32_t last = marks.count - 1;
    if (pos >= marks.end || last <= 0)
        return last;
    hint = std::clamp(hint, 0, last);
    // A hint at or past pos is walked back first, since the loop below only moves forward.
    while (hint > 0 && marks.Start(hint) >= pos)
        --hint;
    if (hint >= last)
        return last; // beyond the last mark
    int64_t s = 0;
    int64_t e = 0;
    for (;;)
    {
        s = marks.Start(hint);
        e = marks.Start(hint + 1);
        if (e >= pos)
            break;
        if (++hint >= last)
            return last;
    }
    // With marks at 0, 100, 250 and a last one at 400, frame 180 stops at segment 1; it is 80 from
    // that mark and 70 from the next, so the nearest search gives 2. Frame 340 is nearer to 400
    // but stays at 2, because the last entry starts no segment.
    if (containing || pos - s <= e - pos)
        return hint;
    return hint + 1 < last ? hint + 1 : hint;
}

int32_t VoiceSource::GetSegmentStart(int32_t k) const noexcept
{
    return std::min(Marks().Start(k), sampleEnd);
}

int32_t VoiceSource::GetSegmentLength(int32_t k) const noexcept
{
    const MarkListView marks = Marks();
    const int64_t s = marks.Start(k);
    int64_t e = marks.Start(k >= INT32_MAX ? k : k + 1);
    // For marks 100 and 250, a sampleEnd of 180 gives 80 frames; a sampleEnd of 50 lies before the
    // segment and leaves the full 150.
    if (s <= sampleEnd && sampleEnd < e)
        e = sampleEnd;
    return ClampFrames(e - s);
}

bool VoiceSource::IsLastSegment(int32_t k) const noexcept
{
    return Marks().count - 1 <= k;
}

double VoiceSource::GetSpeedFactor() noexcept
{
    if (speed != cachedSpeed)
    {
        cachedSpeed = speed;
        const double p = std::pow(4.0, static_cast<double>(speed));
        cachedSpeedPower = static_cast<float>(p);
        return p * rateFactor;
    }
    return static_cast<double>(cachedSpeedPower) * rateFactor;
}

void VoiceSource::Advance(int32_t n) noexcept
{
    position += GetSpeedFactor() * n;
}

void VoiceSource::WrapAtLoopEnd() noexcept
{
    if (loopStart >= 0 && loopEnd >= 0 && TruncateFrames(position) >= loopEnd)
    {
        // Overshoot and fraction are dropped: with a loop from 1000 to 5000, position 5012.7
        // becomes 1000.0.
        position = loopStart;
        wrapped = 1;
    }
}

bool VoiceSource::PassEmptyGrain() noexcept
{
    const MarkListView marks = Marks();
    const int32_t start = grain[0].mainStart;
    if (start >= std::min(marks.end, sampleEnd))
        return false;
    const int32_t last = marks.count - 1;
    // An empty list can make last negative; the inner max keeps clamp's upper bound from falling
    // below its lower one, which would be undefined.
    int32_t k = std::clamp(segmentIndex, 0, std::max(last, 0));
    while (k < last && marks.Start(k) <= start)
        ++k;
    if (k >= last)
        return false;
    segmentIndex = k;
    position = std::max(position, static_cast<double>(marks.Start(k)));
    return true;
}

void StartGrainSource(VoiceSource& source, const Sample& sample, double position) noexcept
{
    if (sample.purged)
        return;
    switch (source.PlaybackMode())
    {
    case 1:
    case 2:
        source.segmentList = &sample.spectralMarks;
        break;
    case 5:
        source.segmentList = &sample.transientMarks;
        break;
    default:
        return;
    }
    // segmentList points into the sample, so the sample must stay alive while the source reads its
    // marks.
    source.Start(position);
}
