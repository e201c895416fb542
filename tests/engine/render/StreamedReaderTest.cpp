// The streamed-sample reader on its own: a float ramp sample (each frame's
// value names the frame) with a short head in memory, a voice with rings of
// its own, and the test in the streaming worker's place, loading what the
// voice asks for from the ramp. Checked: the segments each half is asked to
// hold around a loop end (loop cuts and the crossfade request), the dropout
// fade, and a sample without a head block.

#include "RenderRig.h"

#include "engine/render/StreamedSampleReader.h"
#include "engine/render/VoiceRenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using rendertest::RampValue;

constexpr int32_t FRAMES = 20000;
constexpr int32_t HEAD = 1000;
constexpr int32_t RING = 256;
constexpr int32_t HALF = RING / 2;

class StreamedReader : public testing::Test
{
protected:
    // A mono float ramp of FRAMES frames holding `head` frames in memory.
    void SetUp() override
    {
        rig.sample.preloadSize = HEAD;
        rig.LoadWav(rendertest::WavFloat(1, 44100, rendertest::Frames(FRAMES, RampValue)));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Records()[0].ResidentFrames(SampleFormat::FLOAT32), HEAD);
        rig.sample.streamsFromDisk = 1;
        ring.assign(RING + 32, 0.0f); // 16 guard frames each side
    }

    const SampleChannelRecord* Records() { return rig.sample.ChannelRecords(); }

    // Starts the voice at `start` with its ring mapped as the engine maps it:
    // the first frame after the head at ring index 0.
    void Start(int32_t start = 0)
    {
        rig.StartVoice(1);
        Voice& v = rig.voice;
        v.startPosition = v.position = start;
        v.ResetStream();
        v.streamSlotBuffers[0] = reinterpret_cast<uint8_t*>(ring.data() + 16);
        v.streamSlotCount = 1;
        v.streamRingFrames = RING;
        const int32_t head = Records()[0].ResidentFrames(SampleFormat::FLOAT32) + rig.sample.firstResidentFrame;
        v.streamRingPhase = ((RING - head) % RING + RING) % RING;
    }

    // The worker's part: every half that does not hold what the voice asks
    // for gets the ramp's frames (up to the cut, then from the resume
    // position), then its descriptor.
    void Serve()
    {
        Voice& v = rig.voice;
        for (int32_t h = 0; h < 2; ++h)
        {
            if (v.IsSegmentCurrent(h))
                continue;
            const StreamSegment want = v.requestedSegment[h];
            if (want.segment >= 0)
            {
                const int32_t cut = want.mode > 0 ? want.mode : HALF;
                for (int32_t k = 0; k < HALF; ++k)
                {
                    const int32_t f = k < cut ? want.segment + k : want.frame + (k - cut);
                    ring[static_cast<size_t>(16 + h * HALF + k)] = f >= 0 && f < FRAMES ? RampValue(f) : 0.0f;
                }
            }
            v.AcceptSegment(h);
        }
    }

    // Reads count frames in blocks, the worker serving after every block.
    std::vector<float> Play(int32_t count, int32_t block, bool serve = true)
    {
        std::vector<float> out;
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        for (int32_t done = 0; done < count; done += block)
        {
            const int32_t n = std::min(block, count - done);
            ReadStreamedSamplesFloat(rig.context, 0, rig.voice, Records(), n, false, 1.0f);
            out.insert(out.end(), scratch.channels[0], scratch.channels[0] + n);
            if (serve)
                Serve();
        }
        return out;
    }

    rendertest::RenderRig rig;
    std::vector<float> ring;
};

struct CutCase
{
    const char* name;
    int32_t loopCount;
    int32_t endAfterStart; // loop end - the other half's start
    int32_t loopLength;
    int32_t xfadeLength;
    uint8_t alternating;
    int32_t cutLength; // expected in the other half's request
    bool halfHasLoopCut;
    int32_t crossfade; // expected request
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoopCuts : public StreamedReader, public testing::WithParamInterface<CutCase>
{
};

} // namespace

TEST_P(LoopCuts, TheHalfAfterTheCurrentOneHoldsTheLoopWrap)
{
    const CutCase& c = GetParam();
    // With the ring phase 0, position 2000 lies in half 1 (ring index 208),
    // whose first frame is position 1920; the other half starts at 2048.
    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
    rig.loops[0].loopCount = c.loopCount;
    rig.loops[0].xfadeLength = c.xfadeLength;
    rig.loops[0].alternatingLoop = c.alternating;
    Start();
    Voice& v = rig.voice;
    v.streamRingPhase = 0;
    v.ringOnly = 1;
    v.position = 2000;
    const int32_t otherStart = 1920 + HALF;
    v.loopLength = c.loopLength;
    v.loopStart = otherStart + c.endAfterStart - c.loopLength;
    v.loopRepeatsLeft = c.loopCount;

    UpdateStreamPosition(rig.context, v, 0);

    const StreamSegment& other = v.requestedSegment[0];
    EXPECT_EQ(other.segment, otherStart);
    EXPECT_EQ(other.mode, c.cutLength);
    if (c.cutLength > 0)
        EXPECT_EQ(other.frame, v.loopStart);
    EXPECT_EQ(v.halfPending[0] != 0, c.halfHasLoopCut);
    EXPECT_EQ(v.loopSegment[0], c.crossfade);
    if (c.crossfade > 0)
    {
        EXPECT_EQ(v.loopSegment[1], c.loopLength);
        EXPECT_EQ(v.loopSegment[2], v.loopStart + c.loopLength);
    }
    // Half 0 holds nothing yet: the engine is asked for a refill.
    EXPECT_TRUE(rig.context.ownStreamRefill.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopCuts,
    testing::Values(
        // A loop played once is not unrolled into the ring.
        CutCase{"LoopCountOne", 1, 40, 1500, 0, 0, 0, false, 0},
        CutCase{"EndInsideTheHalf", 0, 40, 1500, 0, 0, 40, true, 0},
        CutCase{"EndOnTheHalfsLastFrame", 2, HALF - 1, 1500, 0, 0, HALF - 1, true, 0},
        // The loop end on the half's end: the next half starts at the loop
        // start anyway, without a cut.
        CutCase{"EndOnTheHalfBoundary", 0, HALF, 1500, 0, 0, 0, true, 0},
        CutCase{"EndBeyondTheHalf", 0, HALF + 1, 1500, 0, 0, 0, false, 0},
        CutCase{"EndBeforeTheHalf", 0, 0, 1500, 0, 0, 0, false, 0},
        // Crossfade request: the loop's crossfade, cut to the loop start or
        // the loop length when shorter; none for an alternating loop.
        CutCase{"Crossfade", 0, 40, 1500, 300, 0, 40, true, 300},
        CutCase{"CrossfadeLongerThanTheLoop", 0, 40, 500, 800, 0, 40, true, 500},
        CutCase{"CrossfadeLongerThanTheLoopStart", 0, 40, 2000, 5000, 0, 40, true, 88},
        CutCase{"AlternatingLoop", 0, 40, 1500, 300, 1, 40, true, 0}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(StreamedReader, HeadThenRingWithoutAGapThroughLoopWraps)
{
    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_RELEASE);
    rig.loops[0].loopStart = 3001;
    rig.loops[0].loopLength = 1237;
    Start();
    UpdateStreamPosition(rig.context, rig.voice, 0);
    Serve();
    const std::vector<float> out = Play(12000, 64);
    ASSERT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_NONE);
    EXPECT_EQ(rig.context.streamDropouts.load(), 0u);
    int32_t expected = 0;
    for (size_t k = 0; k < out.size(); ++k)
    {
        ASSERT_EQ(out[k], RampValue(expected)) << "output " << k;
        expected = expected + 1 == 3001 + 1237 ? 3001 : expected + 1;
    }
}

TEST_F(StreamedReader, AHalfNotLoadedInTimeFadesTheBlockAndEndsTheVoice)
{
    // The block starts 300 frames before the head's end; nothing was loaded.
    Start(HEAD - 300);
    const uint32_t before = rig.context.streamDropouts.load();
    const std::vector<float> out = Play(512, 512, false);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    EXPECT_EQ(rig.context.streamDropouts.load(), before + 1);
    for (int32_t k = 0; k < 512; ++k)
    {
        // The head's frames under a gain from 1 down by 1/512 per frame; the
        // ring's stale frames (zeros here) and the unproduced rest zero.
        const float gain = 1.0f - static_cast<float>(k) / 512.0f;
        const float want = k < 300 ? RampValue(HEAD - 300 + k) * gain : 0.0f;
        ASSERT_NEAR(out[static_cast<size_t>(k)], want, 1e-7f) << "output " << k;
    }
    EXPECT_EQ(out[0], RampValue(HEAD - 300));
}

TEST_F(StreamedReader, ASampleWithoutAHeadBlockPlaysFromTheRingAtOnce)
{
    // A head block that is not there reads as 0 frames over zero guards.
    rig.sample.DataArray(rig.sample.storageFormat)->At(0)->block.Free();
    const SampleReadSlot head = HeadSlot<SampleFloat32>(Records()[0]);
    EXPECT_EQ(head.frameCount, 0);
    ASSERT_NE(head.readPointer, nullptr);
    for (int32_t k = -16; k < 16; ++k)
    {
        float value = 1.0f;
        std::memcpy(&value, head.readPointer + k * 4, 4);
        EXPECT_EQ(value, 0.0f);
    }

    const SampleReadSlot restBefore = Records()[0].slots[0];
    Start();
    EXPECT_EQ(rig.voice.streamRingPhase, 0);
    UpdateStreamPosition(rig.context, rig.voice, 0);
    Serve();
    const std::vector<float> out = Play(3000, 50);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_NONE);
    for (int32_t k = 0; k < 3000; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], RampValue(k)) << "output " << k;
    // The record's read slot is as it was: never pointed at the ring.
    EXPECT_EQ(Records()[0].slots[0].readPointer, restBefore.readPointer);
    EXPECT_EQ(Records()[0].slots[0].frameCount, restBefore.frameCount);
}

TEST_F(StreamedReader, ReachingTheEndIsNoDropout)
{
    // The play end (20000 - 56) lies on the first frame of a ring half that
    // is asked for but not loaded: the voice ends there without a fade.
    Start(19830);
    rig.voice.endOffset = -56;
    UpdateStreamPosition(rig.context, rig.voice, 0);
    Serve();
    const int32_t half = ((19944 + rig.voice.streamRingPhase) % RING) / HALF;
    ASSERT_EQ((19944 + rig.voice.streamRingPhase) % HALF, 0);
    rig.voice.loadedSegment[half].segment = -1;
    ASSERT_FALSE(rig.voice.IsSegmentCurrent(half));

    const std::vector<float> out = Play(200, 200, false);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    EXPECT_EQ(rig.context.streamDropouts.load(), 0u);
    for (int32_t k = 0; k < 200; ++k)
        ASSERT_EQ(out[static_cast<size_t>(k)], k < 114 ? RampValue(19830 + k) : 0.0f) << "output " << k;
}
