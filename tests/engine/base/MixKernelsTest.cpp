/*
 * Holds the vector kernels to the exact bits of the plain ones, and checks gains, peaks and
 * channel sums against values worked out here. The bit tests run each path on its own copy of the
 * same buffers, because the kernels write in place. ScopedPlainPath switches the free functions to
 * the plain path for its lifetime, while the test of the kernel tables calls their entries
 * directly and needs no switch.
 */
#include "engine/base/MixKernels.h"
#include "engine/base/PeakMeter.h"
#include "engine/base/VoiceFade.h"
#include "engine/base/VectorPath.h"

#include "platform/rt/PF_Realtime.h"
#include "tests/engine/base/KernelTestBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Runs one kernel call on copies of the same buffers, once on the selected
// path and once on the forced plain path, and expects identical bits.
struct PathCase
{
    const char* name;
    // Takes three buffers whether or not the kernel uses them, so one loop can drive kernels with
    // different signatures. A returned value has to be written into a buffer, since only the
    // buffers are compared.
    std::function<void(float* a, float* b, float* c, int count)> run;
};

// The copies are made before the first run changes the buffers. All three are compared, so a stray
// write into an input shows up too.
void ExpectPathsAgree(const PathCase& kernel, int count, int offsetA, int offsetB, int offsetC)
{
    OffsetBuffer a(count, offsetA, 1), b(count, offsetB, 2), c(count, offsetC, 3, -0.5f, 0.5f);
    OffsetBuffer plainA(a), plainB(b), plainC(c);
    kernel.run(a.data(), b.data(), c.data(), count);
    {
        ScopedPlainPath plain;
        kernel.run(plainA.data(), plainB.data(), plainC.data(), count);
    }
    EXPECT_TRUE(a.SameBits(plainA) && b.SameBits(plainB) && c.SameBits(plainC))
        << kernel.name << " count " << count << " offsets " << offsetA << "/" << offsetB << "/" << offsetC;
}

// The line start + i * step reaches zero at sample 700 from 1.0 and at 630 from 0.9, so the long
// counts also cover negative gains: 1 - 1023 / 700 is about -0.46.
const float rampStep = -1.0f / 700.0f;

// A null step means one constant gain, a pointer a gain that changes by that step per sample, so
// both forms get an entry. PeakMagnitude stores its result in b[0], which needs a count of at
// least 1.
std::vector<PathCase> AllKernels()
{
    return {
        {"MixAdd", [](float* a, float* b, float*, int n) { MixAdd(a, b, n); }},
        {"MixMultiply", [](float* a, float* b, float*, int n) { MixMultiply(a, b, n); }},
        {"MixAddGainRamp constant",
         [](float* a, float* b, float*, int n) { MixAddGainRamp(a, b, 0.7f, nullptr, n); }},
        {"MixAddGainRamp ramp",
         [](float* a, float* b, float*, int n) { MixAddGainRamp(a, b, 0.9f, &rampStep, n); }},
        {"ApplyGainRamp constant",
         [](float* a, float*, float*, int n) { ApplyGainRamp(a, 0.3f, nullptr, n); }},
        {"ApplyGainRamp ramp", [](float* a, float*, float*, int n) { ApplyGainRamp(a, 1.0f, &rampStep, n); }},
        {"Pan left", [](float* a, float*, float*, int n) { ApplyPanCurveGain(a, nullptr, 0.25f, false, n); }},
        {"Pan left offsets",
         [](float* a, float*, float* c, int n) { ApplyPanCurveGain(a, c, 0.3f, false, n); }},
        {"Pan right offsets",
         [](float* a, float*, float* c, int n) { ApplyPanCurveGain(a, c, -0.6f, true, n); }},
        {"PeakMagnitude", [](float* a, float* b, float*, int n) { b[0] = PeakMagnitude(a, n); }},
        // The peak goes into c, which is not read.
        {"MixAddPeak", [](float* a, float* b, float* c, int n) { c[0] = MixAddPeak(a, b, n); }},
    };
}

} // namespace

TEST(MixKernels, VectorAndPlainPathsGiveIdenticalBits)
{
    std::vector<int> counts;
    // Lengths 1 to 19 reach up to four groups of four with each possible remainder. Of the long
    // ones, 1021 leaves one sample after 255 groups and 1024 leaves none.
    for (int n = 1; n <= 19; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {64, 1021, 1024});
    for (const PathCase& kernel : AllKernels())
        for (int count : counts)
            for (int offsetA = 0; offsetA < 4; ++offsetA)
                for (int offsetB : {0, 1, 3})
                    ExpectPathsAgree(kernel, count, offsetA, offsetB, offsetA);
}

TEST(MixKernels, EachVectorTableGivesThePlainBits)
{
    // The four-wide table and the chosen one (eight-wide bodies for the add,
    // multiply, mix and metered add where the processor runs AVX), called
    // directly, on values that include signed zeros, tiny, huge and
    // not-a-number ones.
    struct Table
    {
        const char* name;
        const MixKernels* kernels;
    };
    const Table tables[] = {{"sse2", &mixSse2Kernels}, {"chosen", &mixVectorKernels}};
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e38f, INFINITY, NAN, 3e38f, -1e-45f};
    std::vector<int> counts;
    for (int n = 1; n <= 33; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {1021, 1024});
    for (const Table& table : tables)
        for (int count : counts)
            for (int offset : {0, 1, 2, 3})
                for (int kernel = 0; kernel < 5; ++kernel)
                {
                    OffsetBuffer dst(count, offset, 11), src(count, (offset + kernel) % 4, 12, -2.0f, 2.0f);
                    // Special values go to even samples of dst and odd samples of src, so none
                    // meets another in one sum or product. With count 4, dst[0] is 0.0, src[1] is
                    // -1e-45, dst[2] is -0.0 and src[3] is 3e38; k = 2 would need src[5]. From
                    // count 16 on all eight are placed.
                    for (int k = 0; k < 8 && 2 * k + 1 < count; ++k)
                    {
                        dst[2 * k] = extremes[k];
                        src[2 * k + 1] = extremes[7 - k];
                    }
                    // Copied after the special values are in place, so both runs start from the
                    // same bits.
                    OffsetBuffer expect(dst);
                    const MixKernels& t = *table.kernels;
                    switch (kernel)
                    {
                    case 0:
                        t.mixAdd(dst.data(), src.data(), count);
                        mixPlainKernels.mixAdd(expect.data(), src.data(), count);
                        break;
                    case 1:
                        t.mixMultiply(dst.data(), src.data(), count);
                        mixPlainKernels.mixMultiply(expect.data(), src.data(), count);
                        break;
                    case 2:
                        t.mixAddGainRamp(dst.data(), src.data(), 0.37f, nullptr, count);
                        mixPlainKernels.mixAddGainRamp(expect.data(), src.data(), 0.37f, nullptr, count);
                        break;
                    case 3:
                        t.mixAddGainRamp(dst.data(), src.data(), 0.9f, &rampStep, count);
                        mixPlainKernels.mixAddGainRamp(expect.data(), src.data(), 0.9f, &rampStep, count);
                        break;
                    default:
                        // The peaks are compared as bit patterns, because a float comparison would
                        // take -0.0 for 0.0.
                        EXPECT_EQ(std::bit_cast<uint32_t>(t.mixAddPeak(dst.data(), src.data(), count)),
                                  std::bit_cast<uint32_t>(
                                      mixPlainKernels.mixAddPeak(expect.data(), src.data(), count)));
                        break;
                    }
                    EXPECT_TRUE(dst.SameBits(expect))
                        << table.name << " kernel " << kernel << " count " << count << " offset " << offset;
                }
}

TEST(MixKernels, NonPositiveCountsTouchNothing)
{
    // Null buffers: any read or write would crash.
    for (int count : {0, -1, -1024})
    {
        MixAdd(nullptr, nullptr, count);
        MixMultiply(nullptr, nullptr, count);
        MixAddGainRamp(nullptr, nullptr, 1.0f, &rampStep, count);
        ApplyGainRamp(nullptr, 0.5f, &rampStep, count);
        ApplyPanCurveGain(nullptr, nullptr, 0.5f, true, count);
        EXPECT_EQ(PeakMagnitude(nullptr, count), 0.0f);
        EXPECT_EQ(MixAddPeak(nullptr, nullptr, count), 0.0f);
    }
}

TEST(MixKernels, RampGivesEachSampleItsOwnGain)
{
    // Count 7 on aligned buffers: samples 4..6 come from the one-by-one tail
    // and still continue the ramp of the four-wide group before them.
    const float step = 0.125f;
    for (bool plain : {false, true})
    {
        // The optional lets the plain path be entered on one pass only and still last until the
        // end of that pass; a ScopedPlainPath declared inside the if would end before the kernels
        // run.
        std::optional<ScopedPlainPath> scope;
        if (plain)
            scope.emplace();
        OffsetBuffer buf(7, 0, 4), dst(7, 0, 5), src(7, 0, 6);
        OffsetBuffer bufBefore(buf), dstBefore(dst);
        ApplyGainRamp(buf.data(), 0.5f, &step, 7);
        MixAddGainRamp(dst.data(), src.data(), 0.5f, &step, 7);
        for (int i = 0; i < 7; ++i)
        {
            float gain = 0.5f + static_cast<float>(i) * step; // exact in binary
            EXPECT_EQ(buf[i], bufBefore[i] * gain) << "sample " << i;
            // Exact equality holds when the product is rounded before it is added. A fused
            // multiply-add rounds only once and could change the last bit.
            EXPECT_EQ(dst[i], dstBefore[i] + src[i] * gain) << "sample " << i;
        }
    }
}

TEST(MixKernels, LongRampDoesNotDrift)
{
    // A gain ramp of 1024 samples from 1 towards 0: every sample is within
    // float rounding of the exact line, including the last.
    OffsetBuffer ones(1024, 1, 7);
    for (int i = 0; i < 1024; ++i)
        ones[i] = 1.0f;
    // The step is a power of two and so exact in a float; the last sample should be 1 - 1023 /
    // 1024 = 1 / 1024, not 0.
    const float step = -1.0f / 1024.0f;
    ApplyGainRamp(ones.data(), 1.0f, &step, 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR(ones[i], 1.0 - i / 1024.0, 1e-6) << "sample " << i;
}

TEST(MixKernels, GainAndFloatComparisons)
{
    struct Case
    {
        float a, b;
        bool gainsDiffer;
    };
    const float nan = std::nanf("");
    // Gains are compared without their sign, so -1 and 1 count as equal. Around 1 a change of
    // 0.0005 is ignored and one of 0.002 counts, so the threshold lies between them. A
    // not-a-number on either side counts as a difference.
    for (Case c : {Case{0.0f, 0.0f, false}, Case{0.0f, 0.5f, true}, Case{1.0f, 1.0005f, false},
                   Case{1.0f, 1.002f, true}, Case{1.0f, 0.998f, true}, Case{-1.0f, 1.0f, false},
                   Case{nan, 1.0f, true}, Case{1.0f, nan, true}, Case{0.25f, 0.25025f, false}})
        EXPECT_EQ(GainsDiffer(c.a, c.b), c.gainsDiffer) << c.a << " vs " << c.b;

    EXPECT_FALSE(FloatsDiffer(0.5f, 0.5000005f));
    EXPECT_TRUE(FloatsDiffer(0.5f, 0.501f));
    EXPECT_TRUE(FloatsDiffer(-0.25f, 0.25f));
    // Unlike GainsDiffer, this comparison answers false for not-a-number, so it cannot be used to
    // notice one.
    EXPECT_FALSE(FloatsDiffer(nan, 0.0f));
}

TEST(MixKernels, PanCurveGains)
{
    struct Case
    {
        float pan, left, right;
    };
    // A positive pan lowers only the left channel and a negative one only the right: 0.25 gives
    // left 1 - 0.25 = 0.75 and leaves right at 1. Values beyond -1 and 1 act like the ends, so 2
    // gives left 0 rather than -1.
    for (Case c :
         {Case{0.0f, 1.0f, 1.0f}, Case{0.25f, 0.75f, 1.0f}, Case{-0.5f, 1.0f, 0.5f}, Case{-1.0f, 1.0f, 0.0f},
          Case{1.0f, 0.0f, 1.0f}, Case{2.0f, 0.0f, 1.0f}, Case{-2.0f, 1.0f, 0.0f}})
    {
        for (bool plain : {false, true})
        {
            std::optional<ScopedPlainPath> scope;
            if (plain)
                scope.emplace();
            std::vector<float> left(9, 1.0f), right(9, 1.0f);
            ApplyPanCurveGain(left.data(), nullptr, c.pan, false, 9);
            ApplyPanCurveGain(right.data(), nullptr, c.pan, true, 9);
            for (int i = 0; i < 9; ++i)
            {
                EXPECT_EQ(left[i], c.left) << "pan " << c.pan;
                EXPECT_EQ(right[i], c.right) << "pan " << c.pan;
            }
        }
    }

    // Per-sample positions around the centre.
    alignas(16) float offsets[4] = {0.5f, -0.5f, 1.5f, -3.0f};
    alignas(16) float left[4] = {1, 1, 1, 1};
    alignas(16) float right[4] = {1, 1, 1, 1};
    // The offsets move the pan of 0 sample by sample: 1.5 acts as 1 and silences the left, -3 acts
    // as -1 and silences the right.
    ApplyPanCurveGain(left, offsets, 0.0f, false, 4);
    ApplyPanCurveGain(right, offsets, 0.0f, true, 4);
    EXPECT_EQ(std::vector<float>(left, left + 4), (std::vector<float>{0.5f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(std::vector<float>(right, right + 4), (std::vector<float>{1.0f, 0.5f, 1.0f, 0.0f}));
}

TEST(MixKernels, PeakMagnitudeIgnoresNotANumber)
{
    std::vector<float> samples(37, 0.125f);
    // The peak is negative, so only a comparison of magnitudes finds it. The not-a-number at 6
    // shares its group of four, samples 4 to 7, and the one at 36 is the single sample left after
    // nine groups.
    samples[5] = -0.75f;
    samples[6] = std::nanf("");
    samples[36] = std::nanf("");
    for (bool plain : {false, true})
    {
        std::optional<ScopedPlainPath> scope;
        if (plain)
            scope.emplace();
        EXPECT_EQ(PeakMagnitude(samples.data(), 37), 0.75f);
        EXPECT_EQ(PeakMagnitude(samples.data() + 6, 1), 0.0f);
        // The mix with its meter: the same peak, and the sum.
        alignas(16) float target[37];
        // The mix adds into target, so each pass starts it at 1. Sample 5 becomes 1 - 0.75 = 0.25,
        // and the not-a-number that the peak skips still reaches the sum.
        std::fill(std::begin(target), std::end(target), 1.0f);
        EXPECT_EQ(MixAddPeak(target, samples.data(), 37), 0.75f);
        EXPECT_EQ(target[4], 1.125f);
        EXPECT_EQ(target[5], 0.25f);
        EXPECT_TRUE(std::isnan(target[6]));
    }
}

namespace
{
// sources must have one entry per destination, since RunChannelCase looks up sources[d] for each
// of them.
struct ChannelCase
{
    int srcCount, dstCount;
    float gain;
    std::vector<std::vector<int>> sources; // per destination, the source channels it receives
};

void RunChannelCase(const ChannelCase& c)
{
    const int count = 37;
    std::vector<OffsetBuffer> src, dst;
    for (int s = 0; s < c.srcCount; ++s)
        src.emplace_back(count, s % 4, 100 + s);
    for (int d = 0; d < c.dstCount; ++d)
        dst.emplace_back(count, 0, 200 + d);
    std::vector<OffsetBuffer> before(dst);
    // Pointers are collected only once the vectors are full, as a growing vector moves its buffers
    // and could leave earlier pointers stale.
    std::vector<const float*> srcPtrs;
    std::vector<float*> dstPtrs;
    for (auto& s : src)
        srcPtrs.push_back(s.data());
    for (auto& d : dst)
        dstPtrs.push_back(d.data());

    MixChannels(dstPtrs.data(), srcPtrs.data(), c.dstCount, c.srcCount, count, c.gain);

    for (int d = 0; d < c.dstCount; ++d)
        for (int i = 0; i < count; ++i)
        {
            // Summed in double, so the tolerance only has to absorb the float rounding of the mix.
            double expected = before[d][i];
            for (int s : c.sources[d])
                expected += static_cast<double>(src[s][i]) * c.gain;
            ASSERT_NEAR(dst[d][i], expected, 1e-5)
                << c.srcCount << " into " << c.dstCount << ", channel " << d << " sample " << i;
        }
}
} // namespace

TEST(MixKernels, MixChannelsMapsChannelsByIndex)
{
    // With more destinations than sources, destination d takes source d % srcCount: 2 into 5 gives
    // channel 4 source 0. With more sources, source s goes to destination s % dstCount: 4 into 3
    // adds source 3 to channel 0. Sources that share a channel are added without dividing by their
    // number.
    const std::vector<ChannelCase> cases = {
        {2, 2, 0.5f, {{0}, {1}}},          {1, 4, 1.0f, {{0}, {0}, {0}, {0}}},
        {3, 1, 1.0f, {{0, 1, 2}}},         {2, 5, 0.8f, {{0}, {1}, {0}, {1}, {0}}},
        {5, 2, 1.0f, {{0, 2, 4}, {1, 3}}}, {6, 2, 0.25f, {{0, 2, 4}, {1, 3, 5}}},
        {4, 3, 1.0f, {{0, 3}, {1}, {2}}},  {2, 6, 1.0f, {{0}, {1}, {0}, {1}, {0}, {1}}},
    };
    for (bool plain : {false, true})
    {
        std::optional<ScopedPlainPath> scope;
        if (plain)
            scope.emplace();
        for (const ChannelCase& c : cases)
            RunChannelCase(c);
    }
}

TEST(MixKernels, MixChannelsWithoutChannelsOrSamplesDoesNothing)
{
    OffsetBuffer a(16, 0, 1), b(16, 0, 2);
    OffsetBuffer aBefore(a);
    float* dst[2] = {a.data(), b.data()};
    const float* src[2] = {b.data(), b.data()};
    // A missing side is passed as null: touching it would crash.
    MixChannels(nullptr, src, 0, 2, 16, 1.0f);
    MixChannels(nullptr, src, 0, 1, 16, 1.0f);
    MixChannels(dst, nullptr, 1, 0, 16, 1.0f);
    MixChannels(dst, nullptr, 2, 0, 16, 0.5f);
    MixChannels(nullptr, nullptr, 0, 0, 16, 1.0f);
    // The last three calls pass real pointers on both sides, so a wrong write would not crash and
    // shows only in the bits of a.
    MixChannels(dst, src, -1, 2, 16, 1.0f);
    MixChannels(dst, src, 2, 2, 0, 1.0f);
    MixChannels(dst, src, 2, 2, -3, 1.0f);
    EXPECT_TRUE(a.SameBits(aBefore));
}

TEST(MixKernels, RenderPathAllocatesNothing)
{
    // The test main fails any test that allocates inside a real-time scope.
    OffsetBuffer a(1024, 0, 1), b(1024, 0, 2);
    float* dst[2] = {a.data(), b.data()};
    const float* src[1] = {b.data()};
    PeakMeter meter;
    VoiceFade fade;
    fade.fadeStage = VoiceFade::STAGE_FADING_OUT;
    fade.fadeTime = 5.0f;
    fade.fadeState = -1;
    std::vector<float> gains(1024);
    // Entered after the buffers and gains have allocated and, as the last local declared, left
    // before they are freed, so only the calls below fall inside it.
    platform::RealtimeScope audio;
    MixChannels(dst, src, 2, 1, 1024, 0.5f);
    ApplyGainRamp(a.data(), 1.0f, &rampStep, 1024);
    ApplyPanCurveGain(a.data(), b.data(), 0.0f, true, 1024);
    meter.Update(a.data(), 1024, 1024, 1.0f, true);
    EXPECT_TRUE(ComputeVoiceFade(fade, 48000.0f, 1024, gains.data()));
    MixMultiply(a.data(), gains.data(), 1024);
}
