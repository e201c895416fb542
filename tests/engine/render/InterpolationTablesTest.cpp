// The windowed-sinc tables: their shape and storage, their values against an
// independent evaluation of the kernel, their DC gain as the readers apply
// them, and the start-up build with its failure path.

#include "engine/render/InterpolationTables.h"

#include "engine/playmodes/KernelResampler.h"
#include "engine/playmodes/ResampleMath.h"
#include "engine/playmodes/SincTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>

namespace
{
struct Shape
{
    int32_t taps;
    int32_t oversampling;
    float cutoff;
    float beta;
    // The result expected from Build, not an input to it. The listed shapes follow (taps - 1) / 2
    // in whole numbers times oversampling: 25 taps at 128 steps give 12 * 128 = 1536, and the even
    // count of 8 taps at 16 steps gives 3 * 16 = 48.
    int32_t halfLength;
};

class SincTableShape : public testing::TestWithParam<Shape>
{
};

// Header, block sizes (zero tails included), exact centre, zero tails, and the
// delta and pair arrays derived from the values.
TEST_P(SincTableShape, HoldsTheKernelAndItsZeroTails)
{
    const Shape& s = GetParam();
    SincTable table;
    ASSERT_TRUE(table.Build(s.taps, s.oversampling, s.cutoff, s.beta));
    EXPECT_EQ(table.taps, s.taps);
    EXPECT_EQ(table.oversampling, s.oversampling);
    EXPECT_EQ(table.halfLength, s.halfLength);
    // Counted in floats, `values` holds halfLength + 1 entries plus 4 * oversampling zeros. For 25
    // taps at 128 steps that is 1537 + 512 = 2049 floats, or 8196 bytes.
    EXPECT_EQ(table.valuesBytes, 16u * s.oversampling + 4u * s.halfLength + 4u);
    EXPECT_EQ(table.deltasBytes, 16u * s.oversampling + 4u * s.halfLength);
    EXPECT_EQ(table.pairsBytes, 32u * s.oversampling + 8u * s.halfLength + 4u);
    // Each block has to start on a 16-byte boundary, the width of a four-float vector.
    for (const float* block : {table.values, table.deltas, table.pairs})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(std::memcmp(&table.values[0], &s.cutoff, sizeof(float)), 0)
        << "centre is the cutoff, bit for bit";

    const int32_t h = s.halfLength;
    // This holds only while the sinc itself is not at a zero crossing there. The listed cutoffs
    // avoid that; 0.5 with 9 taps would not, since c * t = 0.5 * 4 is whole and the sine vanishes.
    EXPECT_NE(table.values[h], 0.0f) << "the window ends at 1 / I0(beta), not at zero";
    for (int32_t j = h + 1; j < h + 1 + 4 * s.oversampling; ++j)
        ASSERT_EQ(table.values[j], 0.0f) << j;
    // The zeros begin at h itself, so the last kernel entry has no slope towards the tail:
    // deltas[h] is 0, not -values[h].
    for (int32_t j = h; j < h + 4 * s.oversampling; ++j)
        ASSERT_EQ(table.deltas[j], 0.0f) << j;
    // The pair for entry h is zero as well, although values[h] is not. The extra + 1 covers the
    // single float that ends the block after the last whole pair.
    for (int32_t j = 2 * h; j < 2 * h + 8 * s.oversampling + 1; ++j)
        ASSERT_EQ(table.pairs[j], 0.0f) << j;
    for (int32_t j = 0; j < h; ++j)
    {
        // Exact equality is intended: each delta is the single-precision difference of the two
        // stored neighbours, not a rounded difference of more precise values.
        ASSERT_EQ(table.deltas[j], table.values[j + 1] - table.values[j]) << j;
        ASSERT_EQ(table.pairs[2 * j], table.values[j]) << j;
        ASSERT_EQ(table.pairs[2 * j + 1], table.deltas[j]) << j;
    }
}

// Every entry against sin(pi·c·t)/(pi·t) times the Kaiser window, evaluated
// here with the library's Bessel function.
TEST_P(SincTableShape, ValuesFollowTheWindowedSinc)
{
    const Shape& s = GetParam();
    SincTable table;
    ASSERT_TRUE(table.Build(s.taps, s.oversampling, s.cutoff, s.beta));
    const double c = s.cutoff;
    const double beta = s.beta;
    const double i0Beta = std::cyl_bessel_i(0.0, beta);
    // The last entry is included. There r is exactly 1, the root is 0 and I0(0) = 1, which leaves
    // the window at 1 / I0(beta).
    for (int32_t j = 0; j <= s.halfLength; ++j)
    {
        // Time in whole sample steps: with 128 steps, entry 64 lies at t = 0.5.
        double t = static_cast<double>(j) / s.oversampling;
        // Entry 0 would be 0 / 0, so it takes the limit of the sinc, which is the cutoff.
        double sinc = j == 0 ? c : std::sin(std::numbers::pi * c * t) / (std::numbers::pi * t);
        double r = static_cast<double>(j) / s.halfLength;
        double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / i0Beta;
        // The absolute part of the tolerance carries the entries near zero crossings, where a
        // purely relative bound would shrink to nothing.
        ASSERT_NEAR(table.values[j], sinc * window, 1e-7 + 1e-6 * std::abs(sinc * window)) << "entry " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SincTableShape,
                         testing::Values(Shape{25, 128, 0.9f, 5.6f, 1536}, Shape{25, 128, 1.03f, 9.0f, 1536},
                                         Shape{9, 128, 0.82f, 6.6f, 512}, Shape{9, 128, 1.03f, 9.0f, 512},
                                         Shape{8, 16, 0.5f, 4.0f, 48}),
                         [](const testing::TestParamInfo<Shape>& info)
                         {
                             const Shape& s = info.param;
                             // Test names must be unique within the suite, and beta is not part of
                             // them: two shapes that differ only in beta would collide. The added
                             // half rounds the percentage, so a float just below a whole number is
                             // not cut to the one beneath it.
                             return "Taps" + std::to_string(s.taps) + "Steps" +
                                    std::to_string(s.oversampling) + "Cutoff" +
                                    std::to_string(static_cast<int>(s.cutoff * 100.0f + 0.5f));
                         });

TEST(SincTable, FreeClearsTheHeaderAndAllowsAnotherBuild)
{
    SincTable table;
    ASSERT_TRUE(table.Build(25, 128, 0.9f, 5.6f));
    table.Free();
    EXPECT_EQ(table.oversampling, 0);
    EXPECT_EQ(table.taps, 0);
    EXPECT_EQ(table.halfLength, 0);
    EXPECT_EQ(table.values, nullptr);
    EXPECT_EQ(table.deltas, nullptr);
    EXPECT_EQ(table.pairs, nullptr);
    table.Free(); // freeing an empty table does nothing

    // The second shape is smaller than the first, so a size or entry kept from the earlier build
    // would show.
    ASSERT_TRUE(table.Build(9, 64, 1.03f, 9.0f));
    EXPECT_EQ(table.halfLength, 256);
    EXPECT_EQ(table.values[0], 1.03f);
    SincTable fresh;
    ASSERT_TRUE(fresh.Build(9, 64, 1.03f, 9.0f));
    // The comparison spans the whole block, zero tail included.
    EXPECT_EQ(std::memcmp(table.values, fresh.values, fresh.valuesBytes), 0);
}

TEST(SincTable, RejectsShapesOutsideItsRange)
{
    struct Case
    {
        int32_t taps;
        int32_t oversampling;
    };
    // Besides zero and negative counts, the list has shapes whose half length would still fit 32
    // bits, such as 25 taps at 1 << 20 steps (12 * 1048576), so a check for overflow alone would
    // not reject them. The INT_MAX pair does overflow that product.
    for (Case c : {Case{0, 128}, Case{-3, 128}, Case{25, 0}, Case{25, -1}, Case{4096, 128}, Case{25, 1 << 20},
                   Case{INT_MAX, INT_MAX}})
    {
        SincTable table;
        EXPECT_FALSE(table.Build(c.taps, c.oversampling, 1.0f, 9.0f)) << c.taps << " " << c.oversampling;
        EXPECT_EQ(table.values, nullptr);
        EXPECT_EQ(table.halfLength, 0);
    }
}

class ProcessTables : public testing::Test
{
protected:
    // The tables belong to the process, so they are freed here even when an ASSERT leaves a test
    // early. Tests that free them themselves make this a second call, which must do no harm.
    void TearDown() override { FreeInterpolationTables(); }
};

TEST_F(ProcessTables, BuildsTheFourTablesOfTheQualities)
{
    ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK);
    struct Expect
    {
        const SincTable* table;
        int32_t taps;
        float cutoff;
    };
    for (Expect e : {Expect{&SincTable25Above(), 25, 0.9f}, Expect{&SincTable25Below(), 25, 1.03f},
                     Expect{&SincTable9Above(), 9, 0.82f}, Expect{&SincTable9Below(), 9, 1.03f}})
    {
        EXPECT_EQ(e.table->taps, e.taps);
        EXPECT_EQ(e.table->oversampling, 128);
        EXPECT_EQ(e.table->values[0], e.cutoff);
    }
    // Quality 0 has no tables, and a number outside the known qualities gets none either, so
    // callers must be ready for null pointers.
    EXPECT_EQ(TablesForQuality(0).above, nullptr);
    EXPECT_EQ(TablesForQuality(0).below, nullptr);
    EXPECT_EQ(TablesForQuality(7).above, nullptr);
    EXPECT_EQ(TablesForQuality(1).above, &SincTable9Above());
    EXPECT_EQ(TablesForQuality(1).below, &SincTable9Below());
    EXPECT_EQ(TablesForQuality(2).above, &SincTable25Above());
    EXPECT_EQ(TablesForQuality(2).below, &SincTable25Below());

    FreeInterpolationTables();
    // The accessors still return the same objects after the free; only their contents are emptied.
    for (const SincTable* t :
         {&SincTable25Above(), &SincTable25Below(), &SincTable9Above(), &SincTable9Below()})
    {
        EXPECT_EQ(t->halfLength, 0);
        EXPECT_EQ(t->values, nullptr);
    }
}

// The DC gain of the kernel as the readers weigh a constant 1.0 at fraction 0:
// the unnormalised windowed sinc, at unity ratio from the `below` table and at
// ratio 2 from the `above` table stretched twofold and halved.
TEST_F(ProcessTables, DcGainOfTheKernels)
{
    ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK);
    struct Case
    {
        int32_t quality;
        float ratio;
        double gain;
    };
    // The source yields 1.0 at every index, so the sum is that of the kernel weights alone.
    auto one = [](int32_t) { return 1.0; };
    // The gains fall slightly short of 1, by about 5.4e-5 for the first case. Normalising the
    // kernel would therefore fail the 1e-9 tolerance.
    for (Case c : {Case{2, 1.0f, 0.9999456860532518}, Case{1, 1.0f, 0.9999792878516018},
                   Case{2, 2.0f, 0.9999303403444579}})
    {
        const SincTablePair pair = TablesForQuality(c.quality);
        const KernelChoice choice = ChooseKernel(*pair.above, *pair.below, c.ratio);
        // The widest possible index limits keep any tap around frame 100 from being cut off.
        double dc = choice.gain * KernelSum(one, 100, 0.0f, choice, INT_MIN, INT_MAX);
        EXPECT_NEAR(dc, c.gain, 1e-9) << "quality " << c.quality << " ratio " << c.ratio;
    }
}

// An allocator that fails its Nth request and counts what is still held.
struct FailingAllocator
{
    // Counted from 1, because `requests` is raised before the comparison; 0 therefore never fails
    // a request. The state is static since the allocator is handed over as two plain functions,
    // and each run has to reset it.
    static inline int32_t failAt = 0;
    static inline int32_t requests = 0;
    static inline int32_t held = 0;

    static void* Allocate(size_t bytes) noexcept
    {
        if (++requests == failAt)
            return nullptr;
        ++held;
        return ::operator new(bytes, std::nothrow);
    }
    static void Release(void* block) noexcept
    {
        // A release of the null from a failed request would be counted too and push `held` below
        // zero, so the balance checks notice that as well as a leak.
        --held;
        ::operator delete(block);
    }
};

// Start-up learns of a failed allocation, whichever of the sixteen blocks it
// hits (three kernel blocks and the phase rows per table), and is left with
// no table and nothing allocated.
TEST_F(ProcessTables, FailedAllocationIsReportedAndLeavesNothingBehind)
{
    const SincTableAllocator failing{&FailingAllocator::Allocate, &FailingAllocator::Release};
    // Later failures leave more to undo: at 16, fifteen blocks have already been handed out and
    // must all come back.
    for (int32_t failAt = 1; failAt <= 16; ++failAt)
    {
        FailingAllocator::failAt = failAt;
        FailingAllocator::requests = 0;
        FailingAllocator::held = 0;
        EXPECT_EQ(BuildInterpolationTables(failing), TableBuildResult::OUT_OF_MEMORY) << failAt;
        EXPECT_EQ(FailingAllocator::held, 0) << failAt;
        for (const SincTable* t :
             {&SincTable25Above(), &SincTable25Below(), &SincTable9Above(), &SincTable9Below()})
        {
            EXPECT_EQ(t->halfLength, 0) << failAt;
            EXPECT_EQ(t->values, nullptr) << failAt;
        }
    }
    // One past the last request, so nothing fails. Together with the 16 blocks held afterwards
    // this proves that the loop above reached every allocation; a build that needs more or fewer
    // blocks breaks the test until its bounds are adapted.
    FailingAllocator::failAt = 17;
    FailingAllocator::requests = 0;
    FailingAllocator::held = 0;
    EXPECT_EQ(BuildInterpolationTables(failing), TableBuildResult::OK);
    EXPECT_EQ(FailingAllocator::held, 16);
    // Freed here rather than left to TearDown, so that the count can be checked: the blocks must
    // go back through the allocator that supplied them.
    FreeInterpolationTables();
    EXPECT_EQ(FailingAllocator::held, 0);
    EXPECT_STRNE(DescribeTableBuildResult(TableBuildResult::OUT_OF_MEMORY), "");
}
} // namespace
