/*
 * Exercises a resampler that converts between small whole-number rate ratios, first with exact
 * values on single ratios, then with properties that must hold for every ratio in PAIRS. Configure
 * picks a kernel from the input step, the output step and a flag that is true for replacing the
 * output and false for adding to it. Run then converts input groups for one channel and keeps that
 * channel's history between calls, so results depend on what ran before and on Reset.
 */
#include "dsp/src/Resampler.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Pair
{
    int32_t in;
    int32_t out;
};

const Pair PAIRS[] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {1, 3}, {3, 2}, {2, 3}, {4, 1}, {1, 4}, {4, 3}, {3, 4}};

std::string PairName(const testing::TestParamInfo<Pair>& info)
{
    // Test names may hold only letters, digits and underscores, so the pair 2:1 becomes 2to1.
    return std::to_string(info.param.in) + "to" + std::to_string(info.param.out);
}

std::vector<float> Sine(double hz, double rate, size_t frames)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::acos(-1.0) * hz * static_cast<double>(i) / rate));
    return x;
}

// Converts `source` on channel 0 in calls of `callGroups` input groups each.
std::vector<float> Convert(Resampler& r, const std::vector<float>& source, int32_t callGroups)
{
    const int32_t a = r.InputStep(), b = r.OutputStep();
    // Input that does not fill a group is dropped, so the tests use lengths divisible by 12, which
    // every input step from 1 to 4 divides. For example, 1212 samples at 4:3 make 303 groups and
    // 909 outputs.
    const auto groups = static_cast<int32_t>(source.size()) / a;
    std::vector<float> out(static_cast<size_t>(groups * b), 0.0f);
    for (int32_t g = 0; g < groups; g += callGroups)
    {
        // The last call may be shorter: 303 groups in calls of 7 end with a call of 2.
        const int32_t n = std::min(callGroups, groups - g);
        r.Run(0, source.data() + g * a, out.data() + g * b, n * a);
    }
    return out;
}

class ResamplerPair : public testing::TestWithParam<Pair>
{
};
} // namespace

TEST(Resampler, ConfigureReducesMultiplesAndKeepsTheKernelForUnknownPairs)
{
    Resampler r(2);
    EXPECT_EQ(r.GetKernel(), Resampler::FindKernel(1, 1, false)); // fresh: adding 1:1
    EXPECT_EQ(r.Configure(4, 2, true), 2);
    EXPECT_EQ(r.GetKernel(), Resampler::FindKernel(2, 1, true));
    EXPECT_EQ(r.InputStep(), 2);
    EXPECT_EQ(r.OutputStep(), 1);

    struct Refused
    {
        int32_t a, b;
    };
    // 2:4 is refused although 1:2 has a kernel. These calls ask for adding, so a kernel that is
    // still the replacing 2:1 shows that neither the ratio nor the mode was touched.
    for (Refused c : {Refused{2, 4}, Refused{5, 1}, Refused{5, 3}, Refused{0, 1}, Refused{1, 0}, Refused{-2, 1}})
    {
        r.Configure(c.a, c.b, false);
        EXPECT_EQ(r.GetKernel(), Resampler::FindKernel(2, 1, true)) << c.a << ":" << c.b;
    }
    EXPECT_EQ(r.Configure(9, 3, false), 3);
    EXPECT_EQ(r.GetKernel(), Resampler::FindKernel(3, 1, false));
}

TEST(Resampler, TwoToOneAfterResetStartsFromSilence)
{
    Resampler r(1);
    r.Configure(2, 1, true);
    r.State(0)[1] = 9.0f;
    r.Reset();
    const float in[4] = {1, 1, 1, 1};
    float out[2] = {};
    r.Run(0, in, out, 4);
    // One remembered sample counts for 1/4 and the two new ones for 3/4 together, so silence
    // followed by ones gives 0.75.
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], 1.0f);
}

TEST(Resampler, OneToTwoPassesAConstantOnceItsHistoryIsFull)
{
    Resampler r(1);
    r.Configure(1, 2, true);
    std::vector<float> in(10, 0.3f), out(20);
    r.Run(0, in.data(), out.data(), 10);
    for (size_t i = 12; i < out.size(); ++i)
        EXPECT_FLOAT_EQ(out[i], 0.3f) << i;
}

TEST(Resampler, ChannelsKeepSeparateHistories)
{
    Resampler r(2);
    r.Configure(2, 1, true);
    const float ones[2] = {1, 1}, zeros[2] = {0, 0};
    float a = 0, b = 0;
    r.Run(0, ones, &a, 2);
    r.Run(1, zeros, &b, 2);
    r.Run(1, zeros, &b, 2);
    EXPECT_EQ(b, 0.0f); // channel 0's history did not leak into channel 1
    r.Run(0, zeros, &a, 2);
    // Only the 1 that channel 0 remembered is left, weighted by 1/4; the runs on channel 1 in
    // between must not have displaced it.
    EXPECT_EQ(a, 0.25f);
}

TEST_P(ResamplerPair, ASignalSplitAcrossCallsComesOutAsInOneCall)
{
    const Pair pair = GetParam();
    const std::vector<float> source = Sine(997.0, 48000.0, 12 * 101);
    Resampler whole(1), split(1), odd(1);
    for (Resampler* r : {&whole, &split, &odd})
        r->Configure(pair.in, pair.out, true);
    // The group count exceeds what the source holds, so this is one single call.
    const std::vector<float> reference = Convert(whole, source, 1 << 20);
    EXPECT_EQ(Convert(split, source, 1), reference);
    EXPECT_EQ(Convert(odd, source, 7), reference);
}

TEST_P(ResamplerPair, AddingKernelAddsWhatTheReplacingOneWrites)
{
    const Pair pair = GetParam();
    const std::vector<float> source = Sine(500.0, 48000.0, 12 * 20);
    Resampler replace(1), add(1);
    replace.Configure(pair.in, pair.out, true);
    add.Configure(pair.in, pair.out, false);
    const auto n = static_cast<int32_t>(source.size());
    // The 7.0 fill must vanish: if the replacing kernel added to it or skipped a sample, the
    // difference below would not be 0.25.
    std::vector<float> replaced(static_cast<size_t>(n / pair.in * pair.out), 7.0f);
    std::vector<float> added(replaced.size(), 0.25f);
    replace.Run(0, source.data(), replaced.data(), n);
    add.Run(0, source.data(), added.data(), n);
    for (size_t i = 0; i < replaced.size(); ++i)
        ASSERT_NEAR(added[i] - replaced[i], 0.25f, 1e-6f) << i;
}

TEST_P(ResamplerPair, KeepsPitchAndLevelOfATone)
{
    const Pair pair = GetParam();
    const double inRate = 44100.0 * pair.in;
    const double outRate = 44100.0 * pair.out;
    // Not a divisor of the rate, so no sample sits exactly on a zero crossing.
    const double hz = 437.3;
    const std::vector<float> source = Sine(hz, inRate, static_cast<size_t>(inRate / 2) / 12 * 12);
    Resampler r(1);
    r.Configure(pair.in, pair.out, true);
    std::vector<float> out = Convert(r, source, 64);
    // Skip the start, where the history still holds silence.
    std::span<const float> steady(out.data() + 64, out.size() - 64);
    EXPECT_NEAR(testsupport::EstimateFrequency(steady, outRate), hz, hz * 0.002);
    EXPECT_NEAR(testsupport::Rms(steady), 0.5 / std::sqrt(2.0), 0.5 / std::sqrt(2.0) * 0.06);
}

TEST_P(ResamplerPair, PassesDirectCurrent)
{
    const Pair pair = GetParam();
    std::vector<float> source(static_cast<size_t>(12 * 8), 1.0f);
    Resampler r(1);
    r.Configure(pair.in, pair.out, true);
    std::vector<float> out = Convert(r, source, 3);
    for (size_t i = 16; i < out.size(); ++i) // after the longest history (six inputs of 1:2)
        ASSERT_NEAR(out[i], 1.0f, 2e-4f) << i;
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ResamplerPair, testing::ValuesIn(PAIRS), PairName);
