// The time machine: grain length and its logarithmic modulation, grid and
// segment placement, the crossfade window and phase, loop wrap and the end,
// and what is heard: the sample unchanged at speed 1, its duration changed
// without its pitch, its pitch without its duration.

#include "GrainFixture.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace grainfixture;

namespace
{
struct Machine : testing::Test
{
    void SetUp() override { InitGrainLengthLogs(); }

    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
};

// A tone of period 88 frames (501.1 Hz at 44.1 kHz): 6 ms grains (264
// frames) hold three whole periods.
float Tone(int32_t k)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * k / 88.0));
}

// Plays the machine in blocks of `block` outputs until it ends (or `most`
// outputs); the outputs produced.
std::vector<float> PlayToEnd(TimeMachineProcessor& machine, const Channel& channel, float ratio,
                             int32_t block, int32_t most)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<size_t>(block));
    while (static_cast<int32_t>(out.size()) < most && !machine.ended)
    {
        machine.CommitBlock();
        int32_t remaining = block;
        if (ratio == 1.0f)
            machine.RenderTimeMachineUnity<SampleFloat32>(0, channel.record, buffer.data(), remaining);
        else
            machine.RenderTimeMachineConstant<SampleFloat32>(0, channel.record, buffer.data(), ratio,
                                                             remaining);
        out.insert(out.end(), buffer.begin(), buffer.begin() + (block - remaining));
    }
    return out;
}
} // namespace

TEST_F(Machine, GrainLengthSettingInFramesWithinItsRange)
{
    struct Case
    {
        float rate;
        float ms;
        int32_t frames;
    };
    for (const Case c : {Case{44100.0f, 6.0f, 264}, Case{44100.0f, 0.1f, 16}, Case{44100.0f, 0.3f, 16},
                         Case{44100.0f, 0.5f, 22}, Case{44100.0f, 250.0f, 4410}, Case{48000.0f, 6.0f, 288},
                         Case{96000.0f, 0.3f, 28}})
    {
        TimeMachineProcessor machine;
        machine.SetSampleRate(c.rate);
        machine.cachedGrainLength = 1;
        machine.lastGrainModulation = 0.5f;
        machine.SetGrainLength(c.ms);
        EXPECT_EQ(machine.grainLength, c.frames) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(machine.cachedGrainLength, c.frames);
        EXPECT_EQ(machine.lastGrainModulation, 0.0f);
    }
}

TEST_F(Machine, GrainLengthModulationShiftsOnALogarithmicScale)
{
    struct Case
    {
        double ms;
        double g;
        double result;
    };
    for (const Case c :
         {Case{6.0, 0.0, 6.0}, Case{6.0, 1.0, 99.99999787012716}, Case{6.0, -1.0, 0.30000001192092896},
          Case{0.1, 0.0, 0.30000001192092896}, Case{500.0, 0.0, 99.99999787012716},
          Case{3.0, 0.5, 3.0 * std::sqrt(333.33331298828125)}})
        EXPECT_NEAR(TimeMachineGrainLength(c.ms, c.g), c.result, c.result * 1e-12) << c.ms << " " << c.g;
}

TEST_F(Machine, AGrainTakesTheCachedLengthUntilTheModulationMovesByAThousandth)
{
    Marks list = Marks::Even(20000, 1000);
    auto machine = GridMachine(list, *scratch);
    ASSERT_TRUE(machine->NextGrain(0.0005f));
    EXPECT_EQ(machine->grain[0].mainLength, 264.0f);
    EXPECT_EQ(machine->lastGrainModulation, 0.0f);

    // 264 frames are 5.986 ms; a thousandth of the scale up is x 1.0058:
    // 6.021 ms, 265 frames.
    ASSERT_TRUE(machine->NextGrain(0.001f));
    EXPECT_EQ(machine->grain[0].mainLength, 265.0f);
    EXPECT_EQ(machine->cachedGrainLength, 265);
    EXPECT_EQ(machine->lastGrainModulation, 0.001f);
    ASSERT_TRUE(machine->NextGrain(0.0015f));
    EXPECT_EQ(machine->grain[0].mainLength, 265.0f);
}

TEST_F(Machine, GridGrainsStartOnMultiplesOfTheGrainLength)
{
    Marks list = Marks::Even(20000, 1000);
    auto machine = GridMachine(list, *scratch);
    machine->Start(1000.7);
    machine->smooth = 0.5f;
    ASSERT_TRUE(machine->NextGrain(0.0f));
    const GrainSlot& g = machine->grain[0];
    EXPECT_EQ(g.mainStart, 792);
    EXPECT_EQ(g.mainLength, 264.0f);
    EXPECT_EQ(g.partnerStart, 1000); // the previous main read continues
    EXPECT_FLOAT_EQ(g.partnerFraction, 0.7f);
    EXPECT_FLOAT_EQ(g.mainFraction, 0.7f); // kept
    EXPECT_EQ(g.partnerLength, 132.0f);
    EXPECT_FLOAT_EQ(g.crossfadeStep, 1.0f / 132.0f);
    EXPECT_EQ(g.crossfadePhase, 0.0f);

    // smooth 0: a crossfade of one frame; near the list's end the
    // crossfade is cut there.
    machine->smooth = 0.0f;
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->grain[0].partnerLength, 1.0f);
    machine->smooth = 1.0f;
    machine->grain[0].mainStart = 19900;
    machine->position = 19950.0;
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->grain[0].mainStart, 19800);
    EXPECT_EQ(machine->grain[0].mainLength, 200.0f);
    EXPECT_EQ(machine->grain[0].partnerLength, 100.0f);

    // The grid start at the playable end ends the source.
    machine->sampleEnd = 20000;
    machine->position = 20100.0;
    EXPECT_FALSE(machine->NextGrain(0.0f));
}

TEST_F(Machine, OverlapFactorAndCrossfadeWindow)
{
    for (auto [s, f] : {std::pair{1.0, 0.0}, std::pair{2.0, -0.5}, std::pair{0.5, 1.5}, std::pair{0.25, 7.5},
                        std::pair{0.2, 8.0}})
        EXPECT_DOUBLE_EQ(TimeMachineOverlapFactor(s), f) << s;
    for (auto [phase, w] :
         {std::pair{-0.5f, 0.0f}, std::pair{0.0f, 0.0f}, std::pair{0.25f, 0.0625f}, std::pair{0.5f, 0.5f},
          std::pair{0.75f, 0.9375f}, std::pair{1.0f, 1.0f}, std::pair{1.5f, 1.0f}})
        EXPECT_FLOAT_EQ(TimeMachineCrossfadeWindow(phase), w) << phase;
}

TEST_F(Machine, SegmentGrainsReachAheadByLevelAndSpeedOverWholeSegments)
{
    Marks list = Marks::Even(20000, 100, 0.5f);
    auto machine = MakeSource<TimeMachineProcessor>(list, *scratch, 1000.0);
    machine->SetGrainLength(6.0f);

    // Speed 1: the target is the position, on mark 10, so the segment that
    // ends there; the grain reaches the segment holding 1000 + 264.
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->grain[0].mainStart, 900);
    EXPECT_EQ(machine->grain[0].mainLength, 300.0f);

    // Speed 0.5: 1.5 x 100 x 0.5 frames ahead of the position.
    machine->Start(1000.0);
    machine->SetRateFactor(0.5);
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->grain[0].mainStart, 1000);
    EXPECT_EQ(machine->grain[0].mainLength, 300.0f);

    // The last mark or the playable end ends the source.
    machine->position = 19999.0;
    EXPECT_FALSE(machine->NextGrain(0.0f));
    machine->Start(500.0);
    machine->sampleEnd = 400;
    EXPECT_FALSE(machine->NextGrain(0.0f));
}

TEST_F(Machine, AGrainBoundaryAtTheLoopEndReturnsToTheLoopStart)
{
    Marks list = Marks::Even(20000, 1000);
    auto machine = GridMachine(list, *scratch);
    machine->loopStart = 1000;
    machine->loopEnd = 5000;
    machine->position = 4999.9;
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->wrapped, 0);
    EXPECT_EQ(machine->grain[0].mainStart, 4752);
    machine->position = 5000.0;
    ASSERT_TRUE(machine->NextGrain(0.0f));
    EXPECT_EQ(machine->wrapped, 1);
    EXPECT_DOUBLE_EQ(machine->position, 1000.0);
    EXPECT_EQ(machine->grain[0].mainStart, 792);
}

TEST_F(Machine, FullSmoothAdvancesTheCrossfadeByTheReadStep)
{
    Channel channel(20000, Noise);
    Marks list = Marks::Even(20000, 1000);
    for (const uint8_t full : {uint8_t{1}, uint8_t{0}})
    {
        auto machine = GridMachine(list, *scratch);
        machine->fullSmooth = full;
        machine->started = 1;
        machine->firstBlock = 0;
        machine->grain[0] = GrainSlot{1000, 0.0f, 3000, 0.0f, 264.0f, 132.0f, 0.0f, 1.0f / 132.0f};
        std::vector<float> out(66);
        int32_t remaining = 66;
        machine->RenderTimeMachineConstant<SampleFloat32>(0, channel.record, out.data(), 2.0f, remaining);
        EXPECT_EQ(remaining, 0);
        const GrainSlot& g = machine->grain[0];
        EXPECT_NEAR(g.crossfadePhase, full ? 1.0f : 0.5f, 1e-5f);
        EXPECT_EQ(g.partnerLength, 0.0f); // the partner has used its 132 frames
        EXPECT_EQ(g.mainLength, 132.0f);

        // The first output is all partner, the outputs are a mix of the two
        // reads by the window of their phase.
        EXPECT_FLOAT_EQ(out[0], channel.At(3000));
        const float phase = 40.0f * (full ? 2.0f : 1.0f) / 132.0f;
        const float w = TimeMachineCrossfadeWindow(phase);
        EXPECT_NEAR(out[40], channel.At(1080) * w + (1.0f - w) * channel.At(3080), 1e-5f);
    }
}

TEST_F(Machine, AtSpeedOneAndUnityTheGridPassesTheSampleUnchanged)
{
    Channel channel(20000, Noise);
    Marks list = Marks::Even(20000, 1000);
    auto machine = GridMachine(list, *scratch);
    const std::vector<float> out = PlayToEnd(*machine, channel, 1.0f, 512, 8192);
    ASSERT_EQ(out.size(), 8192u);
    for (size_t k = 264; k < out.size(); ++k)
        ASSERT_NEAR(out[k], channel.At(static_cast<int32_t>(k)), 1e-6f) << k;
    EXPECT_EQ(machine->started, 1);
    EXPECT_EQ(machine->firstBlock, 0);
}

TEST_F(Machine, HalfSpeedDoublesTheDurationAndKeepsThePitch)
{
    const int32_t frames = 8800; // 100 periods
    Channel channel(frames, Tone);
    Marks list = Marks::Even(frames, 880);
    for (const bool grid : {true, false})
    {
        auto machine = GridMachine(list, *scratch);
        machine->hiQuality = grid ? 0 : 1;
        machine->SetRateFactor(0.5);
        const std::vector<float> out = PlayToEnd(*machine, channel, 1.0f, 1024, 4 * frames);
        EXPECT_TRUE(machine->ended);
        EXPECT_NEAR(static_cast<double>(out.size()), 2.0 * frames, 0.1 * frames) << grid;
        EXPECT_NEAR(testsupport::EstimateFrequency(out, RATE), RATE / 88.0, RATE / 88.0 * 0.01) << grid;
    }
}

TEST_F(Machine, RatioTwoDoublesThePitchAndKeepsTheDuration)
{
    const int32_t frames = 8800;
    Channel channel(frames, Tone);
    Marks list = Marks::Even(frames, 880);
    auto machine = GridMachine(list, *scratch);
    const std::vector<float> out = PlayToEnd(*machine, channel, 2.0f, 1024, 4 * frames);
    EXPECT_TRUE(machine->ended);
    EXPECT_NEAR(static_cast<double>(out.size()), frames, 264.0);
    EXPECT_NEAR(testsupport::EstimateFrequency(out, RATE), 2.0 * RATE / 88.0, 2.0 * RATE / 88.0 * 0.01);
}

TEST_F(Machine, TheSourceEndsWhenTheGridReachesThePlayableEnd)
{
    Channel channel(1000, Noise);
    Marks list = Marks::Even(1000, 100);
    auto machine = GridMachine(list, *scratch);
    std::vector<float> out(2048, 7.0f);
    int32_t remaining = 2048;
    machine->RenderTimeMachineUnity<SampleFloat32>(0, channel.record, out.data(), remaining);
    EXPECT_EQ(machine->ended, 1);
    // Grains at 0, 264, 528 and 792 (cut at 1000); the position is then
    // still in the cell of 792, which plays once more; the next cell starts
    // at 1056, beyond the end.
    EXPECT_EQ(remaining, 2048 - 1208);
    EXPECT_NEAR(out[999], channel.At(999), 1e-6f);
    EXPECT_NEAR(out[1207], channel.At(999), 1e-6f);
    EXPECT_EQ(out[1208], 7.0f); // the rest is the render head's to silence
}
