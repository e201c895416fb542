// Slow steps (a sample below the engine's rate, notes below the root) let the
// steady reader's batches take their eight lanes' windows from eight
// elements instead of sixteen. Its outputs must stay those of the modulated
// reader (whose batches test every lane) bit for bit: steps on both sides of
// the narrow window's reach (the last lane 3.875 past the first: a step of
// 0.5535714), starts with every fraction, outputs on every alignment, and
// positions just below 2^20, where a unit in the last place is 2^-3 and
// rounding moves the lanes most.

#include "tests/engine/playmodes/ResampleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
template <class F> class SlowStepReader : public testing::Test
{
};
TYPED_TEST_SUITE(SlowStepReader, SampleFormats, FormatNames);

TYPED_TEST(SlowStepReader, ReadsAsTheModulatedReaderOnBothSidesOfTheNarrowReach)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = (1 << 20) + 3000;
    TestChannel<F> channel(FRAMES, Rough);
    const float steps[] = {0.0625f, 0.3f, 0.5f, 0.5535f, 0.5535714f, 0.55357146f, 0.5536f, 0.61803f};
    const float starts[] = {1.0f, 1.999f, 517.25f, 1048000.37f, 1048570.999f, 1048575.9f};
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(F::FORMAT);
        for (const float step : steps)
        {
            for (const float start : starts)
            {
                for (int32_t misalign = 0; misalign < 4; ++misalign)
                {
                    SCOPED_TRACE(testing::Message() << PathName(path) << " step " << step << " start " << start
                                                    << " misalign " << misalign);
                    constexpr int32_t COUNT = 1024;
                    const std::vector<float> pitches(COUNT, 1.0f);
                    OutputBuffer a(COUNT, misalign), b(COUNT, misalign);
                    float pa = start, pb = start;
                    int32_t na = COUNT, nb = COUNT;
                    set.cubicModulated(channel.slot, a.data(), pitches.data(), pa, step, na, FRAMES - 2);
                    set.cubicSteady(channel.slot, b.data(), pb, step, nb, FRAMES - 2);
                    ASSERT_EQ(na, 0);
                    ASSERT_EQ(nb, 0);
                    ASSERT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0) << pa << " " << pb;
                    for (int32_t k = 0; k < COUNT; ++k)
                    {
                        const float x = a[k], y = b[k];
                        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "output " << k << ": " << x << " " << y;
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}
} // namespace
