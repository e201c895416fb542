/*
 * Checks the compressor's three models with known signals: the gains they settle at, their timing,
 * what linked channels share and what a change of settings leaves alone. A rig sets up one effect
 * from a Settings value, runs whole signals through it in blocks and returns the output, while the
 * tests also read the effect's own fields. Tests on the Compressor fixture run once for each of
 * its two path parameters; the settling cases, the linking test and the settings tests stand
 * outside that scheme.
 */
#include "engine/effects/CompressorEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>

namespace
{

using namespace effecttest;

constexpr int CLASSIC = CompressorEffect::MODEL_CLASSIC;
constexpr int ENHANCED = CompressorEffect::MODEL_ENHANCED;
constexpr int PRO = CompressorEffect::MODEL_PRO;

// The member order serves the short forms below: Settings{PRO} changes the model alone,
// Settings{PRO, 0.25f, 0.5f} the model, threshold and ratio. Times are in milliseconds, so an
// attack of 50 is 2205 frames at 44100 Hz.
struct Settings
{
    int model = CLASSIC;
    float threshold = 0.125f;
    float ratio = 0.25f;
    float attack = 50.0f;
    float release = 300.0f;
    bool link = true;
};

struct CompressorRig : Rig<CompressorEffect>
{
    explicit CompressorRig(const Settings& s, int channels = 1, float rate = 44100.0f) : Rig(channels, rate)
    {
        // SetParameters takes the model after the release, whereas Settings lists it first.
        fx->SetParameters(s.threshold, s.ratio, s.attack, s.release, s.model, s.link);
    }
};

class Compressor : public BothPaths
{
};
INSTANTIATE_TEST_SUITE_P(Paths, Compressor, testing::Values(true, false), PathName);

TEST_P(Compressor, ClassicSwitchesItsDepthInWithTheAttack)
{
    CompressorRig rig(Settings{});
    // The exponent is 1 minus the ratio of 0.25, so a ratio of 1 gives a depth gain of exactly 1.
    EXPECT_NEAR(rig.fx->depthGain, std::pow(0.125, 0.75), 1e-6); // about -13.5 dB
    EXPECT_NEAR(rig.fx->depthGain, 0.2102, 1e-4);

    // The step at frame 100 falls inside the second block of 64, so the attack has to begin in
    // mid-block.
    Signal in = Constant(0.0f, 300);
    std::fill(in.begin() + 100, in.end(), 0.5f);
    const Signal out = rig.RunMono(in, 64);
    EXPECT_EQ(out[99], 0.0f);
    // One attack step from no depth: 1 + (depthGain - 1) (1 - 0.625^(1/2205)).
    EXPECT_NEAR(out[100] / 0.5f, 0.9998317, 1e-6);
    EXPECT_LT(out[299], out[100]);
}

struct SettleCase
{
    const char* name;
    Settings settings;
    float level;
    float low;
    float high;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const SettleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressorSettles : public testing::TestWithParam<SettleCase>
{
};

TEST_P(CompressorSettles, ConstantInputSettlesAtTheModelsGain)
{
    const SettleCase c = GetParam();
    CompressorRig rig(c.settings);
    const Signal out = rig.RunMono(Constant(c.level, 44100 * 2), 512);
    // The first second, 20 attack times of 50 ms, is left out so that the envelopes can settle.
    // Bounding both the lowest and the highest sample of the next second catches ripple as well as
    // a wrong level.
    const std::span<const float> tail(out.data() + 44100, 44100);
    const auto [lowest, highest] = std::minmax_element(tail.begin(), tail.end());
    EXPECT_GE(*lowest, c.low);
    EXPECT_LE(*highest, c.high);
}

// The last case has equal bounds: an input of 0.1, under the threshold of 0.125, must come out
// unchanged to the bit.
INSTANTIATE_TEST_SUITE_P(Models, CompressorSettles,
                         testing::Values(SettleCase{"Classic", Settings{}, 1.0f, 0.2216f, 0.2222f},
                                         SettleCase{"Enhanced", Settings{ENHANCED}, 1.0f, 0.1427f, 0.1429f},
                                         // Level 12 dB over the threshold, 6 dB reduction, 4 dB make-up.
                                         SettleCase{"Pro", Settings{PRO, 0.25f, 0.5f}, 1.0f, 0.7917f,
                                                    0.7919f},
                                         SettleCase{"ClassicBelowThreshold", Settings{}, 0.1f, 0.1f, 0.1f}),
                         [](const testing::TestParamInfo<SettleCase>& info) { return info.param.name; });

TEST_P(Compressor, RatioOneCompressesNothing)
{
    const Signal in = Sine(220.0, 0.9, 8192);
    {
        CompressorRig rig(Settings{CLASSIC, 0.125f, 1.0f});
        EXPECT_EQ(rig.fx->depthGain, 1.0f);
        EXPECT_EQ(rig.RunMono(in), in);
    }
    {
        // The enhanced curve keeps a small reduction even at ratio 1.
        CompressorRig rig(Settings{ENHANCED, 0.125f, 1.0f});
        const double r = 1.0 / 1.13 - 0.884;
        EXPECT_NEAR(r, 0.000956, 1e-6);
        // The 8 is 1 / 0.125 and the 50 is the attack in milliseconds. The product is about
        // 0.0163, small but not 0, so the peak must fall, yet by less than 1 %.
        EXPECT_NEAR(rig.fx->detectorScale, 8.0 * r * (2.0 * std::log(50.0) * 0.14476472536076904 + 1.0),
                    1e-6);
        const Signal out = rig.RunMono(in);
        EXPECT_LT(testsupport::Peak(out), testsupport::Peak(in));
        EXPECT_GT(testsupport::Peak(out), 0.99f * testsupport::Peak(in));
    }
    {
        CompressorRig rig(Settings{PRO, 0.125f, 1.0f});
        // Blocks of 100 are no multiple of the 32 frames of delay, so delayed samples have to
        // carry over between blocks. At ratio 1 the make-up gain is 1 too, which allows an exact
        // comparison.
        const Signal out = rig.RunMono(in, 100);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], i < 32 ? 0.0f : in[i - 32]) << "frame " << i;
    }
}

TEST_P(Compressor, ProHoldsAPeakForThirtyThreeFrames)
{
    CompressorRig rig(Settings{PRO});
    Signal in = Constant(0.01f, 200);
    in[100] = 1.0f;
    std::vector<float> levels;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Blocks of one frame let lastLevel be read after every frame. The peak's own frame is the
        // first of the 33, so the level drops at frame 133.
        rig.buffers[0][0] = in[i];
        rig.Block(1);
        levels.push_back(rig.fx->pro.lastLevel);
    }
    // 1.0 is 18 dB over a threshold of 0.125; 0.01 lies far below it.
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(levels[i] > 17.0f, i >= 100 && i <= 132) << "frame " << i;
}

TEST_P(Compressor, UnlinkedChannelsHaveTheirOwnDetectors)
{
    for (int model : {CLASSIC, ENHANCED})
    {
        Settings s{model};
        s.link = false;
        CompressorRig rig(s, 2);
        // A peak of 0.05 stays under the threshold of 0.125, so this channel's own detector must
        // leave it bit-identical; any influence from the loud channel would show.
        const Signal quiet = Sine(330.0, 0.05, 8192);
        const Signals out = rig.Run({Constant(1.0f, 8192), quiet});
        EXPECT_LT(out[0].back(), 0.5f) << "model " << model;
        EXPECT_EQ(out[1], quiet) << "model " << model;
    }
}

TEST_P(Compressor, LinkedChannelsShareOneGain)
{
    for (int model : {CLASSIC, ENHANCED, PRO})
    {
        CompressorRig rig(Settings{model}, 2);
        const Signal quiet = Constant(0.05f, 8192);
        const Signals out = rig.Run({Constant(1.0f, 8192), quiet});
        // Both channels receive the gain the loud left channel asks for.
        EXPECT_NEAR(out[1].back() / 0.05f, out[0].back() / 1.0f, 1e-5) << "model " << model;
        // On its own the quiet channel would not be compressed at all, so a gain under 0.8 can
        // only come from the shared detector.
        EXPECT_LT(out[1].back(), 0.05f * 0.8f) << "model " << model;
    }
}

TEST_P(Compressor, ANewProCompressorStartsAtRest)
{
    // The slowest smoothing: its low-pass must not start from a state that
    // its new coefficients turn into a huge overshoot.
    CompressorRig rig(Settings{PRO, 0.125f, 0.25f, 1000.0f, 300.0f});
    const Signal out = rig.RunMono(Constant(0.5f, 44100), 512);
    // The make-up is 0.666 of the reduction at full scale: 18 dB times 0.75 is 13.5 dB, of which
    // 8.99 dB is given back. The factor 0.166096 is log2(10) / 20 and turns decibels into a power
    // of two.
    const float makeup = std::exp2(-0.666f * 0.75f * -18.0f * 0.166096f);
    EXPECT_NEAR(makeup, 2.815f, 1e-3);
    // Compression only lowers the gain, so the make-up is its ceiling. An input of 0.5 lies 12 dB
    // over the threshold and loses 9 dB, which the make-up nearly cancels, so the settled gain is
    // close to 1 and 0.9 is a fair floor.
    for (size_t i = 32; i < out.size(); ++i)
    {
        const float gain = out[i] / 0.5f;
        ASSERT_TRUE(std::isfinite(gain)) << "frame " << i;
        ASSERT_GE(gain, 0.9f) << "frame " << i;
        ASSERT_LE(gain, makeup) << "frame " << i;
    }
}

TEST_P(Compressor, AnUnknownModelPassesTheInput)
{
    CompressorRig rig(Settings{7}, 2);
    const Signal left = Sine(440.0, 0.9, 2048);
    const Signal right = Sine(550.0, 0.7, 2048);
    const Signals out = rig.Run({left, right});
    EXPECT_EQ(out[0], left);
    EXPECT_EQ(out[1], right);
}

TEST_P(Compressor, ThresholdsAndAttacksWithoutALogarithmStayFinite)
{
    const Signal in = Noise(3, 8192, 1.5f);
    for (int model : {CLASSIC, ENHANCED, PRO})
        for (float threshold : {0.0f, -0.5f})
            for (float attack : {0.0f, -5.0f, 10.0f})
            {
                // The release is 0 as well. The attack of 10 is the ordinary value, so a failure
                // there points to the threshold alone.
                CompressorRig rig(Settings{model, threshold, 0.25f, attack, 0.0f});
                EXPECT_EQ(rig.fx->threshold, CompressorEffect::THRESHOLD_FLOOR);
                const Signal out = rig.RunMono(in);
                EXPECT_TRUE(AllFinite(out))
                    << "model " << model << " threshold " << threshold << " attack " << attack;
            }
}

TEST(CompressorLinking, LinkingChannelsWithDifferentHistoriesKeepsTheBodiesTogether)
{
    // Unlinked first, so the channels' envelopes differ, then linked: the
    // channels read one detector but must still run their own recursions.
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    for (int model : {CLASSIC, ENHANCED})
    {
        Settings s{model};
        s.link = false;
        CompressorRig vector(s, 3);
        CompressorRig plain(s, 3);
        const Signals first = {Noise(1, 4096, 1.2f), Noise(2, 4096, 0.2f), Noise(3, 4096, 0.6f)};
        const Signals second = {Noise(4, 4096, 0.9f), Noise(5, 4096, 0.9f), Noise(6, 4096, 0.1f)};
        vector.Run(first);
        {
            // The plain path is forced only until the end of this scope, so the other rig must run
            // outside it.
            ScopedPlainPath forced;
            plain.Run(first);
        }
        // Setting the field directly changes the linking alone and leaves the envelopes from the
        // first run as they are.
        vector.fx->stereoLink = 1;
        plain.fx->stereoLink = 1;
        const Signals a = vector.Run(second);
        Signals b;
        {
            ScopedPlainPath forced;
            b = plain.Run(second);
        }
        for (size_t c = 0; c < a.size(); ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                ASSERT_NEAR(a[c][i], b[c][i], 1e-6) << "model " << model << " channel " << c << " frame " << i;
        // The release lasts 13230 frames, so after 4000 the different histories still show in the
        // gains.
        EXPECT_NE(a[0][4000] / second[0][4000], a[1][4000] / second[1][4000]); // still their own gains
    }
}

TEST(CompressorSettings, FrameCountsOfAttackAndReleaseAreTruncated)
{
    struct Case
    {
        float attack;
        float release;
        double attackFrames;
        double releaseFrames;
    };
    // 50.02 ms is 2205.9 frames and 0.01 ms less than one.
    for (const Case c : {Case{50.02f, 300.0f, 2205.0, 13230.0}, Case{0.01f, 0.01f, 1.0, 1.0}})
    {
        CompressorEffect fx;
        fx.SetSampleRate(44100.0f);
        fx.SetParameters(0.125f, 0.25f, c.attack, c.release, CLASSIC, true);
        // An attack of 0.01 ms is 0.441 frames, which truncates to 0; the count is then held at 1
        // because it divides the exponent.
        EXPECT_DOUBLE_EQ(fx.attackFactor, std::pow(0.625, 1.0 / c.attackFrames)) << c.attack;
        EXPECT_DOUBLE_EQ(fx.releaseFactor, std::pow(1.0 / 3.0, 1.0 / c.releaseFrames)) << c.release;
    }
}

TEST(CompressorSettings, HandOverKeepsTheRunningEnvelopes)
{
    for (int model : {CLASSIC, ENHANCED, PRO})
    {
        CompressorRig live(Settings{model});
        live.RunMono(Constant(0.8f, 4096));
        // These four are running state, not settings: replacing them in a hand-over would make the
        // gain jump.
        const double trigger = live.fx->trigger[0];
        const double depth = live.fx->depth[0];
        const float held = live.fx->held[0];
        const double smoothed = live.fx->pro.y1;

        CompressorEffect temporary;
        temporary.SetSampleRate(44100.0f);
        temporary.SetParameters(0.25f, 0.5f, 5.0f, 100.0f, model, true);
        live.fx->CopySettings(temporary);

        EXPECT_EQ(live.fx->threshold, 0.25f);
        EXPECT_EQ(live.fx->trigger[0], trigger);
        EXPECT_EQ(live.fx->depth[0], depth);
        EXPECT_EQ(live.fx->held[0], held);
        EXPECT_EQ(live.fx->pro.y1, smoothed);
        // Each model has its own derived value to hand over, so the check picks one that the
        // running model uses.
        if (model == CLASSIC)
        {
            EXPECT_EQ(live.fx->attackFactor, temporary.attackFactor);
        }
        else if (model == ENHANCED)
        {
            EXPECT_EQ(live.fx->detectorScale, temporary.detectorScale);
        }
        else
        {
            EXPECT_EQ(live.fx->pro.makeupDb, temporary.pro.makeupDb);
        }
    }
}

} // namespace
