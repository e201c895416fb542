// The apply routines of the modulators: how a signal and an amount reach a
// target buffer (gain, screen, add, exponential), the effective amount with
// depth inputs and a depth curve, strides, the pow2 table, and the vector
// bodies against the plain ones.

#include "engine/base/VectorPath.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/Pow2Table.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

using dsptest::ModulationArea;
using dsptest::ScriptedModulator;

// Drives the apply routines with scripted signals and compares the target buffers with values
// worked out by hand. The Apply fixture owns one modulator bound to a slot of its ModulationArea;
// Run fills the signal, takes a fresh stamp and returns the one value the whole target must hold.
// The table-driven suites go through Run, while the tests of strides, position, stamps and depth
// curves call the routines directly and choose the stamps themselves. The kernel tests bypass the
// modulator: they run two implementations over copies of the same data and compare the whole
// arrays. The last tests check the pow2 table and series against known powers.
enum class Route
{
    MULTIPLY,
    SCREEN,
    SCREEN_FROM_ONE,
    ADD,
    EXPONENTIAL,
};

// A modulator of a class with a constant signal m, applied to a target
// that holds t everywhere.
class Apply : public testing::Test
{
protected:
    void SetUp() override { Prepare(ModulatorClass::ENVELOPE); }

    // Builds a new modulator in place of the old one, so flags, depth inputs and position set
    // earlier are gone. Buffer base and slot have to be bound again each time, because a modulator
    // without them applies a zero signal.
    void Prepare(ModulatorClass kind)
    {
        modulator.emplace(kind);
        modulator->SetBufferBase(area.data());
        modulator->slotIndex = 3;
    }

    // The target value after one call over 64 samples.
    float Run(Route route, float m, float amount, float t, bool replace = false)
    {
        modulator->Fill(m);
        std::vector<float> target(64, t);
        // A call that repeats the last stamp reuses the signal already rendered, so without a new
        // stamp the m just filled in would not reach the target on a second Run.
        ++stamp;
        switch (route)
        {
        case Route::MULTIPLY:
            modulator->ApplyMultiply(0, stamp, amount, target.data(), 64, replace);
            break;
        // Both screen routes share one routine and differ in its last flag. With m 0.6 and amount
        // 0.5 the plain form screens with 0.5 x 0.6 = 0.3, the form from one with 1 - 0.5 x 0.4 =
        // 0.8.
        case Route::SCREEN:
        case Route::SCREEN_FROM_ONE:
            modulator->ApplyScreen(0, stamp, amount, target.data(), 64, 1, replace,
                                   route == Route::SCREEN_FROM_ONE);
            break;
        case Route::ADD:
            modulator->ApplyAdd(0, stamp, amount, target.data(), 64, 1, replace);
            break;
        case Route::EXPONENTIAL:
            modulator->ApplyExponential(0, stamp, amount, target.data(), 64, replace);
            break;
        }
        // Compared exactly, so a routine that treats its first or last samples differently from
        // the middle shows up here rather than hiding behind target[0].
        for (float v : target)
            EXPECT_EQ(v, target[0]) << "a constant signal gives one value";
        return target[0];
    }

    // Declared before the modulator and so destroyed after it, since the modulator works in these
    // buffers.
    ModulationArea area;
    std::optional<ScriptedModulator> modulator;
    int32_t stamp = 0;
};

// One row: the signal m, the amount, what the target holds before the call and what it must hold
// after it. The name also becomes part of the test's name, so it has to be unique within the
// table.
struct MapCase
{
    const char* name;
    ModulatorClass kind;
    // Switches an envelope's gain to amount times signal: at m 0.6 and amount 0.5 the factor is
    // 0.3 instead of 1 - 0.5 x 0.4 = 0.8. The FOLLOWER row shows that the flag leaves another
    // class alone.
    bool legacy;
    Route route;
    float m;
    float amount;
    float target;
    float expected;
};

class ApplyMaps : public Apply, public testing::WithParamInterface<MapCase>
{
};

TEST_P(ApplyMaps, GiveTheTargetValue)
{
    const MapCase& c = GetParam();
    // Has to come before the legacy flag is set, as it replaces the modulator SetUp made and the
    // flag would be lost with it.
    Prepare(c.kind);
    modulator->legacyVolumeEnvelope = c.legacy ? 1 : 0;
    // The exponential series lies within 3e-5 (relative) of 2^x for |x| <= 1.
    const float tolerance = c.route == Route::EXPONENTIAL ? 3e-5f * std::fabs(c.expected) : 1e-6f;
    // The tolerance for exponentials is relative and has little to spare: at x = -1 the series
    // gives about 0.500014 for 0.5, which is 2.8e-5 off.
    EXPECT_NEAR(Run(c.route, c.m, c.amount, c.target), c.expected, tolerance) << c.name;
}

constexpr ModulatorClass ENV = ModulatorClass::ENVELOPE;
constexpr ModulatorClass LFO = ModulatorClass::LFO;

// A bipolar signal is first mapped to (m + 1) / 2, so 0.2 becomes 0.6, for gain and screen; add
// and exponential take m as it is. The gain factor is 1 - a(1 - m) for a positive amount and 1 -
// |a| m for a negative one: m 0.6 gives 0.8 at 0.5 and 0.4 at -1. A negative screen amount
// likewise uses 1 - m, so -0.5 screens with 0.5 x 0.4 = 0.2.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyMaps,
    testing::Values(
        // Gain: a unipolar signal multiplies by itself at 1, by 1 - m at -1.
        MapCase{"unipolar 1", ENV, false, Route::MULTIPLY, 0.6f, 1.0f, 0.5f, 0.5f * 0.6f},
        MapCase{"unipolar -1", ENV, false, Route::MULTIPLY, 0.6f, -1.0f, 0.5f, 0.5f * 0.4f},
        MapCase{"unipolar 0.5", ENV, false, Route::MULTIPLY, 0.6f, 0.5f, 0.5f, 0.5f * 0.8f},
        MapCase{"unipolar 0", ENV, false, Route::MULTIPLY, 0.6f, 0.0f, 0.5f, 0.5f},
        MapCase{"bipolar 1 at -1", LFO, false, Route::MULTIPLY, -1.0f, 1.0f, 0.5f, 0.0f},
        MapCase{"bipolar 1 at 0.2", LFO, false, Route::MULTIPLY, 0.2f, 1.0f, 0.5f, 0.5f * 0.6f},
        MapCase{"bipolar 0", LFO, false, Route::MULTIPLY, 0.7f, 0.0f, 0.5f, 0.5f},
        MapCase{"1.5 acts as 1", ENV, false, Route::MULTIPLY, 0.6f, 1.5f, 0.5f, 0.5f * 0.6f},
        MapCase{"-3 acts as -1", ENV, false, Route::MULTIPLY, 0.6f, -3.0f, 0.5f, 0.5f * 0.4f},
        MapCase{"legacy envelope 0.5", ENV, true, Route::MULTIPLY, 0.6f, 0.5f, 0.5f, 0.5f * 0.3f},
        MapCase{"legacy envelope -0.5", ENV, true, Route::MULTIPLY, 0.6f, -0.5f, 0.5f, 0.5f * 0.2f},
        MapCase{"legacy applies to envelopes only", ModulatorClass::FOLLOWER, true, Route::MULTIPLY, 0.6f,
                0.5f, 0.5f, 0.5f * 0.8f},
        // Screen: 1 - (1 - t)(1 - v).
        MapCase{"screen unipolar 1", ENV, false, Route::SCREEN, 0.6f, 1.0f, 0.5f, 1.0f - 0.5f * 0.4f},
        MapCase{"screen unipolar -0.5", ENV, false, Route::SCREEN, 0.6f, -0.5f, 0.5f, 1.0f - 0.5f * 0.8f},
        MapCase{"screen bipolar 1", LFO, false, Route::SCREEN, -1.0f, 1.0f, 0.5f, 0.5f},
        MapCase{"screen from one, 0.5", ENV, false, Route::SCREEN_FROM_ONE, 0.6f, 0.5f, 0.5f,
                1.0f - 0.5f * (1.0f - 0.8f)},
        MapCase{"screen from one, bipolar", LFO, false, Route::SCREEN_FROM_ONE, 1.0f, 1.0f, 0.0f, 1.0f},
        MapCase{"screen 0 leaves the target", ENV, false, Route::SCREEN, 0.9f, 0.0f, 0.3f, 0.3f},
        // Add: t + m a, no offset, no polarity.
        MapCase{"add", LFO, false, Route::ADD, -0.5f, 0.5f, 0.25f, 0.0f},
        MapCase{"add 0", ENV, false, Route::ADD, 0.8f, 0.0f, 0.25f, 0.25f},
        // Exponential: 2^(m a) by the series.
        MapCase{"one octave", ENV, false, Route::EXPONENTIAL, 1.0f, 1.0f, 1.0f, 1.9999834f},
        MapCase{"an octave down", LFO, false, Route::EXPONENTIAL, -1.0f, 1.0f, 1.0f, 0.5f},
        MapCase{"a fifth", LFO, false, Route::EXPONENTIAL, 7.0f / 12.0f, 1.0f, 2.0f, 2.0f * 1.4983071f},
        MapCase{"amounts beyond 1 act as 1", LFO, false, Route::EXPONENTIAL, 0.5f, 4.0f, 1.0f, 1.4142135f}),
    [](const testing::TestParamInfo<MapCase>& info)
    {
        // GoogleTest rejects spaces and signs in a parameter name, so they turn into underscores.
        // Rows must still differ afterwards: "unipolar 1" and "unipolar -1" stay apart because the
        // minus adds a second underscore. The cast is needed as isalnum is undefined for negative
        // char values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The old content of 123 would dominate the result if a routine combined with it instead of
// overwriting it. Screen and add both write the bare product 0.5 x 0.6 = 0.3, while multiply
// writes its gain factor, 0.8.
TEST_F(Apply, ReplaceWritesTheMappedValue)
{
    EXPECT_NEAR(Run(Route::MULTIPLY, 0.6f, 0.5f, 123.0f, true), 0.8f, 1e-6f);
    EXPECT_NEAR(Run(Route::SCREEN, 0.6f, 0.5f, 123.0f, true), 0.3f, 1e-6f);
    EXPECT_NEAR(Run(Route::ADD, 0.6f, 0.5f, 123.0f, true), 0.3f, 1e-6f);
    EXPECT_NEAR(Run(Route::EXPONENTIAL, 1.0f, -1.0f, 123.0f, true), 0.5f, 1e-4f);
}

TEST_F(Apply, TinyExponentsGiveExactlyOneOnThePlainPath)
{
    // The vector body evaluates the series for such samples too, so the exact result holds for the
    // plain path alone. An exponent of 1e-6 gives |x ln 2| of about 7e-7, inside the band around
    // zero that counts as none; 1e-4 gives 7e-5, outside it. Without the band the first result
    // would be about 3.000002, several float steps from 3.
    ScopedPlainPath plain;
    EXPECT_EQ(Run(Route::EXPONENTIAL, 1.0f, 1e-6f, 3.0f), 3.0f);
    EXPECT_EQ(Run(Route::EXPONENTIAL, -1.0f, 1e-6f, 3.0f), 3.0f);
    EXPECT_NE(Run(Route::EXPONENTIAL, 1.0f, 1e-4f, 3.0f), 3.0f);
}

TEST_F(Apply, DecayBreakDecayEnvelopeTakesThreeOctavesPerUnitFromTheTable)
{
    // The identity, not the class, selects the mapping 2^(3 a m); any other envelope would give 2
    // rather than 8 for the first case below.
    modulator->identity = DBD_ENVELOPE_IDENTITY;
    struct Case
    {
        float m, amount, expected;
    };
    // The amount is limited to 1 before the product is formed: m -2 with amount 2 gives 3 x 1 x -2
    // = -6, hence 1/64. The product is limited after that: m 3.5 gives 10.5, cut to 9, hence 512.
    for (const Case& c :
         {Case{1.0f, 1.0f, 8.0f}, Case{-1.0f, 1.0f, 0.125f}, Case{0.5f, -1.0f, 1.0f / std::sqrt(8.0f)},
          Case{0.0f, 1.0f, 1.0f}, Case{-2.0f, 2.0f, 1.0f / 64.0f},     // the amount acts as 1
          Case{3.5f, 1.0f, 512.0f}, Case{-3.5f, 1.0f, 1.0f / 512.0f}}) // |3 a m| stops at 9
        EXPECT_NEAR(Run(Route::EXPONENTIAL, c.m, c.amount, 1.0f), c.expected, c.expected * 2e-6f)
            << "m " << c.m << " a " << c.amount;
}

TEST_F(Apply, GlideStartsAtThePreviousNoteAndEndsAtTheNewOne)
{
    // A modulator of its own in slot 0, so it does not share the buffer of the fixture's modulator
    // in slot 3.
    GlideModulator glide;
    glide.SetBufferBase(area.data());
    glide.slotIndex = 0;
    glide.glideMode = 1;
    glide.glideTime = 10.0f; // 441 samples
    glide.Trigger();
    glide.BeginGlide(-7); // from seven semitones above
    std::vector<float> factors(500);
    // The first factor is 2^(7/12), about 1.498, and the pitch falls to 1 over 441 samples.
    // Samples 440 and 441 check both sides of the arrival, and the rest of the 500 must stay at 1.
    glide.ApplyExponential(0, 0, 1.0f, factors.data(), 500, true);
    EXPECT_NEAR(factors[0], std::exp2(7.0f / 12.0f), 2e-4f);
    EXPECT_GT(factors[440], 1.0f);
    EXPECT_NEAR(factors[441], 1.0f, 1e-5f);
    EXPECT_NEAR(factors[499], 1.0f, 1e-5f);

    // Half the amount glides over half the interval.
    glide.Trigger();
    glide.BeginGlide(-7);
    // The new stamp makes the restarted glide render; with stamp 0 again the first glide's signal
    // could be reused. Half the amount scales the exponent, not the factor: 3.5 semitones, about
    // 1.224.
    glide.ApplyExponential(0, 1, 0.5f, factors.data(), 500, true);
    EXPECT_NEAR(factors[0], std::exp2(3.5f / 12.0f), 2e-4f);
    EXPECT_NEAR(factors[441], 1.0f, 1e-5f);
}

TEST_F(Apply, ScreenAndAddWithStrideWriteOneValuePerStrideFromItsFirstSample)
{
    // The ramp makes a value tell which sample it came from, and i / 1024 is exact in float. At
    // amount 1 a replacing screen writes the signal itself, so target[k] must be sample 32k.
    for (int32_t i = 0; i < 1024; ++i)
        modulator->signal[i] = static_cast<float>(i) / 1024.0f;
    std::vector<float> target(40, -7.0f);
    modulator->ApplyScreen(0, 1, 1.0f, target.data(), 1024, 32, true, false);
    for (int32_t k = 0; k < 32; ++k)
        EXPECT_FLOAT_EQ(target[k], static_cast<float>(k * 32) / 1024.0f) << k;
    EXPECT_EQ(target[32], -7.0f) << "32 values for 1024 samples";

    std::vector<float> added(40, 1.0f);
    // Keeps stamp 1 so that the add reads the block already rendered, where sample 96 still holds
    // 96/1024. The fourth value comes from a stride cut short: samples 96 to 99.
    modulator->ApplyAdd(0, 1, 0.5f, added.data(), 100, 32, false);
    EXPECT_FLOAT_EQ(added[3], 1.0f + 0.5f * 96.0f / 1024.0f);
    EXPECT_EQ(added[4], 1.0f) << "ceil(100 / 32) = 4 values";
}

// A case for the effective amount. In mode 0 the amount's size and depthBase combine as 1 - (1 -
// |a|)(1 - b) and the amount's sign is put back, so -0.5 with 0.5 gives -0.75. In mode 1 the
// amount is multiplied by depth and limited: 0.8 x 3 = 2.4 becomes 1.
struct DepthCase
{
    uint8_t mode;
    float depthBase;
    float depth;
    float amount;
    float expected;
};

class ApplyDepth : public Apply, public testing::WithParamInterface<DepthCase>
{
};

TEST_P(ApplyDepth, CombinesTheDepthInputsWithTheAmount)
{
    const DepthCase& c = GetParam();
    modulator->depthMode = c.mode;
    modulator->depthBase = c.depthBase;
    modulator->depth = c.depth;
    // A signal of 1 added to a target of 0 leaves the effective amount itself in the target, which
    // must agree with the currentAmount the modulator keeps.
    EXPECT_NEAR(Run(Route::ADD, 1.0f, c.amount, 0.0f), c.expected, 1e-6f);
    EXPECT_NEAR(modulator->currentAmount, c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyDepth,
                         testing::Values(DepthCase{0, 0.0f, 1.0f, 0.7f, 0.7f}, // screen, no depth: the amount
                                         DepthCase{0, 0.5f, 1.0f, 0.5f, 0.75f},   // 1 - 0.5 x 0.5
                                         DepthCase{0, 0.5f, 1.0f, -0.5f, -0.75f}, // the sign stays
                                         DepthCase{0, 0.4f, 1.0f, 0.0f, 0.4f},    // depth alone
                                         DepthCase{1, 0.0f, 0.5f, 0.8f, 0.4f},    // product
                                         DepthCase{1, 0.0f, 3.0f, 0.8f, 1.0f}));  // limited to 1

TEST_F(Apply, DepthCurveGivesEachThirtyTwoSamplePieceItsOwnAmount)
{
    modulator->Fill(1.0f);
    // Four pieces cover 128 samples on the grid, but a block that starts off the grid touches
    // five, hence the fifth entry, which this test does not reach.
    const float curve[ModulationTickCount(128)] = {0.0f, 1.0f, 0.5f, 0.25f, 0.125f};
    modulator->depthModulationCurve = curve;
    std::vector<float> target(128, 0.0f);
    // With an amount of 0 the curve entry alone sets the depth, so on a signal of 1 each sample
    // shows the entry that served it.
    modulator->ApplyAdd(0, 1, 0.0f, target.data(), 128, 1, true);
    for (int32_t piece = 0; piece < 4; ++piece)
        for (int32_t i = 0; i < 32; ++i)
            ASSERT_FLOAT_EQ(target[piece * 32 + i], curve[piece]) << piece << " " << i;
    EXPECT_EQ(modulator->position, 128) << "the pieces move the position on";

    // Off the grid the first piece runs to the next boundary.
    modulator->position = 20;
    modulator->ApplyAdd(0, 2, 0.0f, target.data(), 64, 1, true);
    EXPECT_FLOAT_EQ(target[0], 0.0f);
    EXPECT_FLOAT_EQ(target[11], 0.0f);
    EXPECT_FLOAT_EQ(target[12], 1.0f);
    EXPECT_FLOAT_EQ(target[44], 0.5f);
}

TEST_F(Apply, EachTargetOfAModulatorGetsItsOwnAmountOffTheControlGrid)
{
    // A rate-modulated generator leaves its position off the 32-sample grid
    // after a partial block; the second target of the same sub-block must
    // still use its own amount, not the first target's.
    modulator->Fill(0.5f);
    modulator->position = 17;
    std::vector<float> volume(64, 0.0f);
    std::vector<float> pan(64, 0.0f);
    modulator->ApplyAdd(0, 5, 1.0f, volume.data(), 64, 1, true);
    // The same stamp means the signal is not rendered again, yet the amount has to be worked out
    // anew: 0.5 x 0.25 = 0.125, where a kept amount would give 0.5. The next grid point is 15
    // samples in, so pan[0] tests the part before it and pan[63] the part after.
    modulator->ApplyAdd(0, 5, 0.25f, pan.data(), 64, 1, true);
    EXPECT_FLOAT_EQ(volume[0], 0.5f);
    EXPECT_FLOAT_EQ(pan[0], 0.125f);
    EXPECT_FLOAT_EQ(pan[63], 0.125f);
}

TEST_F(Apply, TwoTargetsInOneSubBlockRenderOnceAndANewStampRendersAgain)
{
    std::vector<float> target(256, 1.0f);
    // Stamp 0 on a fresh modulator must count as new. The tests here look at the render count
    // alone; the target's values do not matter.
    modulator->ApplyMultiply(0, 0, 1.0f, target.data(), 256, false);
    modulator->ApplyAdd(0, 0, 1.0f, target.data(), 256, 32, false);
    EXPECT_EQ(modulator->renders, 1) << "the engine's first sub-block (clock 0) renders too";
    modulator->ApplyScreen(1, 0, 1.0f, target.data(), 256, 1, false, false);
    EXPECT_EQ(modulator->renders, 2) << "the other render thread's set renders its own";
    modulator->ApplyMultiply(0, 256, 1.0f, target.data(), 256, false);
    EXPECT_EQ(modulator->renders, 3);
}

TEST_F(Apply, WithoutBuffersTheSignalIsZeroAndNothingRenders)
{
    // Starts with neither a buffer base nor a slot, and then gets the base alone. Both are needed:
    // had the signal of 1 come through in either state, the target would read 3 instead of 2.
    ScriptedModulator loose;
    loose.Fill(1.0f);
    std::vector<float> target(32, 2.0f);
    loose.ApplyAdd(0, 1, 1.0f, target.data(), 32, 1, false);
    EXPECT_EQ(target[0], 2.0f);
    EXPECT_EQ(loose.renders, 0);
    loose.SetBufferBase(area.data());
    loose.ApplyAdd(0, 1, 1.0f, target.data(), 32, 1, false);
    EXPECT_EQ(target[0], 2.0f) << "slot index -1 has no buffer";
}

// The vector bodies against the plain ones, for every short length and
// every misalignment of signal and target.
TEST(ModulatorKernels, VectorBodiesMatchThePlainBodies)
{
    if (!CpuOffersVectorPath())
        GTEST_SKIP() << "no vector path on this processor";
    auto signal = dsptest::AlignedFloats(64);
    auto base = dsptest::AlignedFloats(64);
    for (int32_t i = 0; i < 64; ++i)
    {
        signal[i] = std::sin(0.37f * static_cast<float>(i)) * 1.3f;
        // Stays clear of zero, as the tolerance below scales with the plain result and would
        // vanish there. The signal swings to 1.3, so values beyond the nominal range of 1 are
        // covered too.
        base[i] = 0.1f + 0.013f * static_cast<float>(i);
    }
    const ModulatorKernels& v = modulatorVectorKernels;
    const ModulatorKernels& p = modulatorPlainKernels;
    for (int32_t count = 0; count <= 40; ++count)
    {
        // Offsets 0 to 3 in floats give all four positions within a 16-byte group, for signal and
        // target independently.
        for (int32_t so = 0; so < 4; ++so)
        {
            for (int32_t to = 0; to < 4; ++to)
            {
                for (bool replace : {false, true})
                {
                    // Runs one body from both tables on fresh copies of base, so a combining call
                    // starts from the same target. An ASSERT in here leaves the lambda and not the
                    // test, so the remaining checks still run.
                    auto check = [&](auto run, float tolerance, const char* what)
                    {
                        auto a = dsptest::AlignedFloats(64);
                        auto b = dsptest::AlignedFloats(64);
                        std::copy(base.get(), base.get() + 64, a.get());
                        std::copy(base.get(), base.get() + 64, b.get());
                        run(v, a.get() + to, signal.get() + so);
                        run(p, b.get() + to, signal.get() + so);
                        // Goes over all 64 floats, not just the count processed: a write before
                        // the target's offset or past its end differs from the untouched copy.
                        for (int32_t i = 0; i < 64; ++i)
                            ASSERT_NEAR(a[i], b[i], tolerance * std::fabs(b[i]))
                                << what << " count " << count << " offsets " << so << "/" << to << " at "
                                << i;
                    };
                    check([&](const ModulatorKernels& k, float* t, const float* s)
                          { k.multiply(t, s, 0.4f, 0.6f, count, replace); },
                          0.0f, "multiply");
                    check([&](const ModulatorKernels& k, float* t, const float* s)
                          { k.screen(t, s, -0.4f, 0.3f, count, replace); },
                          0.0f, "screen");
                    check([&](const ModulatorKernels& k, float* t, const float* s)
                          { k.add(t, s, 0.7f, count, replace); },
                          0.0f, "add");
                    // The one body with a tolerance: inside the band near zero the plain body
                    // gives exactly 1 and the vector body the series, which can differ by about
                    // 1e-5.
                    check([&](const ModulatorKernels& k, float* t, const float* s)
                          { k.exponential(t, s, 0.9f, -0.2f, count, replace); },
                          1.2e-5f, "exponential");
                }
            }
        }
    }
}

// The AVX exponential against the four-wide body it stands in for, to the
// bit (the series on the same samples, also where the plain body gives an
// exact 1, and the plain body's form on the samples left to it): every
// short length and a block's, every misalignment, both modes, offsets
// that put the mapped value near 0 and away from it.
TEST(ModulatorKernels, AvxExponentialGivesTheVectorBodysBits)
{
    if (modulatorExponentialAvx == nullptr || !CpuOffersAvx() || !CpuOffersVectorPath())
        GTEST_SKIP() << "no AVX on this processor";
    // The largest count plus the largest offset ends at 1027, which leaves 13 floats behind the
    // target to reveal an overrun.
    constexpr int32_t SIZE = 1040;
    auto signal = dsptest::AlignedFloats(SIZE);
    auto base = dsptest::AlignedFloats(SIZE);
    for (int32_t i = 0; i < SIZE; ++i)
    {
        // Values whose mapped exponent lies inside the plain body's zero
        // band, at its edge (|x ln 2| near 1e-5 at an amount of 0.9) and
        // well away from it.
        const float edge =
            (i % 2 == 0 ? 1.603e-5f : -1.603e-5f) * (1.0f + 1e-3f * static_cast<float>(i % 11 - 5));
        signal[i] = i % 5 == 0   ? 3e-7f * static_cast<float>(i % 3)
                    : i % 7 == 0 ? edge
                                 : std::sin(0.37f * static_cast<float>(i)) * 1.3f;
        base[i] = 0.1f + 0.013f * static_cast<float>(i % 64);
    }
    std::vector<int32_t> counts;
    for (int32_t count = 0; count <= 40; ++count)
        counts.push_back(count);
    counts.push_back(1024);
    for (const int32_t count : counts)
        for (int32_t so = 0; so < 4; ++so)
            for (int32_t to = 0; to < 4; ++to)
                for (const bool replace : {false, true})
                    for (const float offset : {0.0f, -0.2f})
                    {
                        auto a = dsptest::AlignedFloats(SIZE);
                        auto b = dsptest::AlignedFloats(SIZE);
                        std::copy(base.get(), base.get() + SIZE, a.get());
                        std::copy(base.get(), base.get() + SIZE, b.get());
                        modulatorExponentialAvx(a.get() + to, signal.get() + so, 0.9f, offset, count,
                                                replace);
                        modulatorVectorKernels.exponential(b.get() + to, signal.get() + so, 0.9f, offset,
                                                           count, replace);
                        // Compares bits over the whole array, so the AVX body must hand over to
                        // the plain form at the same sample as the four-wide body: a sample inside
                        // the band would otherwise be 1 in one and the series value in the other.
                        ASSERT_EQ(std::memcmp(a.get(), b.get(), SIZE * sizeof(float)), 0)
                            << "count " << count << " offsets " << so << "/" << to
                            << (replace ? " replace" : "") << " offset " << offset;
                    }
}

// The AVX multiply, screen and add bodies (eight samples at a time at any
// alignment) against the plain bodies, to the bit: every short length and
// a block's, every misalignment, both modes, negative and positive scales.
TEST(ModulatorKernels, AvxApplyBodiesGiveThePlainBodiesBits)
{
    // The multiply entry stands for the whole AVX table here: when it is null, screen and add are
    // not called either.
    if (modulatorApplyAvx.multiply == nullptr || !CpuOffersAvx())
        GTEST_SKIP() << "no AVX on this processor";
    constexpr int32_t SIZE = 1040;
    auto signal = dsptest::AlignedFloats(SIZE);
    auto base = dsptest::AlignedFloats(SIZE);
    for (int32_t i = 0; i < SIZE; ++i)
    {
        signal[i] = std::sin(0.37f * static_cast<float>(i)) * 1.3f;
        base[i] = 0.1f + 0.013f * static_cast<float>(i % 64);
    }
    std::vector<int32_t> counts;
    for (int32_t count = 0; count <= 40; ++count)
        counts.push_back(count);
    counts.push_back(1024);
    const ModulatorKernels& p = modulatorPlainKernels;
    for (const int32_t count : counts)
        for (int32_t so = 0; so < 4; ++so)
            for (int32_t to = 0; to < 4; ++to)
                for (const bool replace : {false, true})
                    for (const float scale : {-0.4f, 0.7f})
                    {
                        // Takes the two calls separately and gives each its own copy of base;
                        // comparing bits also tells 0 from -0, which a tolerance of zero would let
                        // pass.
                        auto check = [&](auto avx, auto plain, const char* what)
                        {
                            auto a = dsptest::AlignedFloats(SIZE);
                            auto b = dsptest::AlignedFloats(SIZE);
                            std::copy(base.get(), base.get() + SIZE, a.get());
                            std::copy(base.get(), base.get() + SIZE, b.get());
                            avx(a.get() + to, signal.get() + so);
                            plain(b.get() + to, signal.get() + so);
                            ASSERT_EQ(std::memcmp(a.get(), b.get(), SIZE * sizeof(float)), 0)
                                << what << " count " << count << " offsets " << so << "/" << to
                                << (replace ? " replace" : "") << " scale " << scale;
                        };
                        check([&](float* t, const float* s)
                              { modulatorApplyAvx.multiply(t, s, scale, 0.6f, count, replace); },
                              [&](float* t, const float* s)
                              { p.multiply(t, s, scale, 0.6f, count, replace); },
                              "multiply");
                        check([&](float* t, const float* s)
                              { modulatorApplyAvx.screen(t, s, scale, 0.3f, count, replace); },
                              [&](float* t, const float* s) { p.screen(t, s, scale, 0.3f, count, replace); },
                              "screen");
                        check([&](float* t, const float* s)
                              { modulatorApplyAvx.add(t, s, scale, count, replace); },
                              [&](float* t, const float* s) { p.add(t, s, scale, count, replace); }, "add");
                    }
}

TEST(Pow2Table, HoldsTwoToTheHundredthsOnBothPaths)
{
    for (const ModulatorKernels* kernels : {&modulatorPlainKernels, &modulatorVectorKernels})
    {
        std::vector<float> table(POW2_TABLE_SIZE);
        // Entry i holds 2^(i/100), so whole octaves lie at multiples of 100 and must be exact:
        // entry 900 is 2^9 = 512. Entry 901 is 512 x 2^0.01, about 515.561.
        kernels->fillPow2(table.data());
        EXPECT_EQ(table[0], 1.0f);
        EXPECT_EQ(table[100], 2.0f);
        EXPECT_EQ(table[900], 512.0f);
        EXPECT_NEAR(table[901], 515.561f, 0.001f);
        for (int32_t i = 0; i < POW2_TABLE_SIZE; ++i)
            ASSERT_NEAR(table[i], std::exp2(i / 100.0), std::exp2(i / 100.0) * 1e-6) << i;
    }
    // Fills the shared table and so has to run before Pow2Table is read. Pow2OfThree(x) gives
    // 2^(3x): 0.5 gives 2^1.5, about 2.828.
    InitPow2Table();
    EXPECT_EQ(Pow2Table()[300], 8.0f);
    EXPECT_NEAR(Pow2OfThree(0.5f), std::exp2(1.5f), 1e-4f) << "between the entries, interpolated";
}

TEST(Pow2Series, IsTheSixTermSeriesOfTwoToTheX)
{
    // The series stops at the sixth power. At 1 the terms left out are all positive, so the sum
    // falls 1.66e-5 short of 2; at -1 the first one left out is negative, so the sum lands above
    // 0.5.
    EXPECT_NEAR(Pow2Series(1.0f), 1.9999834f, 1e-6f);
    EXPECT_NEAR(Pow2Series(1.0), 1.9999834, 1e-6);
    EXPECT_NEAR(Pow2Series(-1.0f), 0.500014f, 1e-6f);
    EXPECT_NEAR(Pow2Series(7.0f / 12.0f), std::exp2(7.0f / 12.0f), 1e-5f);
    // |x ln 2| is about 6.9e-6 here, inside the band that gives exactly 1; the bare series would
    // give about 1.0000069.
    EXPECT_EQ(Pow2Series(1e-5f), 1.0f);
}

} // namespace
