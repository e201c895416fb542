#include "engine/effects/ChorusEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/SendEffectScalar.h"
#include "engine/effects/SweepLfo.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace
{

using namespace effecttest;

// The phase distance from a to b in cycles, 0..1.
double Ahead(const SineLfo& a, const SineLfo& b)
{
    return sweeplfo::Wrap(sweeplfo::Phase(b) - sweeplfo::Phase(a) + 1.0);
}

struct ChorusRig : Rig<ChorusEffect>
{
    explicit ChorusRig(int channels = 2, ChorusParams settings = {}, float rate = 44100.0f) : Rig(channels, rate)
    {
        fx->ApplySettings(settings, 120.0f);
    }
};

struct FlangerRig : Rig<FlangerEffect>
{
    explicit FlangerRig(int channels = 2, FlangerParams settings = {}, float rate = 44100.0f) : Rig(channels, rate)
    {
        fx->ApplySettings(settings, 120.0f);
    }
};

class ChorusPaths : public BothPaths
{
};
INSTANTIATE_TEST_SUITE_P(Paths, ChorusPaths, testing::Values(true, false), PathName);

} // namespace

TEST(ChorusSettings, DefaultsAtTheEngineRate)
{
    ChorusRig rig;
    const ChorusEffect& fx = *rig.fx;
    EXPECT_EQ(fx.delayA, 882);
    EXPECT_EQ(fx.delayB, 441);
    EXPECT_DOUBLE_EQ(fx.depth, 56.25);
    EXPECT_FLOAT_EQ(fx.phaseOffset, 0.2125f);
    for (const SineLfo& lfo : fx.lfos)
        EXPECT_NEAR(lfo.rotation, 0.00012110, 5e-9);
    // The odd channels lead by the stereo phase, the second voice by 0.015.
    EXPECT_NEAR(Ahead(fx.lfos[0], fx.lfos[1]), 0.2125, 1e-5);
    EXPECT_NEAR(Ahead(fx.lfos[0], fx.lfos[2]), 0.015, 1e-5);
    EXPECT_NEAR(Ahead(fx.lfos[2], fx.lfos[3]), 0.2125, 1e-5);
}

TEST(ChorusSettings, DepthIsLimitedBelowTheDelayAndSyncedSpeedsTo8Hz)
{
    ChorusParams settings;
    settings.baseDelay = 1.0f; // 44 frames, below depth x 75 = 56.25
    ChorusRig rig(2, settings);
    EXPECT_EQ(rig.fx->delayA, 44);
    EXPECT_DOUBLE_EQ(rig.fx->depth, 43.0);

    settings = ChorusParams{};
    settings.baseDelay = 500.0f;
    settings.speedNote.synced = true;
    settings.speedNote.noteValue = 0.0625f; // a 64th note at 120 bpm: 32 Hz
    settings.speed = 1.0f;
    rig.fx->ApplySettings(settings, 120.0f);
    EXPECT_EQ(rig.fx->delayA, ModulatedDelayEffect::RING_FRAMES);
    EXPECT_NEAR(rig.fx->lfos[0].rotation, 2.0 * std::sin(M_PI * 8.0 / 44100.0), 1e-9);
}

TEST(ChorusSettings, PhaseOneLeadsTheOddChannelsAQuarterCycleAndRepeatedHandOversKeepThePhases)
{
    ChorusRig rig;
    rig.Run({Noise(1, 3000), Noise(2, 3000)});
    ChorusEffect scratch;
    scratch.DisableDelayStorage();
    scratch.SetSampleRate(44100.0f);
    ChorusParams settings;
    settings.phase = 1.0f;
    for (int i = 0; i < 5; ++i)
    {
        scratch.ApplySettings(settings, 120.0f);
        rig.fx->CopySettings(scratch);
    }
    EXPECT_FALSE(scratch.line.storage.IsAllocated());
    const ChorusEffect& fx = *rig.fx;
    EXPECT_NEAR(Ahead(fx.lfos[0], fx.lfos[1]), 0.25, 1e-5);
    EXPECT_NEAR(Ahead(fx.lfos[0], fx.lfos[2]), 0.015, 1e-5);
    EXPECT_NEAR(Ahead(fx.lfos[2], fx.lfos[3]), 0.25, 1e-5);
}

TEST(ChorusRead, FractionZeroReadsTheFrameBeforeAndTheCubicPassesThroughItsPoints)
{
    float ring[ModulatedDelayEffect::RING_FRAMES] = {};
    for (int i = 0; i < 16; ++i)
        ring[i] = static_cast<float>(i * i) * 0.5f - 3.0f; // a parabola, which the cubic reproduces
    for (int n = 3; n < 14; ++n)
    {
        EXPECT_EQ(sendfx::LagrangeRead(ring, static_cast<float>(n)), ring[n - 1]) << n;
        const float f = 0.375f;
        const float x = static_cast<float>(n - 1) + f;
        EXPECT_NEAR(sendfx::LagrangeRead(ring, static_cast<float>(n) + f), x * x * 0.5f - 3.0f, 1e-4) << n;
    }
    // Positions wrap around the ring.
    ring[ModulatedDelayEffect::RING_FRAMES - 1] = 7.0f;
    EXPECT_EQ(sendfx::LagrangeRead(ring, static_cast<float>(ModulatedDelayEffect::RING_FRAMES)), 7.0f);
}

TEST_P(ChorusPaths, AnImpulseComesBackThroughBothTapsAfterTheirDelaysPlusOne)
{
    ChorusParams settings;
    settings.depth = 0.0f;
    ChorusRig rig(1, settings);
    Signal in = Constant(0.0f, 1200);
    in[0] = 1.0f;
    const Signal out = rig.RunMono(in, 100);
    // Each tap's smoother takes 0.95 of its input at once.
    EXPECT_EQ(testsupport::FindOnset(out, 1e-3f), 442);
    EXPECT_NEAR(out[442], 0.95f, 1e-6);
    EXPECT_NEAR(out[883], 0.95f, 1e-6);
    EXPECT_LT(testsupport::Peak(std::span<const float>(out).subspan(0, 442)), 1e-20f);
}

TEST_P(ChorusPaths, ASingleChannelLeavesTheOddChannelsLfosStanding)
{
    ChorusRig rig(1);
    const float odd[2] = {rig.fx->lfos[1].sine, rig.fx->lfos[3].sine};
    const float even = rig.fx->lfos[0].sine;
    rig.RunMono(Noise(5, 2048));
    EXPECT_EQ(rig.fx->lfos[1].sine, odd[0]);
    EXPECT_EQ(rig.fx->lfos[3].sine, odd[1]);
    EXPECT_NE(rig.fx->lfos[0].sine, even);
}

TEST(ChorusKernels, TheVectorBodyMatchesThePlainOneBitForBit)
{
    struct Case
    {
        float baseDelay, depth, speed;
    };
    // Defaults, a depth at its limit, a delay reaching round the ring (plain
    // in both tables) and a short one.
    for (const Case c : {Case{20.0f, 0.75f, 0.85f}, Case{2.0f, 1.0f, 8.0f}, Case{92.0f, 1.0f, 3.0f},
                         Case{0.2f, 0.1f, 0.05f}})
    {
        ChorusParams settings;
        settings.baseDelay = c.baseDelay;
        settings.depth = c.depth;
        settings.speed = c.speed;
        const Signals in = {Noise(11, 9000), Noise(12, 9000), Noise(13, 9000)};
        Signals results[2];
        for (int path = 0; path < 2; ++path)
        {
            std::optional<ScopedPlainPath> plain;
            if (path == 1)
                plain.emplace();
            ChorusRig rig(3, settings);
            // Odd block lengths leave the vector body with remainders.
            results[path] = rig.Run(in, 1021);
        }
        for (size_t ch = 0; ch < 3; ++ch)
            for (size_t i = 0; i < results[0][ch].size(); ++i)
                ASSERT_EQ(results[0][ch][i], results[1][ch][i]) << "delay " << c.baseDelay << " ch " << ch << " frame " << i;
    }
}

TEST(ModulatedDelayTail, LoudMeansAbove2ToTheMinus16AndTheTailLastsOneRingLap)
{
    struct Case
    {
        float sample;
        bool loud;
    };
    for (const Case c : {Case{1.52587890625e-05f, false}, Case{std::nextafter(1.52587890625e-05f, 1.0f), true},
                         Case{-std::nextafter(1.52587890625e-05f, 1.0f), true}})
    {
        ChorusRig rig(1);
        Signal in = Constant(0.0f, 10);
        in[4] = c.sample;
        rig.RunMono(in);
        rig.fx->SetActive(true); // the mark goes one lap ahead of frame 10
        rig.RunMono(Constant(0.0f, ModulatedDelayEffect::RING_FRAMES - 1), 512);
        // From the arming alone the chorus stays active up to the 4095th frame.
        EXPECT_TRUE(rig.fx->IsActive()) << c.sample;
        rig.RunMono(Constant(0.0f, 1));
        EXPECT_FALSE(rig.fx->IsActive()) << c.sample;

        // A loud sample after the arming keeps the channel sounding until
        // the ring comes round to it.
        rig.fx->SetActive(true);
        rig.RunMono(in);
        rig.RunMono(Constant(0.0f, ModulatedDelayEffect::RING_FRAMES - 10 + 4));
        EXPECT_EQ(rig.fx->IsActive(), c.loud) << c.sample;
        rig.RunMono(Constant(0.0f, 1));
        EXPECT_FALSE(rig.fx->IsActive()) << c.sample;
    }
}

// The last loud sample of a block decides how long the tail lasts, wherever
// the block sits on the ring: blocks that run over the ring's end with
// their loud samples before, at and after it, a NaN (never loud) after the
// last loud one, and a block that starts on the ring's first frame.
TEST(ModulatedDelayTail, TheLastLoudSampleOfABlockAcrossTheRingsEndSetsTheLap)
{
    struct Case
    {
        int32_t lead; // frames written before the block
        int32_t frames;
        std::vector<int32_t> loud;
        int32_t nanAt; // -1: none
    };
    const float nan = std::nanf("");
    const int32_t ring = ModulatedDelayEffect::RING_FRAMES;
    for (const Case& c : {Case{ring - 5, 12, {3}, -1}, Case{ring - 5, 12, {5}, -1}, Case{ring - 5, 12, {11}, -1},
                          Case{ring - 5, 12, {0, 7}, 9}, Case{ring - 5, 12, {1, 2}, 10},
                          Case{ring - 9, 9, {0, 8}, -1}, Case{ring - 1, 1, {0}, -1}, Case{ring, 37, {6, 33}, 36},
                          Case{100, 1000, {0, 999}, -1}, Case{ring - 500, 1000, {13, 498, 501, 900}, 950}})
    {
        SCOPED_TRACE(testing::Message() << "lead " << c.lead << ", " << c.frames << " frames, last loud "
                                        << c.loud.back());
        ChorusRig rig(1);
        rig.RunMono(Constant(0.0f, c.lead), 1024);
        Signal in = Constant(0.0f, c.frames);
        for (const int32_t at : c.loud)
            in[static_cast<size_t>(at)] = 0.5f;
        if (c.nanAt >= 0)
            in[static_cast<size_t>(c.nanAt)] = nan;
        rig.fx->SetActive(true);
        rig.RunMono(in, 1024);
        rig.RunMono(Constant(0.0f, ring - c.frames + c.loud.back()), 1024);
        EXPECT_TRUE(rig.fx->IsActive());
        rig.RunMono(Constant(0.0f, 1));
        EXPECT_FALSE(rig.fx->IsActive());
    }
}

// The block that reaches the mark of the arming: a loud sample before the
// mark moves it, and the channel sounds on; one at the mark or only after
// it comes too late, and the channel falls silent with the block. The mark
// sits at frame 19 of a 40-frame block, the loud samples a few frames
// around it, where the scan for the first loud sample steps in fours and
// sixteens.
TEST(ModulatedDelayTail, OnlyALoudSampleBeforeTheMarkKeepsTheChannelSounding)
{
    struct Case
    {
        std::vector<int32_t> loud;
        bool sounding;
    };
    constexpr int32_t MARK_FRAME = 19;
    for (const Case& c : {Case{{17}, true}, Case{{16, 30}, true}, Case{{3}, true}, Case{{19}, false},
                          Case{{20}, false}, Case{{21, 39}, false}, Case{{}, false}})
    {
        SCOPED_TRACE(testing::Message() << c.loud.size() << " loud samples, the first at "
                                        << (c.loud.empty() ? -1 : c.loud.front()));
        ChorusRig rig(1);
        rig.RunMono(Constant(0.0f, 700), 512);
        rig.fx->SetActive(true); // the mark is the position the 4096th frame from here writes
        rig.RunMono(Constant(0.0f, ModulatedDelayEffect::RING_FRAMES - 1 - MARK_FRAME), 1024);
        Signal in = Constant(0.0f, 40);
        for (const int32_t at : c.loud)
            in[static_cast<size_t>(at)] = 0.5f;
        rig.RunMono(in, 40);
        EXPECT_EQ(rig.fx->IsActive(), c.sounding);
    }
}

TEST(ModulatedDelayMemory, TheSameChannelCountKeepsTheRingAnotherLosesIt)
{
    ChorusRig rig(2);
    rig.Run({Noise(1, 500), Noise(2, 500)});
    const float* ring = rig.fx->line.channelData[1];
    const float kept = ring[100];
    ASSERT_NE(kept, 0.0f);
    rig.fx->SetChannelCount(2);
    EXPECT_EQ(rig.fx->line.channelData[1], ring);
    EXPECT_EQ(rig.fx->line.channelData[1][100], kept);
    EXPECT_EQ(rig.fx->line.storage.GetSize(), 2u * 4096u * 4u);
    rig.fx->SetChannelCount(4);
    EXPECT_EQ(rig.fx->line.storage.GetSize(), 4u * 4096u * 4u);
    EXPECT_EQ(rig.fx->line.channelData[1][100], 0.0f);
}

TEST(FlangerSettings, DefaultsAndLimits)
{
    struct Case
    {
        float rate, color, depth, feedback;
        int32_t delay;
        double frames;
        float gain;
    };
    for (const Case c : {Case{44100.0f, 1.5f, 0.5f, 0.5f, 66, 25.0, 0.475f},
                         Case{44100.0f, 0.5f, 1.0f, 1.0f, 22, 21.0, 0.95f},
                         Case{44100.0f, 0.0f, 0.5f, 0.0f, 0, -1.0, 0.0f},
                         Case{96000.0f, 5.0f, 0.2f, 0.3f, 480, 10.0, 0.285f}})
    {
        FlangerParams settings;
        settings.color = c.color;
        settings.depth = c.depth;
        settings.feedback = c.feedback;
        FlangerRig rig(2, settings, c.rate);
        EXPECT_EQ(rig.fx->delay, c.delay) << c.color;
        EXPECT_NEAR(rig.fx->depth, c.frames, 1e-6) << c.color;
        EXPECT_FLOAT_EQ(rig.fx->feedback, c.gain) << c.color;
        EXPECT_NEAR(Ahead(rig.fx->lfos[0], rig.fx->lfos[1]), 0.0625, 1e-5);
    }
}

TEST(FlangerSound, TheTapSweepsBetweenDelayPlusOneMinusAndPlusTheDepth)
{
    FlangerParams settings;
    settings.feedback = 0.0f;
    settings.speed = 8.0f;
    FlangerRig rig(1, settings);
    // One impulse per 200 frames; each comes back (interpolated) 42 to 92
    // frames later.
    Signal in = Constant(0.0f, 44100);
    for (size_t i = 0; i < in.size(); i += 200)
        in[i] = 1.0f;
    const Signal out = rig.RunMono(in, 512);
    int shortest = 1000, longest = 0;
    for (size_t start = 0; start + 200 <= out.size(); start += 200)
    {
        // The centre of the interpolated pulse.
        double weighted = 0.0, total = 0.0;
        for (size_t k = 1; k < 200; ++k)
        {
            weighted += std::fabs(out[start + k]) * static_cast<double>(k);
            total += std::fabs(out[start + k]);
        }
        const int centre = static_cast<int>(std::lround(weighted / total));
        shortest = std::min(shortest, centre);
        longest = std::max(longest, centre);
    }
    EXPECT_NEAR(shortest, 67 - 25, 2);
    EXPECT_NEAR(longest, 67 + 25, 2);
}

TEST(FlangerTail, FeedbackKeepsItActiveWhileTheRecirculationIsLoud)
{
    FlangerParams settings;
    settings.feedback = 1.0f; // 0.95 per pass
    settings.depth = 0.0f;
    FlangerRig rig(1, settings);
    Signal in = Constant(0.0f, 64);
    in[0] = 1.0f;
    rig.fx->SetActive(true);
    rig.RunMono(in, 64);
    // 0.95^k drops below 2^-16 after 217 passes of 67 frames.
    int frames = 64;
    while (rig.fx->IsActive() && frames < 60000)
    {
        rig.RunMono(Constant(0.0f, 128), 128);
        frames += 128;
    }
    const int passes = static_cast<int>(std::ceil(std::log(1.52587890625e-05) / std::log(0.95)));
    EXPECT_GT(frames, (passes - 2) * 67 + ModulatedDelayEffect::RING_FRAMES);
    EXPECT_LT(frames, (passes + 2) * 67 + ModulatedDelayEffect::RING_FRAMES + 128);
}
