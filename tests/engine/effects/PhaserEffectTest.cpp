/*
 * Checks the phaser's derived values against numbers worked out in the tests, and its sound
 * against the ideal response of four all-pass sections. Apart from the coefficient test, each test
 * builds its own rig, which applies the settings on construction, and then reads the effect's
 * internals or passes signals through it in blocks. The tone test feeds the effect's buffers by
 * hand, because it first changes the dry level directly.
 */
#include "engine/effects/PhaserEffect.h"
#include "engine/effects/SweepLfo.h"

#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{

using namespace effecttest;

struct PhaserRig : Rig<PhaserEffect>
{
    explicit PhaserRig(int channels = 2, PhaserParams settings = {}) : Rig(channels)
    {
        fx->ApplySettings(settings, 120.0f);
    }
};

} // namespace

TEST(PhaserCoefficient, TheSweepReachesAHalfAtItsTopAndStaysNearOneAtItsBottom)
{
    struct Case
    {
        float depth, s, a;
    };
    // Depth 0 cancels the sweep value and a sweep value near 0 cancels the depth, so both of those
    // cases land on this same coefficient, about 0.962.
    const float rest = (1.0f - 0.01916665956377983f) / (1.0f + 0.01916665956377983f);
    for (const Case c : {Case{1.0f, 1.0f, 0.5f}, Case{1.0f, -1.0f, 0.98356f}, Case{0.0f, 1.0f, rest},
                         Case{0.5f, 0.000001f, rest}})
        EXPECT_NEAR(PhaserEffect::AllpassCoefficient(c.depth, c.s), c.a, 2e-5) << c.depth << " " << c.s;
}

TEST(PhaserSettings, FeedbackScaleAndPhaseLead)
{
    PhaserParams settings;
    settings.feedback = 1.0f;
    settings.phase = 1.0f;
    PhaserRig rig(2, settings);
    EXPECT_FLOAT_EQ(rig.fx->feedback, 0.85f);
    // The difference counts in turns, so full phase means a quarter-turn lead. Adding 1 before
    // wrapping keeps it positive when only lfos[1] has begun a new turn: 0.10 - 0.85 + 1 = 0.25.
    EXPECT_NEAR(sweeplfo::Wrap(sweeplfo::Phase(rig.fx->lfos[1]) - sweeplfo::Phase(rig.fx->lfos[0]) + 1.0), 0.25,
                1e-5);
    // The lead holds after the sweep has run on and new settings arrive.
    rig.Run({Noise(1, 5000), Noise(2, 5000)});
    PhaserEffect scratch;
    scratch.SetSampleRate(44100.0f);
    settings.phase = 0.5f;
    scratch.ApplySettings(settings, 120.0f);
    rig.fx->CopySettings(scratch);
    EXPECT_NEAR(sweeplfo::Wrap(sweeplfo::Phase(rig.fx->lfos[1]) - sweeplfo::Phase(rig.fx->lfos[0]) + 1.0), 0.125,
                1e-5);
}

TEST(PhaserSound, EvenChannelsShareLfoZeroAndChannelsNeverLeakIntoEachOther)
{
    PhaserParams settings;
    settings.feedback = 1.0f;
    settings.phase = 1.0f;
    PhaserRig rig(3, settings);
    const Signal noise = Noise(7, 6000);
    const Signals out = rig.Run({noise, Constant(0.0f, 6000), noise}, 512);
    for (size_t i = 0; i < noise.size(); ++i)
        ASSERT_EQ(out[0][i], out[2][i]) << i;
    // The feedback comes from each channel's own last section.
    EXPECT_LT(testsupport::Peak(out[1]), 1e-20f);
    // Two silent outputs would also pass the equality check above, so channel 0 must be audible.
    EXPECT_GT(testsupport::Peak(out[0]), 0.1f);
}

TEST(PhaserSound, WithTheDrySignalAToneAtTheChainsHalfTurnIsCancelled)
{
    // Depth 0 holds the sections' coefficient still; with the dry signal at
    // full level the output is (1 + H^4) x, which vanishes where the four
    // sections together turn the phase by half a cycle.
    PhaserParams settings;
    settings.depth = 0.0f;
    settings.feedback = 0.0f;
    PhaserRig rig(1, settings);
    rig.fx->dryLevel = 1.0f;
    rig.fx->AllocateChannelBuffers(0, 1);
    rig.fx->SettleRamps();
    const double a = PhaserEffect::AllpassCoefficient(0.0f, 0.0f);
    auto response = [a](double hz)
    {
        const std::complex<double> delay = std::polar(1.0, -2.0 * PI * hz / 44100.0);
        const std::complex<double> h = (a - delay) / (1.0 - a * delay);
        return std::abs(1.0 + h * h * h * h);
    };
    // The scan moves in 1 Hz steps, so it lands beside the exact null; the assertion after it
    // makes sure the remainder is small enough.
    double notch = 20.0;
    for (double hz = 20.0; hz < 20000.0; hz += 1.0)
        if (response(hz) < response(notch))
            notch = hz;
    ASSERT_LT(response(notch), 0.01);

    // Three times the notch lies well away from the null, so an effect that merely went silent
    // would fail there. At the notch the expected amplitude is below 0.5 x 0.01 = 0.005.
    for (const double hz : {notch, notch * 3.0})
    {
        const Signal tone = Sine(hz, 0.5, 8192);
        Signal out(tone.size());
        for (size_t done = 0; done < tone.size(); done += 512)
        {
            std::copy_n(tone.begin() + static_cast<long>(done), 512, rig.fx->inputs[0]);
            rig.fx->SetBlockLength(512);
            rig.fx->Process(0, true);
            std::copy_n(rig.fx->outputs[0], 512, out.begin() + static_cast<long>(done));
        }
        EXPECT_NEAR(Amplitude(out, 4096, hz), 0.5 * response(hz), 0.005) << hz << " Hz";
    }
}

TEST(PhaserTail, ActiveWhileItsMemoriesRing)
{
    PhaserParams settings;
    settings.feedback = 1.0f;
    PhaserRig rig(2, settings);
    rig.fx->SetActive(true);
    rig.Run({Noise(1, 1024), Noise(2, 1024)});
    rig.fx->SetActive(false);
    EXPECT_TRUE(rig.fx->IsActive());
    int frames = 0;
    // The cap, ten seconds at 44100 Hz, ends the loop if the tail never dies, and the check below
    // then fails.
    while (rig.fx->IsActive() && frames < 441000)
    {
        rig.Run({Constant(0.0f, 256), Constant(0.0f, 256)});
        frames += 256;
    }
    EXPECT_FALSE(rig.fx->IsActive());
    EXPECT_GT(frames, 0);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < PhaserEffect::STAGES; ++j)
            EXPECT_LE(std::fabs(rig.fx->outputMemory[c][j]), PhaserEffect::LOUD_LEVEL);
}
