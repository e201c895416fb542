// The versatile three-stage filter: its controls, its sound, its level
// compensation, its settings hand-over and its modulation.
#include "tests/engine/dsp/FilterRig.h"

#include "engine/dsp/ControlRate.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{

using namespace dsptest;

// A versatile filter as an insert slot first builds it: rate, then the
// parameter block's values (all amounts 0 by default), then Update.
struct Versatile
{
    explicit Versatile(int channels = 1, float rate = 44100.0f)
        : rig(std::make_unique<VersatileFilter>(), channels, rate), f(rig.As<VersatileFilter>())
    {
        f.SetCutoffAndResonance(0.4f, 0.0f);
        f.SetFilterGain(0.5f);
        f.Update();
    }

    FilterRig rig;
    VersatileFilter& f;
};

double StageHz(const VersatileFilter& f, int stage)
{
    return f.omega[stage] / 6.283 * f.sampleRate;
}

TEST(VersatileFilter, DefaultsPassTheInputUnchanged)
{
    Versatile v(2);
    v.f.SetShift2(0.0f);
    v.f.SetShift3(0.0f);
    Channels noise(2, 4096);
    noise.FillNoise(2);
    for (int b = 0; b < 4; ++b)
    {
        for (int c = 0; c < 2; ++c)
            std::copy(noise[c] + b * 1024, noise[c] + (b + 1) * 1024, v.rig.buffers[c]);
        v.rig.Block(1024);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(v.rig.buffers[c], noise[c] + b * 1024, 1024 * sizeof(float)), 0)
                << "block " << b << " channel " << c;
    }
}

TEST(VersatileFilter, GainSpansThirtyDecibelsEachWayAndRampsOverATwentiethOfASecond)
{
    struct Case
    {
        float setting;
        double gain;
    };
    for (const Case& c : {Case{0.0f, 0.0316228}, Case{0.5f, 1.0}, Case{1.0f, 31.6228}, Case{-3.0f, 0.0316228},
                          Case{0.75f, 5.62341}})
    {
        VersatileFilter f;
        f.SetFilterGain(c.setting);
        EXPECT_NEAR(f.filterGain, c.gain, 1e-5 * c.gain) << c.setting;
    }

    // A new gain handed over ramps there: after 1/20 s the gain has covered
    // 1 - 1/e of the way.
    Versatile live;
    VersatileFilter temp;
    temp.SetSampleRate(44100.0f);
    temp.SetCutoffAndResonance(0.4f, 0.0f);
    temp.SetFilterGain(0.0f);
    live.f.CopySettings(temp);
    const std::vector<float> out = live.rig.Run(std::vector<float>(4096, 1.0f));
    const double target = 0.0316228;
    EXPECT_NEAR(out[0], 1.0 - (1.0 - target) * 20.0 / 44100.0, 1e-6);
    EXPECT_NEAR(out[2204], target + (1.0 - target) * std::exp(-1.0), 2e-3);
    EXPECT_NEAR(out[4095], target + (1.0 - target) * std::exp(-4096.0 / 2205.0), 2e-3);
}

TEST(VersatileFilter, MorphCrossFadesLowBandAndHighWeights)
{
    struct Case
    {
        float type;
        float low, band, high;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f, 0.0f}, Case{0.25f, 0.5f, 0.5f, 0.0f}, Case{0.5f, 0.0f, 1.0f, 0.0f},
                          Case{0.75f, 0.0f, 0.5f, 0.5f}, Case{1.0f, 0.0f, 0.0f, 1.0f}, Case{4.0f, 0.0f, 0.0f, 1.0f}})
    {
        VersatileFilter f;
        f.SetType2(c.type, true);
        EXPECT_FLOAT_EQ(f.weights[1][0], c.low) << c.type;
        EXPECT_FLOAT_EQ(f.weights[1][1], c.band) << c.type;
        EXPECT_FLOAT_EQ(f.weights[1][2], c.high) << c.type;
        EXPECT_FLOAT_EQ(f.baseType[1], std::min(c.type, 1.0f));
    }
}

TEST(VersatileFilter, CutoffSpansNotes20To131AndResonanceLimitsTheStage)
{
    Versatile v;
    v.f.SetCutoff(0.0f);
    EXPECT_FLOAT_EQ(v.f.note, 20.0f);
    EXPECT_NEAR(v.f.cutoffAngle * 44100.0 / PI, 25.96, 0.01);
    v.f.SetCutoff(1.0f);
    EXPECT_FLOAT_EQ(v.f.note, 131.0f);
    EXPECT_NEAR(v.f.cutoffAngle * 44100.0 / PI, 15804.0, 1.0);
    // Without resonance stage 1 stops rising at 0.7352 (5160 Hz).
    EXPECT_FLOAT_EQ(v.f.omega[0], 0.7352f);
    EXPECT_NEAR(StageHz(v.f, 0), 5160.0, 1.0);

    struct Case
    {
        float resonance;
        float damping, limit;
    };
    for (const Case& c : {Case{1.0f, 0.04f, 1.392f}, Case{0.5f, 0.7f, (1.3075f + 0.65f) * 0.293f * 0.65f + 0.7352f},
                          Case{0.0f, 2.0f, 0.7352f}})
    {
        v.f.SetResonance1(c.resonance, true);
        EXPECT_NEAR(v.f.damping[0], c.damping, 1e-6f) << c.resonance;
        EXPECT_NEAR(v.f.omegaLimit[0], c.limit, 1e-4f) << c.resonance;
        EXPECT_EQ(v.f.omega[0], std::min(v.f.omegaLimit[0], static_cast<float>(15804.0 * 6.283 / 44100.0)));
        EXPECT_EQ(v.f.baseResonance[0], c.resonance);
    }
    // With its amount up, a fully resonant stage is estimated to peak 20 times.
    v.f.SetAmount1(1.0f, true);
    v.f.SetResonance1(1.0f, true);
    EXPECT_NEAR(v.f.peakEstimate[0], 20.0f, 1e-4f);
}

TEST(VersatileFilter, ShiftsPlaceTheLaterStagesAboveTheFirst)
{
    Versatile v;
    v.f.SetCutoff(0.0f);
    v.f.SetShift2(1.0f);  // 80 semitones
    v.f.SetShift3(0.1f);  // 8 more
    EXPECT_NEAR(StageHz(v.f, 1) / StageHz(v.f, 0), std::pow(2.0, 80.0 / 12.0), 1e-3 * std::pow(2.0, 80.0 / 12.0));
    EXPECT_NEAR(StageHz(v.f, 2) / StageHz(v.f, 1), std::pow(2.0, 8.0 / 12.0), 1e-4);

    // A shift modulation that drives both shifts below 0 holds them at 0.
    std::vector<float> shift(static_cast<size_t>(ModulationTickCount(256)), -1.0f);
    v.f.shiftModulation = shift.data();
    v.rig.Block(256);
    EXPECT_EQ(v.f.omega[1], v.f.omega[0]);
    EXPECT_EQ(v.f.omega[2], v.f.omega[0]);
    EXPECT_EQ(v.f.shift2, 80.0f); // the setting itself stays
}

// One stage mixed in fully, the others out: its morph decides what passes.
TEST(VersatileFilter, StageMorphIsLowPassBandPassOrHighPass)
{
    struct Case
    {
        float type;
        double low, mid, high; // expected order of the gains at 30 Hz, the stage, 4 kHz
    };
    // Cutoff 0.35: stage 1 at note 58.85, about 244 Hz.
    const auto gains = [](float type)
    {
        std::array<double, 3> g{};
        const double hz[3] = {30.0, 244.0, 4000.0};
        for (int i = 0; i < 3; ++i)
        {
            Versatile v;
            v.f.SetCutoffAndResonance(0.35f, 0.0f);
            v.f.SetAmount1(1.0f, true);
            v.f.SetType1(type, true);
            v.f.Update();
            g[static_cast<size_t>(i)] = MeasureGain(v.rig, hz[i], 0.1f);
        }
        return g;
    };
    const auto lp = gains(0.0f), bp = gains(0.5f), hp = gains(1.0f);
    EXPECT_GT(lp[0], 10.0 * lp[2]);
    EXPECT_GT(hp[2], 10.0 * hp[0]);
    EXPECT_GT(bp[1], 3.0 * bp[0]);
    EXPECT_GT(bp[1], 3.0 * bp[2]);
    // A full low-pass stage without resonance is estimated at 1 / 1.45; the
    // normalisation lifts the level to 3 / (1 / 1.45 + 2).
    EXPECT_NEAR(lp[0], 3.0 / (1.0 / 1.45 + 2.0), 0.02);
}

// The level compensation treats two stages alike whichever of them sits
// higher: stage frequencies that cross (a resonant stage 1 allowed higher
// than a plain stage 2) leave it finite, positive and unchanged when the
// stages swap.
TEST(VersatileFilter, NormalisationStaysFiniteWhenStageFrequenciesCross)
{
    const auto build = [](float r1, float r2)
    {
        auto f = std::make_unique<VersatileFilter>();
        f->SetSampleRate(44100.0f);
        f->SetCutoff(1.0f);
        f->SetAmount1(1.0f, true);
        f->SetAmount2(1.0f, true);
        f->SetResonance1(r1, true);
        f->SetResonance2(r2, true);
        return f;
    };
    const auto crossed = build(1.0f, 0.0f), inOrder = build(0.0f, 1.0f);
    ASSERT_GT(crossed->omega[0], crossed->omega[1]); // stage 1 above stage 2
    EXPECT_TRUE(std::isfinite(crossed->normalisation));
    EXPECT_GT(crossed->normalisation, 0.0f);
    EXPECT_FLOAT_EQ(crossed->normalisation, inOrder->normalisation);
    // Equal frequencies: the excesses add in full.
    const auto equal = build(1.0f, 1.0f);
    const float r = equal->peakEstimate[0];
    EXPECT_FLOAT_EQ(equal->normalisation, 3.0f / (2.0f * r + 1.0f + (r - 1.0f) * (r - 1.0f)));
}

TEST(VersatileFilter, NewCutoffGlidesAndTheStagesFollowItAlsoWhileOtherControlsAreModulated)
{
    for (bool resonanceModulated : {false, true})
    {
        Versatile v;
        v.f.SetCutoffAndResonance(0.2f, 0.0f);
        v.f.Update();
        VersatileFilter temp;
        temp.SetSampleRate(44100.0f);
        temp.SetCutoffAndResonance(0.6f, 0.0f);
        const float before = v.f.omega[0];
        v.f.CopySettings(temp);
        EXPECT_EQ(v.f.omega[0], before); // no jump
        std::vector<float> none(static_cast<size_t>(ModulationTickCount(1024)), 0.0f);
        if (resonanceModulated)
            v.f.resonanceModulation = none.data();
        v.rig.Block(1024);
        EXPECT_GT(v.f.omega[0], before);
        for (int b = 0; b < 40; ++b)
            v.rig.Block(1024);
        v.f.resonanceModulation = nullptr;
        v.rig.Block(1024);
        EXPECT_EQ(v.f.gliding, 0);
        EXPECT_NEAR(v.f.omega[0], temp.omega[0], 1e-4f * temp.omega[0]) << resonanceModulated;
    }
    // Within the rest distance the stage frequencies come over at once.
    Versatile same;
    VersatileFilter temp;
    temp.SetSampleRate(44100.0f);
    temp.SetCutoffAndResonance(0.400001f, 0.0f);
    temp.SetCutoff(0.45f); // frequencies that show where they came from
    same.f.CopySettings(temp);
    EXPECT_EQ(same.f.omega[0], temp.omega[0]);
}

// A voice's copy modulates from the stored settings of the group's filter,
// so those come over with every hand-over, also to a filter that is not
// modulated itself.
TEST(VersatileFilter, HandedOverSettingsAreWhatModulationStartsFrom)
{
    Versatile group;
    VersatileFilter temp;
    temp.SetSampleRate(44100.0f);
    temp.SetCutoffAndResonance(0.4f, 0.3f);
    temp.SetResonance2(0.8f, true);
    temp.SetAmount3(0.7f, true);
    temp.SetType1(0.6f, true);
    group.f.CopySettings(temp);
    EXPECT_EQ(group.f.stageResonance[1], 0.8f);
    EXPECT_EQ(group.f.amount[2], 0.7f);

    std::vector<float> none(static_cast<size_t>(ModulationTickCount(64)), 0.0f);
    group.f.resonanceModulation = none.data();
    group.f.amountModulation = none.data();
    group.f.typeModulation = none.data();
    group.rig.Block(64);
    EXPECT_EQ(group.f.stageResonance[0], 0.3f);
    EXPECT_EQ(group.f.stageResonance[1], 0.8f);
    EXPECT_EQ(group.f.amount[2], 0.7f);
    EXPECT_FLOAT_EQ(group.f.weights[0][1], 0.8f);
}

TEST(VersatileFilter, PendingChangeAppliesEveryOffsetOnceAndResetClearsThem)
{
    Versatile v;
    v.f.SetShift2(0.25f); // 20 semitones
    v.f.SetAmount2(0.2f, true);
    v.f.Reset();
    v.f.resonanceModulationOffset = 0.5f;
    v.f.amountOffset = 0.3f;
    v.f.typeOffset = 0.5f;
    v.f.shiftOffset = 0.1f; // 8 semitones more on both shifts
    v.f.cutoffModulationOffset = 0.1f;
    v.f.parametersChanged = 1;
    v.rig.Block(256);
    EXPECT_EQ(v.f.parametersChanged, 0);
    EXPECT_FLOAT_EQ(v.f.stageResonance[1], 0.5f);
    EXPECT_FLOAT_EQ(v.f.amount[1], 0.5f);
    EXPECT_FLOAT_EQ(v.f.weights[2][1], 1.0f);
    EXPECT_FLOAT_EQ(v.f.effectiveCutoff, 0.5f);
    EXPECT_FLOAT_EQ(v.f.note, 0.5f * 111.0f + 20.0f);
    EXPECT_NEAR(StageHz(v.f, 1) / StageHz(v.f, 0), std::pow(2.0, 28.0 / 12.0), 1e-3);
    v.f.Reset();
    EXPECT_EQ(v.f.resonanceModulationOffset, 0.0f);
    EXPECT_EQ(v.f.amountOffset, 0.0f);
    EXPECT_EQ(v.f.typeOffset, 0.0f);
    EXPECT_EQ(v.f.shiftOffset, 0.0f);
    EXPECT_EQ(v.f.cutoffModulationOffset, 0.0f);
}

// Entry k of a modulation array belongs to the k-th update of the block;
// a block that starts between control steps with a change pending updates
// once more than it has steps, and the last update reads the last entry.
TEST(VersatileFilter, CutoffArrayIsReadOneEntryPerUpdate)
{
    Versatile v;
    v.f.framesSinceUpdate = 20;
    std::vector<float> cutoff(static_cast<size_t>(ModulationTickCount(1024)));
    for (size_t k = 0; k < cutoff.size(); ++k)
        cutoff[k] = 0.01f * static_cast<float>(k);
    v.f.cutoffModulation = cutoff.data();
    v.f.parametersChanged = 1;
    v.rig.Block(1024);
    EXPECT_FLOAT_EQ(v.f.effectiveCutoff, 0.4f + cutoff.back());
    // On the grid without a pending change: one update per step.
    v.rig.Block(12);
    v.rig.Block(1024);
    EXPECT_FLOAT_EQ(v.f.effectiveCutoff, 0.4f + cutoff[31]);
}

TEST(VersatileFilter, DisplayCurve)
{
    Versatile v;
    double curve[16];
    std::fill(curve, curve + 16, -1.0);
    v.f.GetMagnitudeResponse(curve, 0);
    EXPECT_EQ(curve[0], -1.0);
    // Every amount at 0: flat at the output gain.
    v.f.SetFilterGain(0.75f);
    v.f.GetMagnitudeResponse(curve, 16);
    for (double c : curve)
        EXPECT_NEAR(c, 5.62341, 1e-4);
    // One point lies at 21.5 Hz: there a low-pass stage near 1 kHz passes
    // what the filter passes at DC.
    v.f.SetFilterGain(0.5f);
    v.f.SetCutoffAndResonance(0.5f, 0.0f);
    v.f.SetAmount1(1.0f, true);
    v.f.Update();
    curve[1] = -1.0;
    v.f.GetMagnitudeResponse(curve, 1);
    EXPECT_NEAR(curve[0], MeasureGain(v.rig, 21.5, 0.1f), 0.01);
    EXPECT_EQ(curve[1], -1.0);
}

} // namespace
