/*
 * Checks the three stages of the lo-fi effect, which are truncation to a bit depth, holding
 * samples to lower the rate, and added noise. Most tests leave two stages neutral and read the
 * third from the output or the effect's fields. The noise is repeatable because the rig swaps the
 * seed source for a constant, and the hold count and noise seed carry on across channels. The last
 * test runs all stages together on both code paths.
 */
#include "engine/effects/LoFiEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace
{

using namespace effecttest;

constexpr uint32_t SEED = 12345u;

uint32_t FixedSeed() noexcept
{
    return SEED;
}

struct LoFiRig : Rig<LoFiEffect>
{
    explicit LoFiRig(const LoFiParams& settings, int channels = 1, float rate = 44100.0f)
        : Rig(channels, rate)
    {
        // The source has to be replaced before the calls below, so that the noise seed they leave
        // behind is SEED and not a value drawn earlier.
        fx->seedSource = &FixedSeed;
        fx->Update();
        fx->ApplySettings(settings);
    }
};

// The defaults leave the signal as it is, so a test names just the stage it is after.
LoFiParams Only(float bits = 1.0f, float downSample = 1.0f, float noise = 0.0f, bool integer = false)
{
    LoFiParams p;
    p.bits = bits;
    p.downSample = downSample;
    p.noiseLevel = noise;
    p.noiseColor = 0.0f;
    p.shIsInteger = integer;
    return p;
}

struct BitCase
{
    float bits;
    float x;
    float y;
};

void PrintTo(const BitCase& c, std::ostream* os)
{
    *os << "bits " << c.bits << ", x " << c.x;
}

class LoFiBits : public testing::TestWithParam<BitCase>
{
};

TEST_P(LoFiBits, SamplesAreTruncatedToTheBitDepth)
{
    const BitCase c = GetParam();
    LoFiRig rig(Only(c.bits));
    EXPECT_EQ(rig.RunMono(Constant(c.x, 8)).back(), c.y);
}

INSTANTIATE_TEST_SUITE_P(Depths, LoFiBits,
                         testing::Values(BitCase{0.5f, 0.3f, 0.296875f}, BitCase{0.5f, -0.3f, -0.296875f},
                                         BitCase{0.0f, 0.3f, 0.0f}, BitCase{0.0f, 0.7f, 0.5f},
                                         BitCase{0.0f, -1.2f, -1.0f}, BitCase{1.0f, 0.3f, 0.3f},
                                         BitCase{0.999995f, 0.3f, 0.3f}));

struct RateCase
{
    float downSample;
    bool integer;
    float rate;
    float holdStep;
    bool on;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << "downSample " << c.downSample << (c.integer ? " whole" : "") << " at " << c.rate << " Hz";
}

class LoFiRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(LoFiRate, TheHoldStepFollowsTheTargetRate)
{
    const RateCase c = GetParam();
    LoFiRig rig(Only(1.0f, c.downSample, 0.0f, c.integer), 1, c.rate);
    EXPECT_EQ(rig.fx->rateReductionOn, c.on ? 1 : 0);
    if (c.on)
    {
        EXPECT_NEAR(rig.fx->holdStep, c.holdStep, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LoFiRate,
                         testing::Values(RateCase{0.5f, false, 44100.0f, 2.0f, true},
                                         RateCase{0.0f, false, 44100.0f, 882.0f, true},
                                         RateCase{0.3f, false, 44100.0f, 3.33333f, true},
                                         RateCase{0.3f, true, 44100.0f, 3.0f, true},
                                         RateCase{0.0f, false, 96000.0f, 1920.0f, true},
                                         RateCase{1.0f, false, 44100.0f, 1.0f, false}));

// The frames at which the output takes a new input value (the input is a
// ramp, so every frame differs).
std::vector<int> TakenFrames(const Signal& out, const Signal& in)
{
    std::vector<int> taken;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == in[i])
            taken.push_back(static_cast<int>(i));
    return taken;
}

TEST(LoFi, AFractionalHoldStepTakesFramesOnAverage)
{
    LoFiRig rig(Only(1.0f, 0.4f)); // 17640 Hz: 2.5 frames
    ASSERT_EQ(rig.fx->holdStep, 2.5f);
    Signal ramp(12);
    // Starts at 0.01 because a zero input frame would equal held silence and be counted as taken.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * static_cast<float>(i + 1);
    // A value is taken at the first frame at or after each multiple of 2.5, so 2.5 falls on frame
    // 3 and 7.5 on frame 8.
    EXPECT_EQ(TakenFrames(rig.RunMono(ramp), ramp), (std::vector<int>{0, 3, 5, 8, 10}));
}

TEST(LoFi, AfterUpdateTheFirstStepHoldsSilence)
{
    LoFiRig rig(Only(1.0f, 0.25f)); // 4 frames
    // The rig called Update before the settings came, and then frame 0 is taken at once. Called
    // again with the step at 4, it makes the effect wait a full step first.
    rig.fx->Update();
    Signal ramp(13);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * static_cast<float>(i + 1);
    const Signal out = rig.RunMono(ramp);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(TakenFrames(out, ramp), (std::vector<int>{4, 8, 12}));
}

TEST(LoFi, TheHoldCountRunsThroughTheChannelsInTurn)
{
    LoFiRig rig(Only(1.0f, 0.4f), 2);
    // Five frames are exactly two steps of 2.5, so the second channel begins right on a new value.
    Signal ramp(5);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.01f * static_cast<float>(i + 1);
    const Signals out = rig.Run({ramp, ramp});
    // Channel 0 takes frames 0 and 3; channel 1 continues the count: its
    // frames 0 .. 4 are counts 5 .. 9, taking 5 and 8.
    EXPECT_EQ(TakenFrames(out[0], ramp), (std::vector<int>{0, 3}));
    EXPECT_EQ(TakenFrames(out[1], ramp), (std::vector<int>{0, 3}));
    EXPECT_EQ(out[1][0], ramp[0]);
}

uint32_t Advance(uint32_t seed, int draws)
{
    // The unsigned product wraps modulo 2^32, which is part of the generator.
    for (int i = 0; i < draws; ++i)
        seed = seed * 196314165u + 907633515u;
    return seed;
}

TEST(LoFi, NoiseComesFromTheInjectedSeedAndIsSharedByTheChannels)
{
    LoFiRig rig(Only(1.0f, 1.0f, 0.5f), 2);
    EXPECT_EQ(rig.fx->noiseSeed, SEED);
    const Signals out = rig.Run({Constant(0.0f, 1000), Constant(0.0f, 1000)}, 250);
    // One draw per frame and channel: 2 * 1000.
    EXPECT_EQ(rig.fx->noiseSeed, Advance(SEED, 2000));
    // White noise in -1..1 at level 0.5 * 0.075.
    for (const Signal& ch : out)
    {
        EXPECT_LE(testsupport::Peak(ch), 0.0375f);
        EXPECT_GT(testsupport::Peak(ch), 0.03f);
        // Uniform noise between -a and a has an RMS of a / sqrt(3), here about 0.0217.
        EXPECT_NEAR(testsupport::Rms(ch), 0.0375 / std::sqrt(3.0), 0.003);
    }
    EXPECT_NE(out[0], out[1]);

    // The same seed gives the same noise.
    LoFiRig again(Only(1.0f, 1.0f, 0.5f), 2);
    EXPECT_EQ(again.Run({Constant(0.0f, 1000), Constant(0.0f, 1000)}, 250), out);
}

TEST(LoFi, QuietNoiseDrawsNothing)
{
    // Just below the level at which noise is drawn, so the seed must stand still and the signal
    // pass unchanged.
    LoFiRig rig(Only(1.0f, 1.0f, 0.0009f));
    const Signal in = Sine(440.0, 0.5, 1024);
    EXPECT_EQ(rig.RunMono(in), in);
    EXPECT_EQ(rig.fx->noiseSeed, SEED);
    EXPECT_TRUE(rig.fx->IsActive()); // the level is still in effect
}

TEST(LoFi, NoiseColourLowPassesTheNoise)
{
    LoFiParams dark = Only(1.0f, 1.0f, 1.0f);
    dark.noiseColor = 1.0f;
    LoFiRig white(Only(1.0f, 1.0f, 1.0f));
    LoFiRig coloured(dark);
    EXPECT_NEAR(coloured.fx->noiseFilterCoefficient, 0.1f, 1e-7);
    // Both rigs start from the same seed and differ only in the colour, so the RMS ratio shows the
    // filter alone.
    const Signal w = white.RunMono(Constant(0.0f, 8192));
    const Signal c = coloured.RunMono(Constant(0.0f, 8192));
    EXPECT_LT(testsupport::Rms(c), 0.4 * testsupport::Rms(w));
}

TEST(LoFi, HugeSamplesAreLimitedBeforeTheyAreTruncated)
{
    LoFiRig rig(Only(0.9f));
    const float scaleDown = rig.fx->scaleDown;
    Signal in = {1e9f, -1e9f, 3.0e38f, -INFINITY, 0.25f};
    const Signal out = rig.RunMono(in);
    // 2147483520 is the largest float below 2^31, while -2^31 is itself a float, hence the uneven
    // limits. Converting anything beyond them to a 32-bit integer would be undefined.
    EXPECT_EQ(out[0], 2147483520.0f * scaleDown);
    EXPECT_EQ(out[1], -2147483648.0f * scaleDown);
    EXPECT_EQ(out[2], 2147483520.0f * scaleDown);
    EXPECT_EQ(out[3], -2147483648.0f * scaleDown);
    EXPECT_NEAR(out[4], 0.25f, 1e-4f);
    const Signal nan = rig.RunMono({std::nanf("")});
    EXPECT_TRUE(std::isnan(nan[0]));
}

TEST(LoFi, ModulationMovesTheValuesInEffectButNotAStageThatIsOff)
{
    LoFiRig rig(Only(0.5f, 1.0f));
    // The steps are added to the setting of 0.5, so the depth is 0.25 at frame 0 and 0.75 by frame
    // 40.
    const float bitsSteps[] = {-0.25f, 0.25f, 0.25f};
    const float rateSteps[] = {-0.5f, -0.5f, -0.5f};
    rig.fx->bitsCurve = bitsSteps;
    rig.fx->downSampleCurve = rateSteps;
    const Signal out = rig.RunMono(Constant(0.3f, 64), 64);
    EXPECT_EQ(rig.fx->rateReductionOn, 0);                    // off stays off
    EXPECT_EQ(out[0], 0.25f);                                 // 4 bits: 0.3 -> 4 / 16
    EXPECT_EQ(out[40], std::trunc(0.3f * 4096.0f) / 4096.0f); // 12 bits
    EXPECT_EQ(rig.fx->currentBits, 0.75f);
}

TEST(LoFi, StaysActiveWhileAHeldSampleSounds)
{
    LoFiRig rig(Only(1.0f, 0.0f)); // one value every 882 frames
    // Values are taken at frames 0, 882, 1764 and 2646, the last being the final frame of this
    // run. The 882 zeros that follow end on the next take, which replaces the held 0.5.
    rig.RunMono(Constant(0.5f, 882 * 3 + 1));
    EXPECT_TRUE(rig.fx->IsActive());
    rig.RunMono(Constant(0.0f, 882));
    EXPECT_FALSE(rig.fx->IsActive());
}

TEST(LoFi, AllThreeStagesGiveTheSameBitsOnBothPaths)
{
    // Blocks of odd lengths so that the vector bodies leave tails; a held
    // value, truncation and noise all at once, on two channels.
    const auto Render = []
    {
        // A step of about 4.35 frames and blocks of 333 make the held value carry over block
        // borders at changing places.
        LoFiRig rig(Only(0.3f, 0.23f, 0.4f), 2);
        return rig.Run({Noise(31, 3000, 1.5f), Noise(32, 3000, 0.01f)}, 333);
    };
    const Signals vector = Render();
    Signals plain;
    {
        ScopedPlainPath force;
        plain = Render();
    }
    EXPECT_TRUE(SameBits(vector, plain));
}

} // namespace
