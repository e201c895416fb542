// A controller's smoother settles once it comes within the settle tolerance
// of its value: the signal rests from there on instead of creeping towards
// the smoother's fixed point. Each case drives two copies of one controller
// through the same blocks and value changes, one with the approximations on
// and one exact, and compares every sample, then counts the blocks in which
// each copy rests (RenderResting, asked before the block renders).

#include "engine/dsp/ControllerModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

constexpr float RATE = 44100.0f;
constexpr int32_t BLOCK = 1024;

struct Change
{
    int32_t block;
    float value;
};

struct Case
{
    std::string name;
    bool bipolar;
    float smoothingMs;
    float start; // the value at the note's start
    std::vector<Change> changes;
    int32_t blocks;
};

struct ControllerRun
{
    std::vector<float> signal;
    std::vector<bool> resting; // per block
};

ControllerRun Drive(const Case& c, bool approximate)
{
    SetModulationApproximationsEnabled(approximate);
    ControllerModulator m;
    m.SetSampleRate(RATE);
    m.ApplySettings(c.bipolar, c.smoothingMs);
    m.target = c.start;
    m.Trigger();
    ControllerRun run;
    std::vector<float> buffer(BLOCK);
    for (int32_t b = 0; b < c.blocks; ++b)
    {
        for (const Change& change : c.changes)
            if (change.block == b)
                m.target = change.value;
        // RenderResting moves the state as Render would: a copy asks.
        ControllerModulator probe(m);
        float value = 0.0f;
        run.resting.push_back(probe.RenderResting(value));
        m.Render(buffer.data(), BLOCK);
        run.signal.insert(run.signal.end(), buffer.begin(), buffer.end());
        if (run.resting.back())
            for (float x : buffer)
                EXPECT_EQ(x, value) << c.name << ", block " << b;
    }
    SetModulationApproximationsEnabled(true);
    return run;
}

int32_t RestingBlocks(const ControllerRun& run)
{
    int32_t n = 0;
    for (bool r : run.resting)
        n += r ? 1 : 0;
    return n;
}

TEST(ControllerSettle, StaysWithinTheToleranceOfTheExactSignalAndRestsSooner)
{
    const std::vector<Case> cases = {
        {"at 0 from the note's start, smoothed", false, 10.0f, 0.0f, {}, 12},
        {"bipolar at centre, smoothed", true, 5.0f, 0.0f, {}, 12},
        {"moved to 0 and back", false, 10.0f, 0.6f, {{1, 0.0f}, {9, 0.75f}}, 20},
        {"moved up to full", false, 30.0f, 0.2f, {{2, 1.0f}}, 40},
        {"bipolar moved down, slow smoother", true, 100.0f, 0.5f, {{1, -0.25f}}, 60},
        {"unsmoothed steps", false, 0.0f, 0.3f, {{2, 0.0f}, {4, 0.9f}}, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ControllerRun exact = Drive(c, false);
        const ControllerRun settled = Drive(c, true);
        ASSERT_EQ(exact.signal.size(), settled.signal.size());
        float worst = 0.0f;
        for (size_t i = 0; i < exact.signal.size(); ++i)
            worst = std::max(worst, std::fabs(exact.signal[i] - settled.signal[i]));
        // The exact smoother goes on towards a fixed point within 1e-22 of
        // the value (the denormal guard over the coefficient).
        EXPECT_LE(worst, ControllerModulator::SETTLE_TOLERANCE * 1.0001f);
        EXPECT_GE(RestingBlocks(settled), RestingBlocks(exact));
        // Settled: the last blocks rest.
        EXPECT_TRUE(settled.resting.back());
    }
}

TEST(ControllerSettle, AControllerAtZeroRestsFromTheNotesStart)
{
    const Case atZero{"at 0", false, 10.0f, 0.0f, {}, 8};
    const ControllerRun settled = Drive(atZero, true);
    for (size_t b = 0; b < settled.resting.size(); ++b)
        EXPECT_TRUE(settled.resting[b]) << "block " << b;
    for (float x : settled.signal)
        ASSERT_EQ(x, 0.0f);
    // The exact smoother climbs towards the guard's fixed point instead:
    // the first block does not rest.
    const ControllerRun exact = Drive(atZero, false);
    EXPECT_FALSE(exact.resting.front());
    EXPECT_GT(exact.signal.back(), 0.0f);
}

} // namespace
