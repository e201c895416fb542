// The tabulated-kernel block resamplers: the kernel they apply, what they do
// to tones and to aliases, their range limits, and the agreement of their
// vector, ring-cached and per-output forms.

#include "tests/engine/playmodes/ResampleFixture.h"

#include "engine/playmodes/KernelResampler.h"
#include "engine/render/InterpolationTables.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Runs one kernel reader of a set by name.
enum class Kind
{
    CONSTANT,
    MODULATED,
    CONSTANT_REVERSE,
    MODULATED_REVERSE,
};

const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::CONSTANT:
        return "constant";
    case Kind::MODULATED:
        return "modulated";
    case Kind::CONSTANT_REVERSE:
        return "constantReverse";
    default:
        return "modulatedReverse";
    }
}

bool IsReverse(Kind kind)
{
    return kind == Kind::CONSTANT_REVERSE || kind == Kind::MODULATED_REVERSE;
}

// Calls the reader with a constant step; modulated readers get a pitch array
// of `step` and factor 1 (the array must hold `remaining` values).
void RunKernel(const FormatResamplers& set, Kind kind, const SincTablePair& tables,
               const SampleReadSlot& slot, KernelWorkBuffers& work, float* out, const float* pitch,
               float& position, float step, int32_t& remaining, int32_t limit)
{
    switch (kind)
    {
    case Kind::CONSTANT:
        set.kernelConstant(slot, *tables.above, *tables.below, work, out, position, step, remaining, limit);
        break;
    case Kind::MODULATED:
        set.kernelModulated(slot, *tables.above, *tables.below, work, out, pitch, position, 1.0f, remaining,
                            limit);
        break;
    case Kind::CONSTANT_REVERSE:
        set.kernelConstantReverse(slot, *tables.above, *tables.below, work, out, position, step, remaining,
                                  limit);
        break;
    case Kind::MODULATED_REVERSE:
        set.kernelModulatedReverse(slot, *tables.above, *tables.below, work, out, pitch, position, 1.0f,
                                   remaining, limit);
        break;
    }
}

constexpr Kind KINDS[] = {Kind::CONSTANT, Kind::MODULATED, Kind::CONSTANT_REVERSE, Kind::MODULATED_REVERSE};

class KernelTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(BuildInterpolationTables(), TableBuildResult::OK); }
    static void TearDownTestSuite() { FreeInterpolationTables(); }
    void SetUp() override { work = std::make_unique<KernelWorkBuffers>(); }

    std::unique_ptr<KernelWorkBuffers> work;
};

template <class F> class KernelFormats : public KernelTest
{
};
TYPED_TEST_SUITE(KernelFormats, SampleFormats, FormatNames);

// The continuous kernel the tables sample: cutoff c, Kaiser window of beta
// over `half` samples each side.
double WindowedSinc(double x, double c, double beta, double half)
{
    x = std::abs(x);
    if (x >= half)
        return 0.0;
    double sinc = x == 0.0 ? c : std::sin(std::numbers::pi * c * x) / (std::numbers::pi * x);
    double r = x / half;
    return sinc * std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
}

// A unit impulse read at distance d from the read point gives the kernel at d
// (stretched by the ratio above 1, and scaled by 1/ratio), for every reader,
// both paths, both table pairs.
TEST_F(KernelTest, ImpulseResponseIsTheStretchedKernel)
{
    constexpr int32_t FRAMES = 400;
    constexpr int32_t IMPULSE = 200;
    TestChannel<SampleFloat32> forward(FRAMES, [](int32_t k) { return k == IMPULSE ? 1.0f : 0.0f; });
    TestChannel<SampleFloat32> mirrored(FRAMES,
                                        [](int32_t k) { return k == FRAMES - 1 - IMPULSE ? 1.0f : 0.0f; });
    SampleReadSlot reverseSlot = mirrored.slot;
    reverseSlot.readPointer = mirrored.Element(FRAMES - 1);

    struct Quality
    {
        int32_t quality;
        double half;
        double cutoffAbove, betaAbove, cutoffBelow, betaBelow;
    };
    const Quality qualities[] = {{1, 4.0, 0.82f, 6.6f, 1.03f, 9.0f}, {2, 12.0, 0.9f, 5.6f, 1.03f, 9.0f}};
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (const Quality& q : qualities)
        {
            for (float ratio : {0.5f, 1.0f, 2.0f, 3.0f})
            {
                for (Kind kind : KINDS)
                {
                    SCOPED_TRACE(testing::Message() << PathName(path) << " quality " << q.quality << " ratio "
                                                    << ratio << " " << KindName(kind));
                    const bool above = ratio > 1.0f;
                    const double stretch = above ? ratio : 1.0;
                    for (double d = -40.0; d <= 40.0; d += 0.3125)
                    {
                        // The read point (position - 1) lies d samples after the impulse.
                        float position = static_cast<float>(IMPULSE + 1 + d);
                        int32_t remaining = 1;
                        float out = 0.0f;
                        RunKernel(table->For(SampleFormat::FLOAT32), kind, TablesForQuality(q.quality),
                                  IsReverse(kind) ? reverseSlot : forward.slot, *this->work, &out, &ratio,
                                  position, ratio, remaining, FRAMES);
                        double expected = WindowedSinc(d / stretch, above ? q.cutoffAbove : q.cutoffBelow,
                                                       above ? q.betaAbove : q.betaBelow, q.half) /
                                          stretch;
                        ASSERT_NEAR(out, expected, 2e-5) << "distance " << d;
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Tones below the cutoff pass at their level and at the pitch of the ratio;
// a tone that reading at twice the rate would fold back into the band is
// removed by the stretched kernel.
TEST_F(KernelTest, PassesTonesAndSuppressesAliases)
{
    constexpr double RATE = 44100.0;
    constexpr int32_t FRAMES = 12000;
    constexpr int32_t OUTPUTS = 4096;
    auto tone = [](double hz)
    {
        return [hz](int32_t k)
        { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * k / RATE)); };
    };
    TestChannel<SampleFloat32> low(FRAMES, tone(1000.0));
    TestChannel<SampleFloat32> high(FRAMES, tone(0.75 * RATE / 2.0)); // above the half-band of ratio 2
    struct Case
    {
        int32_t quality;
        double aliasDb; // most the aliased tone may keep
    };
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (Case c : {Case{2, -55.0}, Case{1, -50.0}})
        {
            SCOPED_TRACE(testing::Message() << PathName(path) << " quality " << c.quality);
            const SincTablePair tables = TablesForQuality(c.quality);
            for (float ratio : {0.75f, 1.0f, 1.5f, 2.0f})
            {
                std::vector<float> out(OUTPUTS);
                float position = 20.0f;
                int32_t remaining = OUTPUTS;
                table->For(SampleFormat::FLOAT32)
                    .kernelConstant(low.slot, *tables.above, *tables.below, *this->work, out.data(), position,
                                    ratio, remaining, FRAMES - 20);
                ASSERT_EQ(remaining, 0);
                EXPECT_NEAR(testsupport::EstimateFrequency(out, RATE), 1000.0 * ratio, 0.5)
                    << "ratio " << ratio;
                EXPECT_NEAR(testsupport::ToDb(testsupport::Rms(out) / (0.5 / std::sqrt(2.0))), 0.0, 0.03)
                    << "ratio " << ratio;
            }
            std::vector<float> out(OUTPUTS);
            float position = 20.0f;
            int32_t remaining = OUTPUTS;
            table->For(SampleFormat::FLOAT32)
                .kernelConstant(high.slot, *tables.above, *tables.below, *this->work, out.data(), position,
                                2.0f, remaining, FRAMES - 20);
            ASSERT_EQ(remaining, 0);
            EXPECT_LT(testsupport::ToDb(testsupport::Rms(out) / (0.5 / std::sqrt(2.0))), c.aliasDb);
        }
    }
    SkipIfVectorPathMissing();
}

// Only the slot's frames carry weight: guard frames and frames of the block
// beyond the slot's frameCount change nothing, on every path and in every
// format, at both ends of the data. For float data they hold NaN, which would
// poison any sum they entered even with a zero weight.
TYPED_TEST(KernelFormats, OnlyTheSlotsFramesCarryWeight)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 100;
    constexpr int32_t SLOT_FRAMES = 60;
    static const float noise = F::FORMAT == SampleFormat::FLOAT32 ? std::nanf("") : 0.75f;
    auto inside = [](int32_t k) { return k < SLOT_FRAMES ? Smooth(k) : 0.0f; };
    TestChannel<F> clean(FRAMES, inside);
    TestChannel<F> noisy(
        FRAMES, [](int32_t k) { return k < SLOT_FRAMES ? Smooth(k) : noise; },
        [](int32_t) { return -noise; });
    for (TestChannel<F>* channel : {&clean, &noisy})
        channel->slot.frameCount = SLOT_FRAMES;
    std::vector<float> pitch(64, 1.0f);
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (int32_t quality : {1, 2})
        {
            for (float ratio : {0.6f, 1.0f, 2.7f})
            {
                for (Kind kind : KINDS)
                {
                    for (float start : {1.0f, 1.4f, 4.7f, 52.3f, 58.9f})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << PathName(path) << " quality " << quality << " ratio " << ratio << " "
                                     << KindName(kind) << " start " << start);
                        pitch.assign(pitch.size(), ratio);
                        OutputBuffer a(12), b(12);
                        float pa = start, pb = start;
                        int32_t na = 12, nb = 12;
                        SampleReadSlot sa = clean.slot, sb = noisy.slot;
                        if (IsReverse(kind))
                        {
                            // Reverse: index k reads element -k; point at the
                            // slot's last frame so the same frames are read.
                            sa.readPointer = clean.Element(SLOT_FRAMES - 1);
                            sb.readPointer = noisy.Element(SLOT_FRAMES - 1);
                        }
                        RunKernel(table->For(F::FORMAT), kind, TablesForQuality(quality), sa, *this->work,
                                  a.data(), pitch.data(), pa, ratio, na, SLOT_FRAMES + 16);
                        RunKernel(table->For(F::FORMAT), kind, TablesForQuality(quality), sb, *this->work,
                                  b.data(), pitch.data(), pb, ratio, nb, SLOT_FRAMES + 16);
                        ASSERT_EQ(na, nb);
                        for (int32_t k = 0; k < 12 - na; ++k)
                            ASSERT_EQ(a[k], b[k]) << "output " << k;
                    }
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Vector and scalar forms keep the position the same way, so they end blocks
// at the same output for any step and limit; their values differ only by the
// precision of the sums.
TYPED_TEST(KernelFormats, VectorBodiesMatchScalarTwins)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 2000;
    TestChannel<F> channel(FRAMES, Smooth);
    Random random(3);
    std::vector<float> pitch(300);
    for (int32_t trial = 0; trial < 120; ++trial)
    {
        const int32_t quality = 1 + trial % 2;
        const bool modulated = (trial / 2) % 2 == 1;
        const float step = static_cast<float>(random.Uniform(0.2, 4.0));
        for (float& v : pitch)
            v = static_cast<float>(random.Uniform(0.2, 4.0));
        const float start = static_cast<float>(random.Uniform(1.0, 30.0));
        const int32_t count = random.Int(0, 300);
        const int32_t limit = random.Int(1, FRAMES + 40);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        OutputBuffer a(count, trial % 4), b(count, trial % 4);
        float pa = start, pb = start;
        int32_t na = count, nb = count;
        const Kind kind = modulated ? Kind::MODULATED : Kind::CONSTANT;
        RunKernel(PlainResamplers().For(F::FORMAT), kind, TablesForQuality(quality), channel.slot,
                  *this->work, a.data(), pitch.data(), pa, step, na, limit);
        RunKernel(vector->For(F::FORMAT), kind, TablesForQuality(quality), channel.slot, *this->work,
                  b.data(), pitch.data(), pb, step, nb, limit);
        ASSERT_EQ(na, nb);
        ASSERT_EQ(pa, pb);
        ASSERT_EQ(b.Written(), count - nb);
        for (int32_t k = 0; k < count - na; ++k)
            ASSERT_NEAR(a[k], b[k], 5e-6) << "output " << k;
    }
}

// At ratios up to 1 the vector bodies weigh each window with a precomputed
// row per kernel phase. On a full-scale random signal, which no smoothness
// helps, they stay within 1e-5 of the scalar twins at unity-near and lower
// steps, at whole and almost-whole positions (where the scalar rounding drops
// a tap at the kernel's reach), near both ends of the data (windows cut by
// the range) and with ratios above 1 mixed into a modulated block; they end
// at the same output and position.
TYPED_TEST(KernelFormats, PhaseRowsMatchScalarTwinsNearUnity)
{
    using F = TypeParam;
    const ResamplerTable* vector = VectorResamplers();
    if (!vector)
        GTEST_SKIP() << "no AVX2 on this processor";
    constexpr int32_t FRAMES = 3000;
    Random noise(11);
    std::vector<float> values(FRAMES);
    for (float& v : values)
        v = static_cast<float>(noise.Uniform(-1.0, 1.0));
    TestChannel<F> channel(FRAMES, [&](int32_t k) { return values[static_cast<size_t>(k)]; });
    struct Case
    {
        float start;
        float step; // constant step, and the middle of the modulated pitches
        float swing; // modulated pitches vary by up to this much either way
        int32_t count;
        int32_t limit;
        int32_t shift; // the slot reads from this frame on, with the frames before it in range
    };
    const Case cases[] = {
        {40.0f, 1.0f, 0.0f, 1000, FRAMES, 0},                               // every output at a whole position
        {40.0f, 0.985f, 0.01f, 1000, FRAMES, 0},                            // unity-near, from a whole position
        {std::nextafter(41.0f, 0.0f), 0.999999f, 0.0f, 900, FRAMES, 0},     // just below whole positions
        {std::nextafter(41.0f, 99.0f), 1.0f, 0.0f, 900, FRAMES, 0},         // just above them
        {std::nextafter(2.0f, 0.0f), 1.0f, 0.0f, 900, FRAMES - 200, 200},   // closer below than a table step
        {std::nextafter(1.0f, 0.0f), 1.0f, 0.0f, 900, FRAMES - 200, 200},   // a fraction rounding up to 1
        {17.3f, 1.0f / 3.0f, 0.1f, 1000, FRAMES, 0},                        // fractions adding up to whole
        {1.0f, 0.97f, 0.02f, 64, FRAMES, 0},                                // windows cut by the data's start
        {2950.5f, 0.99f, 0.005f, 100, FRAMES + 16, 0},                      // and by its end
        {300.25f, 0.995f, 0.03f, 777, 1000, 0},                             // the limit ends a batch
        {500.0f, 1.0f, 0.05f, 1000, FRAMES, 0},                             // modulated ratios above 1 mixed in
    };
    std::vector<float> pitch(1000);
    for (const Case& c : cases)
    {
        for (int32_t quality : {1, 2})
        {
            for (Kind kind : {Kind::CONSTANT, Kind::MODULATED})
            {
                Random random(static_cast<uint32_t>(c.count + quality));
                for (float& v : pitch)
                    v = c.step + static_cast<float>(random.Uniform(-c.swing, c.swing));
                SCOPED_TRACE(testing::Message() << "start " << c.start << " step " << c.step << " quality "
                                                << quality << " " << KindName(kind));
                SampleReadSlot slot = channel.slot;
                slot.readPointer += static_cast<ptrdiff_t>(c.shift) * F::BYTES;
                slot.readOffset = c.shift;
                OutputBuffer a(c.count, 1), b(c.count, 1);
                float pa = c.start, pb = c.start;
                int32_t na = c.count, nb = c.count;
                RunKernel(PlainResamplers().For(F::FORMAT), kind, TablesForQuality(quality), slot, *this->work,
                          a.data(), pitch.data(), pa, c.step, na, c.limit);
                RunKernel(vector->For(F::FORMAT), kind, TablesForQuality(quality), slot, *this->work, b.data(),
                          pitch.data(), pb, c.step, nb, c.limit);
                ASSERT_EQ(na, nb);
                ASSERT_EQ(pa, pb);
                ASSERT_EQ(b.Written(), c.count - nb);
                ASSERT_LT(na, c.count);
                for (int32_t k = 0; k < c.count - na; ++k)
                    ASSERT_NEAR(a[k], b[k], 1e-5) << "output " << k;
            }
        }
    }
}

// The constant-step reader caches decoded elements in a ring across outputs;
// it must give what evaluating every output on its own gives, including when
// the window of a large ratio fills the ring and moves by hundreds of elements
// per output.
TYPED_TEST(KernelFormats, RingCachedReaderMatchesPerOutputEvaluation)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 90000;
    TestChannel<F> channel(FRAMES, Smooth);
    struct Case
    {
        float step;
        int32_t count;
        int32_t quality;
    };
    for (Case c : {Case{0.5f, 300, 2}, Case{1.0f, 300, 2}, Case{1.5f, 300, 1}, Case{3.25f, 300, 2},
                   Case{400.0f, 60, 2}, Case{0.125f, 300, 1}})
    {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        std::vector<float> pitch(c.count, c.step);
        OutputBuffer a(c.count), b(c.count);
        float pa = 12.25f, pb = 12.25f;
        int32_t na = c.count, nb = c.count;
        const SincTablePair tables = TablesForQuality(c.quality);
        ResampleKernelConstantScalar<F>(channel.slot, *tables.above, *tables.below, *this->work, a.data(), pa,
                                        c.step, na, FRAMES);
        ResampleKernelScalar<F>(channel.slot, *tables.above, *tables.below, *this->work, b.data(),
                                pitch.data(), pb, 1.0f, nb, FRAMES);
        ASSERT_EQ(na, nb);
        EXPECT_EQ(pa, pb);
        for (int32_t k = 0; k < c.count - na; ++k)
            ASSERT_NEAR(a[k], b[k], 1e-6) << "output " << k;
    }
}

// Ratios whose stretched kernel would need more taps than the work buffers
// hold are clamped: the kernel stays whole, so a constant signal still comes
// out at unity gain, and any ratio above the clamp reads like the clamp.
TYPED_TEST(KernelFormats, RatiosBeyondTheBuffersAreClamped)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 20000;
    TestChannel<F> channel(FRAMES, [](int32_t) { return 0.5f; });
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (int32_t quality : {1, 2})
        {
            const SincTablePair tables = TablesForQuality(quality);
            for (Kind kind : KINDS)
            {
                SCOPED_TRACE(testing::Message()
                             << PathName(path) << " quality " << quality << " " << KindName(kind));
                SampleReadSlot slot = channel.slot;
                if (IsReverse(kind))
                    slot.readPointer = channel.Element(FRAMES - 1);
                float outs[3];
                const float ratios[3] = {1500.0f, 1e4f, 1e6f}; // beyond 341 (25 taps) and 1024 (9 taps)
                for (int32_t k = 0; k < 3; ++k)
                {
                    float position = 10000.25f;
                    int32_t remaining = 1;
                    float ratio = ratios[k];
                    RunKernel(table->For(F::FORMAT), kind, tables, slot, *this->work, &outs[k], &ratio,
                              position, ratio, remaining, FRAMES);
                    ASSERT_EQ(remaining, 0);
                }
                EXPECT_NEAR(outs[0], 0.5f, 5e-4);
                EXPECT_EQ(outs[1], outs[0]);
                EXPECT_EQ(outs[2], outs[0]);
            }
        }
    }
    SkipIfVectorPathMissing();
}

// Reverse readers over mirrored data give the forward per-output readers'
// outputs bit for bit, range limits included.
TYPED_TEST(KernelFormats, ReverseMirrorsForward)
{
    using F = TypeParam;
    constexpr int32_t FRAMES = 300;
    constexpr int32_t OFFSET = 7;
    TestChannel<F> forward(FRAMES, Smooth);
    TestChannel<F> mirrored(FRAMES, [](int32_t k) { return Smooth(FRAMES - 1 - k); });
    SampleReadSlot forwardSlot = forward.slot;
    PointSlotAt<F>(forwardSlot, OFFSET);
    SampleReadSlot reverseSlot = mirrored.slot;
    reverseSlot.readPointer = mirrored.Element(FRAMES - 1 - OFFSET);
    reverseSlot.readOffset = OFFSET;

    Random random(8);
    std::vector<float> pitch(150);
    for (float& v : pitch)
        v = static_cast<float>(random.Uniform(0.3, 2.5));
    const std::vector<float> steady(150, 1.75f);
    const SincTablePair tables = TablesForQuality(2);
    const FormatResamplers& set = PlainResamplers().For(F::FORMAT);
    for (bool modulated : {false, true})
    {
        OutputBuffer a(150), b(150);
        float pa = 1.2f, pb = 1.2f;
        int32_t na = 150, nb = 150;
        if (modulated)
        {
            set.kernelModulated(forwardSlot, *tables.above, *tables.below, *this->work, a.data(),
                                pitch.data(), pa, 1.0f, na, FRAMES);
            set.kernelModulatedReverse(reverseSlot, *tables.above, *tables.below, *this->work, b.data(),
                                       pitch.data(), pb, 1.0f, nb, FRAMES);
        }
        else
        {
            set.kernelModulated(forwardSlot, *tables.above, *tables.below, *this->work, a.data(),
                                steady.data(), pa, 1.0f, na, FRAMES);
            set.kernelConstantReverse(reverseSlot, *tables.above, *tables.below, *this->work, b.data(), pb,
                                      1.75f, nb, FRAMES);
        }
        EXPECT_EQ(na, nb);
        EXPECT_EQ(pa, pb);
        for (int32_t k = 0; k < 150 - na; ++k)
            ASSERT_EQ(a[k], b[k]) << "output " << k << (modulated ? " modulated" : " constant");
    }
}
} // namespace
