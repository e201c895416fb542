// The cubic block resamplers: what they compute, and that the vector bodies
// agree with the scalar templates.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/playmodes/CubicResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
template <class F> class CubicReaders : public testing::Test
{
};
TYPED_TEST_SUITE(CubicReaders, SampleFormats, FormatNames);

// At whole positions the read point sits on an element: position p gives
// element p - 1 exactly, whatever the step, on both paths.
TYPED_TEST(CubicReaders, WholePositionsGiveElementsExactly)
{
    using F = TypeParam;
    TestChannel<F> channel(400, [](int32_t k) { return static_cast<float>(k) / 1024.0f; });
    struct Case
    {
        float start;
        float step;
        int32_t count;
    };
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (Case c : {Case{1.0f, 2.0f, 150}, Case{3.0f, 1.0f, 100}, Case{5.0f, 3.0f, 40}})
        {
            SCOPED_TRACE(testing::Message() << PathName(path) << " start " << c.start << " step " << c.step);
            OutputBuffer out(c.count, 1);
            std::vector<float> pitch(c.count, c.step);
            for (bool modulated : {false, true})
            {
                float position = c.start;
                int32_t remaining = c.count;
                if (modulated)
                    table->For(F::FORMAT).cubicModulated(channel.slot, out.data(), pitch.data(), position,
                                                         1.0f, remaining, 400);
                else
                    table->For(F::FORMAT).cubicConstant(channel.slot, out.data(), position, c.step, remaining,
                                                        400);
                ASSERT_EQ(remaining, 0);
                for (int32_t k = 0; k < c.count; ++k)
                    ASSERT_EQ(out[k], (c.start - 1.0f + c.step * k) / 1024.0f) << "output " << k;
            }
        }
    }
    SkipIfVectorPathMissing();
}

// The four nodes fit a cubic exactly, so a cubic polynomial comes back at any
// fraction: output at position p equals f(p - 1). Reverse readers see the
// mirrored data and must give the same.
TEST(CubicReaders, ReproduceCubicPolynomials)
{
    constexpr int32_t FRAMES = 160;
    auto f = [](double x) { return (x / 128.0) * (x / 128.0) * (x / 128.0) - 0.5 * (x / 128.0); };
    TestChannel<SampleFloat32> forward(FRAMES, [&](int32_t k) { return static_cast<float>(f(k)); });
    TestChannel<SampleFloat32> mirrored(FRAMES,
                                        [&](int32_t k) { return static_cast<float>(f(FRAMES - 1 - k)); });
    SampleReadSlot reverseSlot = mirrored.slot;
    reverseSlot.readPointer = mirrored.Element(FRAMES - 1); // element -k is f(k)

    Random random(11);
    std::vector<float> pitch(100);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.3, 1.4));
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        const FormatResamplers& set = table->For(SampleFormat::FLOAT32);
        for (int32_t variant = 0; variant < 4; ++variant)
        {
            SCOPED_TRACE(testing::Message() << PathName(path) << " variant " << variant);
            const float start = 2.3125f + 0.0371f * variant;
            OutputBuffer out(100, variant);
            float position = start;
            int32_t remaining = 100;
            switch (variant)
            {
            case 0:
                set.cubicConstant(forward.slot, out.data(), position, 0.37f, remaining, FRAMES);
                break;
            case 1:
                set.cubicModulated(forward.slot, out.data(), pitch.data(), position, 1.1f, remaining, FRAMES);
                break;
            case 2:
                set.cubicConstantReverse(reverseSlot, out.data(), position, 0.37f, remaining, FRAMES);
                break;
            default:
                set.cubicModulatedReverse(reverseSlot, out.data(), pitch.data(), position, 1.1f, remaining,
                                          FRAMES);
                break;
            }
            ASSERT_EQ(remaining, 0);
            // Follow the positions the reader itself used (single-precision steps).
            float p = start;
            for (int32_t k = 0; k < 100; ++k)
            {
                ASSERT_NEAR(out[k], f(p - 1.0), 1e-5) << "output " << k << " at " << p;
                float d = (variant % 2 == 0) ? 0.37f : pitch[k] * 1.1f;
                p = p + d;
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Reverse readers over mirrored data reproduce the forward readers bit for bit.
TYPED_TEST(CubicReaders, ReverseMirrorsForward)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 300;
    TestChannel<F> forward(FRAMES, Smooth);
    TestChannel<F> mirrored(FRAMES, [](int32_t k) { return Smooth(FRAMES - 1 - k); });
    const int32_t offset = 37;
    SampleReadSlot forwardSlot = forward.slot;
    PointSlotAt<F>(forwardSlot, offset);
    SampleReadSlot reverseSlot = mirrored.slot;
    reverseSlot.readPointer = mirrored.Element(FRAMES - 1 - offset);

    Random random(5);
    std::vector<float> pitch(120);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.2, 2.0));
    const FormatResamplers& set = PlainResamplers().For(F::FORMAT);
    for (bool modulated : {false, true})
    {
        OutputBuffer a(120), b(120);
        float pa = 1.43f, pb = 1.43f;
        int32_t na = 120, nb = 120;
        if (modulated)
        {
            set.cubicModulated(forwardSlot, a.data(), pitch.data(), pa, 0.9f, na, 200);
            set.cubicModulatedReverse(reverseSlot, b.data(), pitch.data(), pb, 0.9f, nb, 200);
        }
        else
        {
            set.cubicConstant(forwardSlot, a.data(), pa, 1.37f, na, 200);
            set.cubicConstantReverse(reverseSlot, b.data(), pb, 1.37f, nb, 200);
        }
        EXPECT_EQ(na, nb);
        EXPECT_EQ(pa, pb);
        for (int32_t k = 0; k < 120 - na; ++k)
            ASSERT_EQ(a[k], b[k]) << "output " << k << (modulated ? " modulated" : " constant");
    }
}

// The vector bodies against their scalar twins for every short length, every
// output misalignment and limits that end blocks anywhere. Steps are binary
// fractions, so both paths visit the same positions and differ only in the
// precision of the evaluation. Blocks under 32 outputs or limits under 32, and
// the outputs that align the output pointer, are the scalar rule itself and
// must match bit for bit.
TYPED_TEST(CubicReaders, VectorBodiesMatchScalarTwins)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 700;
    TestChannel<F> channel(FRAMES, Smooth);
    const FormatResamplers& scalar = PlainResamplers().For(F::FORMAT);
    const FormatResamplers& simd = vector->For(F::FORMAT);
    std::vector<float> pitch(200);
    for (size_t k = 0; k < pitch.size(); ++k)
        pitch[k] = static_cast<float>(16 + (k * 37) % 48) / 32.0f; // 0.5 .. 1.97, binary fractions

    for (float step : {0.75f, 1.0f, 1.25f, 2.5f, 0.3125f})
    {
        for (int32_t count = 0; count <= 90; ++count)
        {
            for (int32_t misalign = 0; misalign < 4; ++misalign)
            {
                for (int32_t limit : {FRAMES - 2, 31, 32, 40, 57, 90})
                {
                    SCOPED_TRACE(testing::Message() << "step " << step << " count " << count << " misalign "
                                                    << misalign << " limit " << limit);
                    const float start = 1.5f + 0.25f * misalign;
                    const bool exact = count < 32 || limit < 32;
                    const int32_t head = (4 - misalign) % 4;
                    for (bool modulated : {false, true})
                    {
                        OutputBuffer a(count, misalign), b(count, misalign);
                        float pa = start, pb = start;
                        int32_t na = count, nb = count;
                        if (modulated)
                        {
                            scalar.cubicModulated(channel.slot, a.data(), pitch.data(), pa, step, na, limit);
                            simd.cubicModulated(channel.slot, b.data(), pitch.data(), pb, step, nb, limit);
                        }
                        else
                        {
                            scalar.cubicConstant(channel.slot, a.data(), pa, step, na, limit);
                            simd.cubicConstant(channel.slot, b.data(), pb, step, nb, limit);
                        }
                        ASSERT_EQ(na, nb) << (modulated ? "modulated" : "constant");
                        ASSERT_EQ(pa, pb);
                        ASSERT_EQ(b.Written(), count - nb);
                        for (int32_t k = 0; k < count - na; ++k)
                        {
                            if (exact || k < head)
                                ASSERT_EQ(a[k], b[k]) << "output " << k;
                            else
                                ASSERT_NEAR(a[k], b[k], 2e-6) << "output " << k;
                        }
                    }
                }
            }
        }
    }
}

// With steps that are not binary fractions the two bodies round their
// positions differently (the scalar rule adds the step output by output in
// single precision, the vector body adds eight steps at a time), so positions
// drift apart by a few units of their last place per output. On a slow signal
// the outputs then agree to well under 1e-3, and the block ends at the same
// output give or take the one that straddles the limit.
TYPED_TEST(CubicReaders, VectorBodiesFollowScalarTwinsOnArbitrarySteps)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 3000;
    TestChannel<F> channel(FRAMES, [](int32_t k) { return static_cast<float>(0.9 * std::sin(0.01 * k)); });
    Random random(99);
    std::vector<float> pitch(1024);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.5, 1.5));
    for (int32_t trial = 0; trial < 200; ++trial)
    {
        const float step = static_cast<float>(random.Uniform(0.1, 2.5));
        const float start = static_cast<float>(random.Uniform(1.0, 20.0));
        const int32_t count = random.Int(32, 1024);
        const int32_t limit = random.Int(32, FRAMES - 2);
        const bool modulated = trial % 2 == 1;
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        OutputBuffer a(count), b(count);
        float pa = start, pb = start;
        int32_t na = count, nb = count;
        if (modulated)
        {
            PlainResamplers().For(F::FORMAT).cubicModulated(channel.slot, a.data(), pitch.data(), pa, step,
                                                            na, limit);
            vector->For(F::FORMAT).cubicModulated(channel.slot, b.data(), pitch.data(), pb, step, nb, limit);
        }
        else
        {
            PlainResamplers().For(F::FORMAT).cubicConstant(channel.slot, a.data(), pa, step, na, limit);
            vector->For(F::FORMAT).cubicConstant(channel.slot, b.data(), pb, step, nb, limit);
        }
        ASSERT_LE(std::abs(na - nb), 1);
        if (na == nb)
            ASSERT_NEAR(pa, pb, 5e-5 * pa);
        for (int32_t k = 0; k < count - (na > nb ? na : nb); ++k)
            ASSERT_NEAR(a[k], b[k], 1e-3) << "output " << k;
    }
}
} // namespace
