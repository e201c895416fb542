/*
 * Checks the fast exponent, logarithm and clamp helpers against the standard library. In-range
 * results may be off by a small tolerance, while limits, out-of-range arguments and powers of two
 * must match exactly.
 */
#include "engine/effects/EffectMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace effectmath;

TEST(FastPow2, FollowsThePowerOfTwoAcrossTheWholeExponentRange)
{
    for (float p = -126.0f; p <= 127.0f; p += 0.01f)
    {
        const float v = FastPow2(p);
        // A ratio close to 1 is meaningful only for normal floats, so zero, denormals, infinity
        // and NaN are ruled out first.
        ASSERT_TRUE(std::isnormal(v)) << p;
        ASSERT_NEAR(v / std::exp2(p), 1.0, 0.003) << p; // the quadratic: within 0.03 dB
    }
}

TEST(FastPow2, ArgumentsBeyondTheExponentRangeGiveZeroOrTheLargestPower)
{
    // NaN belongs with the arguments that are too small: it must give zero and not spread into the
    // audio.
    for (float p : {-126.6f, -127.0f, -200.0f, -1e30f, -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(FastPow2(p), 0.0f) << p;
    for (float p : {127.0f, 127.6f, 300.0f, 1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(FastPow2(p), std::ldexp(1.0f, 127)) << p;
}

TEST(FastLog2, IsExactAtPowersOfTwoAndCloseBetween)
{
    for (int e = -40; e <= 40; ++e)
        EXPECT_EQ(FastLog2(std::ldexp(1.0f, e)), static_cast<float>(e));
    // Growing by 1.37 gives about two points per octave, each at a different mantissa.
    for (float m = 1e-12f; m < 1e12f; m *= 1.37f)
        ASSERT_NEAR(FastLog2(m), std::log2(m), 0.01) << m;
}

TEST(LimitToTwo, LimitsByTheSignAlsoForInfinitiesAndNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(LimitToTwo(1.5f), 1.5f);
    EXPECT_EQ(LimitToTwo(-1.99f), -1.99f);
    EXPECT_EQ(LimitToTwo(2.0f), 2.0f);
    EXPECT_EQ(LimitToTwo(-7.0f), -2.0f);
    EXPECT_EQ(LimitToTwo(std::numeric_limits<float>::infinity()), 2.0f);
    EXPECT_EQ(LimitToTwo(-std::numeric_limits<float>::infinity()), -2.0f);
    // NaN must come out as one of the two limits; either sign is accepted here.
    EXPECT_EQ(std::fabs(LimitToTwo(nan)), 2.0f);
    EXPECT_EQ(LimitToTwo(-nan), -2.0f);
    EXPECT_EQ(UnitClamp(1.7f), 1.0f);
    EXPECT_EQ(UnitClamp(-0.3f), 0.0f);
    EXPECT_EQ(UnitClamp(0.5f), 0.5f);
}

} // namespace
