/*
 * Holds the state of one playing voice: its fades, its way through the zone's loops and the
 * bookkeeping of a two-half stream ring. AdvanceLoop picks the next usable loop, SelectLoop loads
 * its bounds, and OnKeyRelease cuts the repeats of a loop that lasts until release. For streaming,
 * requested segments are compared with the loaded ones another thread publishes. GetReadIndex and
 * UpdateRingHalves share streamRingPhase, which maps a position to a place in the ring.
 */
#include "engine/playmodes/Voice.h"

#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/PlaybackSource.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleChannelRecord.h"

#include <algorithm>
#include <atomic>

namespace
{
constexpr int32_t MIN_LOOP_FRAMES = 4;

// The descriptor words are written on one thread while the other reads them.
// A loaded word is stored with release after the half's frames and read with
// acquire, so whichever new word a reader sees brings the frames with it.
int32_t LoadWord(const int32_t& word, std::memory_order order) noexcept
{
    return std::atomic_ref<const int32_t>(word).load(order);
}

void PublishWord(int32_t& word, int32_t value) noexcept
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_release);
}

int32_t PositiveModulo(int64_t value, int32_t modulus) noexcept
{
    // The % operator keeps the sign of the dividend, so -3 modulo 8 gives -3 and is raised to 5.
    // The modulus must be above 0, which both callers check first.
    int64_t r = value % modulus;
    return static_cast<int32_t>(r < 0 ? r + modulus : r);
}
} // namespace

Voice::Voice() noexcept
{
    // Reset does not touch the stream ring, so its fields get their first values here; ResetStream
    // sets them up later.
    streamRingFrames = 0;
    streamBusy = 0;
    Reset();
}

void Voice::Reset() noexcept
{
    sounding = 0;
    finished = 0;
    event = nullptr;
    channel = -1;
    note = -1;
    interpTables[0] = interpTables[1] = nullptr;
    prepassRendered = 0;
    sample = nullptr;
    isPreview = 0;
    outputIndex = -1;
    position = 0;
    direction = 1;
    keyTrackRatio = 1.0f;
    toneFrequency = 440.0f;
    positionFraction = 0.0f;
    programIndex = zoneIndex = groupIndex = -1;
    pitchEstimate = 1.0f;
    keyHeld = 0;
    startDelay = 0;
    killPriority = 1;
    releasePending = 0;
    blocksRendered = 0;
    snapLoopToSlices = 0;
    endOffset = 0;
    startPosition = 0;
    loopIndex = NO_LOOP;
    modulatorCount = 0;
    program = nullptr;
    group = nullptr;
    zone = nullptr;
    renderChannels = 0;
    playbackSource = nullptr;
    std::fill(std::begin(inserts), std::end(inserts), nullptr);
    volume = 1.0f;
    pan = 0.0f;
    tune = 1.0f;
    fade.fadeGain = 1.0f;
    loopCrossfadeActive = 0;
    loopCrossfadeState[0] = loopCrossfadeState[1] = loopCrossfadeState[2] = 0;
    crossfadeGain = 0.0f;
    loopControlCounter = 0;
    loopStartSliceHint = loopEndSliceHint = 0;
    playbackRate = 1.0f;
}

int32_t Voice::SampleFrames() const noexcept
{
    return sample != nullptr ? std::max(sample->frameCount, 0) : 0;
}

int32_t Voice::LoopStartInDirection(const ZoneLoop& r) const noexcept
{
    if (direction == 1)
        return r.loopStart;
    // Reverse positions count from the sample's end, so the loop's end becomes its start: 1000
    // frames with a loop at 200 of length 300 give 500. SelectLoop must use the same formula and
    // minimum length.
    return SampleFrames() - (r.loopStart + std::max(r.loopLength, MIN_LOOP_FRAMES));
}

void Voice::OnKeyRelease() noexcept
{
    keyHeld = 0;
    if (loops != nullptr && loopIndex >= 0 && loopIndex <= NO_LOOP)
    {
        const ZoneLoop& current = loops[loopIndex];
        // The loop is not left here; only its remaining repeats are cut, to 2 for an alternating
        // loop caught in reverse and otherwise 1. UpdateRingHalves also acts on the value 1.
        if (current.mode == static_cast<uint8_t>(LoopMode::UNTIL_RELEASE))
            loopRepeatsLeft = current.alternatingLoop != 0 && direction == -1 ? 2 : 1;
    }
    if (playbackSource != nullptr)
        playbackSource->OnKeyRelease();
}

void Voice::FadeIn(int32_t offset, float timeMs, bool resetGain) noexcept
{
    // A finished fade is final: neither FadeIn nor FadeOut restarts it. Otherwise a fade-in
    // cancels a pending stop and, without resetGain, leaves the gain reached so far.
    if (fade.fadeStage == VoiceFade::STAGE_FINISHED)
        return;
    fade.fadeOffset = std::max(offset, 0);
    fade.fadeTime = std::max(timeMs, 1.0f);
    fade.fadeState = -1;
    fade.fadeStage = VoiceFade::STAGE_FADING_IN;
    fade.stopAtFadeEnd = 0;
    if (resetGain)
        fade.fadeGain = 0.0f;
}

void Voice::FadeOut(int32_t offset, float timeMs, bool stop) noexcept
{
    if (fade.fadeStage == VoiceFade::STAGE_FINISHED)
        return;
    fade.fadeOffset = std::max(offset, 0);
    fade.fadeTime = std::max(timeMs, 1.0f);
    fade.fadeState = -1;
    fade.fadeStage = VoiceFade::STAGE_FADING_OUT;
    fade.stopAtFadeEnd = stop ? 1 : 0;
    // The note event may have been removed (and its record reused) while
    // the voice plays on: only the record of the voice's own id is marked.
    if (stop && event != nullptr && !event->free && event->id == eventId)
        event->flags |= EVENT_ENDING;
}

void Voice::SelectLoop() noexcept
{
    // NO_LOOP itself passes this test and is used as an index, so loops needs an entry at NO_LOOP
    // as well.
    if (loops == nullptr || loopIndex < 0 || loopIndex > NO_LOOP)
        return;
    const ZoneLoop& r = loops[loopIndex];
    loopTuningActive = 0;
    loopRepeatsLeft = r.loopCount;
    loopLength = std::max(r.loopLength, MIN_LOOP_FRAMES);
    loopStart = direction == 1 ? r.loopStart : SampleFrames() - (r.loopStart + loopLength);
    loopCrossfadeActive = 0;
}

// Looks only at entries after the current one, so a loop once left is not entered again. If none
// qualifies, SelectLoop still runs and loads the NO_LOOP entry's bounds.
void Voice::AdvanceLoop() noexcept
{
    if (isPreview)
    {
        loopIndex = NO_LOOP;
        FadeOut(0, FORCED_FADE_MS, true);
        return;
    }
    if (loops == nullptr)
        return;
    const int32_t playableEnd = SampleFrames() + endOffset;
    int32_t found = NO_LOOP;
    for (int32_t i = std::max(loopIndex + 1, 0); i < NO_LOOP; ++i)
    {
        const ZoneLoop& r = loops[i];
        if (r.mode == 0)
            continue;
        if (!keyHeld && r.mode == static_cast<uint8_t>(LoopMode::UNTIL_RELEASE))
            continue;
        if (LoopStartInDirection(r) < playableEnd)
        {
            found = i;
            break;
        }
    }
    loopIndex = found;
    SelectLoop();

    // Positions of a reverse voice are already counted from the end, so the
    // loop start is the jump target in both directions.
    const int32_t end = loopStart + loopLength;
    // A position already past the loop's end goes back to its start, and an earlier one plays on
    // into it: with a loop from 500 to 800, 900 becomes 500 while 700 and 800 stay.
    if (loops[loopIndex].IsEntered() && end >= startPosition)
    {
        if (end < position)
            position = loopStart;
    }
    else
        position = loopExitPosition;
}

void Voice::PublishSegment(int32_t half, const StreamSegment& loaded) noexcept
{
    if (half != 0 && half != 1)
        return;
    PublishWord(loadedSegment[half].frame, loaded.frame);
    PublishWord(loadedSegment[half].mode, loaded.mode);
    PublishWord(loadedSegment[half].segment, loaded.segment);
}

void Voice::AcceptSegment(int32_t half) noexcept
{
    if (half != 0 && half != 1)
        return;
    const StreamSegment& want = requestedSegment[half];
    // The braces fill segment, mode and frame by position. All three are int32_t, so reordering
    // the struct's fields would swap them without an error.
    PublishSegment(half, {LoadWord(want.segment, std::memory_order_relaxed),
                          LoadWord(want.mode, std::memory_order_relaxed),
                          LoadWord(want.frame, std::memory_order_relaxed)});
}

bool Voice::IsSegmentCurrent(int32_t half) const noexcept
{
    if (half != 0 && half != 1)
        return false;
    const StreamSegment& want = requestedSegment[half];
    const StreamSegment& have = loadedSegment[half];
    const int32_t mode = LoadWord(want.mode, std::memory_order_relaxed);
    if (LoadWord(want.segment, std::memory_order_relaxed) != LoadWord(have.segment, std::memory_order_acquire) ||
        mode != LoadWord(have.mode, std::memory_order_acquire))
        return false;
    // In mode 0 the segment number settles the match; in other modes the start frame must agree
    // too.
    return mode == 0 ||
           LoadWord(want.frame, std::memory_order_relaxed) == LoadWord(have.frame, std::memory_order_acquire);
}

// These are plain stores, so the other thread must not use the segment words or the stamp
// meanwhile. With streamRingFrames at 0, UpdateRingHalves does nothing until a ring is set.
void Voice::ResetStream() noexcept
{
    for (int32_t half = 0; half < 2; ++half)
    {
        requestedSegment[half] = StreamSegment{};
        loadedSegment[half] = StreamSegment{};
        halfPending[half] = 0;
        streamReaderFlags[half] = 1;
    }
    loopHeldInRing = 0;
    streamRingFrames = 0;
    ringOnly = 0;
    streamBusy = 1;
    loadStamp = lastStamp = previousStamp = -1.0;
}

void Voice::TakeLoadStamp(double now) noexcept
{
    // The worker may store a fresher stamp at any time: the exchange takes
    // whichever is there, so none is lost between the test and the clear.
    std::atomic_ref<double> stamp(loadStamp);
    if (stamp.load(std::memory_order_relaxed) < 0.0)
        return;
    previousStamp = stamp.exchange(-1.0, std::memory_order_relaxed);
    lastStamp = now;
}

int32_t Voice::GetReadIndex() const noexcept
{
    int32_t head = 0;
    int32_t firstResident = 0;
    if (sample != nullptr)
    {
        firstResident = sample->firstResidentFrame;
        if (IsValidSampleFormat(sample->storageFormat))
        {
            const SampleDataArray* array = sample->DataArray(sample->storageFormat);
            if (array != nullptr && array->GetCount() > 0)
                head = array->At(0)->ResidentFrames(static_cast<SampleFormat>(sample->storageFormat));
        }
    }
    // With firstResident 100 and head 1000, position 1050 reads resident frame 950, while 1100
    // goes to the ring. There, phase 300 and ring size 4096 turn position 5000 into 5300 - 4096 =
    // 1204.
    if (!ringOnly && position < head + firstResident)
        return position - firstResident;
    if (streamRingFrames <= 0)
        return 0;
    return PositiveModulo(static_cast<int64_t>(position) + streamRingPhase, streamRingFrames);
}

void Voice::UpdateRingHalves() noexcept
{
    const int32_t ring = streamRingFrames;
    if (ring < 2)
        return;
    const int32_t halfFrames = ring / 2;
    // An odd ring leaves one frame past two equal halves: index 6 of 7 gives 6 / 3 = 2, which the
    // limit assigns to half 1.
    const int32_t h =
        std::min(PositiveModulo(static_cast<int64_t>(streamRingPhase) + position, ring) / halfFrames, 1);
    // Must be taken before halfPending[h] is cleared below, or it could not be true for a loop not
    // yet held.
    const bool both = halfPending[0] != 0 && halfPending[1] != 0;
    if (!loopHeldInRing)
    {
        // Raising the phase by what a jump back takes off the position keeps the ring index: in a
        // ring of 4096, position 5000 with phase 0 and 4000 with phase 1000 both give 904.
        streamRingPhase = PositiveModulo(static_cast<int64_t>(streamRingPhase) + loopLength, ring);
        halfPending[h] = 0;
    }
    const int64_t beyondRequest =
        static_cast<int64_t>(loopStart) + loopLength - static_cast<int64_t>(requestedSegment[h].frame);
    // Holds a loop short enough for the half: with halves of 2048, a loop from 1000 to 1500 and a
    // request at 1200, 500 is below 2048 - 300. Once held, the phase stays put.
    if (static_cast<int64_t>(loopLength) < halfFrames - beyondRequest || both)
        loopHeldInRing = 1;
    // Comes last so that the final repeat overrides the hold and the phase moves again at the next
    // call.
    if (loopRepeatsLeft == 1)
        loopHeldInRing = 0;
}
