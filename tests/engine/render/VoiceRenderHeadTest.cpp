// The render entry and the render heads: start delay, purged samples, format
// dispatch, group volume and pan glides, the balance law, routing codes and
// layouts, the preview voice, fades, modulation through the modulator link,
// the insert-chain and meter services, and the group ramp marks of the two
// render shares.

#include "FakeModulators.h"
#include "RenderRig.h"

#include "engine/base/PeakMeter.h"
#include "engine/render/GroupRampMarks.h"
#include "engine/base/MixKernels.h"
#include "engine/base/VectorPath.h"
#include "engine/render/VoiceGainKernels.h"
#include "engine/render/VoiceRenderHead.h"
#include "engine/render/VoiceRenderer.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace rendertest;

namespace
{
// A mono float sample holding one value throughout.
void LoadLevel(RenderRig& rig, float level, int32_t frames = 20000, int32_t channels = 1)
{
    std::vector<float> data(static_cast<size_t>(frames * channels), level);
    if (channels == 2)
    {
        for (int32_t k = 0; k < frames; ++k)
            data[static_cast<size_t>(2 * k + 1)] = -level; // right channel: the negated level
    }
    rig.LoadWav(WavFloat(channels, 44100, data));
}

class WatchingContext : public StandaloneRenderContext
{
public:
    ModReadout* GetModReadout(const Voice&, int32_t) noexcept override { return &readout; }
    PeakMeter* GetVoiceMeters(const Voice&, VoiceMeterBank bank, int32_t) noexcept override
    {
        return bank == VoiceMeterBank::GROUP ? groupMeters : effectMeters;
    }
    int32_t ProcessVoiceChain(int32_t, int32_t, Voice&, int32_t frames, int32_t channels,
                              int32_t stage) noexcept override
    {
        ++chainCalls[stage == 1 ? 1 : 0];
        if (stage == 1)
        {
            // A pre-amplifier insert that halves channel 0.
            for (int32_t i = 0; i < frames; ++i)
                Scratch(0).channels[0][i] *= chainGain;
        }
        return channels;
    }

    ModReadout readout;
    PeakMeter groupMeters[RENDER_MAX_CHANNELS];
    PeakMeter effectMeters[RENDER_MAX_CHANNELS];
    int32_t chainCalls[2] = {};
    float chainGain = 1.0f;
};
} // namespace

TEST(RenderVoiceEntry, TheStartDelayPlacesTheVoiceInItsSubBlock)
{
    struct Case
    {
        int32_t delay;
        int32_t firstSoundingFrame; // over two 64-frame sub-blocks
        int32_t delayAfterFirstBlock;
    };
    for (const Case c :
         {Case{0, 0, 0}, Case{40, 40, 0}, Case{63, 63, 0}, Case{64, 64, 0}, Case{100, 100, 36}})
    {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay);
        RenderRig rig;
        LoadLevel(rig, 0.5f);
        rig.StartVoice();
        rig.voice.startDelay = c.delay;
        std::vector<float> left = rig.Render(64, 64)[0];
        EXPECT_EQ(rig.voice.startDelay, c.delayAfterFirstBlock);
        std::vector<float> more = rig.Render(64, 64)[0];
        left.insert(left.end(), more.begin(), more.end());
        EXPECT_EQ(testsupport::FindOnset(left, 0.1f), c.firstSoundingFrame);
        for (size_t k = static_cast<size_t>(c.firstSoundingFrame); k < left.size(); ++k)
            ASSERT_EQ(left[k], 0.5f) << "frame " << k;
        EXPECT_EQ(rig.voice.startDelay, 0);
        // The read position moved only by the frames that sounded.
        EXPECT_EQ(rig.voice.position, 128 - c.firstSoundingFrame);
    }
}

TEST(RenderVoiceEntry, APurgedSampleIsTouchedButSilentAndEndsTheVoiceAtItsRelease)
{
    struct Case
    {
        bool releaseTrigger;
        uint8_t stageBefore;
        uint8_t stageAfter;
    };
    for (const Case c : {Case{true, VoiceFade::STAGE_NONE, VoiceFade::STAGE_FINISHED},
                         Case{false, VoiceFade::STAGE_NONE, VoiceFade::STAGE_NONE},
                         Case{false, VoiceFade::STAGE_FADING_IN, VoiceFade::STAGE_FADING_IN},
                         Case{false, VoiceFade::STAGE_FADING_OUT, VoiceFade::STAGE_FINISHED}})
    {
        SCOPED_TRACE(testing::Message()
                     << "release trigger " << c.releaseTrigger << ", stage " << int(c.stageBefore));
        RenderRig rig;
        LoadLevel(rig, 0.5f);
        rig.StartVoice();
        rig.sample.purged = 1;
        rig.sample.touched = 0;
        rig.group.releaseTrigger = c.releaseTrigger ? 1 : 0;
        rig.voice.fade.fadeStage = c.stageBefore;
        rig.voice.startDelay = 10;
        auto out = rig.Render(64, 64);
        EXPECT_EQ(testsupport::Peak(out[0]), 0.0f);
        EXPECT_EQ(rig.sample.touched, 1);
        EXPECT_EQ(rig.voice.fade.fadeStage, c.stageAfter);
        EXPECT_EQ(rig.voice.startDelay, 0);
    }
}

TEST(RenderVoiceEntry, VoicesOfFormatsWithoutAHeadEndAtOnceInSilence)
{
    for (int32_t format : {0, 4, -1})
    {
        RenderRig rig;
        LoadLevel(rig, 0.5f);
        rig.StartVoice();
        rig.sample.storageFormat = format;
        rig.voice.startDelay = 10;
        auto out = rig.Render(64, 64);
        EXPECT_EQ(testsupport::Peak(out[0]), 0.0f) << "format " << format;
        EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED) << "format " << format;
        EXPECT_EQ(rig.voice.position, 0);
        EXPECT_FALSE(HasRenderHead(format)) << "the load's notice names the same formats";
    }
    for (SampleFormat format : {SampleFormat::INT16, SampleFormat::INT24, SampleFormat::FLOAT32})
        EXPECT_TRUE(HasRenderHead(static_cast<int32_t>(format)));
}

TEST(RenderHeadPaths, VectorAndPlainPathsGiveTheSame16BitOutput)
{
    // A stereo 16-bit voice at unity pitch with a volume glide and a pan
    // through the stereo matrix, started at every misalignment of the output
    // and rendered in sub-blocks shorter and longer than 32 frames.
    for (int32_t delay : {0, 1, 2, 3})
    {
        for (int32_t block : {5, 17, 31, 64, 333})
        {
            SCOPED_TRACE(testing::Message() << "delay " << delay << ", block " << block);
            std::vector<std::vector<float>> results[2];
            for (int32_t path = 0; path < 2; ++path)
            {
                std::unique_ptr<ScopedPlainPath> force =
                    path == 1 ? std::make_unique<ScopedPlainPath>() : nullptr;
                RenderRig rig;
                std::vector<int16_t> stereo;
                for (int32_t k = 0; k < 3000; ++k)
                {
                    stereo.push_back(static_cast<int16_t>((k * 7919) % 30011 - 15000));
                    stereo.push_back(static_cast<int16_t>((k * 104729) % 29989 - 14000));
                }
                rig.LoadWav(Wav16(2, 44100, stereo));
                rig.group.volume = 0.9f;
                rig.group.volumeStart = 0.3f;
                rig.group.pan = rig.group.panStart = -0.3f;
                rig.StartVoice();
                rig.voice.startDelay = delay;
                results[path] = rig.Render(2000, block);
            }
            for (size_t c = 0; c < 2; ++c)
                ASSERT_EQ(0, std::memcmp(results[0][c].data(), results[1][c].data(),
                                         results[0][c].size() * sizeof(float)))
                    << "channel " << c;
        }
    }
}

TEST(RenderHeadGlides, GroupVolumeGlidesOncePerSubBlockForAllItsVoices)
{
    // Two voices of one group in the same sub-blocks: volume target 1.0, start
    // 0.5. Each frame uses the value before its step; the step is 1/1800 of
    // the distance.
    RenderRig rig;
    LoadLevel(rig, 0.5f);
    rig.group.volume = 1.0f;
    rig.group.volumeStart = rig.group.volumeEnd = 0.5f;
    rig.StartVoice();
    Voice second = rig.voice;

    std::vector<double> expected;
    double g = 0.5;
    for (int32_t i = 0; i < 128; ++i)
    {
        expected.push_back(g);
        g += (1.0 - g) / 1800.0;
    }

    for (int32_t block = 0; block < 2; ++block)
    {
        std::vector<float> a(64, 0.0f), b(64, 0.0f), ignored(64, 0.0f);
        float* outA[RENDER_MAX_CHANNELS] = {a.data(), ignored.data()};
        float* outB[RENDER_MAX_CHANNELS] = {b.data(), ignored.data()};
        RenderVoice(rig.context, 0, block * 64, outA, rig.voice, 64);
        RenderVoice(rig.context, 0, block * 64, outB, second, 64);
        EXPECT_EQ(rig.context.rampMarks.VolumeCount(0), 1);
        for (int32_t i = 0; i < 64; ++i)
        {
            ASSERT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]);
            ASSERT_NEAR(a[static_cast<size_t>(i)], 0.5 * expected[static_cast<size_t>(block * 64 + i)], 1e-7)
                << "frame " << block * 64 + i;
        }
        const float before = rig.group.volumeStart;
        rig.context.rampMarks.Commit();
        if (block == 0)
        {
            EXPECT_NEAR(rig.group.volumeStart, 0.5174702f, 1e-7);
        }
        EXPECT_NE(rig.group.volumeStart, before) << "the glide moved on once";
        EXPECT_EQ(rig.group.volumeStart, rig.group.volumeEnd);
        EXPECT_EQ(rig.context.rampMarks.VolumeCount(0), 0);
    }
}

TEST(RenderHeadGlides, AGlideEndsWhereTheTargetIsReached)
{
    RenderRig rig;
    LoadLevel(rig, 0.5f, 200000);
    rig.group.volume = 0.25f;
    rig.group.volumeStart = 1.0f;
    rig.StartVoice();
    auto out = rig.Render(44100, 1024);
    // After a second the glide has long converged; the group commits and the
    // constant gain takes over.
    EXPECT_FLOAT_EQ(out[0].back(), 0.5f * 0.25f);
    EXPECT_FALSE(GainsDiffer(rig.group.volume, rig.group.volumeStart));
}

TEST(RenderHeadGlides, GroupPanGlidesAndCommits)
{
    RenderRig rig;
    LoadLevel(rig, 1.0f);
    rig.group.pan = 1.0f;
    rig.group.panStart = 0.0f;
    rig.StartVoice();
    auto out = rig.Render(64, 64);
    // The pan position rises from 0: the left side falls from full level.
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][0], 1.0f);
    EXPECT_LT(out[0][63], out[0][1]);
    EXPECT_NEAR(1.0f - out[0][63], rig.group.panStart, 2e-3); // committed after the sub-block
    EXPECT_GT(rig.group.panStart, 0.0f);
}

TEST(RenderHeadOutput, TheBalanceLawKeepsTheCentreAtFullLevel)
{
    struct Case
    {
        float groupPan;
        float voicePan;
        float left;
        float right;
    };
    for (const Case c :
         {Case{0.0f, 0.0f, 1.0f, 1.0f}, Case{-0.5f, 0.0f, 1.0f, 0.5f}, Case{0.0f, 0.5f, 0.5f, 1.0f},
          Case{1.0f, 0.0f, 0.0f, 1.0f}, Case{-1.0f, 0.0f, 1.0f, 0.0f}, Case{0.5f, 0.75f, 0.0f, 1.0f},
          Case{-0.25f, -0.5f, 1.0f, 0.25f}})
    {
        SCOPED_TRACE(testing::Message() << "pan " << c.groupPan << " + " << c.voicePan);
        RenderRig rig;
        LoadLevel(rig, 0.5f);
        rig.group.pan = rig.group.panStart = c.groupPan;
        rig.StartVoice();
        rig.voice.pan = c.voicePan;
        auto out = rig.Render(128, 64);
        EXPECT_EQ(out[0][100], 0.5f * c.left);
        EXPECT_EQ(out[1][100], 0.5f * c.right);
        EXPECT_EQ(PanLeftGain(c.groupPan + c.voicePan), c.left);
        EXPECT_EQ(PanRightGain(c.groupPan + c.voicePan), c.right);
    }
}

TEST(RenderHeadOutput, RoutingCodesScaleTheStereoMatrix)
{
    const float gains[7] = {0.0f, 1.0f / 64.0f, 1.0f / 16.0f, 0.25f, 1.0f, 2.0f, 4.0f};
    for (int32_t code = 0; code <= 7; ++code)
    {
        SCOPED_TRACE(testing::Message() << "code " << code);
        RenderRig rig;
        LoadLevel(rig, 0.25f, 20000, 2); // left 0.25, right -0.25
        rig.StartVoice();
        GroupOutRouting& table = rig.group.outRouting[1];
        table.Clear();
        table.Set(0, 0, code);
        table.Set(1, 1, code);
        table.Set(1, 0, 5); // right into left at double gain
        auto out = rig.Render(64, 64);
        // Code 7 is no code: the entry keeps its identity value.
        const float g = code <= 6 ? gains[code] : 1.0f;
        EXPECT_EQ(out[0][10], 0.25f * g + -0.25f * 2.0f);
        EXPECT_EQ(out[1][10], -0.25f * g);
        EXPECT_EQ(RoutingGain(code), code <= 6 ? gains[code] : -1.0f);
    }
}

// A mono voice on a stereo pair takes its volume modulation, its fixed
// gain, its copy and its pan in one pass; on both paths that gives the bits
// of the step-by-step way (multiply by the gains, by the fixed gain, copy,
// scale each copy by its balance gain), with and without modulation, for
// counts that leave tails, in place, on noise with extreme values.
TEST(RenderHeadOutput, TheMonoGainPassGivesTheStepByStepBits)
{
    std::vector<float> x = testsupport::UniformNoise(1027, 7, 1.5f);
    std::vector<float> gains = testsupport::UniformNoise(1027, 8, 1.0f);
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN};
    for (size_t k = 0; k < std::size(extremes); ++k)
        x[100 + k] = extremes[k];
    gains[200] = 0.0f;
    const MixKernels& mix = MixKernelTable();
    for (const VoiceGainKernels* kernels : {&voiceGainVectorKernels, &voiceGainPlainKernels})
        for (bool modulated : {false, true})
            for (int32_t count : {1027, 64, 3})
            {
                SCOPED_TRACE(testing::Message() << (kernels == &voiceGainPlainKernels ? "plain" : "vector")
                                                << (modulated ? ", modulated" : "") << ", " << count);
                std::vector<float> left = x;
                std::vector<float> right(x.size());
                if (modulated)
                    mix.mixMultiply(left.data(), gains.data(), count);
                mix.applyGainRamp(left.data(), 0.7f, nullptr, count);
                std::memcpy(right.data(), left.data(), sizeof(float) * static_cast<size_t>(count));
                mix.applyGainRamp(left.data(), PanLeftGain(0.3f), nullptr, count);
                mix.applyGainRamp(right.data(), PanRightGain(0.3f), nullptr, count);

                std::vector<float> inPlace = x;
                std::vector<float> other(x.size());
                kernels->monoToPair(inPlace.data(), modulated ? gains.data() : nullptr, 0.7f, PanLeftGain(0.3f),
                                    PanRightGain(0.3f), inPlace.data(), other.data(), nullptr, count);
                ASSERT_EQ(0, std::memcmp(inPlace.data(), left.data(), sizeof(float) * static_cast<size_t>(count)));
                ASSERT_EQ(0, std::memcmp(other.data(), right.data(), sizeof(float) * static_cast<size_t>(count)));
            }
}

TEST(RenderHeadOutput, AMonoVoiceFeedsBothSidesOfAStereoOutputAndPans)
{
    // The mono group's own routing (its channel to both outputs) and a
    // routing with unity codes on the diagonal both give full level on both
    // sides at the centre, and both follow the pan.
    for (bool diagonal : {false, true})
    {
        for (float pan : {0.0f, 0.5f, -0.75f})
        {
            SCOPED_TRACE(testing::Message()
                         << (diagonal ? "diagonal" : "default") << " routing, pan " << pan);
            RenderRig rig;
            LoadLevel(rig, 0.5f);
            rig.StartVoice();
            if (diagonal)
            {
                rig.group.outRouting[1].Clear();
                rig.group.outRouting[1].Set(0, 0, 4);
                rig.group.outRouting[1].Set(1, 1, 4);
            }
            rig.voice.pan = pan;
            auto out = rig.Render(64, 64);
            for (int32_t i = 0; i < 64; ++i)
            {
                ASSERT_EQ(out[0][static_cast<size_t>(i)], 0.5f * PanLeftGain(pan));
                ASSERT_EQ(out[1][static_cast<size_t>(i)], 0.5f * PanRightGain(pan));
            }
        }
    }
}

TEST(RenderHeadOutput, OtherLayoutsFollowTheDefaultRoutingOfTheGroup)
{
    struct Case
    {
        int32_t sampleChannels;
        int32_t outputs;
        bool routed;
        std::vector<float> levels; // per output channel
    };
    // Left plays +0.5, right -0.5. Default routing: output r takes source
    // r mod channels at unity; without program and group the up/down mix
    // repeats the sources.
    const Case cases[] = {
        {2, 4, true, {0.5f, -0.5f, 0.5f, -0.5f}},
        {1, 4, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {1, 1, true, {0.5f}},
        {2, 6, false, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f}},
        {2, 1, true, {0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleChannels << " channels into " << c.outputs);
        RenderRig rig;
        LoadLevel(rig, 0.5f, 20000, c.sampleChannels);
        rig.StartVoice(c.outputs);
        if (!c.routed)
            rig.voice.programIndex = -1;
        auto out = rig.Render(64, 64);
        for (int32_t j = 0; j < c.outputs; ++j)
            EXPECT_EQ(out[static_cast<size_t>(j)][20], c.levels[static_cast<size_t>(j)]) << "output " << j;
    }
}

TEST(RenderHeadOutput, TheDefaultRoutingOfAStereoGroupAlternatesItsChannels)
{
    Group group;
    group.sampleChannelCount = 2;
    group.ResetOutputRouting();
    for (int32_t n = 1; n <= ROUTING_TABLE_COUNT; ++n)
    {
        for (int32_t row = 0; row < n; ++row)
        {
            EXPECT_EQ(group.outRouting[n - 1].Get(0, row), row % 2 == 0 ? 4 : 0) << n << " rows, row " << row;
            EXPECT_EQ(group.outRouting[n - 1].Get(1, row), row % 2 == 1 ? 4 : 0) << n << " rows, row " << row;
        }
    }
}

TEST(RenderHeadOutput, ThePreviewVoiceGlidesTowardThePreviewGainAndKeepsIt)
{
    RenderRig rig;
    LoadLevel(rig, 1.0f, 100000);
    rig.StartVoice();
    rig.voice.group = nullptr;
    rig.voice.programIndex = rig.voice.groupIndex = -1;
    rig.voice.isPreview = 1;
    rig.context.previewGain = 0.25f;
    auto first = rig.Render(64, 64);
    EXPECT_EQ(first[0][0], 1.0f);
    EXPECT_LT(first[0][63], 1.0f);
    EXPECT_NEAR(rig.voice.volume, GlideStep(first[0][63], 0.25f), 1e-7);
    // The glide stops once the gain is within 0.1 % of its target and keeps
    // the value it reached.
    auto later = rig.Render(44100, 1024);
    EXPECT_FALSE(GainsDiffer(rig.voice.volume, 0.25f));
    EXPECT_NE(rig.voice.volume, 0.25f);
    EXPECT_EQ(later[0].back(), rig.voice.volume);
}

TEST(RenderHeadOutput, AFadeOutWithStopSilencesAndFinishesTheVoice)
{
    RenderRig rig;
    LoadLevel(rig, 0.5f);
    rig.StartVoice();
    rig.voice.FadeOut(10, 1.0f, true); // 44 frames from frame 10
    auto out = rig.Render(128, 64);
    EXPECT_EQ(out[0][5], 0.5f);
    EXPECT_GT(out[0][20], 0.0f);
    EXPECT_LT(out[0][20], 0.5f);
    EXPECT_EQ(out[0][100], 0.0f);
    EXPECT_EQ(rig.voice.fade.fadeStage, VoiceFade::STAGE_FINISHED);
}

TEST(RenderHeadModulation, PitchModulationPerFrameOrPerBlockMovesTheRead)
{
    for (bool blockConstant : {false, true})
    {
        SCOPED_TRACE(blockConstant ? "block constant" : "per frame");
        FakeModulatorLink link;
        WatchingContext context;
        RenderRig rig(&context);
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        rig.StartVoice();
        FakeModulator pitch;
        pitch.Aim(ModTargetId::PITCH, 1.0f);
        pitch.value = 2.0f;
        pitch.blockConstant = blockConstant;
        rig.voice.modulators[0] = pitch.AsModule();
        rig.voice.modulatorCount = 1;
        auto out = rig.Render(256, 64);
        for (int32_t n = 0; n < 256; ++n)
            ASSERT_EQ(RampFrame(out[0][static_cast<size_t>(n)]), 2 * n) << "output " << n;
        EXPECT_EQ(rig.voice.position, 512);
        // Only a per-frame pitch shows in the read-out.
        EXPECT_EQ(context.readout.tuneSet, blockConstant ? 0 : 1);
        if (!blockConstant)
        {
            EXPECT_EQ(context.readout.tune, 2.0f);
            EXPECT_EQ(pitch.audioInput, context.Scratch(0).channels[0]);
        }
    }
}

TEST(RenderHeadModulation, VolumeAndPanModulationShapeTheOutputAndTheReadOut)
{
    FakeModulatorLink link;
    WatchingContext context;
    RenderRig rig(&context);
    LoadLevel(rig, 0.5f);
    rig.group.volume = rig.group.volumeStart = 0.8f;
    rig.group.pan = rig.group.panStart = -0.25f;
    rig.StartVoice();
    FakeModulator volume;
    volume.Aim(ModTargetId::VOLUME, 0.5f); // gain 0.5
    FakeModulator pan;
    pan.Aim(ModTargetId::PAN, 1.0f);
    pan.value = 0.75f; // -0.25 + 0.75 = 0.5 right of centre
    FakeModulator silent;
    silent.Aim(ModTargetId::VOLUME, 0.0f);
    silent.inactive = true;
    rig.voice.modulators[0] = volume.AsModule();
    rig.voice.modulators[1] = silent.AsModule();
    rig.voice.modulators[2] = pan.AsModule();
    rig.voice.modulatorCount = 3;
    auto out = rig.Render(64, 64);
    EXPECT_FLOAT_EQ(out[0][10], 0.5f * 0.5f * 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(out[1][10], 0.5f * 0.5f * 0.8f);
    EXPECT_EQ(silent.renders, 0);
    EXPECT_EQ(context.readout.volumeSet, 1);
    EXPECT_FLOAT_EQ(context.readout.volume, 0.5f * 0.8f);
    EXPECT_EQ(context.readout.panSet, 1);
    EXPECT_FLOAT_EQ(context.readout.pan, 0.5f);
}

TEST(RenderHeadModulation, RoutesAmongOthersTakeEffectWhereverTheRecordKeepsThem)
{
    // The head walks only the pitch, volume and pan routes the voice's
    // record marks, or every route once they spill out of the record (more
    // than it holds): among many routes it does not take, before or after
    // them, each must still act once, in its order.
    struct Case
    {
        const char* name;
        int32_t fillersBefore; // modulators of 16 filter routes each
        int32_t fillersAfter;
    };
    for (const Case c : {Case{"alone", 0, 0}, Case{"held, others after", 0, 1}, Case{"held, others before", 1, 0},
                         Case{"spilled, others before", 3, 0}, Case{"spilled, others around", 2, 2}})
    {
        SCOPED_TRACE(c.name);
        FakeModulatorLink link;
        WatchingContext context;
        RenderRig rig(&context);
        rig.LoadWav(WavFloat(1, 44100, Frames(20000, RampValue)));
        rig.group.volume = rig.group.volumeStart = 1.0f;
        rig.group.pan = rig.group.panStart = 0.0f;
        rig.StartVoice();
        std::vector<FakeModulator> fillers(static_cast<size_t>(c.fillersBefore + c.fillersAfter));
        for (FakeModulator& filler : fillers)
            for (int32_t e = 0; e < ModTargetList::CAPACITY; ++e)
                filler.Aim(ModTargetId::FILTER_CUTOFF, 1.0f);
        FakeModulator pitch;
        pitch.Aim(ModTargetId::FILTER_Q, 1.0f);
        pitch.Aim(ModTargetId::PITCH, 1.0f);
        pitch.value = 2.0f;
        FakeModulator volume;
        volume.Aim(ModTargetId::VOLUME, 0.5f); // gain 0.5
        FakeModulator pan;
        pan.Aim(ModTargetId::FILTER_CUTOFF, 1.0f);
        pan.Aim(ModTargetId::PAN, 1.0f);
        pan.value = 0.5f; // half right: left gain 0.5, right 1
        FakeModulator panBack;
        panBack.Aim(ModTargetId::PAN, 1.0f);
        panBack.value = -0.25f; // a second pan route adds its own: a quarter right in all
        int32_t count = 0;
        for (int32_t f = 0; f < c.fillersBefore; ++f)
            rig.voice.modulators[count++] = fillers[static_cast<size_t>(f)].AsModule();
        for (FakeModulator* m : {&pitch, &volume, &pan, &panBack})
            rig.voice.modulators[count++] = m->AsModule();
        for (int32_t f = c.fillersBefore; f < c.fillersBefore + c.fillersAfter; ++f)
            rig.voice.modulators[count++] = fillers[static_cast<size_t>(f)].AsModule();
        rig.voice.modulatorCount = count;
        auto out = rig.Render(256, 64);
        for (int32_t n = 0; n < 256; n += 17)
        {
            // The ramp read at twice the speed, at half gain, a quarter right.
            const float read = RampValue(2 * n);
            ASSERT_FLOAT_EQ(out[0][static_cast<size_t>(n)], read * 0.5f * 0.75f) << "output " << n;
            ASSERT_FLOAT_EQ(out[1][static_cast<size_t>(n)], read * 0.5f) << "output " << n;
        }
        EXPECT_EQ(rig.voice.position, 512);
        for (const FakeModulator& filler : fillers)
            EXPECT_EQ(filler.renders, 0);
        EXPECT_EQ(context.readout.tuneSet, 1);
        EXPECT_FLOAT_EQ(context.readout.volume, 0.5f);
        EXPECT_FLOAT_EQ(context.readout.pan, 0.25f);
    }
}

TEST(RenderHeadModulation, LoopPointModulatorsReachTheReadingLoop)
{
    FakeModulatorLink link;
    RenderRig rig;
    rig.LoadWav(WavFloat(1, 44100, Frames(10000, RampValue)));
    rig.loops[0].loopStart = 1000;
    rig.loops[0].loopLength = 1000;
    rig.loops[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    rig.StartVoice();
    FakeModulator start;
    start.Aim(ModTargetId::LOOP_START, 0.5f);
    start.value = 1.0f; // + half the sample
    rig.voice.modulators[0] = start.AsModule();
    rig.voice.modulatorCount = 1;
    rig.Render(64, 64);
    EXPECT_EQ(rig.voice.loopStart, 6000);
}

TEST(RenderHeadServices, TheInsertChainRunsAroundTheAmplifierExceptForThePreview)
{
    for (bool preview : {false, true})
    {
        WatchingContext context;
        context.chainGain = 0.5f;
        RenderRig rig(&context);
        LoadLevel(rig, 1.0f);
        rig.StartVoice();
        rig.voice.isPreview = preview ? 1 : 0;
        auto out = rig.Render(64, 64);
        EXPECT_EQ(context.chainCalls[1], preview ? 0 : 1);
        EXPECT_EQ(context.chainCalls[0], preview ? 0 : 1);
        EXPECT_EQ(out[0][10], preview ? 1.0f : 0.5f);
    }
}

TEST(RenderHeadServices, MeteredVoicesFeedTheirMeterBanks)
{
    WatchingContext context;
    RenderRig rig(&context);
    LoadLevel(rig, 0.5f, 20000, 2);
    rig.StartVoice();
    rig.group.volume = rig.group.volumeStart = 0.5f;
    rig.Render(64, 64);
    // The block's maximum goes into each meter's current ring slot.
    auto current = [](const PeakMeter& m) { return m.history[m.index]; };
    EXPECT_FLOAT_EQ(current(context.groupMeters[0]), 0.25f);
    EXPECT_FLOAT_EQ(current(context.groupMeters[1]), 0.25f);
    EXPECT_FLOAT_EQ(current(context.effectMeters[1]), 0.25f);
    EXPECT_EQ(current(context.groupMeters[2]), 0.0f);
}

namespace
{
// A chain after the amplifier that only feeds sends at resting levels: the
// head mixes `taken` of them, send s at level (s + 1) / 4, in its gain pass.
class SendTakingContext : public StandaloneRenderContext
{
public:
    static constexpr int32_t SENDS = 3;

    bool VoiceChainPassesSignal(const Voice&, int32_t stage) noexcept override { return stage == 0; }
    bool TakeVoiceSends(int32_t, int32_t, Voice&, int32_t, SendFeed* feeds, float* factors,
                        int32_t& count) noexcept override
    {
        for (int32_t s = 0; s < taken; ++s)
        {
            for (int32_t d = 0; d < 2; ++d)
                feeds[s].destinations[d] = inputs[s][d].data();
            feeds[s].gain = 0.25f * static_cast<float>(s + 1);
            feeds[s].modulation = nullptr;
            factors[s] = 1.0f;
        }
        count = taken;
        return true;
    }

    void ClearInputs()
    {
        for (auto& send : inputs)
            for (std::vector<float>& side : send)
                side.assign(64, 0.0f);
    }

    int32_t taken = 0;
    std::vector<float> inputs[SENDS][2];
};
} // namespace

TEST(RenderHeadServices, TakenSendsAreFedOnlyForTheVoiceThatTakesThem)
{
    // The sends the context hands the head are the current render's only:
    // after a render that took three, one that takes one feeds that one and
    // leaves the others as they are.
    SendTakingContext context;
    RenderRig rig(&context);
    LoadLevel(rig, 0.5f);
    rig.group.volume = rig.group.volumeStart = 1.0f;
    rig.group.pan = rig.group.panStart = 0.0f;
    rig.StartVoice();
    for (const int32_t taken : {3, 1, 0, 2})
    {
        SCOPED_TRACE(testing::Message() << taken << " sends taken");
        context.taken = taken;
        context.ClearInputs();
        const auto out = rig.Render(64, 64);
        EXPECT_FLOAT_EQ(out[0][20], 0.5f);
        EXPECT_FLOAT_EQ(out[1][20], 0.5f);
        for (int32_t s = 0; s < SendTakingContext::SENDS; ++s)
            for (int32_t d = 0; d < 2; ++d)
            {
                const float expected = s < taken ? 0.5f * 0.25f * static_cast<float>(s + 1) : 0.0f;
                EXPECT_FLOAT_EQ(context.inputs[s][d][20], expected) << "send " << s << ", side " << d;
            }
    }
}

TEST(GroupRampMarksTest, BothSharesMarkAtOnceAndOneCommitTakesEveryGroupsLongestGlide)
{
    GroupRampMarks marks;
    ASSERT_TRUE(marks.Resize(600));
    std::vector<Group> groups(400);
    // Share s marks every group from three voices in a row, the group's
    // glide over 64 - delay frames reaching value(delay); the voice without
    // a delay is in share 0 for even groups, in share 1 for odd ones.
    auto value = [](size_t group, int32_t delay) { return static_cast<float>(group) + 0.001f * delay; };
    auto mark = [&](int32_t share)
    {
        for (size_t i = 0; i < groups.size(); ++i)
        {
            const int32_t least = static_cast<int32_t>(i % 2) == share ? 0 : 5;
            for (int32_t delay : {least + 7, least, least + 3})
            {
                marks.MarkVolume(share, &groups[i], value(i, delay), 64 - delay);
                marks.MarkPan(share, &groups[i], -value(i, delay), 64 - delay);
            }
        }
    };
    std::thread second(mark, 1);
    mark(0);
    second.join();
    EXPECT_EQ(marks.VolumeCount(0), 400) << "one entry per group and share";
    EXPECT_EQ(marks.PanCount(1), 400);
    marks.Commit();
    for (size_t i = 0; i < groups.size(); ++i)
    {
        ASSERT_EQ(groups[i].volumeStart, value(i, 0)) << i;
        ASSERT_EQ(groups[i].panStart, -value(i, 0)) << i;
    }
    EXPECT_EQ(marks.VolumeCount(0) + marks.VolumeCount(1) + marks.PanCount(0) + marks.PanCount(1), 0);
    EXPECT_EQ(marks.DroppedCount(), 0);
}

TEST(GroupRampMarksTest, AFullListStillLetsEveryGroupMoveOn)
{
    GroupRampMarks marks; // the smallest lists
    std::vector<Group> groups(GroupRampMarks::MIN_CAPACITY + 10);
    for (Group& g : groups)
        marks.MarkVolume(0, &g, 0.25f, 64);
    marks.MarkVolume(0, &groups.front(), 0.25f, 64); // already listed: no drop
    EXPECT_EQ(marks.DroppedCount(), 10);
    marks.Commit();
    for (const Group& g : groups)
        ASSERT_EQ(g.volumeStart, 0.25f);
}
