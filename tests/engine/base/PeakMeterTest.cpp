#include "engine/base/PeakMeter.h"
#include "engine/base/VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
// Blocks fed after a loud one before the meter shows it.
int BlocksUntilShown(int delay)
{
    PeakMeter meter;
    std::vector<float> loud(1024, 0.0f), silent(1024, 0.0f);
    loud[100] = -0.5f;
    meter.Update(loud.data(), 1024, delay, 1.0f, true);
    for (int blocks = 1; blocks <= 40; ++blocks)
    {
        meter.Update(silent.data(), 1024, delay, 1.0f, true);
        if (meter.ReadAndReset() > 0.0f)
            return blocks;
    }
    return -1;
}
} // namespace

TEST(PeakMeter, PeakLagsByDelayInSubBlocks)
{
    struct Case
    {
        int delay, lag;
    };
    for (Case c : {Case{0, 1}, Case{512, 1}, Case{1024, 1}, Case{2047, 1}, Case{2048, 2}, Case{4096, 4},
                   Case{-4096, 1}, Case{31 * 1024, 31}, Case{100000, 31}})
        EXPECT_EQ(BlocksUntilShown(c.delay), c.lag) << "delay " << c.delay;
}

TEST(PeakMeter, GainScalesTheBlockPeak)
{
    for (bool plain : {false, true})
    {
        std::optional<ScopedPlainPath> scope;
        if (plain)
            scope.emplace();
        PeakMeter meter;
        std::vector<float> block(64, 0.1f);
        block[17] = 0.5f;
        block[18] = std::nanf("");
        meter.Update(block.data(), 64, 0, 2.0f, true);
        EXPECT_EQ(meter.history[0], 1.0f);
        EXPECT_EQ(meter.index, 1);
        EXPECT_EQ(meter.peak, 0.0f); // not yet taken over
        meter.Update(block.data(), 0, 0, 2.0f, true);
        EXPECT_EQ(meter.peak, 1.0f);
        EXPECT_EQ(meter.ReadAndReset(), 1.0f);
        EXPECT_EQ(meter.ReadAndReset(), 0.0f); // a second read without feeding
    }
}

TEST(PeakMeter, FeedsWithoutAdvanceShareOneSlot)
{
    PeakMeter meter;
    std::vector<float> a(16, 0.25f), b(16, -0.125f);
    meter.Update(a.data(), 16, 0, 1.0f, false);
    meter.Update(b.data(), 16, 0, 1.0f, false);
    EXPECT_EQ(meter.index, 0);
    EXPECT_EQ(meter.history[0], 0.25f);
    meter.Advance();
    EXPECT_EQ(meter.index, 1);
    EXPECT_EQ(meter.history[1], 0.0f);
}

TEST(PeakMeter, RingWrapsAndClearsTheNewSlot)
{
    PeakMeter meter;
    meter.index = 31;
    meter.history[0] = 0.7f;
    std::vector<float> block(8, 0.25f);
    meter.Update(block.data(), 8, 0, 1.0f, true);
    EXPECT_EQ(meter.index, 0);
    EXPECT_EQ(meter.history[0], 0.0f);
    EXPECT_EQ(meter.history[31], 0.25f);
}

TEST(PeakMeter, DisplayLevelOnItsLogScale)
{
    struct Case
    {
        float peak, level, tolerance;
    };
    for (Case c : {Case{2.0f, 1.0f, 0.0f}, Case{1.0f, 1.0f, 0.0f}, Case{0.99995f, 1.0f, 0.0f},
                   Case{0.5f, 0.889f, 0.0005f}, Case{0.25f, 0.782f, 0.0005f}, Case{0.125f, 0.695f, 0.0005f},
                   Case{0.001953125f, 0.028f, 0.0005f}, Case{0.00195f, 0.0f, 0.0f}, Case{0.0f, 0.0f, 0.0f}})
    {
        PeakMeter meter;
        meter.peak = c.peak;
        EXPECT_NEAR(meter.ReadAndReset(), c.level, c.tolerance) << "peak " << c.peak;
        EXPECT_EQ(meter.peak, 0.0f);
    }
    // Near full scale the series is accurate: the level follows 1 + log2(p) / 9.
    for (float p : {0.95f, 0.9f, 0.8f, 0.7f})
        EXPECT_NEAR(PeakMeter::DisplayLevel(p), 1.0 + std::log2(p) / 9.0, 2e-4) << "peak " << p;
    // Each halving below 0.125 lowers the level by one ninth.
    EXPECT_NEAR(PeakMeter::DisplayLevel(0.0625f), PeakMeter::DisplayLevel(0.125f) - 1.0f / 9.0f, 1e-6);
}
