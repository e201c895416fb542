// The envelopes rendered: segment timing, starts, the release inside a
// block, one-shot voices, positions handed between objects, the vector
// path of the AHDSR envelope, the flexible envelope's points and loop, and
// the decay-break-decay line.

#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/DbdEnvelope.h"
#include "engine/dsp/FlexibleEnvelope.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{

using dsptest::RenderSamples;

// Drives three envelope types at sample rates that turn milliseconds into whole samples or control
// steps, so the expected positions can be worked out by hand. Rate and settings go in first, then
// the trigger, and only then note-offs, handed-over positions and rendering. Step renders an AHDSR
// sample by sample and notes its segment, while RenderSamples gives the output alone. Where no
// closed formula is at hand, a second object with the same settings serves as the reference.
struct AhdsrTimes
{
    float sustain = 0.5f;
    float curve = 0.0f;
    // Times are in ms. The defaults of 128 and 64 are powers of two, so at 1000 Hz those segments
    // last exactly that many samples.
    float attack = 0.0f;
    float hold = 0.0f;
    float decay = 128.0f;
    float release = 64.0f;
};

// An AHDSR at 1000 Hz, where a time in ms is a count of samples.
void Configure(AhdsrEnvelope& e, const AhdsrTimes& t, float rate = 1000.0f)
{
    e.SetSampleRate(rate);
    e.ApplySettings(t.sustain, t.curve, t.attack, t.hold, t.decay, t.release);
    // Triggering comes last because the first segment depends on which of the times just applied
    // are zero.
    e.Trigger();
}

// Renders one sample at a time, recording the segment each sample came from.
struct Trace
{
    std::vector<float> out;
    std::vector<int32_t> segment;

    int32_t Count(int32_t s) const
    {
        return static_cast<int32_t>(std::count(segment.begin(), segment.end(), s));
    }
    int32_t First(int32_t s) const
    {
        const auto it = std::find(segment.begin(), segment.end(), s);
        // -1 says the segment was never entered, which no expected index can match.
        return it == segment.end() ? -1 : static_cast<int32_t>(it - segment.begin());
    }
};

Trace Step(AhdsrEnvelope& e, int32_t samples)
{
    Trace t;
    for (int32_t i = 0; i < samples; ++i)
    {
        // Read before Render, which may move on to the next segment; afterwards the note would
        // belong to the following sample.
        t.segment.push_back(e.segment);
        float y = 0.0f;
        e.Render(&y, 1);
        t.out.push_back(y);
    }
    return t;
}

struct SegmentCase
{
    float holdMs;
    int32_t samples;
};

class AhdsrSegment : public testing::TestWithParam<SegmentCase>
{
};

// The position advances by a whole-number step towards 2^31. For 3 ms the step 2^31 / 3 is rounded
// down, so three steps fall just short and a fourth sample is needed; for 4 ms the step is exact
// and four samples suffice.
TEST_P(AhdsrSegment, LastsCeilingOfTwoToTheThirtyOneOverItsStep)
{
    AhdsrEnvelope e;
    AhdsrTimes t;
    t.hold = GetParam().holdMs;
    Configure(e, t);
    const Trace trace = Step(e, 300);
    EXPECT_EQ(trace.Count(AhdsrEnvelope::HOLD), GetParam().samples);
    for (int32_t i = 0; i < trace.Count(AhdsrEnvelope::HOLD); ++i)
        EXPECT_EQ(trace.out[i], 1.0f);
}

// Powers of two (4, 64) keep their length; 3, 5 and 100 gain one sample from the rounded step.
INSTANTIATE_TEST_SUITE_P(Table, AhdsrSegment,
                         testing::Values(SegmentCase{3.0f, 4}, SegmentCase{4.0f, 4}, SegmentCase{5.0f, 6},
                                         SegmentCase{64.0f, 64}, SegmentCase{100.0f, 101}));

TEST(Ahdsr, ZeroLengthSegmentsAreSkippedAtTheStart)
{
    struct Case
    {
        float attack, hold, decay;
        int32_t segment;
        float first;
    };
    // With attack, hold and decay all 0 the envelope starts directly in sustain at 0.5; an 8 ms
    // attack is not skipped and starts from 0.
    for (const Case& c :
         {Case{0, 0, 128, AhdsrEnvelope::DECAY, 1.0f}, Case{0, 0, 0, AhdsrEnvelope::SUSTAIN, 0.5f},
          Case{0, 8, 128, AhdsrEnvelope::HOLD, 1.0f}, Case{8, 0, 128, AhdsrEnvelope::ATTACK, 0.0f}})
    {
        AhdsrEnvelope e;
        Configure(e, AhdsrTimes{0.5f, 0.0f, c.attack, c.hold, c.decay, 64.0f});
        // Checked before anything is rendered: the skipping must be done once Configure returns,
        // so that no sample is spent on an empty segment.
        EXPECT_EQ(e.segment, c.segment);
        const Trace t = Step(e, 1);
        EXPECT_NEAR(t.out[0], c.first, 1e-6f) << c.attack << " " << c.hold << " " << c.decay;
    }
}

TEST(Ahdsr, AttackCurveBendsTheRiseAndDecayLandsOnTheSustainLevel)
{
    struct Case
    {
        float curve;
        float low, high; // the output halfway through the attack
    };
    // At sample 128 of 256 a straight attack is near 0.5; curve -1 keeps it below 0.1 and curve 1
    // has it above 0.9 already.
    for (const Case& c : {Case{-1.0f, 0.0f, 0.1f}, Case{0.0f, 0.4f, 0.6f}, Case{1.0f, 0.9f, 1.0f}})
    {
        AhdsrEnvelope e;
        Configure(e, AhdsrTimes{0.25f, c.curve, 256.0f, 0.0f, 256.0f, 64.0f});
        const Trace t = Step(e, 800);
        EXPECT_EQ(t.Count(AhdsrEnvelope::ATTACK), 256);
        EXPECT_NEAR(t.out[0], 0.0f, 1e-6f);
        EXPECT_GT(t.out[128], c.low) << c.curve;
        EXPECT_LT(t.out[128], c.high) << c.curve;
        for (int32_t i = 1; i < 256; ++i)
            ASSERT_GE(t.out[i], t.out[i - 1]) << "the attack rises, curve " << c.curve;
        EXPECT_NEAR(t.out[256], 1.0f, 1e-6f) << "the attack ends at 1";
        const int32_t sustain = t.First(AhdsrEnvelope::SUSTAIN);
        // Attack takes samples 0 to 255, hold sample 256 and decay 257 to 512, so sustain begins
        // at 513. Unlike at the start, a zero-length segment reached while running still costs a
        // sample.
        EXPECT_EQ(sustain, 256 + 1 + 256) << "a hold of 0 ms lasts one sample once running";
        // The last decay sample is still slightly above the sustain level; the exact 0.25 comes
        // with the first sustain sample.
        EXPECT_GT(t.out[sustain - 1], 0.25f);
        EXPECT_NEAR(t.out[sustain - 1], 0.25f, 0.01f);
        EXPECT_EQ(t.out[sustain], 0.25f);
        EXPECT_EQ(t.out[799], 0.25f);
    }
}

TEST(Ahdsr, ReleaseInsideTheDecayLetsTheDecayEndThenHoldsTheSustainLevel)
{
    AhdsrEnvelope e;
    Configure(e, AhdsrTimes{0.5f, 0.0f, 0.0f, 0.0f, 128.0f, 64.0f});
    Step(e, 88); // 40 samples of decay left
    // The offset counts from the next rendered sample. With 40 decay samples left, sustain fills
    // samples 40 to 99 and the release runs from 100 to 163.
    e.Release(100);
    const Trace t = Step(e, 300);
    EXPECT_EQ(t.Count(AhdsrEnvelope::DECAY), 40);
    EXPECT_EQ(t.Count(AhdsrEnvelope::SUSTAIN), 60);
    EXPECT_EQ(t.First(AhdsrEnvelope::RELEASE), 100) << "the release begins at the note-off sample";
    // The bound is 101, not 100, because the first release sample still gives the level the
    // release falls from.
    for (int32_t i = 40; i < 101; ++i)
        ASSERT_EQ(t.out[i], 0.5f) << i;
    EXPECT_LT(t.out[101], 0.5f);
    EXPECT_EQ(t.First(AhdsrEnvelope::END), 164);
    // The last release sample may stay above zero by up to about 0.038; exact zero is due only at
    // sample 164, in the END segment.
    EXPECT_NEAR(t.out[163], 0.0f, 0.5f * 1.075f / 14.0f);
    EXPECT_EQ(t.out[164], 0.0f);
    EXPECT_TRUE(e.IsFinished());
}

TEST(Ahdsr, ReleaseInsideTheAttackFallsFromTheLevelReached)
{
    const AhdsrTimes times{0.6f, -0.3f, 128.0f, 10.0f, 50.0f, 64.0f};
    AhdsrEnvelope twin;
    Configure(twin, times);
    // The unreleased twin shows what the attack would have given at each sample, including sample
    // 10, where the note-off cuts it short.
    const Trace unreleased = Step(twin, 20);

    AhdsrEnvelope e;
    Configure(e, times);
    e.Release(10);
    const Trace t = Step(e, 100);
    EXPECT_EQ(t.Count(AhdsrEnvelope::ATTACK), 10);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_NEAR(t.out[i], unreleased.out[i], 1e-6f);
    const float level = unreleased.out[10];
    EXPECT_GT(level, 0.0f);
    // Hold, decay and sustain give the level for one sample each.
    EXPECT_EQ(t.segment[10], AhdsrEnvelope::HOLD);
    EXPECT_EQ(t.segment[11], AhdsrEnvelope::DECAY);
    EXPECT_EQ(t.segment[12], AhdsrEnvelope::SUSTAIN);
    // Sample 13 belongs to the release but still has the starting level, so the fall shows first
    // at sample 14.
    for (int32_t i = 10; i < 14; ++i)
        EXPECT_NEAR(t.out[i], level, 1e-5f) << i;
    EXPECT_EQ(t.segment[13], AhdsrEnvelope::RELEASE);
    EXPECT_LT(t.out[14], level);
    EXPECT_EQ(t.First(AhdsrEnvelope::END), 13 + 64);
}

TEST(Ahdsr, OneShotVoicesRunThroughTheirSustainAndIgnoreNoteOffs)
{
    AhdsrEnvelope e;
    Configure(e, AhdsrTimes{0.5f, 0.0f, 16.0f, 0.0f, 32.0f, 64.0f});
    // The flag must be set before the note-off, or Release would act on an ordinary voice.
    e.SetVoiceFlag(true);
    e.Release(1);
    const Trace t = Step(e, 200);
    EXPECT_EQ(t.Count(AhdsrEnvelope::ATTACK), 16);
    EXPECT_EQ(t.Count(AhdsrEnvelope::SUSTAIN), 1);
    // Attack 16, hold 1, decay 32 and sustain 1 put the release at sample 50. Its 64 samples end
    // well inside the 200 rendered.
    EXPECT_EQ(t.First(AhdsrEnvelope::RELEASE), 16 + 1 + 32 + 1);
    EXPECT_TRUE(e.IsFinished());
    EXPECT_FALSE(e.IsHeld());
}

TEST(Ahdsr, ANoteOffMarksTheGroupObjectEachTimeButChangesTheCopyOnce)
{
    AhdsrEnvelope group;
    Configure(group, AhdsrTimes{});
    // Dividing by 4 turns the object's size into a count of floats; the 4 extra cover any
    // remainder.
    auto storage = dsptest::AlignedFloats(static_cast<size_t>(group.ObjectSize()) / 4 + 4);
    auto* copy = static_cast<AhdsrEnvelope*>(group.CopyInto(storage.get()));
    // The copy is triggered on its own, as the twin is, so both start from the same place.
    copy->Trigger();
    AhdsrEnvelope twin;
    Configure(twin, AhdsrTimes{});

    copy->Release(20);
    twin.Release(20);
    EXPECT_TRUE(group.IsHeld());
    EXPECT_TRUE(copy->IsHeld());
    group.SetHeld(false); // the last voice ended
    // Offset 3 is earlier than the 20 already given. If the copy took it, its release would come
    // sooner and the output would part from the twin's.
    copy->Release(3);
    EXPECT_TRUE(group.IsHeld());
    const std::vector<float> a = RenderSamples(*copy, 400);
    const std::vector<float> b = RenderSamples(twin, 400);
    EXPECT_EQ(a, b) << "the second note-off changed nothing";
    // The object was built in storage that knows only floats, so its destructor has to be called
    // by hand while that storage still exists.
    copy->~AhdsrEnvelope();
}

TEST(Ahdsr, PositionAndStateCarryTheEnvelopeToAnotherObject)
{
    const AhdsrTimes times{0.3f, 0.5f, 100.0f, 10.0f, 200.0f, 64.0f};
    AhdsrEnvelope a;
    Configure(a, times);
    // Attack and hold take about 112 samples, so 150 lies in the decay, which the 300 samples
    // compared later run through into the sustain.
    RenderSamples(a, 150); // in the decay
    ModulatorPosition p;
    a.GetPosition(p);
    EXPECT_EQ(p.stage, AhdsrEnvelope::DECAY);

    AhdsrEnvelope b;
    Configure(b, times);
    // Applied after Configure, whose Trigger would otherwise put the envelope back at its start.
    b.SetPosition(p);
    AhdsrEnvelope c;
    Configure(c, times);
    c.CopyState(a);
    const std::vector<float> ya = RenderSamples(a, 300);
    const std::vector<float> yb = RenderSamples(b, 300);
    const std::vector<float> yc = RenderSamples(c, 300);
    for (size_t i = 0; i < ya.size(); ++i)
    {
        // A position only has to restore the curve closely, while CopyState must reproduce it bit
        // for bit.
        ASSERT_NEAR(yb[i], ya[i], 1e-5f) << i;
        ASSERT_EQ(yc[i], ya[i]) << i;
    }
}

TEST(Ahdsr, VectorPathMatchesThePlainPathWithinSinglePrecision)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector path on this processor";
    const AhdsrTimes times{0.35f, -0.4f, 300.0f, 20.0f, 400.0f, 250.0f};
    auto render = [&](bool vector, int32_t offset)
    {
        // Held in an optional so that the plain path stays forced until the lambda returns; an
        // object declared inside the if would end before the first Render.
        std::optional<ScopedPlainPath> plain;
        if (!vector)
            plain.emplace();
        AhdsrEnvelope e;
        Configure(e, times, 44100.0f);
        auto buffer = dsptest::AlignedFloats(1024 + 4);
        std::vector<float> out;
        for (int32_t block = 0; block < 50; ++block)
        {
            // Attack, hold and decay take 31752 samples at 44100 Hz. At offset 0 this block starts
            // at sample 27956, so the note-off falls in the middle of both a block and the decay.
            if (block == 30)
                e.Release(517);
            // Every seventh block has 333 samples, which is not a multiple of four; the others end
            // at float 1024 whatever the offset.
            const int32_t count = block % 7 == 3 ? 333 : 1024 - offset;
            e.Render(buffer.get() + offset, count);
            out.insert(out.end(), buffer.get() + offset, buffer.get() + offset + count);
        }
        return out;
    };
    // The offsets start the output at each of the four places within a group of four floats.
    for (int32_t offset : {0, 1, 2, 3})
    {
        const std::vector<float> v = render(true, offset);
        const std::vector<float> p = render(false, offset);
        ASSERT_EQ(v.size(), p.size());
        for (size_t i = 0; i < v.size(); ++i)
            // Up to 256 groups in single precision per block: 3e-5 of the
            // segment value (about 1).
            ASSERT_NEAR(v[i], p[i], 3e-5f) << "offset " << offset << " sample " << i;
    }
}

TEST(Ahdsr, WritesItsParametersIntoAnEntry)
{
    AhdsrEnvelope e;
    Configure(e, AhdsrTimes{0.3f, 0.0f, 5.0f, 6.0f, 7.0f, 8.0f});
    EnvelopeParameterEntry table[3];
    e.WriteStateEntry(table, 2);
    EXPECT_EQ(table[2].values[0], 5.0f);
    EXPECT_EQ(table[2].values[1], 6.0f);
    EXPECT_EQ(table[2].values[2], 7.0f);
    // The sustain level goes between decay and release here, although ApplySettings takes it
    // first.
    EXPECT_EQ(table[2].values[3], 0.3f);
    EXPECT_EQ(table[2].values[4], 8.0f);
    EXPECT_EQ(table[2].written, 1);
    // Only the entry at the given index may be written, so its neighbour keeps its mark of 0.
    EXPECT_EQ(table[0].written, 0);
}

TEST(DecayBreakDecay, BreakZeroFallsToZeroInTheFirstDecayAndStaysThere)
{
    DbdEnvelope e;
    e.SetSampleRate(1000.0f);
    e.ApplySettings(0.0f, 64.0f, 32.0f);
    e.Trigger();
    const std::vector<float> y = RenderSamples(e, 200);
    // With a break of 0 the first decay covers the whole way from 1: sample 32 gives 0.5, and
    // sample 64 is already exactly zero.
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_NEAR(y[i], 1.0f - static_cast<float>(i) / 64.0f, 1e-6f) << i;
    for (int32_t i = 64; i < 200; ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
    EXPECT_TRUE(e.IsFinished());
    EXPECT_EQ(e.GetReferenceValue(), 0.0f);
}

TEST(DecayBreakDecay, RunsStraightThroughTheTripledBreakLevelAndIgnoresNoteOffs)
{
    DbdEnvelope e;
    e.SetSampleRate(1000.0f);
    e.ApplySettings(0.5f, 32.0f, 64.0f); // break 1.5
    e.Trigger();
    e.Release(3);
    const std::vector<float> y = RenderSamples(e, 200);
    EXPECT_EQ(y[0], 1.0f);
    // A break above 1 makes the first part rise: halfway through its 32 samples it is at 1.25. The
    // second part then falls from 1.5 to 0 over 64 samples, giving 0.75 at sample 64.
    EXPECT_NEAR(y[16], 1.25f, 1e-6f);
    EXPECT_NEAR(y[32], 1.5f, 1e-6f);
    EXPECT_NEAR(y[64], 0.75f, 1e-6f);
    EXPECT_EQ(y[96], 0.0f);
    EXPECT_TRUE(e.IsFinished());

    DbdEnvelope a;
    a.SetSampleRate(1000.0f);
    a.ApplySettings(-0.2f, 50.0f, 50.0f);
    a.Trigger();
    // 70 samples end 20 into the second decay, so the position has to tell which part is running
    // as well as the place in it.
    RenderSamples(a, 70);
    ModulatorPosition p;
    a.GetPosition(p);
    DbdEnvelope b;
    b.SetSampleRate(1000.0f);
    b.ApplySettings(-0.2f, 50.0f, 50.0f);
    b.Trigger();
    b.SetPosition(p);
    const std::vector<float> ya = RenderSamples(a, 60);
    const std::vector<float> yb = RenderSamples(b, 60);
    for (size_t i = 0; i < ya.size(); ++i)
        ASSERT_NEAR(yb[i], ya[i], 1e-5f) << i;
}

// A flexible envelope at 32 kHz, where one control step (32 samples) is a
// millisecond.
class Flexible : public testing::Test
{
protected:
    void SetUp() override
    {
        e.SetSampleRate(32000.0f);
        // Up to 1 in 64 ms, down to the loop point 0.5, release to 0.
        e.SetPoint(0, 64.0f, 1.0f, 0.5f);
        e.SetPoint(1, 64.0f, 0.5f, 0.5f);
        e.SetPoint(2, 64.0f, 0.0f, 0.5f);
        // The arguments are loop start, loop end and the last point of the release.
        e.SetIndexes(0, 1, 2);
    }

    // The output after `steps` more control steps.
    float After(int32_t steps)
    {
        // Rendering continues from the previous call, so successive calls add up their steps.
        std::vector<float> y = RenderSamples(e, steps * 32);
        return y.back();
    }

    FlexibleEnvelope e;
};

TEST_F(Flexible, StraightSegmentsReachTheirPointsAndTheLoopHoldsUntilTheRelease)
{
    e.Trigger();
    EXPECT_NEAR(After(32), 0.5f, 0.03f) << "halfway up";
    EXPECT_NEAR(After(32), 1.0f, 0.01f);
    // The output may trail its point by 0.01, but the value behind it must have arrived almost
    // exactly.
    EXPECT_NEAR(e.value, 1.0f, 1e-5f);
    EXPECT_NEAR(After(64), 0.5f, 0.01f);
    EXPECT_NEAR(After(500), 0.5f, 1e-5f) << "the loop sustains point 1";
    EXPECT_FALSE(e.IsFinished());

    // The release target is 0; from 0.5 the move takes 0.5 / 1.05 of its
    // 64 ms: about 30 steps after the one that starts it.
    e.Release(0);
    EXPECT_TRUE(e.IsHeld());
    // One step starts the move and 15 more cover about half of its 30, so the level is near half
    // of 0.5.
    EXPECT_NEAR(After(1 + 15), 0.25f, 0.03f);
    EXPECT_FALSE(e.IsFinished());
    EXPECT_NEAR(After(16), 0.0f, 0.01f);
    EXPECT_TRUE(e.IsFinished());
    EXPECT_NEAR(After(10), 0.0f, 1e-5f);
}

TEST_F(Flexible, WithoutALoopOrOnAOneShotVoiceItRunsThroughItsPoints)
{
    for (bool oneShot : {false, true})
    {
        if (oneShot)
            e.SetIndexes(0, 1, 2);
        else
            e.SetIndexes(-1, -1, 2);
        // The second pass reuses the finished envelope, so Trigger must bring it fully back to its
        // start.
        e.Trigger();
        if (oneShot)
            e.SetVoiceFlag(true);
        // Three segments of 64 steps need 192, so 400 leave ample time to finish if nothing holds
        // the envelope.
        const std::vector<float> y = RenderSamples(e, 400 * 32);
        EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.99f) << oneShot;
        EXPECT_NEAR(y.back(), 0.0f, 1e-5f) << oneShot;
        EXPECT_TRUE(e.IsFinished()) << oneShot;
        EXPECT_FALSE(e.IsHeld()) << "finished without a note-off";
    }
}

TEST_F(Flexible, BentSegmentsStillLandOnTheirLevels)
{
    e.SetPoint(0, 40.0f, 0.9f, 0.1f);  // slow start
    e.SetPoint(1, 40.0f, 0.2f, 0.95f); // fast start
    e.Trigger();
    // 20 of 40 steps: a straight rise would be at 0.45 here.
    const std::vector<float> rise = RenderSamples(e, 20 * 32);
    EXPECT_LT(rise.back(), 0.2f) << "a slope of 0.1 bends the rise late";
    RenderSamples(e, 20 * 32);
    EXPECT_NEAR(e.value, 0.9f, 1e-4f);
    RenderSamples(e, 40 * 32);
    EXPECT_NEAR(e.value, 0.2f, 1e-4f);
}

TEST_F(Flexible, IndexesAreLimitedAndAnEnvelopeWithoutPointsIsSilent)
{
    // Indexes above 31 become 31, and negative ones become -1, which stands for none.
    e.SetIndexes(40, -7, 99);
    EXPECT_EQ(e.loopStart, 31);
    EXPECT_EQ(e.loopEnd, -1);
    EXPECT_EQ(e.releaseEnd, 31);

    e.SetIndexes(0, 0, -1);
    e.Trigger();
    const std::vector<float> y = RenderSamples(e, 500);
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(e.IsFinished());
    // A note-off on a finished envelope must not start it again.
    e.Release(0);
    EXPECT_EQ(RenderSamples(e, 100).back(), 0.0f);
}

TEST_F(Flexible, PositionAndStateCarryTheCurveToAnotherObject)
{
    e.Trigger();
    // Stops 6 steps past point 0 and 5 samples into a control step, so the copied state must
    // include the place within a step for the outputs to be equal.
    RenderSamples(e, 70 * 32 + 5);
    FlexibleEnvelope copy;
    copy.CopySettings(e);
    copy.SetSampleRate(32000.0f);
    copy.Trigger();
    copy.CopyState(e);
    const std::vector<float> a = RenderSamples(e, 3000);
    const std::vector<float> b = RenderSamples(copy, 3000);
    EXPECT_EQ(a, b);

    ModulatorPosition p;
    // By now e is near step 164, past the 128 steps to point 1, so this position is taken while
    // the loop holds.
    e.GetPosition(p);
    FlexibleEnvelope other;
    other.CopySettings(e);
    other.SetSampleRate(32000.0f);
    other.Trigger();
    other.SetPosition(p);
    EXPECT_EQ(other.value, e.value);
    EXPECT_EQ(other.nextPoint, e.nextPoint);
    EXPECT_EQ(other.remainingSteps, e.remainingSteps);
}

} // namespace
