// A sine LFO on pitch whose intensity a controller drives (the wheel and
// pressure vibratos of a General MIDI voice) takes its input in two ways:
// written, the controller's screen into the control curve (ApplyScreen, as
// the voice chain renders inputs), or in scalar form while the controller
// rests (RestingScreenValue, then TakeRestingInputs). Block after block,
// with the controller at rest, moved up mid-song (the scalar form then
// declines and the input is written), held, and brought back, both ways
// give the pitch factors the same bits and leave the LFO and the controller
// in the same state, for both intensity ranges, both polarities, negative
// amounts and a fade-in, on blocks on and off the control grid.

#include "engine/base/MemoryPool.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/SineLfo.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using dsptest::ModulationArea;

constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = DspModuleBase::BLOCK_SAMPLES;

struct InputCase
{
    const char* name;
    bool upper;        // the intensity's upper range (the amount scaled) or its screen
    bool bipolar;      // the controller's polarity
    float inputAmount; // the route into the intensity
    float pitchAmount; // the LFO's pitch target
    float fadeInMs;
    float smoothingMs; // the controller's smoothing: it moves over several blocks
};

// One voice's pair: the controller and the LFO it feeds, in an area of
// their own, started at rest.
class Pair
{
public:
    explicit Pair(const InputCase& c)
    {
        lfo = static_cast<SineLfo*>(CreateInternalModulator(pool, 1, 0).module);
        lfo->SetBufferBase(area.data());
        lfo->slotIndex = 2;
        lfo->SetSampleRate(RATE);
        lfo->SetFrequency(5.5f);
        lfo->normalizedRate = NormalizedRateOf(5.5f);
        lfo->SetFadeIn(c.fadeInMs);
        lfo->Trigger();
        controller = static_cast<ControllerModulator*>(CreateControllerModulator(pool, 4).module);
        controller->SetBufferBase(area.data());
        controller->slotIndex = 17;
        controller->SetSampleRate(RATE);
        controller->ApplySettings(c.bipolar, c.smoothingMs);
        controller->target = 0.0f;
        controller->Trigger();
    }
    ~Pair()
    {
        DestroyModuleInPool(pool, lfo);
        DestroyModuleInPool(pool, controller);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // The input written: the controller's screen into the curve, its last
    // entry repeated for a block off the grid, attached as the voice chain
    // attaches it.
    void WriteInput(const InputCase& c, int32_t stamp, int32_t frames)
    {
        controller->ApplyScreen(0, stamp, c.inputAmount, curve, frames, CONTROL_STEP_FRAMES, true, c.upper);
        const int32_t written = ModulationTickCount(frames) - 1;
        curve[written] = curve[written - 1];
        lfo->depthModulationCurve = curve;
        lfo->rateModulationCurve = nullptr;
        lfo->shapeModulationCurve = nullptr;
        lfo->depthMode = c.upper ? 1 : 0;
    }

    // The scalar form where the controller rests; true when it was taken.
    bool TakeInput(const InputCase& c, int32_t stamp, int32_t frames)
    {
        float value = 0.0f;
        if (!controller->RestingScreenValue(0, stamp, c.inputAmount, frames, c.upper, value))
            return false;
        lfo->TakeRestingInputs(stamp, curve, frames, value, c.upper);
        return true;
    }

    // The pitch factors as the render head takes them: the resting factors
    // written out, else the rendered ones.
    void Pitch(const InputCase& c, int32_t stamp, int32_t frames)
    {
        float lead = 1.0f;
        float factor = 1.0f;
        int32_t leadCount = 0;
        if (lfo->RestingPitchFactors(0, stamp, c.pitchAmount, pitch.data(), frames, lead, leadCount, factor))
        {
            for (int32_t i = 0; i < frames; ++i)
                pitch[static_cast<size_t>(i)] = i < leadCount ? lead : factor;
            return;
        }
        lfo->ApplyExponential(0, stamp, c.pitchAmount, pitch.data(), frames, true);
    }

    ModulationArea area;
    MemoryPool pool;
    SineLfo* lfo = nullptr;
    ControllerModulator* controller = nullptr;
    alignas(16) float curve[BLOCK / CONTROL_STEP_FRAMES + 8] = {};
    std::vector<float> pitch = std::vector<float>(BLOCK);
};

uint32_t Bits(float x)
{
    return std::bit_cast<uint32_t>(x);
}

void ExpectSameState(const Pair& a, const Pair& b, int32_t block)
{
    SCOPED_TRACE("block " + std::to_string(block));
    const SineLfo& x = *a.lfo;
    const SineLfo& y = *b.lfo;
    EXPECT_EQ(x.position, y.position);
    EXPECT_EQ(Bits(x.currentAmount), Bits(y.currentAmount));
    EXPECT_EQ(x.depthMode, y.depthMode);
    EXPECT_EQ(x.skippedFrames, y.skippedFrames);
    EXPECT_EQ(x.skippedStamp, y.skippedStamp);
    EXPECT_EQ(x.skippedCount, y.skippedCount);
    EXPECT_EQ(x.renderStamps[0], y.renderStamps[0]);
    EXPECT_EQ(Bits(x.sine), Bits(y.sine));
    EXPECT_EQ(Bits(x.cosine), Bits(y.cosine));
    EXPECT_EQ(Bits(x.smoothed), Bits(y.smoothed));
    EXPECT_EQ(Bits(x.fadeValue), Bits(y.fadeValue));
    const ControllerModulator& p = *a.controller;
    const ControllerModulator& q = *b.controller;
    EXPECT_EQ(Bits(p.rampStart), Bits(q.rampStart));
    EXPECT_EQ(Bits(p.output), Bits(q.output));
    EXPECT_EQ(Bits(p.currentAmount), Bits(q.currentAmount));
    EXPECT_EQ(p.renderStamps[0], q.renderStamps[0]);
}

class RestingInputs : public testing::TestWithParam<InputCase>
{
};

TEST_P(RestingInputs, GiveTheBitsAndStateOfTheWrittenInput)
{
    const InputCase& c = GetParam();
    Pair written(c);
    Pair taken(c);
    // Block lengths on and off the control grid, and the controller's value
    // from each block on: at rest, up mid-song, held, back to 0.
    struct Step
    {
        int32_t frames;
        float value;
    };
    std::vector<Step> steps;
    for (int32_t b = 0; b < 40; ++b)
    {
        const int32_t frames = b % 5 == 3 ? 1000 : b % 7 == 4 ? 256 : BLOCK;
        const float value = b < 8 ? 0.0f : b < 20 ? 0.75f : 0.0f;
        steps.push_back({frames, value});
    }
    int32_t stamp = 0;
    int32_t scalarBlocks = 0;
    int32_t writtenBlocks = 0;
    float swing = 0.0f;
    for (size_t b = 0; b < steps.size(); ++b)
    {
        const Step& s = steps[b];
        written.controller->target = s.value;
        taken.controller->target = s.value;
        written.lfo->Reset();
        taken.lfo->Reset();
        written.WriteInput(c, stamp, s.frames);
        if (taken.TakeInput(c, stamp, s.frames))
            ++scalarBlocks;
        else
        {
            taken.WriteInput(c, stamp, s.frames);
            ++writtenBlocks;
        }
        written.Pitch(c, stamp, s.frames);
        taken.Pitch(c, stamp, s.frames);
        for (int32_t i = 0; i < s.frames; ++i)
        {
            const size_t k = static_cast<size_t>(i);
            ASSERT_EQ(Bits(written.pitch[k]), Bits(taken.pitch[k]))
                << "block " << b << " frame " << i << ": " << written.pitch[k] << " against "
                << taken.pitch[k];
            swing = std::max(swing, std::fabs(taken.pitch[k] - 1.0f));
        }
        ExpectSameState(written, taken, static_cast<int32_t>(b));
        stamp += s.frames;
    }
    EXPECT_GT(scalarBlocks, 0) << "the controller rested";
    EXPECT_GT(writtenBlocks, 0) << "the controller moved";
    // The vibrato is heard while the controller is up: 2^(a x 0.75) for an
    // LFO swinging by most of its range.
    EXPECT_GT(swing, 0.01f) << "silence would match anything";
}

INSTANTIATE_TEST_SUITE_P(
    Vibratos, RestingInputs,
    testing::Values(InputCase{"WheelUpperRange", true, false, 1.0f, 0.5f, 0.0f, 2.0f},
                    InputCase{"PressureWithFadeIn", true, false, 1.0f, 0.5f, 300.0f, 0.0f},
                    InputCase{"ScreenedIntensity", false, false, 1.0f, 0.5f, 0.0f, 5.0f},
                    InputCase{"BipolarSource", true, true, 0.8f, 0.5f, 0.0f, 2.0f},
                    InputCase{"NegativeAmounts", false, false, -0.6f, -0.5f, 0.0f, 2.0f}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

} // namespace

namespace
{

// The curve TakeRestingInputs writes is one value throughout, which the
// silent LFO's skip takes without reading it through; that holds only in
// its sub-block, over the entries it wrote, and for that curve. Each case
// takes a resting input of 0 (the wheel down: no vibrato), then attaches a
// curve whose first entry is still 0 but whose later entries are up: the
// curve written again in the next sub-block, a longer sub-block than the
// one taken, another buffer. The LFO must then hear the raised entries as
// one that never took a resting input does, to the bit and the state.
struct CurveCase
{
    const char* name;
    int32_t takenFrames; // the sub-block TakeRestingInputs wrote for
    int32_t applyFrames; // the sub-block the pitch factors are asked for
    bool nextBlock;      // asked in the sub-block after the one taken
    bool otherBuffer;    // the raised curve in a buffer of its own
    int32_t raiseFrom;   // the first entry the wheel is up in
};

class UniformCurve : public testing::TestWithParam<CurveCase>
{
};

TEST_P(UniformCurve, HoldsOnlyForTheCurveAndSubBlockTaken)
{
    const CurveCase& k = GetParam();
    const InputCase c{"Wheel", true, false, 1.0f, 0.5f, 0.0f, 0.0f};
    Pair reference(c);
    Pair taken(c);
    alignas(16) float other[BLOCK / CONTROL_STEP_FRAMES + 8] = {};
    // The raised curve: 0 up to `raiseFrom`, then the wheel up.
    const auto raise = [&k](float* curve, int32_t frames)
    {
        const int32_t entries = ModulationTickCount(frames);
        for (int32_t i = 0; i < entries; ++i)
            curve[i] = i < k.raiseFrom ? 0.0f : 0.8f;
    };
    int32_t stamp = 4096;
    reference.lfo->Reset();
    taken.lfo->Reset();
    taken.lfo->TakeRestingInputs(stamp, taken.curve, k.takenFrames, 0.0f, true);
    if (k.nextBlock)
    {
        // The taken sub-block itself: silent on both.
        for (int32_t i = 0; i < ModulationTickCount(k.takenFrames); ++i)
            reference.curve[i] = 0.0f;
        reference.lfo->depthModulationCurve = reference.curve;
        reference.lfo->depthMode = 1;
        reference.Pitch(c, stamp, k.takenFrames);
        taken.Pitch(c, stamp, k.takenFrames);
        ExpectSameState(reference, taken, 0);
        stamp += k.takenFrames;
        reference.lfo->Reset();
        taken.lfo->Reset();
    }
    raise(reference.curve, k.applyFrames);
    reference.lfo->depthModulationCurve = reference.curve;
    reference.lfo->depthMode = 1;
    float* raised = k.otherBuffer ? other : taken.curve;
    raise(raised, k.applyFrames);
    taken.lfo->depthModulationCurve = raised;
    reference.Pitch(c, stamp, k.applyFrames);
    taken.Pitch(c, stamp, k.applyFrames);
    float swing = 0.0f;
    for (int32_t i = 0; i < k.applyFrames; ++i)
    {
        const size_t f = static_cast<size_t>(i);
        ASSERT_EQ(Bits(reference.pitch[f]), Bits(taken.pitch[f])) << "frame " << i;
        swing = std::max(swing, std::fabs(taken.pitch[f] - 1.0f));
    }
    ExpectSameState(reference, taken, 1);
    EXPECT_GT(swing, 0.001f) << "the raised entries are heard";
}

INSTANTIATE_TEST_SUITE_P(
    Markers, UniformCurve,
    testing::Values(CurveCase{"RewrittenInTheNextSubBlock", BLOCK, BLOCK, true, false, 1},
                    CurveCase{"LongerSubBlockThanTaken", 256, BLOCK, false, false,
                              ModulationTickCount(256)},
                    CurveCase{"CurveInAnotherBuffer", BLOCK, BLOCK, false, true, 1},
                    CurveCase{"OffGridRewrite", 1000, 1000, true, false, 1}),
    [](const testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

} // namespace

namespace
{

// The control values TakeRestingInputs writes: ModulationTickCount entries
// of the sub-block (its count clamped to a block), every one the value to
// the bit, and not one past them (the work buffer goes on with what others
// keep there); the mark covers the entries written. Counts on and off the
// control grid, a whole block (whose entries are written in one fixed
// pass), none, and more than a block.
TEST(RestingInputsCurve, WritesTheSubBlocksControlValuesAndNoMore)
{
    const InputCase c{"Wheel", true, false, 1.0f, 0.5f, 0.0f, 0.0f};
    constexpr float SENTINEL = -7.25f;
    constexpr float VALUE = 0.3125f;
    for (const int32_t frames : {0, 1, 31, 32, 33, 100, 1000, 1023, BLOCK, BLOCK + 1, 5000})
    {
        Pair pair(c);
        std::vector<float> work(BLOCK, SENTINEL);
        pair.lfo->TakeRestingInputs(512, work.data(), frames, VALUE, true);
        const int32_t entries = ModulationTickCount(std::clamp(frames, 0, BLOCK));
        for (int32_t i = 0; i < BLOCK; ++i)
        {
            const float expected = i < entries ? VALUE : SENTINEL;
            ASSERT_EQ(Bits(work[static_cast<size_t>(i)]), Bits(expected)) << frames << " frames, entry " << i;
        }
        EXPECT_EQ(pair.lfo->depthModulationCurve, work.data());
        EXPECT_EQ(pair.lfo->uniformDepthCurve, work.data());
        EXPECT_EQ(pair.lfo->uniformDepthEntries, entries) << frames << " frames";
        EXPECT_EQ(pair.lfo->depthMode, 1);
    }
}

} // namespace
