// The LFOs rendered and measured: waveform, frequency, fade-in, pulse
// width, the random steps, the rate rule under modulation, limits, and
// positions handed between objects.

#include "engine/base/MemoryPool.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/MultiLfo.h"
#include "engine/dsp/RandomLfo.h"
#include "engine/dsp/RectangleLfo.h"
#include "engine/dsp/SawtoothLfo.h"
#include "engine/dsp/SineLfo.h"
#include "engine/dsp/TriangleLfo.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using dsptest::RenderSamples;

constexpr float RATE = 44100.0f;
// A curve entry past every sub-block's: a depth raised from there is never
// read.
constexpr int32_t ENTRIES_NONE = 99;

// An LFO of `subtype` at `hz`, fade-in `fadeMs`, smoothing 1 (the raw
// oscillator) unless kept, started.
class Lfo
{
public:
    Lfo(int32_t subtype, float hz, float fadeMs = 0.0f, bool keepSmoothing = false)
    {
        created = CreateInternalModulator(pool, 1, subtype);
        lfo = static_cast<LfoBase*>(created.module);
        lfo->SetSampleRate(RATE);
        lfo->SetFrequency(hz);
        lfo->normalizedRate = NormalizedRateOf(hz);
        lfo->SetFadeIn(fadeMs);
        if (!keepSmoothing)
            lfo->SetSmoothing(1.0f);
        lfo->Trigger();
    }
    ~Lfo() { DestroyModuleInPool(pool, lfo); }
    Lfo(const Lfo&) = delete;
    Lfo& operator=(const Lfo&) = delete;

    LfoBase* operator->() const { return lfo; }
    LfoBase& operator*() const { return *lfo; }
    std::vector<float> Render(int32_t samples) { return RenderSamples(*lfo, samples); }

private:
    MemoryPool pool;
    CreatedModulator created;
    LfoBase* lfo = nullptr;
};

TEST(Lfo, OneHertzSineReturnsToZeroAfterOneSecond)
{
    Lfo sine(0, 1.0f, 0.0f, true);
    const std::vector<float> y = sine.Render(44101);
    EXPECT_NEAR(y[11024], -1.0f, 0.01f) << "it starts going negative";
    EXPECT_NEAR(y[33074], 1.0f, 0.01f);
    EXPECT_NEAR(y[44099], 0.0f, 0.01f);
    EXPECT_NEAR(testsupport::EstimateFrequency(sine.Render(44100 * 3), RATE), 1.0, 0.005);
}

struct FrequencyCase
{
    int32_t subtype;
    float hz;
};

class LfoFrequency : public testing::TestWithParam<FrequencyCase>
{
};

TEST_P(LfoFrequency, EveryWaveRunsAtItsRateWithinOneToMinusOne)
{
    Lfo lfo(GetParam().subtype, GetParam().hz);
    const std::vector<float> y = lfo.Render(44100 * 2);
    const float peak = testsupport::Peak(y);
    EXPECT_NEAR(peak, 1.0f, 0.02f);
    EXPECT_NEAR(testsupport::EstimateFrequency(y, RATE), GetParam().hz, GetParam().hz * 0.01);
    EXPECT_NEAR(lfo->effectiveFrequency, GetParam().hz, GetParam().hz * 0.001);
}

INSTANTIATE_TEST_SUITE_P(Waves, LfoFrequency,
                         testing::Values(FrequencyCase{0, 3.0f}, FrequencyCase{1, 5.0f},
                                         FrequencyCase{2, 7.0f}, FrequencyCase{3, 11.0f},
                                         FrequencyCase{0, 180.0f}, FrequencyCase{2, 0.7f}));

TEST(Lfo, SawtoothFallsAndTriangleRisesThenFalls)
{
    Lfo saw(3, 10.0f);
    const std::vector<float> s = saw.Render(4410);
    int32_t falling = 0;
    for (size_t i = 1; i < s.size(); ++i)
        falling += s[i] < s[i - 1] ? 1 : 0;
    EXPECT_GE(falling, 4400 - 12) << "one jump back per period";
    EXPECT_NEAR(s[0], 1.0f, 1e-6f);

    Lfo triangle(2, 10.0f);
    const std::vector<float> t = triangle.Render(4410);
    EXPECT_NEAR(t[0], -1.0f, 0.01f);
    EXPECT_NEAR(t[2204], 1.0f, 0.01f) << "the top at half a period";
    EXPECT_GT(t[1000], t[999]);
    EXPECT_LT(t[3000], t[2999]);
}

TEST(Lfo, FadeInRisesToFullOutputOverItsTime)
{
    // The same wave with and without fade: their ratio is the fade multiplier.
    Lfo immediate(3, 0.02f, 0.0f);
    Lfo faded(3, 0.02f, 100.0f);
    const std::vector<float> full = immediate.Render(20000);
    const std::vector<float> y = faded.Render(20000);
    EXPECT_NEAR(full[0], 1.0f, 1e-5f) << "0 ms: full output from the first sample";
    EXPECT_LT(y[0] / full[0], 0.01f);
    EXPECT_NEAR(y[2205] / full[2205], 0.3f * std::sqrt(13.0f / 3.0f) - 0.3f, 0.01f) << "an exponential rise";
    EXPECT_NEAR(y[4410] / full[4410], 1.0f, 0.01f);
    EXPECT_GE(y[19999] / full[19999], 0.9999f);
    EXPECT_LE(y[19999] / full[19999], 1.01f) << "it settles at or slightly above full output";
}

TEST(Lfo, RectanglePulseWidthIsTheShareAtMinusOne)
{
    for (float width : {0.25f, 0.5f, 0.8f})
    {
        Lfo rectangle(1, 100.0f);
        rectangle->SetPulseWidth(width);
        const std::vector<float> y = rectangle.Render(44100);
        const auto low =
            std::count_if(y.begin(), y.end(), [](float v) { return std::fabs(v + 1.0f) < 1e-5f; });
        const auto high =
            std::count_if(y.begin(), y.end(), [](float v) { return std::fabs(v - 1.0f) < 1e-5f; });
        EXPECT_EQ(low + high, 44100);
        EXPECT_NEAR(static_cast<double>(low) / 44100.0, width, 0.005) << width;
    }
}

TEST(Lfo, RandomLfoTakesANewValueTwicePerPeriod)
{
    Lfo random(4, 1.0f);
    const std::vector<float> y = random.Render(44100 * 3);
    std::vector<size_t> changes;
    for (size_t i = 1; i < y.size(); ++i)
        if (y[i] != y[i - 1])
            changes.push_back(i);
    ASSERT_GE(changes.size(), 5u);
    for (size_t k = 1; k < changes.size(); ++k)
        EXPECT_NEAR(static_cast<double>(changes[k] - changes[k - 1]), 22050.0, 1.0);
    for (float v : y)
        ASSERT_TRUE(v >= -1.0f && v < 1.0f);
}

TEST(Lfo, MultiMixesItsWaves)
{
    // The sawtooth of the mix runs at twice the frequency, the random value
    // changes four times per period.
    Lfo saw(5, 4.0f);
    static_cast<MultiLfo&>(*saw).SetWaveMix(0, 0, 0, 1, 0);
    EXPECT_NEAR(testsupport::EstimateFrequency(saw.Render(44100 * 2), RATE), 8.0, 0.1);

    Lfo sine(5, 4.0f);
    static_cast<MultiLfo&>(*sine).SetWaveMix(1, 0, 0, 0, 0);
    const std::vector<float> s = sine.Render(44100);
    EXPECT_NEAR(testsupport::EstimateFrequency(s, RATE), 4.0, 0.05);
    EXPECT_NEAR(testsupport::Peak(s), 1.0f, 0.01f);

    Lfo random(5, 2.0f);
    static_cast<MultiLfo&>(*random).SetWaveMix(0, 0, 0, 0, 1);
    const std::vector<float> r = random.Render(44100);
    int32_t changes = 0;
    for (size_t i = 1; i < r.size(); ++i)
        changes += r[i] != r[i - 1] ? 1 : 0;
    EXPECT_NEAR(changes, 8, 1);
}

TEST(Lfo, AFullFrequencyOffsetComesBackThroughTheSeriesAsAbout213Hertz)
{
    Lfo sine(0, 1.0f);
    sine->normalizedRate = 1.0f;
    sine->parametersChanged = 1;
    const std::vector<float> y = sine.Render(44100);
    const double hz = testsupport::EstimateFrequency(y, RATE);
    EXPECT_NEAR(hz, 213.0, 1.5);
    EXPECT_NEAR(hz, 0.125 * PolyExp(RATE_CURVE_SPAN - RATE_CURVE_OFFSET), 0.5);
    EXPECT_EQ(sine->parametersChanged, 0);
}

TEST(Lfo, RateCurveMovesTheRateAndThePositionPieceByPiece)
{
    Lfo sine(0, 5.0f);
    const float t0 = sine->normalizedRate;
    std::vector<float> curve(ModulationTickCount(1024), 0.1f);
    sine->rateModulationCurve = curve.data();
    std::vector<float> y;
    for (int32_t block = 0; block < 43; ++block)
    {
        const std::vector<float> part = sine.Render(1024);
        y.insert(y.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sine->position, 43 * 1024);
    const float modulated = RateFromNormalized(t0 + 0.1f);
    EXPECT_GT(modulated, 10.0f);
    EXPECT_NEAR(testsupport::EstimateFrequency(y, RATE), modulated, modulated * 0.005);

    // A block that is not a multiple of 32 leaves the position off the grid,
    // and the next block's pieces end on it again.
    sine.Render(100);
    EXPECT_EQ(sine->position % 32, 100 % 32);
}

TEST(Lfo, RatesAreLimitedAndNoPhaseStepIsZero)
{
    for (int32_t subtype = 0; subtype <= 5; ++subtype)
    {
        for (float hz : {0.0f, -5.0f, 1e-9f, 1e6f, std::nanf("")})
        {
            Lfo lfo(subtype, hz);
            const std::vector<float> y = lfo.Render(2048);
            for (float v : y)
                ASSERT_TRUE(std::isfinite(v)) << subtype << " " << hz;
            EXPECT_GE(lfo->effectiveFrequency, MIN_OSCILLATOR_RATE * 0.99f) << subtype << " " << hz;
            EXPECT_LE(lfo->effectiveFrequency, MAX_OSCILLATOR_RATE * 1.01f) << subtype << " " << hz;
            // Even at a sample rate far below the LFO's rate nothing divides by 0.
            lfo->SetSampleRate(50.0f);
            lfo->SetFrequency(210.0f);
            lfo.Render(256);
        }
    }
}

struct ContinueCase
{
    int32_t subtype;
    float hz;
};

class LfoPosition : public testing::TestWithParam<ContinueCase>
{
};

TEST_P(LfoPosition, AnotherLfoContinuesTheWaveFromTheHandedPosition)
{
    const ContinueCase& c = GetParam();
    Lfo a(c.subtype, c.hz);
    Lfo b(c.subtype, c.hz);
    Lfo advanced(c.subtype, c.hz);
    for (Lfo* lfo : {&a, &b, &advanced})
        if (c.subtype == 5)
            static_cast<MultiLfo&>(**lfo).SetWaveMix(0.5f, 0.3f, 0.4f, -0.2f, 0.0f);
    a.Render(12345);
    ModulatorPosition p;
    a->GetPosition(p);
    b->SetPosition(p);
    advanced->Advance(12345);
    const std::vector<float> ya = a.Render(3000);
    const std::vector<float> yb = b.Render(3000);
    const std::vector<float> yc = advanced.Render(3000);
    int32_t apart = 0;
    int32_t apartAdvanced = 0;
    for (size_t i = 0; i < ya.size(); ++i)
    {
        apart += std::fabs(ya[i] - yb[i]) > 0.02f ? 1 : 0;
        apartAdvanced += std::fabs(ya[i] - yc[i]) > 0.02f ? 1 : 0;
    }
    // Rectangle edges may fall one sample apart.
    EXPECT_LE(apart, 12);
    EXPECT_LE(apartAdvanced, 12);
}

INSTANTIATE_TEST_SUITE_P(Waves, LfoPosition,
                         testing::Values(ContinueCase{0, 2.0f}, ContinueCase{1, 3.0f}, ContinueCase{2, 4.0f},
                                         ContinueCase{3, 5.0f}, ContinueCase{5, 3.0f}));

TEST(Lfo, CopiesTakeTheRateOfTheGroupObjectUnlessTheirOwnIsModulated)
{
    Lfo group(2, 8.0f);
    Lfo voice(2, 1.0f);
    voice->CopySettings(*group);
    EXPECT_EQ(static_cast<TriangleLfo&>(*voice).phaseStep, static_cast<TriangleLfo&>(*group).phaseStep);
    EXPECT_EQ(voice->normalizedRate, group->normalizedRate);

    Lfo modulated(2, 1.0f);
    const uint32_t own = static_cast<TriangleLfo&>(*modulated).phaseStep;
    modulated->parametersChanged = 1;
    modulated->CopySettings(*group);
    EXPECT_EQ(static_cast<TriangleLfo&>(*modulated).phaseStep, own) << "about to be recomputed anyway";
    EXPECT_EQ(modulated->normalizedRate, group->normalizedRate);
}

} // namespace

// A sine LFO whose every apply in a sub-block has amount 0 (its depth
// controller at 0) skips its render and makes the samples up when its
// signal is next needed. Against a twin that renders every sub-block: the
// same targets bit for bit, through skipped stretches of several block
// sizes, a sub-block where one target skips and the next needs the signal,
// and a settings change between skipped sub-blocks.
TEST(Lfo, ASilentSineSkipsItsRenderAndGivesTheSameTargetsWhenItIsHeard)
{
    dsptest::ModulationArea area;
    Lfo skipping(0, 5.3f, 40.0f, true);
    Lfo rendering(0, 5.3f, 40.0f, true);
    for (LfoBase* lfo : {&*skipping, &*rendering})
    {
        lfo->SetBufferBase(area.data());
        lfo->depthMode = 1; // the depth curve scales the amount
    }
    skipping->slotIndex = 2;
    rendering->slotIndex = 3;
    Lfo faster(0, 7.9f, 40.0f, true);

    struct Step
    {
        int32_t frames;
        float depth;      // every entry of the depth curve
        float secondAmount; // a second target's amount, 0: none
        bool changeRate;  // new settings before the sub-block
    };
    const Step steps[] = {{256, 0.0f, 0.0f, false},  {1024, 0.0f, 0.0f, false}, {100, 0.0f, 0.0f, false},
                          {512, 0.6f, 0.0f, false},  {64, 0.0f, 0.0f, false},   {1000, 0.0f, 0.0f, true},
                          {1024, 0.0f, 0.0f, false}, {300, 0.0f, 0.8f, false},  {1024, 1.0f, 0.0f, false},
                          {33, 0.0f, 0.0f, false},   {1024, 0.3f, 0.5f, false}};
    int32_t stamp = 0;
    int32_t skipped = 0;
    for (const Step& step : steps)
    {
        std::vector<float> curve(ModulationTickCount(step.frames), step.depth);
        // On the grid the pieces leave the curve's last entry unread: what
        // it holds decides nothing.
        ASSERT_EQ(skipping->position, rendering->position);
        if (skipping->position % 32 == 0 && step.frames % 32 == 0)
            curve.back() = 0.9f;
        std::vector<float> targets[2];
        for (int32_t which = 0; which < 2; ++which)
        {
            LfoBase& lfo = which == 0 ? *skipping : *rendering;
            if (step.changeRate)
                lfo.CopySettings(*faster);
            lfo.depthModulationCurve = curve.data();
            if (which == 1)
                lfo.GetSignal(0, stamp, step.frames); // renders: nothing is skipped
            std::vector<float>& target = targets[which];
            target.assign(2 * static_cast<size_t>(step.frames), 1.0f);
            lfo.ApplyExponential(0, stamp, 1.0f, target.data(), step.frames, false);
            if (step.secondAmount != 0.0f)
                lfo.ApplyMultiply(0, stamp, step.secondAmount, target.data() + step.frames, step.frames, true);
        }
        if (step.depth == 0.0f && step.secondAmount == 0.0f)
            ++skipped;
        ASSERT_EQ(targets[0], targets[1]) << "sub-block at " << stamp;
        if (step.depth != 0.0f)
            EXPECT_GT(std::count_if(targets[0].begin(), targets[0].end(), [](float v) { return v != 1.0f; }),
                      step.frames / 2)
                << "the vibrato is heard";
        stamp += step.frames;
    }
    EXPECT_GT(skipped, 4);
    // The state after a last skipped stretch, made up on request.
    std::vector<float> curve(ModulationTickCount(512), 0.0f);
    skipping->depthModulationCurve = curve.data();
    std::vector<float> target(512, 1.0f);
    skipping->ApplyExponential(0, stamp, 1.0f, target.data(), 512, false);
    rendering->GetSignal(0, stamp, 512);
    skipping->CatchUpSkippedFrames();
    EXPECT_EQ(std::vector<float>(target.begin(), target.end()), std::vector<float>(512, 1.0f));
    EXPECT_EQ(RenderSamples(*skipping, 2000), RenderSamples(*rendering, 2000));
}

namespace
{

// A silent sine whose depth curve holds other values than the one it
// starts with, and which nobody marked as one value (TakeRestingInputs
// marks only its own sub-block): the LFO's own resting bodies leave such a
// curve to the general bodies, which read it piece by piece. Against a
// twin that renders every sub-block, on the gain and the pitch routes: the
// targets to the bit, heard where a piece reads a raised entry and silent
// where none does (the last entry, past the pieces of a block on the
// grid), after a first sub-block at depth 0 (which has the LFO's class
// asked, so that the second runs the LFO's own bodies) on the grid, off
// it, or taken as a resting input into the same buffer, and the state
// afterwards.
struct SilentCurveCase
{
    const char* name;
    bool pitch;         // the pitch route, else the gain route
    int32_t leadFrames; // the first sub-block, at depth 0
    bool leadTaken;     // its depth taken as a resting input into the buffer
    int32_t frames;     // the sub-block with the raised curve
    int32_t raiseFrom;  // the first entry the depth is up in
    bool heard;
};

class SilentCurve : public testing::TestWithParam<SilentCurveCase>
{
};

TEST_P(SilentCurve, GoesToTheGeneralBodyAndGivesTheRenderedTargets)
{
    const SilentCurveCase& c = GetParam();
    dsptest::ModulationArea area;
    Lfo skipping(0, 5.3f, 0.0f, true);
    Lfo rendering(0, 5.3f, 0.0f, true);
    skipping->SetBufferBase(area.data());
    rendering->SetBufferBase(area.data());
    skipping->slotIndex = 2;
    rendering->slotIndex = 3;
    skipping->depthMode = 1;
    rendering->depthMode = 1;
    constexpr int32_t ENTRIES = ModulationTickCount(DspModuleBase::BLOCK_SAMPLES);
    alignas(16) float skippingCurve[ENTRIES] = {};
    alignas(16) float renderingCurve[ENTRIES] = {};
    const auto apply = [&c](LfoBase& lfo, int32_t stamp, int32_t frames)
    {
        std::vector<float> target(static_cast<size_t>(frames), 0.5f);
        if (c.pitch)
            lfo.ApplyExponential(0, stamp, 1.0f, target.data(), frames, false);
        else
            lfo.ApplyMultiply(0, stamp, 0.8f, target.data(), frames, false);
        return target;
    };
    int32_t stamp = 0;
    {
        if (c.leadTaken)
            skipping->TakeRestingInputs(stamp, skippingCurve, c.leadFrames, 0.0f, true);
        else
            skipping->depthModulationCurve = skippingCurve;
        rendering->depthModulationCurve = renderingCurve;
        rendering->GetSignal(0, stamp, c.leadFrames);
        ASSERT_EQ(apply(*skipping, stamp, c.leadFrames), apply(*rendering, stamp, c.leadFrames));
        stamp += c.leadFrames;
    }
    for (int32_t i = 0; i < ENTRIES; ++i)
        skippingCurve[i] = renderingCurve[i] = i < c.raiseFrom ? 0.0f : 0.7f;
    skipping->depthModulationCurve = skippingCurve;
    rendering->depthModulationCurve = renderingCurve;
    rendering->GetSignal(0, stamp, c.frames);
    const std::vector<float> skipped = apply(*skipping, stamp, c.frames);
    const std::vector<float> rendered = apply(*rendering, stamp, c.frames);
    for (size_t i = 0; i < rendered.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(skipped[i]), std::bit_cast<uint32_t>(rendered[i])) << "frame " << i;
    const auto moved = std::count_if(rendered.begin(), rendered.end(), [](float v) { return v != 0.5f; });
    if (c.heard)
        EXPECT_GT(moved, 0) << "a raised entry is read";
    else
        EXPECT_EQ(moved, 0) << "no piece reads a raised entry";
    EXPECT_EQ(skipping->currentAmount, rendering->currentAmount);
    EXPECT_EQ(skipping->position, rendering->position);
    // A skipped stretch is made up before the signal is next rendered.
    skipping->CatchUpSkippedFrames();
    EXPECT_EQ(RenderSamples(*skipping, 2000), RenderSamples(*rendering, 2000));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SilentCurve,
    testing::Values(SilentCurveCase{"GainAllZero", false, 1024, false, 1024, ENTRIES_NONE, false},
                    SilentCurveCase{"GainRaisedFromTheSecondPiece", false, 1024, false, 1024, 1, true},
                    SilentCurveCase{"GainRaisedInTheLastPiece", false, 1024, false, 1024, 31, true},
                    SilentCurveCase{"GainOnlyTheUnreadLastEntry", false, 1024, false, 1024, 32, false},
                    SilentCurveCase{"GainOffTheGridRaisedLate", false, 100, false, 1000, 30, true},
                    SilentCurveCase{"GainTakenThenRaised", false, 1024, true, 1024, 1, true},
                    SilentCurveCase{"PitchOffTheGridAllZero", true, 100, false, 1000, ENTRIES_NONE, false},
                    SilentCurveCase{"PitchRaisedInTheLastPiece", true, 1024, false, 1024, 31, true},
                    SilentCurveCase{"PitchTakenOffTheGridThenRaised", true, 300, true, 724, 2, true}),
    [](const testing::TestParamInfo<SilentCurveCase>& info) { return std::string(info.param.name); });

// A sine LFO whose per-sample fade step the test can call.
class FadeProbe : public SineLfo
{
public:
    using LfoBase::NextFade;
};

} // namespace

// The block form of the fade against its per-sample step, to the bit and
// in the state it leaves: fade times from none to two seconds, counters at
// the start, a few samples before the end and past it, steps no fade time
// gives, and calls that end on, before and after the counter's end.
TEST(LfoFade, NextFadesGivesTheBitsAndStateOfThePerSampleStep)
{
    struct FadeCase
    {
        float ms;
        uint32_t step; // 0: the step the fade time gives
    };
    const FadeCase cases[] = {{0.0f, 0},
                              {0.05f, 0},
                              {1.0f, 0},
                              {23.3f, 0},
                              {2000.0f, 0},
                              {5.0f, 1},
                              {5.0f, SEGMENT_PHASE_END - 1},
                              {5.0f, 0x90000000u},
                              {5.0f, 0xFFFFFFFFu}};
    for (const FadeCase& c : cases)
    {
        FadeProbe probe;
        probe.SetSampleRate(44100.0f);
        probe.SetFadeIn(c.ms);
        if (c.step != 0)
            probe.fadeStep = c.step;
        const uint32_t step = probe.fadeStep;
        const uint32_t nearEnd = step < SEGMENT_PHASE_END / 4 ? SEGMENT_PHASE_END - 3 * step + 1 : 7u;
        for (const uint32_t counter :
             {0u, nearEnd, SEGMENT_PHASE_END - 1, SEGMENT_PHASE_END | 5u, 0xFFFFFFF0u})
            for (const std::vector<int32_t>& calls :
                 {std::vector<int32_t>{1024, 1024, 1024}, std::vector<int32_t>{1, 2, 3, 7, 300, 0, 1024, 5}})
            {
                SCOPED_TRACE(testing::Message() << c.ms << " ms, step " << step << ", counter " << counter);
                FadeProbe block;
                FadeProbe single;
                for (FadeProbe* p : {&block, &single})
                {
                    p->fadeFactor = probe.fadeFactor;
                    p->fadeStep = step;
                    p->fadeValue = 0.3f;
                    p->fadeCounter = counter;
                }
                std::vector<float> got(1024);
                std::vector<float> want(1024);
                for (const int32_t n : calls)
                {
                    block.NextFades(got.data(), n);
                    for (int32_t i = 0; i < n; ++i)
                        want[static_cast<size_t>(i)] = single.NextFade();
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), static_cast<size_t>(n) * sizeof(float)), 0)
                        << "call of " << n;
                    ASSERT_EQ(std::bit_cast<uint32_t>(block.fadeValue),
                              std::bit_cast<uint32_t>(single.fadeValue));
                    ASSERT_EQ(block.fadeCounter, single.fadeCounter);
                }
            }
    }
}
