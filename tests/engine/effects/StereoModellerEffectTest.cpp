/*
 * Checks the stereo width, the pseudo-stereo delay and the gliding balance of the modeller. A
 * spread from -1 to 1 in the settings becomes a width from 0 to 1, where 0.5 leaves the signal
 * alone. In normal mode the width scales the difference between the sides; in pseudo mode it sets
 * how late the right channel comes. The pan is approached frame by frame from the centre, so tests
 * of it either run long enough to settle or follow the glide themselves. Several tests write the
 * effect's fields directly to reach states that the settings alone would not give.
 */
#include "engine/effects/StereoModellerEffect.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{

using namespace effecttest;

// The base is built first, so the effect has its channels and sample rate before the settings are
// applied.
struct StereoRig : Rig<StereoModellerEffect>
{
    explicit StereoRig(float spread, float pan = 0.0f, bool pseudo = false, int channels = 2,
                       float rate = 44100.0f)
        : Rig(channels, rate)
    {
        StereoParams settings;
        settings.spread = spread;
        settings.pan = pan;
        settings.pseudo = pseudo;
        fx->ApplySettings(settings);
    }
};

struct WidthCase
{
    float spread;
    float left;
    float right;
    float outLeft;
    float outRight;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << "spread " << c.spread;
}

class StereoWidth : public testing::TestWithParam<WidthCase>
{
};

// The mid is half the sum of the sides and the side half their difference. For 0.6 and -0.2 these
// are 0.2 and 0.4; spread 1 triples the side to 1.2, giving 1.4 and -1.0. Spread -1 removes it and
// leaves 0.2 on both. The sum of the outputs has to stay that of the inputs at every width.
TEST_P(StereoWidth, WidthScalesTheSideAndKeepsTheMid)
{
    const WidthCase c = GetParam();
    StereoRig rig(c.spread);
    const Signals out = rig.Run({Constant(c.left, 300), Constant(c.right, 300)});
    EXPECT_NEAR(out[0].back(), c.outLeft, 1e-6);
    EXPECT_NEAR(out[1].back(), c.outRight, 1e-6);
    EXPECT_NEAR(out[0].back() + out[1].back(), c.left + c.right, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Spreads, StereoWidth,
                         testing::Values(WidthCase{0.0f, 0.6f, -0.2f, 0.6f, -0.2f}, // unchanged
                                         WidthCase{-1.0f, 0.6f, -0.2f, 0.2f, 0.2f}, // mono
                                         WidthCase{1.0f, 0.6f, -0.2f, 1.4f, -1.0f}, // 2L - R, 2R - L
                                         WidthCase{-0.5f, 0.6f, -0.2f, 0.4f, 0.0f}, // half the side
                                         WidthCase{0.5f, 0.4f, 0.2f, 0.5f, 0.1f})); // twice the side

TEST(StereoModeller, AMonoInputReachesBothOutputsUnchangedAtAnyWidth)
{
    for (float spread : {-1.0f, 0.0f, 1.0f})
    {
        StereoRig rig(spread);
        rig.fx->SetInputCount(1);
        const Signal in = Sine(300.0, 0.7, 512);
        rig.Run({in});
        // The buffers are worked on in place and still hold the last block of 256 frames, so index
        // i there is frame 256 + i of the input.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR(rig.buffers[c][i], in[static_cast<size_t>(256 + i)], 1e-6)
                    << "spread " << spread << " channel " << c;
    }
}

struct PseudoCase
{
    float spread;
    float rate;
    int delay;
};

void PrintTo(const PseudoCase& c, std::ostream* os)
{
    *os << "spread " << c.spread << " at " << c.rate << " Hz";
}

class StereoPseudo : public testing::TestWithParam<PseudoCase>
{
};

// An impulse on the right marks the delay, while the left has to come through bit for bit. The
// longest delay is 10 ms, 441 frames at 44100 Hz, times the cube of the width: spread 0 is width
// 0.5, so 0.125 * 441 gives 55. At 192000 Hz the result would be 1920, which is held at 1023.
// Blocks of 512 frames make the longer delays carry over from one block to the next.
TEST_P(StereoPseudo, PseudoModeDelaysTheRightChannelByTheCubeOfTheWidth)
{
    const PseudoCase c = GetParam();
    StereoRig rig(c.spread, 0.0f, true, 2, c.rate);
    Signal right = Constant(0.0f, 2048);
    right[0] = 1.0f;
    const Signal left = Sine(100.0, 0.5, 2048, c.rate);
    const Signals out = rig.Run({left, right}, 512);
    EXPECT_EQ(testsupport::FindOnset(out[1], 0.5f), c.delay);
    EXPECT_EQ(out[0], left);
}

INSTANTIATE_TEST_SUITE_P(Widths, StereoPseudo,
                         testing::Values(PseudoCase{1.0f, 44100.0f, 441}, PseudoCase{0.0f, 44100.0f, 55},
                                         PseudoCase{-1.0f, 44100.0f, 0}, PseudoCase{1.0f, 96000.0f, 960},
                                         PseudoCase{1.0f, 192000.0f, 1023}));

TEST(StereoModeller, PseudoDelayStaysInsideItsRingForWidthsOutsideTheRange)
{
    StereoRig rig(0.0f, 0.0f, true);
    EXPECT_EQ(rig.fx->PseudoDelayFrames(-3.0f), 0);
    EXPECT_EQ(rig.fx->PseudoDelayFrames(5.0f), 1023);
    // Not-a-number fails ordinary comparisons, so a limit has to be written so that it still ends
    // up inside the ring; here it lands on the upper end.
    EXPECT_EQ(rig.fx->PseudoDelayFrames(std::nanf("")), 1023);
    // Both fields are set by hand, so the render itself meets a width outside the range, not just
    // the delay function.
    rig.fx->width = rig.fx->effectiveWidth = -3.0f;
    const Signals out = rig.Run({Noise(1, 1024), Noise(2, 1024)});
    EXPECT_TRUE(AllFinite(out[1]));
}

TEST(StereoModeller, PanGlidesToOneSideWithATimeConstantOf1800Frames)
{
    StereoRig rig(0.0f, 1.0f);
    const Signals out = rig.Run({Constant(0.5f, 44100), Constant(0.5f, 44100)}, 1024);
    // After 1800 frames the distance left to the target is e^-1, about 0.37, so the left side is
    // at about 0.184.
    EXPECT_NEAR(out[0][1800], 0.5f * std::exp(-1.0f), 2e-3);
    EXPECT_LT(std::fabs(out[0].back()), 0.5f * 1e-4f); // below -80 dB: the smoother's float steps end there
    EXPECT_EQ(out[1].back(), 0.5f);
    for (float v : out[1])
        ASSERT_EQ(v, 0.5f); // the side the pan points to stays at unity
}

// Once a step of the balance glide leaves it where it is, the modeller
// applies the settled gains to the rest of the block instead of stepping;
// the output stays the frame-by-frame glide's, bit for bit, through a
// settle, a new pan that starts the glide again, and a centre pan (whose
// gains are exactly 1).
TEST(StereoModeller, ASettledBalanceGivesTheGlidesBits)
{
    StereoRig rig(0.0f, 0.3f);
    const Signal left = Noise(41, 3 * 44100);
    const Signal right = Noise(42, 3 * 44100);
    // The test's own copy of the glide. It is never reset when the target changes, so each new pan
    // starts from wherever the last glide had got to.
    float p = 0.0f;
    float target = 0.3f;
    for (size_t done = 0; done + 1000 <= left.size(); done += 1000)
    {
        // The changes fall on block borders, as 44000 and 88000 are multiples of the block length,
        // so the expected glide turns at the same frame as the effect's.
        if (done == 44000)
            rig.fx->pan = target = -0.7f;
        if (done == 88000)
            rig.fx->pan = target = 0.0f;
        const Signals out = rig.Run({Signal(left.begin() + static_cast<long>(done), left.begin() + static_cast<long>(done) + 1000),
                                     Signal(right.begin() + static_cast<long>(done), right.begin() + static_cast<long>(done) + 1000)},
                                    1000);
        for (size_t i = 0; i < 1000; ++i)
        {
            // Width 0.5: each side keeps its own input (times 1, less 0 times the other).
            const float l = left[done + i] * 1.0f - 0.0f * right[done + i];
            const float r = right[done + i] * 1.0f - 0.0f * left[done + i];
            // Comparing bits also tells 0 from -0, which compare equal as floats.
            ASSERT_EQ(std::bit_cast<uint32_t>(out[0][i]), std::bit_cast<uint32_t>(l * StereoModellerEffect::BalanceLeft(p)))
                << "frame " << done + i;
            ASSERT_EQ(std::bit_cast<uint32_t>(out[1][i]), std::bit_cast<uint32_t>(r * StereoModellerEffect::BalanceRight(p)))
                << "frame " << done + i;
            // The step comes after both comparisons, because a frame is played with the balance
            // from before its step; the first frame is therefore at the centre. Reordering the
            // float operations could change the last bit and fail the test.
            p = p + (target - p) * StereoModellerEffect::PAN_GLIDE + 1e-28f;
        }
    }
    EXPECT_EQ(rig.fx->currentPan, p);
}

TEST(StereoModeller, OtherOutputCountsPassTheInputsAndSilenceOutputsWithoutOne)
{
    // Full width and a pan hard to one side would change the signal plainly if the stereo
    // processing ran for three outputs.
    StereoRig rig(1.0f, 1.0f);
    rig.fx->SetInputCount(1);
    rig.fx->SetOutputCount(3);
    // Leftovers of another module in the shared scratch set.
    for (int c = 0; c < 3; ++c)
        std::fill(rig.fx->scratchSets[0][c], rig.fx->scratchSets[0][c] + 1024, 7.0f);
    const Signal in = Sine(200.0, 0.8, 256);
    std::copy(in.begin(), in.end(), rig.buffers[0]);
    // The marks tell failures apart: 0.3 left in an output means that it was not written, 7.0 that
    // the scratch leaked into it.
    std::fill(rig.buffers[1], rig.buffers[1] + 256, 0.3f);
    std::fill(rig.buffers[2], rig.buffers[2] + 256, 0.3f);
    rig.Block(256);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(rig.buffers[0][i], in[static_cast<size_t>(i)]);
        ASSERT_EQ(rig.buffers[1][i], 0.0f);
        ASSERT_EQ(rig.buffers[2][i], 0.0f);
    }
}

TEST(StereoModeller, ModulationMovesTheWidthOverItsWholeRange)
{
    StereoRig rig(0.0f);
    // Half the offset is added to the width: 0.5 - 1.0 / 2 = 0, which is mono, so both sides end
    // at the mid of 0.6 and -0.2.
    rig.fx->modulationOffset = -1.0f;
    rig.fx->parametersChanged = 1;
    const Signals out = rig.Run({Constant(0.6f, 64), Constant(-0.2f, 64)}, 64);
    EXPECT_EQ(rig.fx->effectiveWidth, 0.0f);
    EXPECT_NEAR(out[0].back(), 0.2f, 1e-6);
    EXPECT_NEAR(out[1].back(), 0.2f, 1e-6);
}

} // namespace
