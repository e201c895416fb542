/*
 * Pins the gain table, which runs over indices 0 to 2400 with 60 entries to the octave, so that
 * entry i is close to 2^(i/60 - 20).
 */
#include "dsp/src/GainTable.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GainTable, EndsAndMiddleHoldTheirSinglePrecisionValues)
{
    const GainTable& table = GainTable::Get();
    EXPECT_EQ(table.Value(0), std::ldexp(1.0f, -20));
    EXPECT_EQ(table.Value(1200), 1.0000007f); // the 1/60 step is rounded to single precision
    // An exact 2^20 would be 1048576; the error of the rounded step has grown to 1.5 by this last
    // index.
    EXPECT_EQ(table.Value(2400), 1048577.5f);
    // There is no entry after the last one, so its step is zero and interpolation stays flat.
    EXPECT_EQ(table.Step(2400), 0.0f);
}

TEST(GainTable, EveryEntryIsAnExponentialWithItsStepToTheNext)
{
    const GainTable& table = GainTable::Get();
    for (int32_t i = 0; i < GainTable::LAST_INDEX; ++i)
    {
        ASSERT_GT(table.Value(i + 1), table.Value(i)) << i;
        ASSERT_EQ(table.Step(i), table.Value(i + 1) - table.Value(i)) << i;
        // 60 entries per octave: a factor of 2^(1/60) from one to the next.
        ASSERT_NEAR(table.Value(i + 1) / table.Value(i), std::exp2(1.0 / 60.0), 1e-5) << i;
    }
    for (int32_t i = 0; i + 60 <= GainTable::LAST_INDEX; i += 60)
        EXPECT_NEAR(table.Value(i + 60) / table.Value(i), 2.0, 2e-5) << i;
}

TEST(GainTable, LookupInterpolatesBetweenEntriesAndHoldsTheEnds)
{
    const GainTable& table = GainTable::Get();
    EXPECT_EQ(table.Value(60), std::ldexp(1.0f, -19));
    EXPECT_FLOAT_EQ(table.Lookup(60.5f), table.Value(60) + 0.5f * table.Step(60));
    EXPECT_GT(table.Lookup(60.5f), table.Value(60));
    EXPECT_LT(table.Lookup(60.5f), table.Value(61));
    EXPECT_EQ(table.Lookup(1200.0f), table.Value(1200));
    EXPECT_EQ(table.Lookup(-3.0f), table.Value(0));
    EXPECT_EQ(table.Lookup(2400.0f), table.Value(2400));
    EXPECT_EQ(table.Lookup(1e9f), table.Value(2400));
    // NaN fails every ordered comparison, so a range check alone need not catch it; it must land
    // on the lowest gain.
    EXPECT_EQ(table.Lookup(std::nanf("")), table.Value(0));
}
