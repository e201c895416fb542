// The step modulator, the envelope follower, glide and the controller
// module rendered: sequences and single trigger, the follower's level,
// glide time and interval, and the controller's ramp and smoothing.

#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/EnvelopeFollower.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/StepModulator.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using dsptest::RenderSamples;

// A step modulator playing `count` steps of value i at `rate` steps per
// second, without smoothing; rates that divide 2^26 evenly give whole
// samples per step.
void Configure(StepModulator& s, int32_t count, float rate, bool singleTrigger, float sampleRate = 1280.0f)
{
    s.SetSampleRate(sampleRate);
    s.SetStepCount(count);
    // Fills the whole table and not just the first `count` steps, so a step played past the end of
    // the sequence shows up as its own index.
    for (int32_t i = 0; i < StepModulator::MAX_STEPS; ++i)
        s.SetStep(i, static_cast<float>(i));
    s.SetSingleTrigger(singleTrigger);
    s.SetFrequency(rate);
    s.SetSmoothing(1.0f);
    // Triggered last, with the settings in place; a test that wants another start moves the phase
    // after this call.
    s.Trigger();
}

// The step played at each of `samples` samples.
std::vector<int32_t> Steps(StepModulator& s, int32_t samples)
{
    std::vector<int32_t> out;
    // Each step's value is its index, so rounding the output gives back the step number.
    for (float v : RenderSamples(s, samples))
        out.push_back(static_cast<int32_t>(std::lround(v)));
    return out;
}

TEST(StepModulator, PlaysItsStepsInTurnAndStopsOnTheLastInSingleTrigger)
{
    StepModulator loop;
    Configure(loop, 4, 10.0f, false); // 128 samples per step
    const std::vector<int32_t> steps = Steps(loop, 1280);
    // Ten step lengths, two and a half passes: sample 127 is the last of step 0, sample 512 starts
    // step 0 again.
    for (int32_t i = 0; i < 1280; ++i)
        ASSERT_EQ(steps[i], (i / 128) % 4) << i;

    StepModulator once;
    Configure(once, 4, 10.0f, true);
    const std::vector<int32_t> single = Steps(once, 1280);
    // Sample 383 = 3 * 128 - 1 is the last one of step 2; from 384 on the final step holds for the
    // remaining seven step lengths.
    EXPECT_EQ(single[383], 2);
    for (int32_t i = 384; i < 1280; ++i)
        ASSERT_EQ(single[i], 3) << i;
}

TEST(StepModulator, StepCountIsLimitedAndAShorterSequenceWrapsAtOnce)
{
    StepModulator s;
    // 33 is one more than the limit. A 33rd step would play at sample 32 * 4 = 128, where the wrap
    // to step 0 is expected.
    Configure(s, 33, 200.0f, false, 800.0f); // 4 samples per step
    EXPECT_EQ(s.stepCount, 32);
    std::vector<int32_t> steps = Steps(s, 160);
    EXPECT_EQ(steps[31 * 4], 31);
    EXPECT_EQ(steps[128], 0);

    s.SetStepCount(0);
    EXPECT_EQ(s.stepCount, 1);
    s.SetStepCount(8);
    // Restarts the sequence, so that the next 24 samples leave the phase at the start of step 6,
    // inside eight steps but outside three.
    s.Trigger();
    Steps(s, 6 * 4);
    s.SetStepCount(3); // the phase stands at step 6
    steps = Steps(s, 16);
    EXPECT_EQ(steps[0], 0);
    EXPECT_EQ(steps[4], 1);
    EXPECT_EQ(steps[8], 2);
    EXPECT_EQ(steps[12], 0);
}

TEST(StepModulator, RatesThatWouldStopOrSkipStepsAreLimited)
{
    // Zero, a negative rate and NaN test the lower limit, 1e9 the upper one. At the slowest step
    // no change would be heard in 64 samples, so the phase step itself is checked too.
    for (float hz : {0.0f, -1.0f, std::nanf(""), 1e9f})
    {
        StepModulator s;
        Configure(s, 4, hz, false);
        EXPECT_GE(s.phaseStep, 1u) << hz;
        EXPECT_LT(s.phaseStep, 1u << 26) << "at most one step per sample";
        const std::vector<int32_t> steps = Steps(s, 64);
        // Adding 4 before the modulo counts the wrap from 3 to 0 as one step forward; a skipped
        // step gives 2 and a step back gives 3.
        for (size_t i = 1; i < steps.size(); ++i)
            ASSERT_LE((steps[i] - steps[i - 1] + 4) % 4, 1) << hz << " at " << i;
    }
}

TEST(StepModulator, PositionsAndAdvanceFollowTheSequence)
{
    StepModulator a;
    Configure(a, 5, 10.0f, false);
    // 230 samples end 102 samples into step 1, so the position has to carry the fraction of a step
    // as well as its number. The 800 samples compared later run past the wrap at five steps.
    Steps(a, 230);
    ModulatorPosition p;
    a.GetPosition(p);
    StepModulator b;
    Configure(b, 5, 10.0f, false);
    b.SetPosition(p);
    StepModulator c;
    Configure(c, 5, 10.0f, false);
    c.Advance(230);
    const std::vector<int32_t> ya = Steps(a, 800);
    EXPECT_EQ(Steps(b, 800), ya);
    EXPECT_EQ(Steps(c, 800), ya);

    StepModulator once;
    Configure(once, 5, 10.0f, true);
    // 100000 samples are about 781 step lengths, far past the five steps.
    once.Advance(100000);
    EXPECT_EQ(Steps(once, 10)[9], 4) << "a single-trigger sequence advances no further than its last step";
}

TEST(EnvelopeFollower, SettlesOnASteadyLevelAndFallsWithTheDecayInSilence)
{
    EnvelopeFollower f;
    f.SetSampleRate(44100.0f);
    f.ApplySettings(0.25f, 25.0f, 750.0f, 1.0f);
    f.Trigger();
    const std::vector<float> steady(44100, 0.5f);
    // The source is a bare pointer without a length, so the vector is as long as the render.
    f.SetSourceSignal(steady.data());
    std::vector<float> y = RenderSamples(f, 44100);
    EXPECT_NEAR(y[44099], 0.5f, 1e-5f);
    // The distance to 1 shrinks by the adaption factor 0.25 in 25 ms, so
    // the output meets the peak of 0.5 after half of that time and stays.
    EXPECT_LT(y[540], 0.5f);
    EXPECT_GT(y[540], 0.49f);
    // 0.25 to the power 0.5 is 0.5, reached after 12.5 ms or about 551 samples: 540 is just before
    // the meeting point, 560 just after it.
    EXPECT_EQ(y[560], 0.5f);

    const std::vector<float> silence(44100, 0.0f);
    // No new trigger here: the fall has to start from the level of 0.5 reached above.
    f.SetSourceSignal(silence.data());
    y = RenderSamples(f, 44100);
    EXPECT_NEAR(y[33074], 0.5f * 0.25f, 0.005f) << "750 ms falls by the adaption factor";

    // Gain, and the input's magnitude limited to 1.
    EnvelopeFollower loud;
    loud.SetSampleRate(44100.0f);
    loud.ApplySettings(0.25f, 1.0f, 750.0f, 4.0f);
    loud.Trigger();
    // -0.5 with a gain of 4 has the magnitude 2, which the limit brings to 1. The 100 ms rendered
    // are a hundred times the 1 ms rise, so nothing measurable of the distance remains.
    const std::vector<float> negative(4410, -0.5f);
    loud.SetSourceSignal(negative.data());
    EXPECT_NEAR(RenderSamples(loud, 4410).back(), 1.0f, 1e-5f);

    EnvelopeFollower deaf;
    deaf.Trigger();
    EXPECT_EQ(RenderSamples(deaf, 64).back(), 0.0f) << "without input it follows silence";
}

TEST(Glide, RunsOverTheIntervalFromThePreviousNote)
{
    GlideModulator g;
    g.SetSampleRate(44100.0f);
    g.glideTime = 10.0f; // ms per semitone
    g.glideMode = 0;
    // -1 stands for no previous note. `NoteDistance` also stores the new note here, so each call
    // measures from the one before.
    int16_t lastNote = -1;

    g.Trigger();
    g.BeginGlide(GlideModulator::NoteDistance(lastNote, 60));
    EXPECT_EQ(g.distanceSemitones, 0) << "the first note has no previous one";
    EXPECT_EQ(RenderSamples(g, 64).back(), 0.0f);
    EXPECT_TRUE(g.IsFinished());

    g.Trigger();
    g.BeginGlide(GlideModulator::NoteDistance(lastNote, 67));
    EXPECT_EQ(lastNote, 67);
    const std::vector<float> y = RenderSamples(g, 4000);
    // Seven semitones at 10 ms each. The output is the offset from the old note in octaves, from 0
    // up to 7/12.
    const int32_t length = 3087; // 70 ms
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_NEAR(y[length / 2], 3.5f / 12.0f, 1e-3f);
    EXPECT_LT(y[length - 1], 7.0f / 12.0f);
    EXPECT_EQ(y[length], g.distanceOctaves) << "it ends on the new note exactly";
    EXPECT_NEAR(y[length], 7.0f / 12.0f, 1e-6f);
    EXPECT_EQ(y[3999], y[length]);
    EXPECT_TRUE(g.IsFinished());

    // A fixed glide time whatever the interval; downwards the distance is negative.
    g.glideMode = 1;
    g.Trigger();
    g.BeginGlide(GlideModulator::NoteDistance(lastNote, 55));
    // 10 ms for the whole octave from 67 down to 55; at 10 ms per semitone it would take 5292
    // samples and not end within the 500 rendered.
    EXPECT_EQ(g.lengthSamples, 441);
    EXPECT_NEAR(RenderSamples(g, 500).back(), -1.0f, 1e-5f);
}

TEST(ControllerModulator, RampsAcrossTheBlockAndSmoothsOverItsTime)
{
    ControllerModulator c;
    c.SetSampleRate(44100.0f);
    c.ApplySettings(false, 0.0f);
    c.target = 0.25f;
    // The target is set before the trigger, so the module starts on it and has nothing to ramp.
    c.Trigger();
    EXPECT_TRUE(c.IsConstant());
    c.target = 0.75f;
    EXPECT_FALSE(c.IsConstant());
    // The ramp spans the call: sample i lies i/100 of the way, so the last one is 0.745 and 0.75
    // is first met in the next call.
    const std::vector<float> ramp = RenderSamples(c, 100);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_NEAR(ramp[i], 0.25f + 0.5f * static_cast<float>(i) / 100.0f, 1e-6f)
            << "delay 0: the ramp itself";
    EXPECT_FALSE(c.IsConstant()) << "the output has not reached the value yet";
    RenderSamples(c, 100);
    EXPECT_TRUE(c.IsConstant());

    // 10 ms of smoothing covers 99 % of a jump in 441 samples.
    c.ApplySettings(false, 10.0f);
    // 1 - 0.01^(1/441), the share of the distance covered per sample that leaves 1 % after 441
    // samples.
    EXPECT_NEAR(c.smoothingCoefficient, 0.010388f, 1e-5f);
    c.target = 0.0f;
    // A call of one sample puts the whole ramp into that sample, which still starts at 0.75. The
    // 440 after it see a flat target of 0, so their fall is the smoothing alone.
    const std::vector<float> smoothed = RenderSamples(c, 1);
    c.target = 0.0f;
    std::vector<float> rest = RenderSamples(c, 440);
    EXPECT_NEAR(rest.back(), 0.75f * 0.01f, 0.002f);
    EXPECT_GT(smoothed[0], 0.7f);
}

TEST(ControllerModulator, ConstantValuesFollowTheCurrentValue)
{
    ControllerModulator c;
    c.SetSampleRate(44100.0f);
    c.target = 1.0f;
    c.Trigger();
    // Just under 2, one octave up for a full value and amount; the tolerance is too narrow for 2
    // itself.
    EXPECT_NEAR(c.ConstantExponentialValue(1.0f), 1.99998f, 1e-5f);
    EXPECT_EQ(c.ConstantExponentialValue(1e-6f), 1.0f);
    EXPECT_FLOAT_EQ(c.ConstantAddValue(0.5f), 0.5f);
    c.target = 0.5f;
    // Triggering again takes the new target as the current value without rendering a ramp.
    c.Trigger();
    EXPECT_FLOAT_EQ(c.ConstantMultiplyValue(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(c.ConstantMultiplyValue(-0.5f), 0.25f);
    c.ApplySettings(true, 0.0f);
    // With the flag set, the value 0.5 at full amount gives 0.25, its square.
    EXPECT_FLOAT_EQ(c.ConstantMultiplyValue(1.0f), 0.25f);
}

} // namespace
