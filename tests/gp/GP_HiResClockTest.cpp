/*
 * Checks that two counter readings give the ticks between them, and that a real sleep comes out at
 * about its length.
 */
#include "gp/src/Common/GP_HiResClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Only the low 32 bits count: 0x10 minus 0xFFFFFFF0 wraps round to 0x20.
TEST(GP_HiResClock, DiffTakesTheLowWordsAcrossAWrap)
{
    struct Case
    {
        int64_t a, b;
        uint32_t diff;
    };
    const Case cases[] = {
        {0xFFFFFFF0, 0x00000010, 0x20},
        {0x1FFFFFFF0LL, 0x200000010LL, 0x20},
        {100, 350, 250},
        {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GP_HiResClock::Diff(c.a, c.b), c.diff);
}

TEST(GP_HiResClock, MeasuresElapsedTimeInCounterTicks)
{
    GP_HiResClock clock;
    EXPECT_EQ(clock.start, 0);
    EXPECT_EQ(clock.stop, 0);
    int64_t a = clock.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int64_t b = clock.Stop();
    double ms = GP_HiResClock::Diff(a, b) * 1000.0 / GP_GetPerformanceFrequency();
    // The wide upper limit allows for a busy machine that wakes the thread late.
    EXPECT_GE(ms, 19.0);
    EXPECT_LT(ms, 2000.0);
}
