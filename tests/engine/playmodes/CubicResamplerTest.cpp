// The cubic block resamplers: what they compute, and that the vector bodies
// agree with the scalar templates.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/playmodes/CubicResampler.h"
#include "engine/playmodes/ResampleMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// Reverse readers over mirrored data reproduce the forward readers bit for bit
// where both take their positions one output at a time (forward calls of
// fewer than 32 outputs; the reverse readers always do).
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
        for (int32_t done = 0; na > 0;)
        {
            int32_t call = std::min(na, 31);
            const int32_t wanted = call;
            if (modulated)
                set.cubicModulated(forwardSlot, a.data() + done, pitch.data() + done, pa, 0.9f, call, 200);
            else
                set.cubicConstant(forwardSlot, a.data() + done, pa, 1.37f, call, 200);
            done += wanted - call;
            na -= wanted - call;
            if (call > 0)
                break;
        }
        if (modulated)
            set.cubicModulatedReverse(reverseSlot, b.data(), pitch.data(), pb, 0.9f, nb, 200);
        else
            set.cubicConstantReverse(reverseSlot, b.data(), pb, 1.37f, nb, 200);
        EXPECT_EQ(na, nb);
        EXPECT_EQ(pa, pb);
        for (int32_t k = 0; k < 120 - na; ++k)
            ASSERT_EQ(a[k], b[k]) << "output " << k << (modulated ? " modulated" : " constant");
    }
}

// The vector bodies against their scalar twins for every short length, every
// output misalignment and limits that end blocks anywhere: both paths take
// the same positions (the one-by-one rule for short calls and the aligning
// head and tail, the lanes' batches between) and evaluate every output with
// the same single-precision cubic, so every output, the count and the end
// position agree bit for bit, binary steps or not.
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
        pitch[k] = static_cast<float>(16 + (k * 37) % 48) / 31.0f; // 0.52 .. 2.0

    for (float step : {0.75f, 1.0f, 1.25f, 2.5f, 0.3125f, 0.73f, 1.37f})
    {
        for (int32_t count = 0; count <= 90; ++count)
        {
            for (int32_t misalign = 0; misalign < 4; ++misalign)
            {
                for (int32_t limit : {FRAMES - 2, 31, 32, 40, 57, 90})
                {
                    SCOPED_TRACE(testing::Message() << "step " << step << " count " << count << " misalign "
                                                    << misalign << " limit " << limit);
                    const float start = 1.5f + 0.2f * static_cast<float>(misalign);
                    for (int32_t reader = 0; reader < 3; ++reader)
                    {
                        OutputBuffer a(count, misalign), b(count, misalign);
                        float pa = start, pb = start;
                        int32_t na = count, nb = count;
                        if (reader == 0)
                        {
                            scalar.cubicModulated(channel.slot, a.data(), pitch.data(), pa, step, na, limit);
                            simd.cubicModulated(channel.slot, b.data(), pitch.data(), pb, step, nb, limit);
                        }
                        else if (reader == 1)
                        {
                            scalar.cubicConstant(channel.slot, a.data(), pa, step, na, limit);
                            simd.cubicConstant(channel.slot, b.data(), pb, step, nb, limit);
                        }
                        else
                        {
                            scalar.cubicSteady(channel.slot, a.data(), pa, step, na, limit);
                            simd.cubicSteady(channel.slot, b.data(), pb, step, nb, limit);
                        }
                        ASSERT_EQ(na, nb) << "reader " << reader;
                        ASSERT_EQ(pa, pb) << "reader " << reader;
                        ASSERT_EQ(b.Written(), count - nb);
                        for (int32_t k = 0; k < count - na; ++k)
                            ASSERT_EQ(a[k], b[k]) << "reader " << reader << " output " << k;
                    }
                }
            }
        }
    }
}

// Random steps, starts, counts and limits: the same bits on both paths, the
// same count and end position.
TYPED_TEST(CubicReaders, VectorBodiesGiveThePlainBitsOnArbitrarySteps)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 3000;
    TestChannel<F> channel(FRAMES, [](int32_t k) { return static_cast<float>(0.9 * std::sin(0.37 * k)); });
    Random random(99);
    std::vector<float> pitch(1024);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.5, 1.5));
    for (int32_t trial = 0; trial < 300; ++trial)
    {
        const float step = static_cast<float>(random.Uniform(0.1, 2.5));
        const float start = static_cast<float>(random.Uniform(1.0, 20.0));
        const int32_t count = random.Int(1, 1024);
        const int32_t limit = random.Int(2, FRAMES - 2);
        const int32_t reader = trial % 3;
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        OutputBuffer a(count, trial % 4), b(count, trial % 4);
        float pa = start, pb = start;
        int32_t na = count, nb = count;
        const FormatResamplers& plain = PlainResamplers().For(F::FORMAT);
        const FormatResamplers& simd = vector->For(F::FORMAT);
        if (reader == 0)
        {
            plain.cubicModulated(channel.slot, a.data(), pitch.data(), pa, step, na, limit);
            simd.cubicModulated(channel.slot, b.data(), pitch.data(), pb, step, nb, limit);
        }
        else if (reader == 1)
        {
            plain.cubicConstant(channel.slot, a.data(), pa, step, na, limit);
            simd.cubicConstant(channel.slot, b.data(), pb, step, nb, limit);
        }
        else
        {
            plain.cubicSteady(channel.slot, a.data(), pa, step, na, limit);
            simd.cubicSteady(channel.slot, b.data(), pb, step, nb, limit);
        }
        ASSERT_EQ(na, nb);
        ASSERT_EQ(pa, pb);
        for (int32_t k = 0; k < count - na; ++k)
            ASSERT_EQ(a[k], b[k]) << "output " << k;
    }
}

// The one-by-one rule where its sums are hardest to form eight at a time:
// starts just below and at powers of two (the sums leave the binade, whose
// spacing doubles), steps of whole, half and a third of a unit in the
// start's last place (a sum exactly halfway rounds to even, alternately up
// and down; a step below half a unit leaves the position where it is), and
// ordinary steps. Calls under 32 outputs are that rule alone; the vector
// readers' outputs, counts and end positions are the plain ones, which are
// the rule's positions output by output.
TYPED_TEST(CubicReaders, OneByOneRuleKeepsItsPositionsAtBinadeEdgesAndTies)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 1200;
    TestChannel<F> channel(FRAMES, [](int32_t k) { return static_cast<float>(0.8 * std::sin(0.9 * k)); });
    const FormatResamplers& plain = PlainResamplers().For(F::FORMAT);
    const FormatResamplers& simd = vector->For(F::FORMAT);
    for (float top : {2.0f, 4.0f, 16.0f, 64.0f, 512.0f, 1024.0f})
    {
        const float unit = std::ldexp(1.0f, std::ilogb(top) - 24); // the last place just below top
        for (float start : {top - 3.0f * unit, top - unit, top, top - 0.75f, top - 7.3f})
        {
            if (start < 1.0f)
                continue;
            for (float step : {unit, 0.5f * unit, 1.5f * unit, 2.5f * unit, unit / 3.0f, 3.0f * unit, 0.73f,
                               1.37f, 0.5f, 1.0f + 0.5f * unit, 4.25f})
            {
                for (int32_t count : {1, 5, 8, 9, 17, 31})
                {
                    SCOPED_TRACE(testing::Message()
                                 << "start " << start << " step " << step << " count " << count);
                    float expected = start;
                    for (int32_t k = 0; k < count; ++k)
                        expected = expected + step;
                    for (bool steady : {false, true})
                    {
                        OutputBuffer a(count), b(count);
                        float pa = start, pb = start;
                        int32_t na = count, nb = count;
                        if (steady)
                        {
                            plain.cubicSteady(channel.slot, a.data(), pa, step, na, FRAMES - 2);
                            simd.cubicSteady(channel.slot, b.data(), pb, step, nb, FRAMES - 2);
                        }
                        else
                        {
                            plain.cubicConstant(channel.slot, a.data(), pa, step, na, FRAMES - 2);
                            simd.cubicConstant(channel.slot, b.data(), pb, step, nb, FRAMES - 2);
                        }
                        ASSERT_EQ(na, 0);
                        ASSERT_EQ(nb, 0);
                        ASSERT_EQ(pa, expected);
                        ASSERT_EQ(pb, expected);
                        for (int32_t k = 0; k < count; ++k)
                            ASSERT_EQ(a[k], b[k]) << "output " << k;
                    }
                }
            }
        }
    }
}

// The single-precision cubic every reader evaluates, against the double
// evaluation of the same nodes and fraction: within six roundings of the
// largest node's magnitude (2^-24 of it; the worst of two million random
// cases measured 4.7), over full-scale nodes of every format and
// fractions across [0, 1). At t = 0 it gives the second node exactly.
TEST(CubicReaders, SinglePrecisionCubicStaysWithinAFewRoundingsOfTheDoubleOne)
{
    Random random(7);
    double worst = 0.0;
    for (int32_t trial = 0; trial < 200000; ++trial)
    {
        const int32_t kind = trial % 3; // raw 16-bit, raw 24-bit, float nodes
        const double range = kind == 0 ? 32768.0 : kind == 1 ? 8388608.0 : 1.0;
        const float scale = kind == 0 ? 1.0f / 32768.0f : kind == 1 ? 1.0f / 8388608.0f : 1.0f;
        float x[4];
        float largest = 0.0f;
        for (float& v : x)
        {
            v = static_cast<float>(random.Uniform(-range, range));
            if (kind < 2)
                v = std::nearbyint(v);
            largest = std::max(largest, std::fabs(v));
        }
        const float t = trial % 97 == 0 ? 0.0f : static_cast<float>(random.Uniform(0.0, 1.0));
        const float single = CubicPointSingle(x[0], x[1], x[2], x[3], t, scale);
        const float reference = CubicPoint(x[0], x[1], x[2], x[3], t, scale);
        if (t == 0.0f)
            ASSERT_EQ(single, x[1] * scale);
        const double roundings =
            std::fabs(static_cast<double>(single) - reference) / (std::ldexp(largest * scale, -24));
        worst = std::max(worst, roundings);
        ASSERT_LE(roundings, 6.0) << "trial " << trial << " t " << t;
    }
    RecordProperty("worst_roundings", std::to_string(worst));
}
} // namespace
