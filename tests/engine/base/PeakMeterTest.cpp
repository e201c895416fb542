#include "engine/base/PeakMeter.h"
#include "engine/base/VectorPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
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

TEST(PeakMeter, TheUserInterfaceReadsWhileTheRenderThreadFeeds)
{
    // A render thread feeds blocks of rising level while this thread reads
    // and clears the peak: every non-zero read is at least the one before
    // (a read never shows an older maximum), and the last block taken over
    // is what the reads end on. Levels stay in 0.5..1, where the display
    // scale rises with the peak.
    constexpr int BLOCKS = 20000;
    const auto level = [](int block) { return 0.5f + 0.49f * static_cast<float>(block) / BLOCKS; };
    PeakMeter meter;
    std::atomic<bool> done{false};
    std::thread render([&] {
        float block[16];
        for (int b = 0; b < BLOCKS; ++b)
        {
            std::fill(std::begin(block), std::end(block), level(b));
            meter.Update(block, 16, 0, 1.0f, true);
            if (b % 64 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    float last = 0.0f;
    int nonZeroReads = 0;
    auto read = [&] {
        const float shown = meter.ReadAndReset();
        if (shown == 0.0f)
            return;
        ++nonZeroReads;
        EXPECT_GE(shown, last);
        last = shown;
    };
    while (!done.load())
        read();
    render.join();
    read();
    EXPECT_GT(nonZeroReads, 0);
    // With a lag of one slot the last block fed is not yet taken over.
    EXPECT_EQ(last, PeakMeter::DisplayLevel(level(BLOCKS - 2)));
}

TEST(PeakMeter, ACopyCarriesTheRingAndThePeak)
{
    PeakMeter meter;
    const float loud[2] = {0.75f, -0.25f};
    meter.Update(loud, 2, 0, 1.0f, true);
    meter.Update(loud, 2, 0, 0.5f, false);
    PeakMeter copy(meter);
    PeakMeter assigned;
    assigned = meter;
    for (PeakMeter* m : {&copy, &assigned})
    {
        EXPECT_EQ(m->index, 1);
        EXPECT_EQ(m->history[0], 0.75f);
        EXPECT_EQ(m->history[1], 0.375f);
        EXPECT_EQ(m->ReadAndReset(), PeakMeter::DisplayLevel(0.75f));
    }
    EXPECT_EQ(meter.ReadAndReset(), PeakMeter::DisplayLevel(0.75f)); // the original keeps its own
}
