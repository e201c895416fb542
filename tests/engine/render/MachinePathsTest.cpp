// The tone machine and the slice machine through the render head, and what
// every machine path does alike for 16-bit samples: the key setting the
// tone machine's heard period, its formant target and read-out, its DC
// filter over the block; the slice machine's channels, pitch, driver choice
// and end; finished sources, empty blocks, unity copies on both paths, the
// per-output arrays, the stretch default and loop passes of stereo voices.

#include "FakeModulators.h"
#include "ModeSources.h"
#include "RenderRig.h"

#include "engine/base/VectorPath.h"
#include "engine/base/VoiceFade.h"
#include "engine/render/PlaybackModePrepass.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

using namespace rendertest;

namespace
{
float Tone(int32_t k)
{
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * k / 147.0) + 0.2 * std::sin(0.61 * k));
}

// The voice as the engine sets it up for `key` over a zone rooted at 60,
// with key tracking.
void KeyVoice(RenderRig& rig, int32_t key)
{
    rig.voice.keyTrackRatio = static_cast<float>(std::exp2((key - 60) / 12.0));
    rig.voice.toneFrequency = static_cast<float>(440.0 * std::exp2((key - 69) / 12.0));
}

// The playback-mode path of format F for one block: the grain modes'
// prepass or the slice machine's driver.
template <class F>
void ModePath(RenderRig& rig, int32_t mode, int32_t frames, bool arrayFlagged, float pitch = 1.0f)
{
    const SampleChannelRecord* records = rig.sample.ChannelRecords();
    if (mode == 4)
        RenderSliceMachine<F>(rig.context, 0, rig.voice, records, frames, arrayFlagged);
    else
        PlaybackModePrepass<F>(rig.context, 0, rig.voice, records, frames, mode != 1 && arrayFlagged, false,
                               mode == 1 && arrayFlagged, pitch);
}

// A stereo 16-bit sample whose frames name themselves: left k, right -k
// (k below 20000), so that every output tells the frame it copied.
void LoadCounting16(RenderRig& rig)
{
    std::vector<int16_t> frames;
    for (int32_t k = 0; k < 20000; ++k)
    {
        frames.push_back(static_cast<int16_t>(k));
        frames.push_back(static_cast<int16_t>(-k));
    }
    rig.LoadWav(Wav16(2, 44100, frames));
}
} // namespace

// ---------------------------------------------------------------------------
// Tone machine.

TEST(ToneMachinePath, TheKeySetsTheGrainPeriodThatIsHeard)
{
    struct Case
    {
        int32_t key;
        float toneFrequency; // 0: the key's
        int32_t period;
    };
    // 44100 / 440 = 100.2 and / 880 = 50.1; a tone of 4410 Hz would want 10.
    for (const Case c : {Case{69, 0.0f, 100}, Case{81, 0.0f, 50}, Case{69, 4410.0f, 16}})
    {
        SCOPED_TRACE(c.period);
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, Tone)));
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, 1, 0.0, 3000.0); // the position stands still
        sources.tone.dcFilter = 0;
        KeyVoice(rig, c.key);
        if (c.toneFrequency > 0.0f)
            rig.voice.toneFrequency = c.toneFrequency;
        const auto out = rig.Render(4000, 512);
        EXPECT_EQ(sources.tone.grainPeriod, c.period);
        // The root key does not enter: the grain rate is the heard pitch.
        EXPECT_EQ(rig.voice.playbackRate, 1.0f);
        const std::vector<float>& left = out[0];
        for (size_t n = static_cast<size_t>(c.period); n + static_cast<size_t>(c.period) < left.size(); ++n)
            ASSERT_EQ(left[n + static_cast<size_t>(c.period)], left[n]) << n;
        EXPECT_GT(testsupport::Peak(left), 0.1f);
    }
}

TEST(ToneMachinePath, TheFormantTargetReadsInsideTheGrainsAndShowsInTheReadout)
{
    FakeModulatorLink link;
    ReadoutContext context;
    RenderRig rig(&context);
    rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
    rig.StartVoice();
    ModeSources sources(rig);
    sources.Use(rig, 1, 0.0, 1000.0);
    sources.tone.dcFilter = 0;
    sources.tone.SetSmooth(0.0f);
    FakeModulator formant;
    formant.Aim(ModTargetId::FORMANT_SHIFT, 1.0f);
    formant.value = 2.0f;
    FakeModulator size; // not a target of this mode's voices
    size.Aim(ModTargetId::GRAIN_SIZE, 1.0f);
    size.value = 0.5f;
    FakeModulator pitch;
    pitch.Aim(ModTargetId::PITCH, 1.0f);
    pitch.value = 2.0f; // twice the grain rate
    rig.voice.modulators[0] = formant.AsModule();
    rig.voice.modulators[1] = size.AsModule();
    rig.voice.modulators[2] = pitch.AsModule();
    rig.voice.modulatorCount = 3;
    KeyVoice(rig, 69);

    const auto out = rig.Render(1024, 512);
    EXPECT_EQ(size.renders, 0);
    EXPECT_EQ(sources.tone.grainSpacing, 50.0f);
    // Each grain restarts at the segment of 1000 (from 865) and reads every
    // other frame; its first output is the partner's.
    const int32_t start = 865;
    for (int32_t grain = 1; grain < 4; ++grain)
        for (int32_t k = 1; k < 50; ++k)
            ASSERT_EQ(RampFrame(out[0][static_cast<size_t>(grain * 50 + k)]), start + 2 * k) << grain << " " << k;
    EXPECT_EQ(context.readout.formantSet, 1);
    EXPECT_EQ(context.readout.formant, 2.0f);
    EXPECT_EQ(context.readout.tuneSet, 1);
    EXPECT_FLOAT_EQ(context.readout.tune, 44100.0f / (50.0f * 440.0f)) << "the grain rate, not the pitch factor";
}

TEST(ToneMachinePath, TheDcFilterTakesTheOffsetOutOfEveryChannel)
{
    for (const bool filter : {true, false})
    {
        RenderRig rig;
        std::vector<float> frames;
        for (int32_t k = 0; k < 40000; ++k)
        {
            frames.push_back(0.4f + 0.1f * std::sin(0.05f * k));
            frames.push_back(-0.3f + 0.1f * std::sin(0.07f * k));
        }
        rig.LoadWav(WavFloat(2, 44100, frames));
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, 1, 1.0, 0.0);
        sources.tone.dcFilter = filter ? 1 : 0;
        KeyVoice(rig, 69);
        const auto out = rig.Render(30000, 1024);
        for (size_t c = 0; c < 2; ++c)
        {
            double mean = 0.0;
            for (size_t k = 10000; k < 30000; ++k)
                mean += out[c][k];
            mean /= 20000.0;
            if (filter)
                EXPECT_NEAR(mean, 0.0, 0.01) << c;
            else
                EXPECT_NEAR(std::fabs(mean), c == 0 ? 0.4 : 0.3, 0.05) << c;
        }
    }
}

// ---------------------------------------------------------------------------
// Slice machine.

TEST(SliceMachinePath, EveryChannelPlaysTheSameSlicesAndANewSpeedWaitsForTheNextSlice)
{
    RenderRig rig;
    std::vector<float> frames;
    for (int32_t k = 0; k < 20000; ++k)
    {
        frames.push_back(Tone(k));
        frames.push_back(-Tone(k));
    }
    rig.LoadWav(WavFloat(2, 44100, frames));
    rig.StartVoice();
    ModeSources sources(rig);
    sources.Use(rig, 4, 1.0, 0.0);
    VoiceRenderScratch& scratch = rig.context.Scratch(0);
    for (int32_t block = 0; block < 12; ++block)
    {
        if (block == 3) // inside slice 2 (outputs 1400 .. 2100)
            sources.slices.SetRateFactor(2.0);
        ModePath<SampleFloat32>(rig, 4, 512, false);
        EXPECT_EQ(rig.voice.position, sources.slices.state.outputPosition);
        // Slice 2 plays on at the old stretch. The step to slice 3 at 2100,
        // in block 4, takes the new one in the second channel only; from
        // block 5 on both channels play the new timeline.
        EXPECT_EQ(sources.slices.stretchFactor, block < 4 ? 1.0 : 0.5) << block;
        bool same = true;
        for (int32_t k = 0; k < 512; ++k)
            same = same && scratch.channels[1][k] == -scratch.channels[0][k];
        EXPECT_EQ(same, block != 4) << block;
    }
}

TEST(SliceMachinePath, TheKeyAndThePerOutputPitchChooseTheDriver)
{
    struct Case
    {
        float ratio;
        bool pitchArray;
        int32_t frameStep; // frames per output in the first slice's body
        bool exact;        // the read stays on whole frames
    };
    for (const Case c : {Case{1.0f, false, 1, true}, Case{1.0000005f, false, 1, true},
                         Case{1.000002f, false, 1, false}, Case{1.0f, true, 2, true}})
    {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.pitchArray);
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, 4, 1.0, 0.0);
        sources.slices.fadeOutLength = 32; // a long body
        rig.voice.keyTrackRatio = c.ratio;
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        std::fill(scratch.modulation[0], scratch.modulation[0] + 512, 2.0f);
        ModePath<SampleFloat32>(rig, 4, 512, c.pitchArray);
        EXPECT_EQ(rig.voice.playbackRate, c.ratio);
        bool whole = true;
        for (int32_t k = 40; k < 300; ++k)
        {
            const float v = scratch.channels[0][k];
            ASSERT_NEAR(v * 65536.0f, static_cast<float>(c.frameStep * k), 0.01f) << k;
            whole = whole && v == RampValue(c.frameStep * k);
        }
        EXPECT_EQ(whole, c.exact);
    }
}

TEST(SliceMachinePath, OnlyPerOutputPitchReachesTheSlices)
{
    FakeModulatorLink link;
    for (const bool blockConstant : {true, false})
    {
        RenderRig rig;
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, 4, 1.0, 0.0);
        sources.slices.fadeOutLength = 32; // a long body
        FakeModulator pitch;
        pitch.Aim(ModTargetId::PITCH, 1.0f);
        pitch.value = 2.0f;
        pitch.blockConstant = blockConstant;
        FakeModulator loopStart; // the sampler's target
        loopStart.Aim(ModTargetId::LOOP_START, 1.0f);
        rig.voice.modulators[0] = pitch.AsModule();
        rig.voice.modulators[1] = loopStart.AsModule();
        rig.voice.modulatorCount = 2;
        rig.voice.tune = 3.0f; // the block pitch does not enter either
        const auto out = rig.Render(512, 512);
        EXPECT_EQ(loopStart.renders, 0);
        EXPECT_EQ(RampFrame(out[0][100]), blockConstant ? 100 : 200) << blockConstant;
    }
}

TEST(SliceMachinePath, AFinishedSourceEndsTheVoiceInSilence)
{
    RenderRig rig;
    rig.LoadWav(WavFloat(1, 44100, Frames(3000, Tone)));
    rig.StartVoice();
    ModeSources sources(rig);
    sources.zone.sliceRanges[0] = ZoneLoop{};
    sources.Use(rig, 4, 1.0, 0.0);
    const auto out = rig.Render(4096, 1024);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
    EXPECT_GT(testsupport::Peak(std::span(out[0]).first(2700)), 0.3f);
    EXPECT_EQ(testsupport::Peak(std::span(out[0]).subspan(2800)), 0.0f);
}

// ---------------------------------------------------------------------------
// What every machine path does alike, on 16-bit samples.

TEST(MachinePaths16, AFinishedSourceGivesSilenceAndFinishesTheVoice)
{
    for (const int32_t mode : {1, 2, 4, 5})
    {
        SCOPED_TRACE(mode);
        RenderRig rig;
        LoadCounting16(rig);
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, mode, 1.0, 1234.0);
        if (mode == 4)
            sources.slices.state.finished = 1;
        else
            static_cast<VoiceSource*>(rig.voice.playbackSource)->ended = 1;
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        for (int32_t c = 0; c < 2; ++c)
            std::fill(scratch.channels[c], scratch.channels[c] + 256, 1.0f);
        ModePath<SampleInt16>(rig, mode, 256, false);
        EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t k = 0; k < 256; ++k)
                ASSERT_EQ(scratch.channels[c][k], 0.0f) << c << " " << k;
        EXPECT_EQ(rig.voice.position, 1234);
    }
}

TEST(MachinePaths16, AnEmptyBlockWritesNothingAndStillHandsBackThePosition)
{
    for (const int32_t mode : {1, 2, 4, 5})
    {
        SCOPED_TRACE(mode);
        RenderRig rig;
        LoadCounting16(rig);
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, mode, 1.0, 777.0);
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        for (int32_t c = 0; c < 2; ++c)
            std::fill(scratch.channels[c], scratch.channels[c] + 64, 5.0f);
        rig.voice.position = -1;
        ModePath<SampleInt16>(rig, mode, 0, false);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t k = 0; k < 64; ++k)
                ASSERT_EQ(scratch.channels[c][k], 5.0f);
        EXPECT_EQ(rig.voice.position, 777);
    }
}

TEST(MachinePaths16, AtUnityEveryPathCopiesWholeFramesAlikeOnBothPaths)
{
    // Between crossfades and fades the outputs are runs of consecutive
    // frames, scaled by 2^-15; the vector copy gives the plain one's values.
    // (The tone machine stands still, so that its second slot stays silent.)
    for (const int32_t mode : {1, 2, 4, 5})
    {
        SCOPED_TRACE(mode);
        std::vector<float> results[2];
        for (const bool plain : {false, true})
        {
            std::unique_ptr<ScopedPlainPath> forcePlain = plain ? std::make_unique<ScopedPlainPath>() : nullptr;
            RenderRig rig;
            LoadCounting16(rig);
            rig.StartVoice();
            ModeSources sources(rig);
            sources.Use(rig, mode, mode == 1 ? 0.0 : 1.0, 0.0);
            sources.tone.dcFilter = 0;
            KeyVoice(rig, 60);
            VoiceRenderScratch& scratch = rig.context.Scratch(0);
            std::vector<float>& out = results[plain ? 1 : 0];
            for (int32_t block = 0; block < 8; ++block)
            {
                ModePath<SampleInt16>(rig, mode, 500, false);
                out.insert(out.end(), scratch.channels[0], scratch.channels[0] + 500);
                for (int32_t k = 0; k < 500; ++k)
                    ASSERT_EQ(scratch.channels[1][k], -scratch.channels[0][k]);
            }
        }
        EXPECT_EQ(results[0], results[1]);
        // A stretch of consecutive frames, exact.
        int32_t run = 0;
        int32_t longest = 0;
        for (size_t k = 1; k < results[0].size(); ++k)
        {
            const float step = results[0][k] - results[0][k - 1];
            run = step == 1.0f / 32768.0f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 40);
    }
}

TEST(MachinePaths16, AFlaggedArraySelectsTheModulatedDriverEvenAtStepOne)
{
    // Array values of 2 at a step of exactly 1: every other frame.
    for (const int32_t mode : {1, 2, 4, 5})
    {
        SCOPED_TRACE(mode);
        RenderRig rig;
        LoadCounting16(rig);
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, mode, mode == 1 ? 0.0 : mode == 4 ? 1.0 : 0.5, 0.0);
        sources.tone.dcFilter = 0;
        sources.slices.fadeOutLength = 32;
        KeyVoice(rig, 60);
        VoiceRenderScratch& scratch = rig.context.Scratch(0);
        // The pitch array for the time machines and the slice machine, the
        // formant array for the tone machine.
        std::fill(scratch.modulation[0], scratch.modulation[0] + 1024, mode == 1 ? 1.0f : 2.0f);
        std::fill(scratch.modulation[1], scratch.modulation[1] + 1024, mode == 1 ? 2.0f : 0.0f);
        int32_t doubled = 0;
        for (int32_t block = 0; block < 4; ++block)
        {
            ModePath<SampleInt16>(rig, mode, 256, true);
            for (int32_t k = 1; k < 256; ++k)
                if (std::lround((scratch.channels[0][k] - scratch.channels[0][k - 1]) * 32768.0f) == 2)
                    ++doubled;
        }
        EXPECT_GT(doubled, 300);
    }
}

TEST(MachinePaths16, AStretchOfZeroTakesTheRequestedOne)
{
    RenderRig rig;
    LoadCounting16(rig);
    rig.StartVoice();
    ModeSources sources(rig);
    sources.Use(rig, 4, 0.5, 0.0);
    sources.slices.stretchFactor = 0.0;
    ModePath<SampleInt16>(rig, 4, 1024, false);
    EXPECT_EQ(sources.slices.stretchFactor, 2.0);
    // Slice 0 (700 frames) then 700 zeros before slice 1 at 1400.
    VoiceRenderScratch& scratch = rig.context.Scratch(0);
    for (int32_t k = 700; k < 1024; ++k)
        ASSERT_EQ(scratch.channels[0][k], 0.0f) << k;
}

TEST(MachinePaths16, AStereoVoiceCountsOneLoopPassPerBlock)
{
    for (const int32_t mode : {1, 2, 5})
    {
        SCOPED_TRACE(mode);
        RenderRig rig;
        LoadCounting16(rig);
        rig.loops[0].loopStart = 1000;
        rig.loops[0].loopLength = 600;
        rig.loops[0].loopCount = 3;
        rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
        rig.StartVoice();
        ModeSources sources(rig);
        sources.Use(rig, mode, 1.5, 0.0);
        KeyVoice(rig, 60);
        auto& source = static_cast<VoiceSource&>(*rig.voice.playbackSource);
        int32_t passes = 0;
        for (int32_t block = 0; block < 30; ++block)
        {
            const int32_t before = rig.voice.loopRepeatsLeft;
            ModePath<SampleInt16>(rig, mode, 256, false);
            if (source.wrapped)
            {
                ++passes;
                EXPECT_EQ(rig.voice.loopRepeatsLeft, before - 1) << block;
            }
        }
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(rig.voice.loopIndex, Voice::NO_LOOP);
    }
}
