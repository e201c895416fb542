/*
 * Tests the reverb from its tap layout up to its audible tail. A rig applies settings to a fresh
 * reverb; the tests then compare tap distances, network values and ring contents with worked
 * numbers, or run signals through and look at onset, level and activity. The rings hold 8192
 * frames and share one read position, which is why 8191 recurs as the longest distance and 8192
 * frames as the time the reverb stays active after its last loud frame. Tests on the path suite
 * run once for each value of its parameter, and one test compares the vector and plain paths
 * directly.
 */
#include "engine/effects/ReverbEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>

namespace
{

using namespace effecttest;

struct ReverbRig : Rig<ReverbEffect>
{
    explicit ReverbRig(int channels = 2, ReverbParams settings = {}, float rate = 44100.0f) : Rig(channels, rate)
    {
        fx->ApplySettings(settings);
    }
};

// The distance of a tap from the shared read position.
int32_t Distance(const ReverbEffect& fx, const ReverbEffect::Tap& tap, int channel)
{
    // The mask brings a write position that has already wrapped back into range: with the read at
    // 8000 and the write at 364, -7636 & 8191 gives 556.
    return (tap.writePositions[channel] - fx.position) & ReverbEffect::RING_MASK;
}

struct LayoutCase
{
    float rate;
    int channel;
    std::array<int32_t, 4> allpass;
    std::array<int32_t, 8> combs;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase; without it a failing case would print as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << "channel " << c.channel << " at " << c.rate << " Hz";
}

class ReverbLayout : public testing::TestWithParam<LayoutCase>
{
};

class ReverbPaths : public BothPaths
{
};
INSTANTIATE_TEST_SUITE_P(Paths, ReverbPaths, testing::Values(true, false), PathName);

} // namespace

TEST_P(ReverbLayout, TapDistancesFollowTheTimesAndTheChannelSpread)
{
    const LayoutCase c = GetParam();
    ReverbRig rig(2, {}, c.rate);
    // Positions are placed relative to the running read position.
    rig.Run({Noise(1, 700), Noise(2, 700)});
    // The update comes 700 frames in, when the read position is no longer at its start. The 300
    // frames that follow show that the distances hold while reads and writes advance together.
    rig.fx->Update();
    rig.Run({Noise(1, 300), Noise(2, 300)});
    for (int k = 0; k < ReverbEffect::ALLPASSES; ++k)
        EXPECT_EQ(Distance(*rig.fx, rig.fx->allpassTaps[k], c.channel), c.allpass[static_cast<size_t>(k)]) << k;
    for (int k = 0; k < ReverbEffect::COMBS; ++k)
        EXPECT_EQ(Distance(*rig.fx, rig.fx->combTaps[k], c.channel), c.combs[static_cast<size_t>(k)]) << k;
}

// Channel 15 at 44100 Hz sits 15 x 23 = 345 frames beyond channel 0, so 556 becomes 901. At 192000
// Hz its seventh comb would scale from 1902 to about 8280 frames, so it is held at 8191.
INSTANTIATE_TEST_SUITE_P(
    Rates, ReverbLayout,
    testing::Values(LayoutCase{44100.0f, 0, {556, 441, 341, 225}, {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}},
                    LayoutCase{44100.0f, 1, {579, 464, 364, 248}, {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640}},
                    LayoutCase{44100.0f, 15, {901, 786, 686, 570}, {1461, 1533, 1622, 1701, 1767, 1836, 1902, 1962}},
                    LayoutCase{48000.0f, 0, {605, 480, 371, 244}, {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760}},
                    // Far above the engine's rates the longest distances stop at the ring.
                    LayoutCase{192000.0f, 15, {3922, 3422, 2986, 2481}, {6360, 6674, 7061, 7405, 7693, 7993, 8191, 8191}}));

// The distances are whole frames, so the rounding must not turn the spread into 22 or 24 for some
// comb or channel; hence the exact comparison.
TEST(ReverbLayout, EveryChannelAddsExactly23FramesAt44100)
{
    for (int c = 0; c < ReverbEffect::MAX_CHANNELS; ++c)
        for (int k = 0; k < ReverbEffect::COMBS; ++k)
            ASSERT_EQ(ReverbEffect::TapDistance(ReverbEffect::COMB_MS[k], c, 44100.0f),
                      ReverbEffect::TapDistance(ReverbEffect::COMB_MS[k], 0, 44100.0f) + 23 * c)
                << "comb " << k << " channel " << c;
}

TEST(ReverbSettings, ParametersBecomeTheNetworksValues)
{
    struct Case
    {
        ReverbParams settings;
        float feedback, damping, width, cutoff;
        int32_t preDelay;
    };
    // In the third case the second setting gives a feedback of 0.65 + 0.3 x 0.75 = 0.875 and the
    // fourth a width of 0.5 + 0.5 x 0.8 = 0.9. The pre-delay of 25 ms is 1102.5 frames at 44100
    // Hz, cut to 1102.
    const Case cases[] = {
        {{180.0f, 1.0f, 1.0f, 1.0f, 0.0f}, 0.95f, 1.0f, 1.0f, 1.0f, 7938},
        {{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 0.65f, 0.65f, 0.5f, 0.25f, 0},
        {{25.0f, 0.75f, 0.5f, 0.8f, 0.5f}, 0.875f, 0.825f, 0.9f, 0.625f, 1102},
    };
    for (const Case& c : cases)
    {
        ReverbRig rig(2, c.settings);
        const ReverbEffect& fx = *rig.fx;
        EXPECT_FLOAT_EQ(fx.combFeedback, c.feedback);
        EXPECT_FLOAT_EQ(fx.combDamping, c.damping);
        EXPECT_FLOAT_EQ(fx.width, c.width);
        EXPECT_FLOAT_EQ(fx.allpassFeedback, 0.5f);
        EXPECT_FLOAT_EQ(fx.toneFilter.targetCutoff, c.cutoff);
        // No audio has run yet, so the filter must already stand at its target instead of gliding
        // there from another cutoff.
        EXPECT_EQ(fx.toneFilter.currentCutoff, fx.toneFilter.targetCutoff);
        EXPECT_EQ(fx.PreDelayFrames(), c.preDelay);
    }
    ReverbRig rig;
    rig.fx->SetGain(0.5f);
    EXPECT_FLOAT_EQ(rig.fx->gain, 1.5f);
}

TEST_P(ReverbPaths, AnImpulseReachesTheOutputAfterThePreDelayAndTheShortestComb)
{
    struct Case
    {
        float preDelayMs;
        int32_t preDelayFrames;
    };
    // No pre-delay; one shorter than a block (the block reads what it
    // writes); one longer; the longest, one frame short of the ring (the
    // block overwrites what it reads).
    for (const Case c : {Case{0.0f, 0}, Case{5.0f, 220}, Case{10.0f, 441}, Case{190.0f, 8191}})
        for (const int block : {256, 1024})
        {
            ReverbParams settings;
            settings.preDelay = c.preDelayMs;
            ReverbRig rig(1, settings);
            ASSERT_EQ(rig.fx->PreDelayFrames(), c.preDelayFrames);
            // Past the first block, so the block boundaries fall off the
            // ring's.
            Signal in = Constant(0.0f, c.preDelayFrames + 4000);
            in[700] = 1.0f;
            const Signal out = rig.RunMono(in, block);
            // 1116 is the shortest comb distance of channel 0. The all-passes add nothing to the
            // onset, since they let part of their input straight through. At 5 ms the impulse
            // appears at 700 + 220 + 1116 = 2036.
            EXPECT_EQ(testsupport::FindOnset(out, 1e-7f), 700 + c.preDelayFrames + 1116)
                << c.preDelayMs << " ms in blocks of " << block;
            EXPECT_TRUE(AllFinite(out));
        }
}

TEST_P(ReverbPaths, WidthZeroFeedsBothChannelsTheMonoSumAndTheirTailsStillDiffer)
{
    // Only the left channel gets noise. At stereo 1 the right one must stay silent; at 0 both are
    // fed the same sum, and only the 23-frame spread of the taps sets their tails apart.
    for (const float stereo : {0.0f, 1.0f})
    {
        ReverbParams settings;
        settings.stereo = stereo;
        ReverbRig rig(2, settings);
        const Signals out = rig.Run({Noise(4, 8000), Constant(0.0f, 8000)}, 512);
        if (stereo == 1.0f)
        {
            EXPECT_LT(testsupport::Peak(out[1]), 1e-20f);
            continue;
        }
        const double left = testsupport::Rms(out[0]);
        const double right = testsupport::Rms(out[1]);
        EXPECT_GT(right, 0.5 * left);
        double difference = 0.0;
        for (size_t i = 0; i < out[0].size(); ++i)
            difference += std::fabs(out[0][i] - out[1][i]);
        EXPECT_GT(difference / static_cast<double>(out[0].size()), 0.1 * left);
    }
}

TEST_P(ReverbPaths, TheTailDecaysAndTheReverbGoesInactiveAtLeast8191FramesAfterItsLastLoudBlock)
{
    ReverbRig rig(2);
    rig.fx->SetActive(true);
    rig.Run({Noise(1, 2048), Noise(2, 2048)}, 512);
    int silentFrames = 0;
    Signal last;
    // The limit of 20 seconds ends the loop if the reverb never goes inactive. The last block is
    // kept to measure how quiet the tail was when it stopped.
    while (rig.fx->IsActive() && silentFrames < 44100 * 20)
    {
        last = rig.Run({Constant(0.0f, 512), Constant(0.0f, 512)}, 512)[0];
        silentFrames += 512;
    }
    EXPECT_FALSE(rig.fx->IsActive());
    EXPECT_GE(silentFrames, 8191);
    // It stops where the tail has become very quiet, not while it still
    // sounds.
    EXPECT_LT(testsupport::ToDb(testsupport::Peak(last)), -60.0);
    // Arming again without input: exactly one ring lap.
    rig.fx->SetActive(true);
    // 8191 silent frames leave the reverb active and the single frame after them ends it, which
    // pins the lap to exactly 8192 frames.
    rig.Run({Constant(0.0f, ReverbEffect::RING_FRAMES - 1), Constant(0.0f, ReverbEffect::RING_FRAMES - 1)}, 1024);
    EXPECT_TRUE(rig.fx->IsActive());
    rig.Run({Constant(0.0f, 1), Constant(0.0f, 1)});
    EXPECT_FALSE(rig.fx->IsActive());
}

TEST_P(ReverbPaths, ANaNEndsTheLoudnessOfItsBlockWhereItArrives)
{
    // Loud noise with a NaN at one frame of the first block (in the middle,
    // and in the block's last frames): the levels sum to NaN from there on,
    // so the frame before it is the last loud one and the tail runs out one
    // ring lap after it, however loud the rest of the block.
    for (const int32_t nanAt : {300, 1021, 1022, 1023})
    {
        ReverbParams settings;
        // Without a pre-delay the NaN enters the network at the same frame it has in the input,
        // which the count below relies on.
        settings.preDelay = 0.0f;
        ReverbRig rig(2, settings);
        rig.fx->SetActive(true);
        Signals first = {Noise(1, 1024), Noise(2, 1024)};
        first[0][static_cast<size_t>(nanAt)] = std::nanf("");
        first[1][static_cast<size_t>(nanAt)] = std::nanf("");
        rig.Run(first, 1024);
        const int32_t lastLoud = nanAt - 1;
        int32_t frames = 1024;
        // For a NaN at 300 the last loud frame is 299, so 299 + 8192 - 1024 = 7467 silent frames
        // bring the total to 8491. The reverb is still active there and goes inactive with the
        // next frame.
        rig.Run({Constant(0.0f, lastLoud + ReverbEffect::RING_FRAMES - frames),
                 Constant(0.0f, lastLoud + ReverbEffect::RING_FRAMES - frames)},
                512);
        frames = lastLoud + ReverbEffect::RING_FRAMES;
        EXPECT_TRUE(rig.fx->IsActive()) << "NaN at " << nanAt;
        rig.Run({Constant(0.0f, 1), Constant(0.0f, 1)});
        EXPECT_FALSE(rig.fx->IsActive()) << "NaN at " << nanAt << ", after " << frames + 1 << " frames";
    }
}

TEST(ReverbKernels, TheVectorPathSoundsLikeThePlainOne)
{
    struct Case
    {
        float rate;
        int channels;
        float preDelay;
        int block;
    };
    // The usual rate; a low one whose combs are shorter than a block; a high
    // one with distances at the ring's end; odd blocks.
    for (const Case c : {Case{44100.0f, 2, 25.0f, 512}, Case{8000.0f, 3, 0.0f, 1000}, Case{192000.0f, 2, 180.0f, 77}})
    {
        ReverbParams settings;
        settings.preDelay = c.preDelay;
        settings.roomsize = 1.0f;
        settings.color = 0.3f;
        Signals in;
        for (int ch = 0; ch < c.channels; ++ch)
            in.push_back(Noise(static_cast<uint32_t>(20 + ch), 12000));
        Signals results[2];
        for (int path = 0; path < 2; ++path)
        {
            // Declared before the rig, the override is in place when the reverb is built and
            // outlives it; it ends with the loop pass, so the next case starts on the vector path
            // again.
            std::optional<ScopedPlainPath> plain;
            if (path == 1)
                plain.emplace();
            ReverbRig rig(c.channels, settings, c.rate);
            rig.fx->SetActive(true);
            results[path] = rig.Run(in, c.block);
        }
        // The tone filter's lanes round differently from its plain path; the
        // network's own kernels agree bit for bit (SendEffectKernelsTest).
        for (size_t ch = 0; ch < in.size(); ++ch)
        {
            // The tolerance scales with the plain path's peak. A silent result would make the
            // comparison meaningless, so the peak must be above zero.
            const double level = testsupport::Peak(results[1][ch]);
            ASSERT_GT(level, 0.0);
            for (size_t i = 0; i < in[0].size(); ++i)
                ASSERT_NEAR(results[0][ch][i], results[1][ch][i], 1e-4 * level)
                    << c.rate << " Hz, ch " << ch << " frame " << i;
        }
    }
}

TEST(ReverbHandOver, NewSettingsReachTheLiveReverbWithoutInterruptingItsTail)
{
    ReverbRig rig(2);
    rig.Run({Noise(1, 3000), Noise(2, 3000)}, 500);
    ReverbEffect scratch;
    // Storage is switched off before the rate and settings arrive: this reverb only carries values
    // over to the live one and needs no rings of its own.
    scratch.DisableDelayStorage();
    scratch.SetSampleRate(44100.0f);
    ReverbParams settings;
    settings.preDelay = 50.0f;
    settings.roomsize = 0.2f;
    scratch.ApplySettings(settings);
    for (const EffectDelayLine* line : {&scratch.predelayLine, &scratch.combLines[3], &scratch.allpassLines[0]})
        EXPECT_FALSE(line->storage.IsAllocated());

    // One ring sample and one comb's state stand for the tail; both must survive the copy
    // unchanged, while the feedback moves to 0.65 + 0.3 x 0.2 = 0.71.
    const float before = rig.fx->combLines[2].channelData[0][17];
    const auto states = rig.fx->combStates[1][4];
    rig.fx->CopySettings(scratch);
    EXPECT_EQ(rig.fx->PreDelayFrames(), 2205);
    EXPECT_FLOAT_EQ(rig.fx->combFeedback, 0.71f);
    EXPECT_EQ(rig.fx->combLines[2].channelData[0][17], before);
    EXPECT_EQ(rig.fx->combStates[1][4], states);
}

TEST(ReverbMemory, SizingKeepsOrDropsTheRingsAndAMissingRingLeavesTheReverbSilentUntilARetry)
{
    // Each line's storage holds two channels of 8192 four-byte floats, 65536 bytes.
    ReverbRig rig(2);
    for (const EffectDelayLine* line : {&rig.fx->predelayLine, &rig.fx->combLines[7], &rig.fx->allpassLines[3]})
        EXPECT_EQ(line->storage.GetSize(), 2u * 8192u * 4u);
    rig.Run({Noise(1, 3000), Noise(2, 3000)});
    const float kept = rig.fx->combLines[0].channelData[1][1200];
    // A zero here would make the next check pass even if the ring had been cleared.
    ASSERT_NE(kept, 0.0f);
    rig.fx->SetChannelCount(2);
    EXPECT_EQ(rig.fx->combLines[0].channelData[1][1200], kept);

    // One ring without storage: no wet signal, no activity, no crash.
    MemoryPool full;
    // This pool cannot supply the ring, so the allocation in SetChannels fails. The pool is
    // destroyed before the rig, which was declared earlier, so the storage must be pointed away
    // from it before the test ends.
    full.fixed = true;
    rig.fx->combLines[5].storage.Free();
    rig.fx->combLines[5].storage.SetPool(&full);
    rig.SetChannels(3);
    EXPECT_FALSE(rig.fx->combLines[5].storage.IsAllocated());
    rig.fx->SetActive(true);
    EXPECT_FALSE(rig.fx->IsActive());
    const Signals silent = rig.Run({Noise(1, 1000), Noise(2, 1000), Noise(3, 1000)});
    for (const Signal& s : silent)
        EXPECT_EQ(testsupport::Peak(s), 0.0f);

    // The next channel-count call tries again.
    rig.fx->combLines[5].storage.SetPool(nullptr);
    // The count is still three, so this shows that an unchanged count also retries a ring that has
    // no storage.
    rig.SetChannels(3);
    rig.fx->SetActive(true);
    EXPECT_TRUE(rig.fx->IsActive());
    const Signals sound = rig.Run({Noise(1, 3000), Noise(2, 3000), Noise(3, 3000)});
    EXPECT_GT(testsupport::Peak(sound[2]), 0.0f);
}
