/*
 * Checks the state changes of a single Voice by setting its fields directly, calling one method
 * and reading the fields back; no audio is rendered. The loop tests share a fixture whose voice
 * reads a nine-entry loop table, where loop index 8 means that no loop is active. The stream tests
 * cover which segment a ring half holds, and how a playing position maps to the resident head or
 * the ring. Many tests carry one voice through several calls, so the later expectations depend on
 * the order of the earlier steps.
 */
#include "engine/playmodes/Voice.h"

#include "engine/model/ZoneLoop.h"
#include "engine/samples/Sample.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

// A float sample of frames frames in memory (one channel), the first
// `resident` of them held as its resident head.
void MakeFloatSample(Sample& sample, int32_t frames, int32_t resident)
{
    // The frame count describes the whole sample while the block below holds only the resident
    // frames, and this gap is what sends a voice to its ring. A failed ASSERT here leaves only
    // this helper, and the calling test runs on.
    sample.storageFormat = static_cast<int32_t>(SampleFormat::FLOAT32);
    sample.frameCount = frames;
    sample.channelCount = 1;
    ASSERT_EQ(sample.floatData.AllocateElements(1), MemoryBlock::DONE);
    SampleChannelRecord* record = sample.floatData.At(0);
    // The size is in bytes: four per float, with guard frames on both sides of the resident ones.
    ASSERT_EQ(record->block.Allocate((resident + 2 * SAMPLE_GUARD_FRAMES) * 4, true), MemoryBlock::DONE);
}

// The voice keeps plain pointers to the sample and the loop table beside it, so all three must
// live equally long. The sample has a length of 1000 frames but no audio storage, which is enough
// for loop arithmetic.
struct LoopVoice : testing::Test
{
    LoopVoice()
    {
        sample.frameCount = 1000;
        voice.sample = &sample;
        voice.loops = loops;
    }
    void SetLoop(int32_t i, LoopMode mode, int32_t start, int32_t length, int32_t count = 0,
                 uint8_t alternating = 0)
    {
        loops[i].mode = static_cast<uint8_t>(mode);
        loops[i].loopStart = start;
        loops[i].loopLength = length;
        loops[i].loopCount = count;
        loops[i].alternatingLoop = alternating;
    }

    Sample sample;
    ZoneLoop loops[9];
    Voice voice;
};

TEST(Voice, AFreshRecordIsFreeAndReset)
{
    Voice v;
    EXPECT_EQ(v.free, 1);
    EXPECT_EQ(v.note, -1);
    EXPECT_EQ(v.loopIndex, 8);
    EXPECT_EQ(v.outputIndex, -1);
    EXPECT_EQ(v.killPriority, 1);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.fade.fadeGain, 1.0f);
    EXPECT_EQ(v.streamRingFrames, 0);
    EXPECT_EQ(v.streamBusy, 0);
    EXPECT_EQ(v.programIndex, -1);
    EXPECT_EQ(v.event, nullptr);
}

TEST(Voice, FadeRequests)
{
    EventRecord event;
    event.free = 0; // a listed record
    event.id = 77;
    Voice v;
    v.event = &event;
    v.eventId = 77;

    v.FadeOut(12, 0.0f, false);
    EXPECT_EQ(v.fade.fadeStage, VoiceFade::STAGE_FADING_OUT);
    EXPECT_EQ(v.fade.fadeTime, 1.0f) << "fades last at least 1 ms";
    EXPECT_EQ(v.fade.fadeOffset, 12);
    EXPECT_EQ(v.fade.fadeState, -1);
    EXPECT_EQ(event.flags & EVENT_ENDING, 0) << "a fade without stop leaves the note alone";

    // A gain of 0.5 stands for a fade-out caught midway. With false as the last argument the
    // fade-in goes on from that gain; with true it starts again from silence.
    v.fade.fadeGain = 0.5f;
    v.FadeIn(0, 20.0f, false);
    EXPECT_EQ(v.fade.fadeStage, VoiceFade::STAGE_FADING_IN);
    EXPECT_EQ(v.fade.fadeGain, 0.5f);
    EXPECT_EQ(v.fade.stopAtFadeEnd, 0);
    v.FadeIn(0, 20.0f, true);
    EXPECT_EQ(v.fade.fadeGain, 0.0f);

    v.FadeOut(0, 10.0f, true);
    EXPECT_EQ(v.fade.stopAtFadeEnd, 1);
    EXPECT_NE(event.flags & EVENT_ENDING, 0) << "a stopping fade marks the note ending";

    // A record that was removed, or that now belongs to another note, is
    // left alone.
    for (auto [free, id] : {std::pair{uint8_t{1}, 77u}, std::pair{uint8_t{0}, 78u}})
    {
        EventRecord other;
        other.free = free;
        other.id = id;
        Voice w;
        w.event = &other;
        w.eventId = 77;
        w.FadeOut(0, 10.0f, true);
        EXPECT_EQ(other.flags & EVENT_ENDING, 0) << int(free) << " " << id;
    }

    v.fade.fadeStage = VoiceFade::STAGE_FINISHED;
    v.FadeIn(3, 50.0f, true);
    v.FadeOut(3, 50.0f, false);
    EXPECT_EQ(v.fade.fadeStage, VoiceFade::STAGE_FINISHED) << "a finished voice ignores requests";
    // The 10 ms are left from the stopping fade-out above, so neither 50 ms request got through.
    EXPECT_EQ(v.fade.fadeTime, 10.0f);
}

TEST_F(LoopVoice, KeyReleaseEndsOnlyAnUntilReleaseLoop)
{
    // Each case starts with five repeats left. A release cuts an until-release loop to one, or to
    // two when an alternating loop is running backward; an until-end loop keeps its five.
    struct Case
    {
        LoopMode mode;
        uint8_t alternating;
        int32_t direction;
        int32_t repeatsAfter;
    };
    for (const Case& c : {Case{LoopMode::UNTIL_RELEASE, 0, 1, 1}, Case{LoopMode::UNTIL_RELEASE, 1, -1, 2},
                          Case{LoopMode::UNTIL_RELEASE, 1, 1, 1}, Case{LoopMode::UNTIL_END, 0, 1, 5}})
    {
        SetLoop(0, c.mode, 100, 50, 0, c.alternating);
        voice.loopIndex = 0;
        voice.direction = c.direction;
        voice.loopRepeatsLeft = 5;
        voice.keyHeld = 1;
        voice.OnKeyRelease();
        EXPECT_EQ(voice.keyHeld, 0);
        EXPECT_EQ(voice.loopRepeatsLeft, c.repeatsAfter) << static_cast<int>(c.mode) << " " << c.direction;
    }
}

TEST_F(LoopVoice, AdvanceSkipsUntilReleaseLoopsOnlyAfterTheRelease)
{
    SetLoop(0, LoopMode::UNTIL_END, 100, 50, 2);
    SetLoop(1, LoopMode::UNTIL_RELEASE, 300, 40);
    SetLoop(2, LoopMode::UNTIL_END, 500, 60, 3);

    voice.loopIndex = 0;
    voice.keyHeld = 1;
    voice.position = 150;
    voice.loopExitPosition = 150;
    voice.AdvanceLoop();
    EXPECT_EQ(voice.loopIndex, 1);
    EXPECT_EQ(voice.loopStart, 300);
    EXPECT_EQ(voice.position, 150) << "a loop ahead is reached by playing on";

    // Going back to loop 0 repeats the same choice with the key up: loop 1 is now passed over and
    // loop 2 is taken with its own count of 3.
    voice.loopIndex = 0;
    voice.keyHeld = 0;
    voice.AdvanceLoop();
    EXPECT_EQ(voice.loopIndex, 2);
    EXPECT_EQ(voice.loopRepeatsLeft, 3);

    voice.AdvanceLoop();
    EXPECT_EQ(voice.loopIndex, 8) << "no loop left";
    // Loop 2 covers frames 500 to 559, so its exit is 500 + 60 = 560. The voice at 700 is set back
    // there because no further loop can catch it.
    voice.loopExitPosition = 560;
    voice.position = 700;
    voice.AdvanceLoop();
    EXPECT_EQ(voice.position, 560) << "without a loop to enter, playback goes on from the exit";
}

TEST_F(LoopVoice, ABackwardJumpLandsOnTheLoopStartCountedFromTheEnd)
{
    // Reverse play: loop 1 (frames 200..299 of the sample) starts 700 frames
    // from the end. The voice has already passed it.
    SetLoop(0, LoopMode::UNTIL_END, 850, 50, 1);
    SetLoop(1, LoopMode::UNTIL_END, 200, 100);
    voice.direction = -1;
    voice.loopIndex = 0;
    voice.keyHeld = 1;
    voice.position = 900;
    voice.AdvanceLoop();
    ASSERT_EQ(voice.loopIndex, 1);
    // Counted from the end, the start is 1000 - (200 + 100) = 700. Position 900 is already past
    // it, so the voice jumps instead of playing on.
    EXPECT_EQ(voice.loopStart, 700);
    EXPECT_EQ(voice.position, 700);

    // Forward: the same rule.
    voice.direction = 1;
    voice.loopIndex = 0;
    voice.position = 400;
    voice.AdvanceLoop();
    EXPECT_EQ(voice.position, 200);
}

TEST_F(LoopVoice, LoopsStartingBeyondThePlayableEndAreSkipped)
{
    SetLoop(1, LoopMode::UNTIL_END, 950, 40);
    // The limit is 1000 - 100 = 900. Loop 1 starts at 950, inside the sample but beyond that
    // limit, so the search runs through to index 8.
    voice.endOffset = -100; // playable up to frame 900
    voice.loopIndex = 0;
    voice.keyHeld = 1;
    voice.AdvanceLoop();
    EXPECT_EQ(voice.loopIndex, 8);
}

TEST_F(LoopVoice, ThePreviewVoiceEndsAtItsLoopEnd)
{
    voice.isPreview = 1;
    voice.loopIndex = 0;
    // This loop could be entered by an ordinary voice, so ending at index 8 with a stopping fade
    // comes from the preview flag alone.
    SetLoop(1, LoopMode::UNTIL_END, 100, 50);
    voice.AdvanceLoop();
    EXPECT_EQ(voice.loopIndex, 8);
    EXPECT_EQ(voice.fade.fadeStage, VoiceFade::STAGE_FADING_OUT);
    EXPECT_EQ(voice.fade.stopAtFadeEnd, 1);
    EXPECT_EQ(voice.fade.fadeTime, 10.0f);
}

TEST(Voice, SegmentCurrency)
{
    // The segment and the mode must match in every case, but the frame counts only in mode 1:
    // frames 10 and 99 agree in mode 0 and differ in mode 1.
    struct Case
    {
        StreamSegment want, have;
        bool current;
    };
    for (const Case& c : {Case{{3, 0, 10}, {3, 0, 99}, true}, Case{{3, 1, 10}, {3, 1, 99}, false},
                          Case{{3, 1, 10}, {3, 1, 10}, true}, Case{{3, 0, 10}, {4, 0, 10}, false},
                          Case{{-1, 0, -1}, {-1, 0, -1}, true}})
    {
        Voice v;
        v.requestedSegment[1] = c.want;
        v.loadedSegment[1] = c.have;
        EXPECT_EQ(v.IsSegmentCurrent(1), c.current) << c.want.segment << "/" << c.want.mode;
    }
    Voice v;
    v.requestedSegment[0] = {7, 1, 300};
    EXPECT_FALSE(v.IsSegmentCurrent(0));
    v.AcceptSegment(0);
    EXPECT_TRUE(v.IsSegmentCurrent(0));
}

TEST(Voice, StreamResetAndStamps)
{
    Voice v;
    v.requestedSegment[0] = {1, 1, 1};
    v.halfPending[1] = 1;
    v.streamRingFrames = 4096;
    v.loadStamp = 5.0;
    v.ResetStream();
    EXPECT_EQ(v.requestedSegment[0], StreamSegment{});
    EXPECT_EQ(v.halfPending[1], 0);
    EXPECT_EQ(v.streamRingFrames, 0);
    EXPECT_EQ(v.streamBusy, 1);
    EXPECT_EQ(v.loadStamp, -1.0);

    // A load stamp of -1 means that no request is open. Taking a stamp moves it to previousStamp,
    // stores the given time as lastStamp and clears it, so one request is not counted twice.
    v.TakeLoadStamp(9.0); // no request stamp: nothing
    EXPECT_EQ(v.lastStamp, -1.0);
    v.loadStamp = 4.0;
    v.TakeLoadStamp(9.0);
    EXPECT_EQ(v.previousStamp, 4.0);
    EXPECT_EQ(v.lastStamp, 9.0);
    EXPECT_EQ(v.loadStamp, -1.0);
}

TEST(Voice, ReadIndexFollowsTheResidentHeadThenTheRing)
{
    Sample sample;
    MakeFloatSample(sample, 100000, 1000);
    Voice v;
    v.sample = &sample;
    v.streamRingFrames = 4096;
    v.streamRingPhase = 100;

    v.position = 500;
    EXPECT_EQ(v.GetReadIndex(), 500) << "inside the head";
    v.position = 1000;
    EXPECT_EQ(v.GetReadIndex(), 1100);
    v.position = 5000;
    // Past the head the index is position plus phase, wrapped at the ring length: 5100 % 4096 =
    // 1004.
    EXPECT_EQ(v.GetReadIndex(), (5000 + 100) % 4096);
    v.position = 500;
    v.ringOnly = 1;
    EXPECT_EQ(v.GetReadIndex(), 600) << "once ring-only, always the ring";
}

TEST(Voice, RingHalvesAtALoopWrap)
{
    Voice v;
    v.streamRingFrames = 1000;
    v.streamRingPhase = 0;
    v.position = 700; // reading half 1
    // The loop ends at 700, where the voice stands, and jumps back by 100 frames. Raising the
    // phase by the same 100 lets frame 600 read ring index 700, just where reading had arrived.
    v.loopStart = 600;
    v.loopLength = 100;
    v.halfPending[0] = 1;
    v.halfPending[1] = 1;
    v.requestedSegment[1].frame = 690;
    v.loopRepeatsLeft = 3;
    v.UpdateRingHalves();
    EXPECT_EQ(v.streamRingPhase, 100) << "the ring runs on across the jump";
    EXPECT_EQ(v.halfPending[1], 0);
    EXPECT_EQ(v.loopHeldInRing, 1) << "both halves were pending";

    v.UpdateRingHalves(); // held: the phase stays
    EXPECT_EQ(v.streamRingPhase, 100);
    v.loopRepeatsLeft = 1;
    v.UpdateRingHalves();
    EXPECT_EQ(v.loopHeldInRing, 0) << "the last pass lets the ring move on";
}

} // namespace
