#include "engine/effects/DelayEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{

using namespace effecttest;

struct DelayRig : Rig<DelayEffect>
{
    DelayRig(int channels, float timeMs, float feedback, float damping = 0.0f, float panning = 0.0f,
             float rate = 44100.0f)
        : Rig(channels, rate)
    {
        fx->SetParameters(timeMs, damping, feedback, panning);
    }
};

// Indices of the frames whose magnitude exceeds `threshold`.
std::vector<size_t> Peaks(const Signal& x, float threshold)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            at.push_back(i);
    return at;
}

struct TimeCase
{
    float rate;
    float timeMs;
    int32_t frames;
};

void PrintTo(const TimeCase& c, std::ostream* os)
{
    *os << c.timeMs << " ms at " << c.rate << " Hz";
}

class DelayTime : public testing::TestWithParam<TimeCase>
{
};

} // namespace

TEST_P(DelayTime, TimeBecomesTheDistanceFromReadToWritePosition)
{
    const TimeCase c = GetParam();
    DelayRig rig(1, c.timeMs, 0.5f, 0.0f, 0.0f, c.rate);
    EXPECT_EQ(rig.fx->DelayFrames(), c.frames % DelayEffect::RING_FRAMES);
    // A running delay took its read position with it: a new time counts
    // from there.
    rig.Run({Constant(0.0f, 777)});
    rig.fx->SetParameters(c.timeMs, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(rig.fx->DelayFrames(), c.frames % DelayEffect::RING_FRAMES);
}

INSTANTIATE_TEST_SUITE_P(Times, DelayTime,
                         testing::Values(TimeCase{44100.0f, 5.0f, 220}, TimeCase{44100.0f, 2900.0f, 127890},
                                         TimeCase{44100.0f, 5800.0f, 255780}, TimeCase{48000.0f, 500.0f, 24000},
                                         // Beyond the ring: the write position meets the read position.
                                         TimeCase{96000.0f, 2900.0f, DelayEffect::RING_FRAMES},
                                         TimeCase{44100.0f, -3.0f, 0}));

TEST(DelaySettings, FeedbackDampingAndTheSyncedTime)
{
    DelayRig rig(2, 100.0f, 1.0f, 1.0f, 0.25f);
    EXPECT_FLOAT_EQ(rig.fx->feedback, 0.98f);
    EXPECT_FLOAT_EQ(rig.fx->lowpassCoefficient, 0.3f);
    EXPECT_FLOAT_EQ(rig.fx->crossFeed, 0.25f);

    // A quarter note at 120 bpm is 500 ms; a synced time is limited to 5800 ms.
    DelayParams settings;
    settings.timeNote.synced = true;
    settings.time = 1.0f;
    rig.fx->ApplySettings(settings, 120.0f);
    EXPECT_EQ(rig.fx->DelayFrames(), 22050);
    settings.time = 64.0f;
    rig.fx->ApplySettings(settings, 120.0f);
    EXPECT_EQ(rig.fx->DelayFrames(), 255780);
}

TEST(DelayEchoes, AnImpulseEchoesEveryDistancePlusOneFrameAtPowersOfTheFeedback)
{
    // Mono, no damping: the echoes sit at k (D + 1) with g^k.
    DelayRig rig(1, 10.0f, 0.5f);
    const int32_t d = rig.fx->DelayFrames();
    ASSERT_EQ(d, 441);
    Signal in = Constant(0.0f, 4 * (d + 1) + 10);
    in[0] = 1.0f;
    const Signal out = rig.RunMono(in, 100);
    const float g = 0.98f * 0.5f;
    ASSERT_EQ(Peaks(out, 1e-6f), (std::vector<size_t>{size_t(d + 1), size_t(2 * (d + 1)), size_t(3 * (d + 1)),
                                                        size_t(4 * (d + 1))}));
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(out[static_cast<size_t>(k * (d + 1))], std::pow(g, k), 1e-6) << "echo " << k;
}

TEST(DelayEchoes, FullPanningSendsALeftImpulseLeftRightLeft)
{
    DelayRig rig(2, 5.0f, 0.6f, 0.0f, 1.0f);
    const int32_t lap = rig.fx->DelayFrames() + 1;
    Signal left = Constant(0.0f, 4 * lap + 5);
    Signal right = left;
    left[0] = 1.0f;
    right[3] = 1.0f; // ignored at full panning
    const Signals out = rig.Run({left, right}, 64);
    const float g = 0.98f * 0.6f;
    const std::vector<size_t> echoes{size_t(lap), size_t(2 * lap), size_t(3 * lap), size_t(4 * lap)};
    EXPECT_EQ(Peaks(out[0], 1e-7f), (std::vector<size_t>{echoes[0], echoes[2]}));
    EXPECT_EQ(Peaks(out[1], 1e-7f), (std::vector<size_t>{echoes[1], echoes[3]}));
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(out[(k - 1) % 2][echoes[static_cast<size_t>(k - 1)]], std::pow(g, k), 1e-6) << "echo " << k;
}

TEST(DelayEchoes, ThreeChannelsRunIndependentLines)
{
    DelayRig rig(3, 5.0f, 0.5f, 0.0f, 1.0f);
    const size_t lap = static_cast<size_t>(rig.fx->DelayFrames() + 1);
    Signals in(3, Constant(0.0f, static_cast<int>(2 * lap + 10)));
    in[1][5] = 1.0f;
    const Signals out = rig.Run(in, 128);
    // Silent but for the damping states' anti-denormal offset.
    EXPECT_LT(testsupport::Peak(out[0]), 1e-20f);
    EXPECT_LT(testsupport::Peak(out[2]), 1e-20f);
    EXPECT_EQ(Peaks(out[1], 1e-7f), (std::vector<size_t>{lap + 5, 2 * lap + 5}));
}

TEST(DelayEchoes, ZeroFeedbackLeavesTheWetSignalSilent)
{
    DelayRig rig(2, 5.0f, 0.0f);
    const Signals out = rig.Run({Noise(3, 2000), Noise(4, 2000)});
    EXPECT_LT(testsupport::Peak(out[0]), 1e-20f);
    EXPECT_LT(testsupport::Peak(out[1]), 1e-20f);
}

TEST(DelayHandOver, TheLiveDelayTakesTheNewDistanceFromItsReadPositionAndKeepsItsEchoes)
{
    DelayRig live(1, 100.0f, 0.5f);
    Signal in = Constant(0.0f, 1000);
    in[10] = 1.0f;
    live.RunMono(in, 250);
    ASSERT_EQ(live.fx->line.readPosition, 1000);

    DelayEffect scratch;
    scratch.DisableDelayStorage();
    scratch.SetSampleRate(44100.0f);
    scratch.SetParameters(500.0f, 0.0f, 0.5f, 0.0f);
    ASSERT_EQ(scratch.line.readPosition, 0);
    ASSERT_EQ(scratch.line.writePosition, 22050);
    EXPECT_FALSE(scratch.line.storage.IsAllocated());
    live.fx->CopySettings(scratch);
    EXPECT_EQ(live.fx->line.writePosition, 23050);
    EXPECT_EQ(live.fx->line.readPosition, 1000);

    // The impulse written at the old distance still comes back where it
    // was going to.
    const int32_t oldEcho = 10 + 4410 + 1;
    const Signal out = live.RunMono(Constant(0.0f, 4000), 250);
    EXPECT_EQ(testsupport::FindOnset(out, 1e-6f), oldEcho - 1000);
}

TEST(DelayTail, ActiveUntilOneLapAfterTheLastLoudSampleWasRead)
{
    DelayRig rig(1, 5.0f, 0.0f); // no feedback: the ring only ever holds silence
    rig.fx->SetActive(true);
    EXPECT_TRUE(rig.fx->IsActive());
    rig.Run({Constant(0.0f, DelayEffect::RING_FRAMES - 1)}, 1024);
    EXPECT_TRUE(rig.fx->IsActive());
    rig.Run({Constant(0.0f, 1)});
    EXPECT_FALSE(rig.fx->IsActive());

    // Feedback keeps the echoes in the ring: loud samples move the mark on,
    // and the delay goes quiet one lap after the last one above 2^-16.
    DelayRig echo(1, 100.0f, 0.3f);
    Signal in = Constant(0.0f, 64);
    in[0] = 1.0f;
    echo.fx->SetActive(true);
    const int32_t lap = echo.fx->DelayFrames() + 1;
    // The k-th arrival of the impulse is read at frame k lap - 1 with g^k.
    int frames = 0;
    echo.RunMono(in, 64);
    frames += 64;
    while (echo.fx->IsActive() && frames < 2 * DelayEffect::RING_FRAMES)
    {
        echo.RunMono(Constant(0.0f, 256), 256);
        frames += 256;
    }
    const double g = 0.98 * 0.3;
    const int loudReads = static_cast<int>(std::floor(std::log(1.52587890625e-05) / std::log(g)));
    const int lastLoudRead = loudReads * lap - 1;
    EXPECT_GE(frames, lastLoudRead + DelayEffect::RING_FRAMES + 1);
    EXPECT_LE(frames, lastLoudRead + DelayEffect::RING_FRAMES + 256);
}
