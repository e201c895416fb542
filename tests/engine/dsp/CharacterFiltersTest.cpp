// The phaser filter, the brindle filter model and the ladder filter.
#include "tests/engine/dsp/FilterRig.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <span>

namespace
{

using namespace dsptest;

// ---- phaser ----

TEST(PhaserFilter, CutoffSetsTheAllPassAndResonanceTheFeedback)
{
    struct Case
    {
        float cutoff, resonance;
        float allpass, feedback;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.98f / 1.02f, 0.0f}, Case{1.0f, 1.0f, 0.65f / 1.35f, 0.85f},
                          Case{-1.0f, 2.0f, 0.98f / 1.02f, 0.85f}, Case{3.0f, -0.5f, 0.65f / 1.35f, 0.0f},
                          Case{0.3f, 0.5f, 0.0f, 0.425f}})
    {
        FilterRig rig(FilterKind::PHASER, c.cutoff, c.resonance);
        const auto& f = rig.As<PhaserFilter>();
        if (c.allpass != 0.0f)
        {
            EXPECT_NEAR(f.allpassCoefficient, c.allpass, 2e-6f) << "cutoff " << c.cutoff;
        }
        EXPECT_NEAR(f.feedback, c.feedback, 1e-6f) << "resonance " << c.resonance;
    }
    // The curve between the ends rises exponentially.
    FilterRig low(FilterKind::PHASER, 0.3f, 0.0f), high(FilterKind::PHASER, 0.7f, 0.0f);
    const auto step = [](FilterRig& r)
    {
        const float a = r.As<PhaserFilter>().allpassCoefficient;
        return (1.0f - a) / (1.0f + a);
    };
    EXPECT_GT(step(high) - step(low), 2.0f * (step(low) - 0.02f));
}

// The first frequency where the mix of input and all-pass output cancels.
double FirstNotch(float cutoff, float resonance)
{
    double best = 1e9, bestHz = 0.0;
    for (double hz = 100.0; hz < 20000.0; hz *= 1.03)
    {
        const double g = MeasureGain(FilterKind::PHASER, cutoff, resonance, hz, 0.25f);
        if (g < best)
            best = g, bestHz = hz;
        if (best < 0.2 && g > 2.0 * best)
            break; // past the first notch
    }
    return best < 0.2 ? bestHz : 0.0;
}

TEST(PhaserFilter, PassesBothEndsAndCutsNotchesThatTheCutoffMoves)
{
    // Without feedback the stages pass both ends unchanged. With it, the
    // fed-back output (one frame late) adds in phase at DC and against it at
    // Nyquist: x / (1 - 0.85) and x / (1 + 0.85), mixed half with the input.
    EXPECT_NEAR(MeasureGain(FilterKind::PHASER, 0.5f, 0.0f, 0.0), 1.0, 1e-4);
    EXPECT_NEAR(MeasureGain(FilterKind::PHASER, 0.5f, 0.0f, 22050.0), 1.0, 1e-4);
    EXPECT_NEAR(MeasureGain(FilterKind::PHASER, 0.5f, 1.0f, 0.0), 0.5 / 0.15 + 0.5, 1e-3);
    EXPECT_NEAR(MeasureGain(FilterKind::PHASER, 0.5f, 1.0f, 22050.0), 0.5 / 1.85 + 0.5, 1e-3);
    const double low = FirstNotch(0.2f, 0.0f), high = FirstNotch(0.8f, 0.0f);
    ASSERT_GT(low, 0.0);
    ASSERT_GT(high, 0.0);
    EXPECT_GT(high, 2.0 * low);
    // The notch is deep: the all-pass output meets the input in opposition.
    EXPECT_LT(MeasureGain(FilterKind::PHASER, 0.2f, 0.0f, low), 0.05);
}

TEST(PhaserFilter, DisplayCurveFollowsCutoffAndResonance)
{
    FilterRig rig(FilterKind::PHASER, 0.25f, 0.0f);
    double curve[64];
    std::fill(curve, curve + 64, -1.0);
    rig.filter->GetMagnitudeResponse(curve, 0);
    EXPECT_EQ(curve[0], -1.0);
    rig.filter->GetMagnitudeResponse(curve, 64);
    // Resonance 0: a swing of 0.5 around 2; resonance 1: 2.5.
    const auto swing = [&] { return *std::max_element(curve, curve + 64) - *std::min_element(curve, curve + 64); };
    EXPECT_LE(swing(), 1.0 + 1e-9);
    EXPECT_GT(swing(), 0.9);
    rig.As<PhaserFilter>().resonance = 1.0f;
    rig.filter->GetMagnitudeResponse(curve, 64);
    EXPECT_GT(swing(), 4.0);
}

// ---- brindle ----

TEST(BrindleFilter, CutoffIsAPitchFromNote20ToNote120)
{
    struct Case
    {
        float cutoff;
        double hz;
    };
    for (const Case& c : {Case{0.0f, 25.96}, Case{0.49f, 440.0}, Case{1.0f, 8372.0}, Case{-1.0f, 25.96},
                          Case{0.61f, 440.0 * 2.0}})
    {
        FilterRig rig(FilterKind::BRINDLE, c.cutoff, 0.0f);
        const auto& f = rig.As<BrindleFilter>();
        EXPECT_NEAR(f.cutoffHz, c.hz, 0.0005 * c.hz) << "cutoff " << c.cutoff;
        EXPECT_NEAR(f.cutoffAngle / (2.0 * PI) * 44100.0, c.hz / 2.0, 0.0005 * c.hz) << "cutoff " << c.cutoff;
    }
}

TEST(BrindleFilter, ResonanceNarrowsTheStagesAndRaisesTheTuningLimit)
{
    struct Case
    {
        float resonance;
        float damping1, damping2, limit;
    };
    for (const Case& c : {Case{0.0f, 1.76f, 1.808f, 0.7352f}, Case{1.0f, 0.12f, 0.496f, 1.4113f},
                          Case{0.5f, 0.6f, 0.88f, 0.99999875f}, Case{2.0f, 0.12f, 0.496f, 1.4113f}})
    {
        FilterRig rig(FilterKind::BRINDLE, 1.0f, c.resonance);
        const auto& f = rig.As<BrindleFilter>();
        EXPECT_NEAR(f.damping1, c.damping1, 1e-5f) << "resonance " << c.resonance;
        EXPECT_NEAR(f.damping2, c.damping2, 1e-5f) << "resonance " << c.resonance;
        EXPECT_NEAR(f.tuneLimit1, c.limit, 1e-4f) << "resonance " << c.resonance;
        EXPECT_EQ(f.tuneLimit2, f.tuneLimit1);
        // 8372 Hz at 44.1 kHz asks for 1.1928: the limit holds it below
        // resonance 0.757.
        EXPECT_NEAR(f.tune1, std::min(1.1928f, c.limit), 1e-4f) << "resonance " << c.resonance;
        EXPECT_EQ(f.tune2, f.tune1);
    }
}

TEST(BrindleFilter, ClipIsSoftInsideFourAndFlatBeyond)
{
    EXPECT_FLOAT_EQ(BrindleFilter::Clip(4.0f), 0.2667f);
    EXPECT_FLOAT_EQ(BrindleFilter::Clip(5.0f), 0.2667f);
    EXPECT_FLOAT_EQ(BrindleFilter::Clip(-2.0f), -0.200025f);
    EXPECT_FLOAT_EQ(BrindleFilter::Clip(-9.0f), -0.2667f);
    EXPECT_NEAR(BrindleFilter::Clip(3.9999f), 0.2667f, 1e-5f);
    EXPECT_NEAR(BrindleFilter::Clip(0.001f), 0.00013335f - 0.01666875e-6f, 1e-10f);
}

TEST(BrindleFilter, IsALowPassWithAResonantPeak)
{
    // Cutoff 440 Hz. Two octaves below it passes at its DC level, two
    // octaves above it is far down.
    const double below = MeasureGain(FilterKind::BRINDLE, 0.49f, 0.0f, 110.0, 0.05f);
    const double above = MeasureGain(FilterKind::BRINDLE, 0.49f, 0.0f, 1760.0, 0.05f);
    const double dc = MeasureGain(FilterKind::BRINDLE, 0.49f, 0.0f, 0.0, 0.05f);
    // At DC: low2 = d2 (x - clip (low2)), about 0.13335 low2 fed back.
    EXPECT_NEAR(dc, 1.808 / (1.0 + 0.13335 * 1.808), 0.01);
    EXPECT_NEAR(below, dc, 0.1 * dc);
    EXPECT_LT(above, 0.03 * dc);
    double peak = 0.0;
    for (double hz = 300.0; hz < 650.0; hz *= 1.04)
        peak = std::max(peak, MeasureGain(FilterKind::BRINDLE, 0.49f, 1.0f, hz, 0.05f));
    EXPECT_GT(peak, 2.0 * MeasureGain(FilterKind::BRINDLE, 0.49f, 1.0f, 0.0, 0.05f));
}

// The first stage's anti-denormal offset leaves a constant at the output of
// a silent filter that grows as the tuning falls; at the lowest cutoff it
// must still lie below the activity threshold, or the filter never lets its
// owner stop.
TEST(BrindleFilter, DrainsEvenAtTheLowestCutoff)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        FilterRig rig(std::make_unique<BrindleFilter>(), 2, rate);
        rig.As<BrindleFilter>().SetCutoffAndResonance(0.0f, 0.0f);
        rig.filter->Update();
        rig.buffers.FillNoise(4);
        rig.Block(1024);
        int blocks = 0;
        while (rig.filter->IsActive() && blocks < 2000)
        {
            rig.buffers.Fill(0.0f);
            rig.Block(1024);
            ++blocks;
        }
        EXPECT_FALSE(rig.filter->IsActive()) << rate << " Hz";
        EXPECT_LT(testsupport::Peak(std::span<const float>(rig.buffers[0], 1024)), 1e-6f) << rate << " Hz";
    }
}

TEST(BrindleFilter, PowerCurveStartsAtTheDcPowerAndMarksPointsAboveNyquist)
{
    FilterRig rig(FilterKind::BRINDLE, 0.49f, 0.0f);
    double curve[32];
    rig.filter->GetMagnitudeResponse(curve, 32);
    // Without the clipped feedback the linear stages pass damping2^2 of the
    // power at DC.
    EXPECT_NEAR(curve[0], 1.808 * 1.808, 0.01);
    EXPECT_LT(curve[31], 1e-6 * curve[0]);
    // At 22.05 kHz the grid's top reaches beyond Nyquist.
    FilterRig slow(std::make_unique<BrindleFilter>(), 1, 22050.0f);
    slow.As<BrindleFilter>().SetCutoffAndResonance(0.49f, 0.0f);
    slow.filter->GetMagnitudeResponse(curve, 32);
    EXPECT_EQ(curve[31], FLT_MAX);
    EXPECT_LT(curve[0], FLT_MAX);
}

// ---- ladder ----

TEST(LadderFilter, SaturationIsSoftInsideFiftyAndFlatBeyond)
{
    struct Case
    {
        float in, out;
    };
    for (const Case& c : {Case{50.0f, 25.0f}, Case{60.0f, 25.0f}, Case{-10.0f, -9.0f}, Case{-60.0f, -25.0f},
                          Case{1.0f, 0.99f}, Case{0.0f, 0.0f}})
        EXPECT_FLOAT_EQ(LadderFilter::Saturate(c.in), c.out) << c.in;
}

TEST(LadderFilter, PoleFollowsThePitchAndResonanceTheFeedback)
{
    FilterRig top(FilterKind::LADDER, 1.0f, 1.0f);
    EXPECT_NEAR(top.As<LadderFilter>().pole, 0.5964f, 1e-4f); // 8372 Hz at 44.1 kHz
    EXPECT_EQ(top.As<LadderFilter>().feedbackGain, 4.0f);
    FilterRig open(FilterKind::LADDER, 0.49f, 0.0f);
    EXPECT_NEAR(open.As<LadderFilter>().pole, 0.5f * 440.0f * 6.283f / 44100.0f, 1e-5f);
    EXPECT_EQ(open.As<LadderFilter>().feedbackGain, 0.0f);
    // Far above 11 kHz (at 22.05 kHz the top note is 8372 Hz too, the angle
    // is twice as wide) the stage angle holds at 1.57.
    FilterRig slow(std::make_unique<LadderFilter>(), 1, 22050.0f);
    slow.As<LadderFilter>().SetCutoffAndResonance(1.0f, 0.0f);
    EXPECT_NEAR(slow.As<LadderFilter>().pole, 0.785f, 1e-6f);
}

TEST(LadderFilter, ConstantSettlesAtTheStageLossOverOnePlusTheFeedback)
{
    for (float cutoff : {0.3f, 0.7f})
        for (int k = 0; k <= 3; ++k)
        {
            FilterRig rig(FilterKind::LADDER, cutoff, static_cast<float>(k) / 4.0f);
            const float p = rig.As<LadderFilter>().pole;
            const std::vector<float> out = rig.Run(std::vector<float>(16384, 0.01f));
            const double expected = 0.01 * (1.0 - p / 1.3) / (1.0 + k);
            EXPECT_NEAR(out.back(), expected, 0.001 * expected) << "cutoff " << cutoff << " k " << k;
        }
}

TEST(LadderFilter, IsALowPassWhoseResonancePeaksNearTheCutoff)
{
    const double below = MeasureGain(FilterKind::LADDER, 0.49f, 0.0f, 110.0, 0.05f);
    const double above = MeasureGain(FilterKind::LADDER, 0.49f, 0.0f, 3520.0, 0.05f);
    EXPECT_LT(above, 0.01 * below);
    double peak = 0.0;
    for (double hz = 300.0; hz < 700.0; hz *= 1.04)
        peak = std::max(peak, MeasureGain(FilterKind::LADDER, 0.49f, 0.9f, hz, 0.05f));
    EXPECT_GT(peak, 2.0 * MeasureGain(FilterKind::LADDER, 0.49f, 0.9f, 0.0, 0.05f));
}

TEST(LadderFilter, PowerCurveIsTheIdealLadder)
{
    FilterRig rig(FilterKind::LADDER, 0.49f, 0.5f);
    double curve[40];
    rig.filter->GetMagnitudeResponse(curve, 40);
    // Far below the corner: 1 / (1 + k)^2 with k = 2.
    EXPECT_NEAR(curve[0], 1.0 / 9.0, 1e-3);
    // Far above it falls by 24 dB per octave (power: 2^-8 per octave).
    const double octaves = 10.9657841 * 4.0 / 40.0;
    EXPECT_NEAR(std::log2(curve[39] / curve[35]), -8.0 * octaves, 0.2);
}

} // namespace
