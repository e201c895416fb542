// The playback-mode path of the render head: grain voices heard through the
// head (duration and pitch), every channel playing the same grains, a loop
// pass counted once per block, the driver chosen by the ratio and the pitch
// array, the loop region and playable end handed to the source, a source
// that has ended, the grain modulation targets, and voices that fall back
// to the sampler path.

#include "FakeModulators.h"
#include "RenderRig.h"

#include "engine/base/VoiceFade.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/render/PlaybackModePrepass.h"
#include "engine/samples/MarkList.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace rendertest;

namespace
{
// Marks every `step` frames over the rig's sample, in both lists.
void MarkEvenly(RenderRig& rig, int32_t step, float value = 0.0f)
{
    // The loop stops before the end and the closing mark is added by itself, so the end appears
    // once even when the step divides the length: 4000 frames with step 100 give marks at 0 to
    // 3900, then 4000.
    MarkList list;
    list.end = rig.sample.frameCount;
    for (int32_t k = 0; k < list.end; k += step)
        list.entries.push_back(MarkEntry{k, value});
    list.entries.push_back(MarkEntry{list.end, 0.0f});
    // A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
    ASSERT_TRUE(StoreMarkList(rig.sample.spectralMarks, list));
    ASSERT_TRUE(StoreMarkList(rig.sample.transientMarks, list));
}

// A voice copy of a group source of class S, as the group's creator and the
// voice start make it, given to the rig's voice.
template <class S> struct GrainSource
{
    // Create it after StartVoice, which resets the voice, and keep it alive while the rig renders,
    // because the voice holds a plain pointer to the source inside. With two of them on one rig
    // the one made last is the voice's source.
    explicit GrainSource(RenderRig& rig, double position = 0.0)
    {
        InitGrainLengthLogs();
        // Any class other than TimeMachineProcessor is given mode 5.
        const int32_t mode = std::is_same_v<S, TimeMachineProcessor> ? 2 : 5;
        source.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, mode, 0);
        source.SetSampleRate(rig.context.sampleRate);
        // The sample rate and the scratch are given to the source before it is started.
        source.AttachScratch(*scratch);
        StartGrainSource(source, rig.sample, position);
        rig.voice.playbackSource = &source;
    }

    // Declared before the source, so it is destroyed after it and the attached scratch outlives
    // its user.
    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
    S source;
};

float Tone(int32_t k)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * k / 88.0)); // 501.1 Hz
}

// Calls the grain path directly, without the rest of the head, so the tests can look at
// scratch.channels before any mixing. It is fixed to float samples, which is what every rig in
// these tests loads.
void Prepass(RenderRig& rig, int32_t n, bool pitchModulated = false, float pitch = 1.0f)
{
    PlaybackModePrepass<SampleFloat32>(rig.context, 0, rig.voice, rig.sample.ChannelRecords(), n,
                                       pitchModulated, false, false, pitch);
}
} // namespace

TEST(PlaybackModes, GrainVoicesChangeDurationWithoutPitchThroughTheHead)
{
    for (const int32_t mode : {2, 5})
    {
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(8800, Tone)));
        MarkEvenly(rig, 264);
        rig.StartVoice();
        GrainSource<TimeMachineProcessor> machine(rig);
        GrainSource<TimeMachine2Source> machine2(rig);
        VoiceSource& source = mode == 2 ? static_cast<VoiceSource&>(machine.source) : machine2.source;
        machine.source.hiQuality = 0;
        // Both constructors have put their own source into the voice, the second one last, so the
        // source under test has to be chosen again here.
        rig.voice.playbackSource = &source;
        // At half speed the 8800 frames last about 17600 outputs. The 24000 rendered below leave
        // room for the voice to finish.
        source.SetRateFactor(0.5);

        const auto out = rig.Render(24000, 512);
        EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED) << mode;
        const size_t end = testsupport::FindEnd(out[0], 1e-3f);
        EXPECT_NEAR(static_cast<double>(end), 2.0 * 8800, 600.0) << mode;
        // Only the sounding part is measured. Plain playback at half speed would drop to about 250
        // Hz, far outside the tolerance of 5 Hz.
        EXPECT_NEAR(testsupport::EstimateFrequency(std::span(out[0]).first(end), 44100.0), 44100.0 / 88.0,
                    5.0)
            << mode;
        EXPECT_EQ(out[0], out[1]); // a mono voice in the middle
    }
}

// The second channel is the first one negated, so the outputs stay exact mirror images only while
// both channels read the same grains at the same places. Different grains or fractions would break
// the equality at once.
TEST(PlaybackModes, EveryChannelPlaysTheSameGrainsAndALoopPassCountsOncePerBlock)
{
    RenderRig rig;
    std::vector<float> frames;
    for (int32_t k = 0; k < 20000; ++k)
    {
        const float v = static_cast<float>(std::sin(0.05 * k) * std::cos(0.0031 * k));
        frames.push_back(v);
        frames.push_back(-v);
    }
    rig.LoadWav(WavFloat(2, 44100, frames));
    MarkEvenly(rig, 100);
    rig.loops[0] = ZoneLoop{};
    rig.loops[0].loopStart = 1000;
    // A block of 256 outputs at speed 1.3 moves about 333 frames, a third of the loop, so it can
    // hold one loop pass at most.
    rig.loops[0].loopLength = 1000;
    rig.loops[0].loopCount = 3;
    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    rig.StartVoice();
    GrainSource<TimeMachine2Source> grains(rig);
    grains.source.SetRateFactor(1.3);

    VoiceRenderScratch& scratch = rig.context.Scratch(0);
    int32_t passes = 0;
    for (int32_t block = 0; block < 40; ++block)
    {
        // Taken before the block, so the count can be compared with the source's wrapped flag
        // after it. With two channels, a count made per channel would drop by two here.
        const int32_t before = rig.voice.loopRepeatsLeft;
        Prepass(rig, 256, false, 1.25f); // the constant driver
        for (int32_t k = 0; k < 256; ++k)
            ASSERT_EQ(scratch.channels[1][k], -scratch.channels[0][k])
                << "block " << block << " output " << k;
        if (grains.source.wrapped)
        {
            ++passes;
            EXPECT_EQ(rig.voice.loopRepeatsLeft, before - 1) << "block " << block;
        }
        else
        {
            EXPECT_EQ(rig.voice.loopRepeatsLeft, before) << "block " << block;
        }
        // The voice follows the source's position with the fraction cut off.
        EXPECT_EQ(rig.voice.position, static_cast<int32_t>(grains.source.GetPosition()));
    }
    // Three passes, then the voice has left its loop and plays on.
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(rig.voice.loopIndex, Voice::NO_LOOP);
    EXPECT_EQ(grains.source.loopEnd, -1);
    // 40 blocks cover about 13312 frames, of which three passes take back 3000, so the source ends
    // well behind the loop and well before the end of the sample.
    EXPECT_GT(grains.source.GetPosition(), 2000.0);
}

// The ramp sample makes every output name the frame it was read from, so the step between outputs
// shows the ratio in use and mainFraction shows whether the read went between frames.
TEST(PlaybackModes, TheRatioAndThePitchArrayChooseTheDriver)
{
    struct Case
    {
        float pitch;
        bool pitchArray;
        int32_t frameStep; // frames per output in the first grain
        bool fractional;   // the read lands between frames
    };
    // The ratio 1.000002 must not count as unity: over 128 outputs it drifts by about 0.00026
    // frames, which RampFrame rounds away but the fraction keeps. The third case has ratio 1.0 and
    // gets its step of 2 from the array alone.
    for (const Case c : {Case{1.0f, false, 1, false}, Case{1.000002f, false, 1, true},
                         Case{1.0f, true, 2, false}, Case{2.0f, false, 2, false}})
    {
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        MarkEvenly(rig, 400);
        rig.StartVoice();
        GrainSource<TimeMachineProcessor> grains(rig);
        grains.source.hiQuality = 0;
        // At step 2 the 128 outputs reach frame 254, still inside a grain of 441 frames, so no
        // second grain disturbs the ramp.
        grains.source.SetGrainLength(10.0f); // 441 frames
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        // Filled in every case, so the cases without the pitch array also show that its contents
        // are then ignored.
        for (int32_t k = 0; k < 128; ++k)
            scratch.modulation[0][k] = 2.0f;
        Prepass(rig, 128, c.pitchArray, c.pitch);
        for (int32_t k = 0; k < 128; ++k)
            ASSERT_EQ(RampFrame(scratch.channels[0][k]), c.frameStep * k) << c.pitch << " output " << k;
        EXPECT_EQ(grains.source.grain[0].mainFraction != 0.0f, c.fractional) << c.pitch;
        // The rate kept in the voice is the constant ratio; in the array case it stays 1.0
        // although the reads step by 2.
        EXPECT_FLOAT_EQ(rig.voice.playbackRate, c.pitch);
    }
}

TEST(PlaybackModes, TheSourceGetsTheVoicesLoopRegionAndPlayableEnd)
{
    struct Case
    {
        LoopMode mode;
        int32_t startPosition;
        int32_t loopStart;
        int32_t loopEnd;
    };
    // A voice that starts exactly at the loop end, 1500, still gets the loop; one that starts a
    // frame later, at 1501, does not. A source without a loop has -1 for both points.
    for (const Case c :
         {Case{LoopMode::UNTIL_END, 0, 1000, 1500}, Case{LoopMode::UNTIL_RELEASE, 1500, 1000, 1500},
          Case{LoopMode::ONESHOT, 0, -1, -1}, Case{LoopMode::UNTIL_END, 1501, -1, -1}})
    {
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(4000, RampValue)));
        MarkEvenly(rig, 100);
        rig.loops[0].loopStart = 1000;
        rig.loops[0].loopLength = 500;
        rig.loops[0].mode = static_cast<uint8_t>(c.mode);
        rig.StartVoice();
        rig.voice.loopIndex = 0; // the one-shot record selected by index
        rig.voice.SelectLoop();
        // The grain source below starts at frame 0 in every case, so the outcome depends on the
        // voice's start position and not on where the source stands.
        rig.voice.startPosition = c.startPosition;
        rig.voice.endOffset = -300;
        GrainSource<TimeMachine2Source> grains(rig);
        Prepass(rig, 64);
        EXPECT_EQ(grains.source.loopStart, c.loopStart) << static_cast<int>(c.mode) << " " << c.startPosition;
        EXPECT_EQ(grains.source.loopEnd, c.loopEnd);
        // 4000 frames less the end offset of 300.
        EXPECT_EQ(grains.source.sampleEnd, 3700);
    }
}

TEST(PlaybackModes, AnEndedSourceFinishesTheVoiceInSilenceAndHandsBackItsPosition)
{
    RenderRig rig;
    std::vector<float> frames;
    for (int32_t k = 0; k < 4000; ++k)
        frames.insert(frames.end(), {0.5f, -0.5f});
    rig.LoadWav(WavFloat(2, 44100, frames));
    MarkEvenly(rig, 100);
    rig.StartVoice();
    // The fraction of .7 tells cutting off from rounding: the voice must get 1234, not 1235.
    GrainSource<TimeMachine2Source> grains(rig, 1234.7);
    grains.source.ended = 1;
    VoiceRenderScratch& scratch = rig.context.Scratch(0);
    // Filled with ones, so the zeros found afterwards must have been written by the call and are
    // not left over.
    for (int32_t c = 0; c < 2; ++c)
        std::fill(scratch.channels[c], scratch.channels[c] + 256, 1.0f);
    Prepass(rig, 256);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    EXPECT_EQ(rig.voice.position, 1234);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t k = 0; k < 256; ++k)
            ASSERT_EQ(scratch.channels[c][k], 0.0f) << c << " " << k;

    // A source that ends inside a block: the rest of that block is silent
    // and the voice finishes at the next.
    RenderRig tail;
    // Starting at frame 900 of 1000 leaves 100 frames, so the source ends inside the first block
    // of 256: output 50 still sounds and output 200 is silent.
    tail.LoadWav(WavFloat(1, 44100, Frames(1000, [](int32_t) { return 0.25f; })));
    MarkEvenly(tail, 100);
    tail.StartVoice();
    GrainSource<TimeMachine2Source> short2(tail, 900.0);
    Prepass(tail, 256);
    EXPECT_EQ(short2.source.ended, 1);
    EXPECT_NE(tail.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    EXPECT_EQ(tail.context.Scratch(0).channels[0][50], 0.25f);
    EXPECT_EQ(tail.context.Scratch(0).channels[0][200], 0.0f);
    Prepass(tail, 256);
    EXPECT_EQ(tail.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

// The readout context is handed to the rig by reference and is declared first, so it outlives the
// rig.
TEST(PlaybackModes, GrainSpeedAndSizeModulatorsReachTheSource)
{
    FakeModulatorLink link;
    ReadoutContext context;
    RenderRig rig(&context);
    rig.LoadWav(WavFloat(1, 44100, Frames(40000, RampValue)));
    MarkEvenly(rig, 100);
    rig.loops[0].loopStart = 100;
    rig.loops[0].loopLength = 100;
    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    rig.StartVoice();
    GrainSource<TimeMachineProcessor> grains(rig);
    grains.source.hiQuality = 0;

    FakeModulator speed;
    speed.Aim(ModTargetId::GRAIN_SPEED, 1.0f);
    speed.value = 0.5f; // 4^0.5: twice as fast
    FakeModulator size;
    size.Aim(ModTargetId::GRAIN_SIZE, 1.0f);
    size.value = 0.5f;
    FakeModulator loopStart;
    loopStart.Aim(ModTargetId::LOOP_START, 1.0f);
    loopStart.value = 0.5f;
    rig.voice.modulators[0] = speed.AsModule();
    rig.voice.modulators[1] = size.AsModule();
    rig.voice.modulators[2] = loopStart.AsModule();
    rig.voice.modulatorCount = 3;
    // Cleared after StartVoice has already chosen the loop, so the voice still has a loop selected
    // while the source gets none and its position runs on without jumping back.
    rig.loops[0].mode = 0; // no loop for the source
    rig.Render(512, 512);

    EXPECT_EQ(loopStart.renders, 0); // loop points are the sampler's
    // Speed 2.0 moves the source 1024 frames in 512 outputs.
    EXPECT_NEAR(grains.source.GetPosition(), 2.0 * 512, 1e-9);
    // Half the scale up from 6 ms: 6 x sqrt(333.3) ms = 109.5 ms, clamped
    // to the top of the scale (100 ms, 4409 frames).
    EXPECT_EQ(grains.source.cachedGrainLength, 4409);
    EXPECT_EQ(context.readout.speedSet, 1);
    EXPECT_EQ(context.readout.grainLengthSet, 1);
}

// Each variant breaks one condition for a grain voice and leaves the others met, so each condition
// is shown to be enough by itself.
TEST(PlaybackModes, VoicesWithoutMarksOrOutsideTheModesPlayAsSamplerVoices)
{
    enum class Variant
    {
        NO_MARKS,
        PREVIEW,
        MACHINE_MODE_OFF,
        SLICE_MODE,
    };
    for (const Variant variant :
         {Variant::NO_MARKS, Variant::PREVIEW, Variant::MACHINE_MODE_OFF, Variant::SLICE_MODE})
    {
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        if (variant != Variant::NO_MARKS)
            MarkEvenly(rig, 100);
        rig.StartVoice();
        GrainSource<TimeMachine2Source> grains(rig, 0.0);
        grains.source.SetRateFactor(0.25); // a grain voice would repeat every segment four times
        rig.voice.isPreview = variant == Variant::PREVIEW ? 1 : 0;
        rig.voice.dontUseMachineMode = variant == Variant::MACHINE_MODE_OFF ? 1 : 0;
        // The source is already started as a working grain source; only its identity changes, so
        // the choice rests on the mode number in it.
        if (variant == Variant::SLICE_MODE)
            grains.source.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 4, 0);
        EXPECT_EQ(GrainModeSource(rig.voice), nullptr);
        const auto out = rig.Render(1024, 256);
        // The sampler path steps one frame per output and pays no heed to the speed of 0.25 set on
        // the source.
        for (int32_t k = 0; k < 1024; ++k)
            ASSERT_EQ(RampFrame(out[0][static_cast<size_t>(k)]), k) << static_cast<int>(variant) << " " << k;
    }
}
