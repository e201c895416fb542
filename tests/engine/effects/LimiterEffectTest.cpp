/*
 * Runs the limiter on short made-up signals and compares its output, meter and internal state with
 * numbers worked out by hand. The sound tests feed a rig block by block and read the result 32
 * frames later, since the audio passes through a lookahead delay while the gain is worked out
 * ahead of it. The settings tests hand values from one effect to another and look at what stays
 * behind. The last two tests run a plain and a vector body over the same blocks and demand equal
 * results, the final one down to the bits of the state carried between blocks.
 */
#include "engine/effects/LimiterEffect.h"

#include "engine/effects/DynamicsKernels.h"
#include "engine/effects/EffectChannels.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <vector>

namespace
{

using namespace effecttest;

struct LimiterRig : Rig<LimiterEffect>
{
    // The defaults give unity input gain, a 200 ms release and one channel at 44.1 kHz. The
    // settings must be applied here because the limiter puts out silence until they arrive.
    explicit LimiterRig(float inGain = 1.0f, float rlsTime = 200.0f, int channels = 1, float rate = 44100.0f)
        : Rig(channels, rate)
    {
        LimiterParams settings;
        settings.inGain = inGain;
        settings.rlsTime = rlsTime;
        fx->ApplySettings(settings);
    }
};

class Limiter : public BothPaths
{
};
INSTANTIATE_TEST_SUITE_P(Paths, Limiter, testing::Values(true, false), PathName);

TEST(LimiterSetUp, SmoothingIsDesignedAndTheLimiterIsSilentUntilItsSettingsArrive)
{
    // Uses the bare rig, since LimiterRig would already have applied settings and hidden the
    // silent start.
    Rig<LimiterEffect> rig(1);
    const LimiterEffect& fx = *rig.fx;
    // The feedback coefficients are added in the recursion, not subtracted, so the gain at DC has
    // 1 - a1 - a2 below the line: 0.0326356 / 0.032635 is about 1.
    EXPECT_NEAR(fx.smoothA1, 1.665832, 1e-5);
    EXPECT_NEAR(fx.smoothA2, -0.698467, 1e-5);
    EXPECT_NEAR(fx.smoothB0, 0.0081589, 1e-6);
    EXPECT_NEAR(fx.smoothB1, 0.0163178, 1e-6);
    EXPECT_EQ(fx.smoothB2, fx.smoothB0);
    // Unity gain at DC.
    EXPECT_NEAR((fx.smoothB0 + fx.smoothB1 + fx.smoothB2) / (1.0f - fx.smoothA1 - fx.smoothA2), 1.0, 1e-5);

    const Signal out = rig.RunMono(Constant(0.5f, 512));
    EXPECT_EQ(testsupport::Peak(out), 0.0f);
}

TEST_P(Limiter, ASinglePeakComesOutOnceAtFullScaleAfterTheLookahead)
{
    LimiterRig rig;
    Signal in = Constant(0.0f, 256);
    in[0] = 4.0f;
    const Signal out = rig.RunMono(in, 64);
    // The 4.0 enters at frame 0 and leaves at frame 32, by which time the gain must have come down
    // to exactly 1/4. The neighbouring frames must be exact zeros.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i == 32 ? 1.0f : 0.0f) << "frame " << i;
}

struct SteadyCase
{
    float level;
    float inGain;
    float expected;
};

void PrintTo(const SteadyCase& c, std::ostream* os)
{
    *os << "level " << c.level << " at input gain " << c.inGain;
}

class LimiterSteady : public testing::TestWithParam<SteadyCase>
{
};

TEST_P(LimiterSteady, SteadyInputSettlesOnTheSoftKnee)
{
    const SteadyCase c = GetParam();
    LimiterRig rig(c.inGain);
    const Signal out = rig.RunMono(Constant(c.level, 44100), 1024);
    EXPECT_NEAR(out.back(), c.expected, 1e-4);
}

// With p as the level times the input gain, the expected values follow a gain of 1 / (1 + p * p /
// 4) up to p = 2 and 1 / p above. So 0.5 gives 0.5 / 1.0625 = 0.470588, 1.0 gives 1 / 1.25 = 0.8,
// and 2.0 and 3.0 both end at full scale. The pair 0.25 at gain 4 shows that the input gain counts
// before the knee, and -1.0 that the detector goes by magnitude.
INSTANTIATE_TEST_SUITE_P(Levels, LimiterSteady,
                         testing::Values(SteadyCase{1.0f, 1.0f, 0.8f}, SteadyCase{0.5f, 1.0f, 0.470588f},
                                         SteadyCase{2.0f, 1.0f, 1.0f}, SteadyCase{3.0f, 1.0f, 1.0f},
                                         SteadyCase{0.25f, 4.0f, 0.8f}, SteadyCase{-1.0f, 1.0f, -0.8f}));

TEST_P(Limiter, DisplayShowsTheGainOfTheLastFrameInDecibels)
{
    LimiterRig rig;
    rig.RunMono(Constant(2.0f, 44100), 1024); // settles at a gain of 0.5
    EXPECT_NEAR(rig.fx->reductionDb, -6.0205302, 1e-4);
    // Three seconds are 15 release times of 200 ms, which bring an envelope of 2.0 down to about
    // 0.00006, where the gain is practically 1.
    rig.RunMono(Constant(0.0f, 44100 * 3), 1024);
    EXPECT_NEAR(rig.fx->reductionDb, 0.0, 1e-3);
}

TEST_P(Limiter, ALoudSineNeverPassesFullScale)
{
    LimiterRig rig;
    const Signal out = rig.RunMono(Sine(1000.0, 4.0, 44100), 512);
    // Leaves out the first 32 frames, which come from the still empty delay line.
    const std::span<const float> afterLookahead(out.data() + 32, out.size() - 32);
    EXPECT_LE(testsupport::Peak(afterLookahead), 1.0f);
    EXPECT_GT(testsupport::Peak(afterLookahead), 0.95f); // limited, not muted
    EXPECT_TRUE(AllFinite(out));
}

TEST_P(Limiter, TheGainRecoversWithTheReleaseTime)
{
    LimiterRig rig(1.0f, 200.0f);
    rig.RunMono(Constant(2.0f, 22050), 512);
    // Quiet material right after the loud passage is still held down; the
    // envelope halves in about one release time and the gain comes back.
    const Signal quiet = rig.RunMono(Sine(500.0, 0.1, 44100 * 3), 512);
    const auto Level = [&](double seconds)
    {
        const size_t from = static_cast<size_t>(seconds * 44100.0);
        // 441 frames are 10 ms, or five full cycles of the 500 Hz sine, so the peak of the window
        // gives its amplitude wherever the window starts.
        return testsupport::Peak(std::span<const float>(quiet.data() + from, 441));
    };
    // After a quarter of a release time the envelope has fallen from 2.0 to about 1.68, a gain
    // near 0.59, so the 0.1 sine should peak at about 0.06.
    EXPECT_LT(Level(0.05), 0.07f);
    EXPECT_GT(Level(0.5), Level(0.2));
    // By now the envelope has settled on the sine's own level of 0.1, so what remains is the small
    // knee reduction for p = 0.1.
    EXPECT_NEAR(Level(2.8), 0.1f / (1.0f + 0.01f / 4.0f), 2e-3);
}

TEST(LimiterSettings, CopyTakesInputGainAndReleaseButNotOutputLevelOrState)
{
    LimiterRig live(1.0f, 200.0f);
    // Gives the envelope and the delay line some history first, so that a hand-over that reset
    // them would show.
    live.RunMono(Constant(1.5f, 4096), 512);
    const float envelope = live.fx->envelope;
    const float held = live.fx->delayLines[0][5];

    LimiterEffect temporary;
    temporary.SetSampleRate(44100.0f);
    LimiterParams settings;
    settings.inGain = 0.5f;
    settings.rlsTime = 20.0f;
    temporary.ApplySettings(settings);
    temporary.outputLevel = 0.25f;

    live.fx->CopySettings(temporary);
    EXPECT_EQ(live.fx->inputGain, 0.5f);
    // 20 ms at 44.1 kHz are 882 frames. A step of ln 2 / 882 per frame halves the envelope in
    // about that time.
    EXPECT_NEAR(live.fx->releaseCoefficient, 0.693147f / 882.0f, 1e-9);
    EXPECT_EQ(live.fx->outputLevel, 1.0f);
    EXPECT_EQ(live.fx->envelope, envelope);
    EXPECT_EQ(live.fx->delayLines[0][5], held);
}

TEST(LimiterSettings, ARateChangeFollowedByAHandOverStillSounds)
{
    // The owner changes the rate of the live module, then hands the
    // settings over from a temporary one as it does for any later change.
    LimiterRig live;
    live.fx->SetSampleRate(48000.0f);
    LimiterEffect temporary;
    temporary.SetSampleRate(48000.0f);
    temporary.ApplySettings(LimiterParams{});
    live.fx->CopySettings(temporary);

    const Signal out = live.RunMono(Constant(1.0f, 48000), 1024);
    EXPECT_NEAR(out.back(), 0.8f, 1e-4);
}

TEST_P(Limiter, ChannelsJoiningLaterAreDelayedAndLimitedWithTheOthers)
{
    LimiterRig rig(1.0f, 200.0f, 2);
    rig.Run({Constant(1.0f, 4096), Constant(1.0f, 4096)}, 512);
    rig.SetChannels(6);
    // The first two channels now go silent and the four new ones carry one sample of 1.0, the same
    // peak as before. The detector is shared, so the gain stays near 0.8 and the new samples must
    // come out with it.
    Signals in(6, Constant(0.0f, 64));
    for (int c = 2; c < 6; ++c)
        in[static_cast<size_t>(c)][0] = 1.0f;
    const Signals out = rig.Run(in, 64);
    for (int c = 2; c < 6; ++c)
    {
        const Signal& ch = out[static_cast<size_t>(c)];
        // An onset at exactly 32 shows both that a joining channel gets the full lookahead and
        // that its delay line starts out empty.
        EXPECT_EQ(testsupport::FindOnset(ch, 0.0f), 32) << "channel " << c;
        EXPECT_NEAR(ch[32], 0.8f, 1e-3) << "channel " << c; // the common gain of the steady 1.0
    }
    // The first two channels still release their delayed 1.0 for 32 frames.
    EXPECT_NEAR(out[0][31], 0.8f, 1e-3);
    EXPECT_EQ(out[0][32], 0.0f);
}

TEST_P(Limiter, WithoutChannelsTheDetectorKeepsItsLastPeak)
{
    LimiterRig rig(1.0f, 200.0f, 1);
    rig.RunMono(Constant(2.0f, 44100), 1024);
    // If the peak were cleared when the channels go, the 1024 frames below would release the
    // envelope from 2.0 to about 1.85 and the meter would read about -5.4 dB. Staying within 0.001
    // dB of -6.02 rules that out.
    rig.SetChannels(0);
    rig.Block(1024);
    EXPECT_EQ(rig.fx->channelCount, 0);
    EXPECT_NEAR(rig.fx->reductionDb, -6.0205302, 1e-3); // still limiting the held peak of 2.0
}

} // namespace

TEST(LimiterBodies, TheVectorBodyGivesThePlainBodysBits)
{
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    // Blocks around the 32-frame stretches the vector body runs its two
    // recursions in, on a signal that attacks, releases and falls silent.
    const int lengths[] = {1, 31, 32, 33, 63, 64, 65, 1024, 5, 1000, 96, 97};
    for (const int channels : {1, 2, 3})
    {
        constexpr int FRAMES = 9000;
        Signals in;
        for (int c = 0; c < channels; ++c)
        {
            Signal x = Noise(static_cast<uint32_t>(3 + c), FRAMES, 0.7f);
            // In every 3000 frames, 400 are loud, 2100 quiet and 500 silent. The block lengths add
            // up to 2511 per round, so block borders fall at different places in the pattern each
            // time.
            for (int i = 0; i < FRAMES; ++i)
                x[static_cast<size_t>(i)] *= i % 3000 < 400 ? 4.0f : i % 3000 < 2500 ? 0.3f : 0.0f;
            in.push_back(std::move(x));
        }
        Signals out[2];
        for (const bool plainPath : {false, true})
        {
            // Declared before the rig so that the plain path is in force while the rig is built
            // and run, and is lifted again at the end of the pass. The vector result lands in
            // out[0], the plain one in out[1].
            std::optional<ScopedPlainPath> plain;
            if (plainPath)
                plain.emplace();
            LimiterRig rig(2.0f, 30.0f, channels);
            Signals& result = out[plainPath ? 1 : 0];
            result.assign(in.size(), Signal());
            size_t done = 0;
            for (int b = 0; done < FRAMES; ++b)
            {
                const int n = std::min(lengths[b % std::size(lengths)], FRAMES - static_cast<int>(done));
                Signals part;
                for (const Signal& x : in)
                    part.emplace_back(x.begin() + static_cast<long>(done), x.begin() + static_cast<long>(done) + n);
                const Signals got = rig.Run(part, n);
                for (size_t c = 0; c < in.size(); ++c)
                    result[c].insert(result[c].end(), got[c].begin(), got[c].end());
                done += static_cast<size_t>(n);
            }
        }
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ(out[0][static_cast<size_t>(c)], out[1][static_cast<size_t>(c)])
                << channels << " channels, channel " << c;
    }
}

namespace
{
// The state a limiter body moves on, compared bit for bit.
void ExpectSameState(const LimiterEffect& a, const LimiterEffect& b, const char* body, int channels,
                     int block)
{
    // Comparing floats directly would let -0.0 pass for 0.0 and would fail on two equal NaNs, so
    // the bit patterns are compared instead.
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    SCOPED_TRACE(testing::Message() << body << ", " << channels << " channels, block " << block);
    EXPECT_EQ(bits(a.envelope), bits(b.envelope));
    EXPECT_EQ(bits(a.peak), bits(b.peak));
    EXPECT_EQ(bits(a.smoothW1), bits(b.smoothW1));
    EXPECT_EQ(bits(a.smoothW2), bits(b.smoothW2));
    EXPECT_EQ(bits(a.reductionDb), bits(b.reductionDb));
    EXPECT_EQ(a.holdPosition, b.holdPosition);
    // The sizes cover the whole members, so a stray write outside the entries a block should touch
    // is caught too.
    EXPECT_EQ(0, std::memcmp(a.holdRing, b.holdRing, sizeof(a.holdRing)));
    EXPECT_EQ(0, std::memcmp(a.delayLines, b.delayLines, sizeof(a.delayLines)));
    EXPECT_EQ(0, std::memcmp(a.delayPositions, b.delayPositions, sizeof(a.delayPositions)));
}
} // namespace

TEST(LimiterBodies, EachVectorBodyGivesThePlainBodysBitsAtAnyLengthAndOffset)
{
    if (!VectorPathEnabled())
        GTEST_SKIP() << "no vector path on this processor";
    struct Body
    {
        const char* name;
        decltype(DynamicsKernels::limiter) limiter;
    };
    std::vector<Body> bodies = {{"SSE2", dynamicsSse2Kernels.limiter},
                                {"chosen", dynamicsVectorKernels.limiter}};
    // The AVX body is called directly, past the usual choice of body, so both the processor and
    // the table entry have to be checked first.
    if (CpuOffersAvx() && dynamicsAvxKernels.limiter != nullptr)
        bodies.push_back({"AVX", dynamicsAvxKernels.limiter});
    // Every length from 1 to 40 (the eight-, four- and one-frame parts, the
    // 32-frame delay and stretch), then longer blocks up to the largest;
    // each channel's input and output off the vector grid by its own
    // amount, which moves on with every block.
    std::vector<int> lengths;
    for (int n = 1; n <= 40; ++n)
        lengths.push_back(n);
    for (const int n : {63, 64, 65, 127, 200, 1000, 1023, 1024})
        lengths.push_back(n);
    constexpr int FRAMES = 12000;
    // The buffers have 8 spare frames, so a full block still fits at the largest offset of 7.
    // Offsets 0 to 7 cover every position of a float within an eight-float vector.
    constexpr int PAD = 8;
    // A release of 30 ms, and one of a frame, after which the states fall
    // to their denormal offsets within a silent stretch.
    for (const Body& body : bodies)
        for (const float release : {30.0f, 0.01f})
            for (const int channels : {1, 2, 3})
            {
                Signals in;
                for (int c = 0; c < channels; ++c)
                {
                    // Loud bursts the limiter attacks, quieter stretches it
                    // releases in, silence, and signed zeros and denormals.
                    Signal x = Noise(static_cast<uint32_t>(11 + c), FRAMES, 0.8f);
                    for (int i = 0; i < FRAMES; ++i)
                    {
                        float& v = x[static_cast<size_t>(i)];
                        v *= i % 2600 < 300 ? 5.0f : i % 2600 < 1900 ? 0.4f : 0.0f;
                        // Even frames get -0.0 and odd ones up to 6e-40, far below the smallest
                        // normal float of about 1.2e-38. Where i is a multiple of 7 the odd frames
                        // are +0.0.
                        if (i % 2600 >= 2300)
                            v = i % 2 == 0 ? -0.0f : 1e-40f * static_cast<float>(i % 7);
                    }
                    in.push_back(std::move(x));
                }
                LimiterRig plainRig(2.0f, release, channels);
                LimiterRig bodyRig(2.0f, release, channels);
                std::vector<Signal> inBuffers(static_cast<size_t>(channels),
                                              Signal(ProcessingModule::BLOCK_FRAMES + PAD));
                std::vector<Signal> outPlain(static_cast<size_t>(channels),
                                             Signal(ProcessingModule::BLOCK_FRAMES + PAD));
                std::vector<Signal> outBody(static_cast<size_t>(channels),
                                            Signal(ProcessingModule::BLOCK_FRAMES + PAD));
                int done = 0;
                for (int b = 0; done < FRAMES; ++b)
                {
                    const int n = std::min(lengths[static_cast<size_t>(b) % lengths.size()], FRAMES - done);
                    EffectChannels plainBlock;
                    EffectChannels bodyBlock;
                    plainBlock.count = bodyBlock.count = channels;
                    plainBlock.frames = bodyBlock.frames = n;
                    for (int c = 0; c < channels; ++c)
                    {
                        const auto k = static_cast<size_t>(c);
                        // The factors differ so that input and output rarely share an alignment:
                        // block 1 of channel 2 reads at offset 7 and writes at offset 5.
                        const int inOffset = (b + 3 * c) % PAD;
                        const int outOffset = (2 * b + c + 1) % PAD;
                        std::copy_n(in[k].begin() + done, n, inBuffers[k].begin() + inOffset);
                        plainBlock.inputs[c] = bodyBlock.inputs[c] = inBuffers[k].data() + inOffset;
                        // Both buffers are refilled before every block. A frame that one body
                        // skips, or writes outside its range, then differs from the 7.0 or the
                        // sample in the other buffer.
                        std::fill(outPlain[k].begin(), outPlain[k].end(), 7.0f);
                        std::fill(outBody[k].begin(), outBody[k].end(), 7.0f);
                        plainBlock.outputs[c] = outPlain[k].data() + outOffset;
                        bodyBlock.outputs[c] = outBody[k].data() + outOffset;
                    }
                    {
                        // The kernels are called directly on the two effects, within one scope, so
                        // both bodies work under the same conditions.
                        platform::RealtimeScope audio;
                        dynamicsPlainKernels.limiter(*plainRig.fx, plainBlock);
                        body.limiter(*bodyRig.fx, bodyBlock);
                    }
                    for (int c = 0; c < channels; ++c)
                    {
                        const auto k = static_cast<size_t>(c);
                        // The whole buffers: the frames written and nothing
                        // around them.
                        ASSERT_EQ(0, std::memcmp(outPlain[k].data(), outBody[k].data(),
                                                 outPlain[k].size() * sizeof(float)))
                            << body.name << ", " << channels << " channels, channel " << c << ", block " << b
                            << " of " << n << " frames";
                    }
                    // Checked after every block, because a difference in the state may not reach
                    // the output until later blocks.
                    ExpectSameState(*plainRig.fx, *bodyRig.fx, body.name, channels, b);
                    done += n;
                }
            }
}
