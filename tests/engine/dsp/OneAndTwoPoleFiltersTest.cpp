#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/LowHighPairFilter.h"
#include "engine/dsp/OnePoleFilter.h"

#include "engine/base/VectorPath.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/engine/dsp/DspTestBuffers.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using dsptest::Channels;

constexpr double PI = 3.141592653589793;

enum class Kind
{
    LOWPASS_1,
    HIGHPASS_1,
    PAIR,
    LOWPASS_2,
    HIGHPASS_2,
};

const char* NameOf(Kind kind)
{
    switch (kind)
    {
    case Kind::LOWPASS_1:
        return "lp1pole";
    case Kind::HIGHPASS_1:
        return "hp1pole";
    case Kind::PAIR:
        return "bp2pole";
    case Kind::LOWPASS_2:
        return "lp2pole";
    case Kind::HIGHPASS_2:
        return "hp2pole";
    }
    return "?";
}

std::unique_ptr<BlockFilter> Make(Kind kind)
{
    switch (kind)
    {
    case Kind::LOWPASS_1:
        return std::make_unique<OnePoleLowpass>();
    case Kind::HIGHPASS_1:
        return std::make_unique<OnePoleHighpass>();
    case Kind::PAIR:
        return std::make_unique<LowHighPairFilter>();
    case Kind::LOWPASS_2:
        return std::make_unique<TwoPoleLowpass>();
    case Kind::HIGHPASS_2:
        return std::make_unique<TwoPoleHighpass>();
    }
    return nullptr;
}

// A filter set up the way its owner sets it up, on `channels` channels
// processed in place.
struct Rig
{
    Rig(Kind kind, float cutoff, float resonance, float rate = 44100.0f, int channels = 1)
        : filter(Make(kind)), buffers(channels)
    {
        filter->SetSampleRate(rate);
        filter->SetCutoffAndResonance(cutoff, resonance);
        filter->Update();
        filter->SetChannelCount(channels);
        for (int c = 0; c < channels; ++c)
        {
            filter->SetInput(buffers[c], c);
            filter->SetOutput(buffers[c], c);
        }
    }

    // Filters `input` through blocks of 1024 frames on every channel.
    std::vector<float> Run(const std::vector<float>& input)
    {
        std::vector<float> output(input.size());
        for (size_t done = 0; done < input.size(); done += 1024)
        {
            const int frames = static_cast<int>(std::min<size_t>(1024, input.size() - done));
            for (int c = 0; c < buffers.size(); ++c)
                std::copy(input.begin() + static_cast<long>(done),
                          input.begin() + static_cast<long>(done) + frames, buffers[c]);
            filter->SetBlockLength(frames);
            {
                platform::RealtimeScope audio;
                filter->Process(0, true);
            }
            std::copy(buffers[0], buffers[0] + frames, output.begin() + static_cast<long>(done));
        }
        return output;
    }

    std::unique_ptr<BlockFilter> filter;
    Channels buffers;
};

// Amplitude of the component at hz in x (least squares on sine and cosine).
double Amplitude(const std::vector<float>& x, size_t from, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * PI * hz * static_cast<double>(i) / rate);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

// The filter's gain at hz, measured from a sine (a constant at 0 Hz, an
// alternating signal at Nyquist) after the filter has settled.
double MeasureGain(Kind kind, float cutoff, float resonance, double hz, float rate = 44100.0f)
{
    Rig rig(kind, cutoff, resonance, rate);
    const int settle = 8192;
    // Whole periods of the slowest tone measured keep the estimate clean.
    const int measure = hz > 0.0 ? static_cast<int>(std::ceil(16384.0 * hz / rate) * rate / hz) : 4096;
    std::vector<float> input(static_cast<size_t>(settle + measure));
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (hz == 0.0)
            input[i] = 1.0f;
        else if (hz == rate / 2.0)
            input[i] = (i % 2 == 0) ? 1.0f : -1.0f;
        else
            input[i] = static_cast<float>(std::sin(2.0 * PI * hz * static_cast<double>(i) / rate));
    }
    const std::vector<float> output = rig.Run(input);
    if (hz == 0.0 || hz == rate / 2.0)
        return testsupport::Rms(std::span<const float>(output).subspan(settle));
    return Amplitude(output, static_cast<size_t>(settle), hz, rate);
}

// The frequency between lo and hi where the gain crosses `level` (gain
// falling with frequency when `falling`).
double FindCrossing(Kind kind, float cutoff, double level, double lo, double hi, bool falling)
{
    for (int step = 0; step < 18; ++step)
    {
        const double mid = std::sqrt(lo * hi);
        const bool above = MeasureGain(kind, cutoff, 0.0f, mid) > level;
        if (above == falling)
            lo = mid;
        else
            hi = mid;
    }
    return std::sqrt(lo * hi);
}

struct GainCase
{
    Kind kind;
    float resonance;
    double hz;
    double gain;
    double tolerance;
};

class MeasuredGain : public testing::TestWithParam<GainCase>
{
};

TEST_P(MeasuredGain, AtCutoffHalfAnd44100)
{
    const GainCase& g = GetParam();
    EXPECT_NEAR(MeasureGain(g.kind, 0.5f, g.resonance, g.hz), g.gain, g.tolerance)
        << NameOf(g.kind) << " resonance " << g.resonance << " at " << g.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Filters, MeasuredGain,
                         testing::Values(GainCase{Kind::LOWPASS_1, 0.0f, 0.0, 1.0, 1e-4},
                                         GainCase{Kind::LOWPASS_1, 0.0f, 1000.0, 0.767, 0.002},
                                         GainCase{Kind::LOWPASS_1, 0.0f, 11025.0, 0.085, 0.002},
                                         GainCase{Kind::HIGHPASS_1, 0.0f, 22050.0, 1.0, 1e-4},
                                         GainCase{Kind::HIGHPASS_1, 0.0f, 0.0, 0.0, 1e-4},
                                         // The pair passes around its cutoff and blocks both ends.
                                         GainCase{Kind::PAIR, 0.0f, 0.0, 0.0, 1e-4},
                                         GainCase{Kind::PAIR, 0.0f, 22050.0, 0.0, 1e-4},
                                         GainCase{Kind::LOWPASS_2, 0.0f, 0.0, 1.0, 1e-4},
                                         GainCase{Kind::LOWPASS_2, 0.5f, 0.0, 0.5875, 1e-4},
                                         GainCase{Kind::LOWPASS_2, 1.0f, 0.0, 0.45, 1e-4},
                                         GainCase{Kind::HIGHPASS_2, 0.0f, 22050.0, 1.0, 1e-4},
                                         GainCase{Kind::HIGHPASS_2, 1.0f, 22050.0, 0.45, 1e-4},
                                         GainCase{Kind::HIGHPASS_2, 0.0f, 0.0, 0.0, 1e-4}));

TEST(OnePoleFilters, HalfPowerPointsOfLowAndHighPass)
{
    const double halfPower = std::sqrt(0.5);
    EXPECT_NEAR(FindCrossing(Kind::LOWPASS_1, 0.5f, halfPower, 200.0, 8000.0, true), 1194.0, 5.0);
    EXPECT_NEAR(FindCrossing(Kind::HIGHPASS_1, 0.5f, halfPower, 200.0, 8000.0, false), 988.0, 5.0);
}

TEST(OnePoleFilters, SameSettingGivesTheSameFrequencyAtEveryRate)
{
    // The low-pass's 1 kHz gain at 88.2 kHz matches the one at 44.1 kHz to
    // within what the bilinear warp moves at twice the rate.
    const double at44 = MeasureGain(Kind::LOWPASS_1, 0.5f, 0.0f, 1000.0, 44100.0f);
    const double at88 = MeasureGain(Kind::LOWPASS_1, 0.5f, 0.0f, 1000.0, 88200.0f);
    EXPECT_NEAR(at88, at44, 0.01);
}

TEST(TwoPoleFilters, ResonanceRaisesAPeakNearTheCutoff)
{
    // Without resonance the low-pass falls monotonically; with full
    // resonance its gain near the cutoff stands well above its DC gain.
    const double dc = MeasureGain(Kind::LOWPASS_2, 0.5f, 1.0f, 0.0);
    double peak = 0.0;
    for (double hz = 400.0; hz < 4000.0; hz *= 1.1)
        peak = std::max(peak, MeasureGain(Kind::LOWPASS_2, 0.5f, 1.0f, hz));
    EXPECT_GT(peak, 3.0 * dc);
    EXPECT_LT(MeasureGain(Kind::LOWPASS_2, 0.5f, 0.0f, 2000.0),
              MeasureGain(Kind::LOWPASS_2, 0.5f, 0.0f, 500.0));
}

// The display curve is the response that is heard: GetMagnitudeResponse at
// the grid points equals the gain measured there.
class ResponseCurve : public testing::TestWithParam<Kind>
{
};

TEST_P(ResponseCurve, MatchesTheMeasuredGainOnTheDisplayGrid)
{
    const Kind kind = GetParam();
    Rig rig(kind, 0.6f, 0.7f);
    const int points = 10;
    double curve[points];
    rig.filter->GetMagnitudeResponse(curve, points);
    for (int k = 0; k < points; k += 3)
    {
        const double hz = std::pow(2.0, 4.4285 + 10.0 * k / points);
        EXPECT_NEAR(curve[k], MeasureGain(kind, 0.6f, 0.7f, hz), 2e-3 * std::max(1.0, curve[k]))
            << NameOf(kind) << " at " << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Filters, ResponseCurve,
                         testing::Values(Kind::LOWPASS_1, Kind::HIGHPASS_1, Kind::PAIR, Kind::LOWPASS_2,
                                         Kind::HIGHPASS_2),
                         [](const testing::TestParamInfo<Kind>& info) { return NameOf(info.param); });

// Histories of each kind, as one array of floats.
std::vector<float> History(BlockFilter& filter)
{
    if (auto* f = dynamic_cast<OnePoleFilter*>(&filter))
        return std::vector<float>(&f->state[0].x1, &f->state[0].x1 + 2 * 16);
    if (auto* f = dynamic_cast<OnePolePairFilter*>(&filter))
        return std::vector<float>(&f->state[0].xL1, &f->state[0].xL1 + 4 * 16);
    auto* f = dynamic_cast<BiquadFilter*>(&filter);
    return std::vector<float>(&f->state[0][0], &f->state[0][0] + 4 * 16);
}

class Activity : public testing::TestWithParam<Kind>
{
};

TEST_P(Activity, ActiveWhileAnyHistoryOfAChannelInUseSoundsThenDrains)
{
    Rig rig(GetParam(), 0.3f, 0.9f, 44100.0f, 2);
    std::vector<float> block(1024, 0.0f);
    block[1023] = 1.0f; // an impulse at the end of the block
    rig.Run(block);
    EXPECT_TRUE(rig.filter->IsActive());
    std::fill(block.begin(), block.end(), 0.0f);
    int blocks = 0;
    while (rig.filter->IsActive() && blocks < 1000)
    {
        // Active exactly while some history is above 2^-20.
        const std::vector<float> h = History(*rig.filter);
        const bool sounding = std::any_of(h.begin(), h.begin() + static_cast<long>(h.size()) / 8,
                                          [](float v) { return std::fabs(v) > 9.5367431640625e-07f; });
        ASSERT_TRUE(sounding) << NameOf(GetParam()) << " block " << blocks;
        rig.Run(block);
        ++blocks;
    }
    EXPECT_FALSE(rig.filter->IsActive()) << NameOf(GetParam()) << " never drained";
    const std::vector<float> h = History(*rig.filter);
    for (float v : h)
        EXPECT_LE(std::fabs(v), 9.5367431640625e-07f);

    // A channel beyond the input count does not keep the filter active, the
    // `active` mark does, and Update clears every history.
    if (auto* f = dynamic_cast<OnePoleFilter*>(rig.filter.get()))
        f->state[5].y1 = 1.0f;
    else if (auto* f = dynamic_cast<OnePolePairFilter*>(rig.filter.get()))
        f->state[5].yH1 = 1.0f;
    else
        dynamic_cast<BiquadFilter*>(rig.filter.get())->state[5][2] = 1.0f;
    EXPECT_FALSE(rig.filter->IsActive());
    rig.filter->SetActive(true);
    EXPECT_TRUE(rig.filter->IsActive());
    rig.filter->Update();
    for (float v : History(*rig.filter))
        ASSERT_EQ(v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Filters, Activity,
                         testing::Values(Kind::LOWPASS_1, Kind::HIGHPASS_1, Kind::PAIR, Kind::LOWPASS_2,
                                         Kind::HIGHPASS_2),
                         [](const testing::TestParamInfo<Kind>& info) { return NameOf(info.param); });

TEST(OneAndTwoPoleFilters, CutoffAngleOfAFullSetting)
{
    struct AngleCase
    {
        Kind kind;
        double angle;
    };
    const double quarter = PI / 2.0;
    for (const AngleCase& c :
         {AngleCase{Kind::LOWPASS_1, 0.99 * quarter}, AngleCase{Kind::HIGHPASS_1, 0.82 * quarter},
          AngleCase{Kind::PAIR, 0.82 * quarter}, AngleCase{Kind::LOWPASS_2, 0.99 * quarter},
          AngleCase{Kind::HIGHPASS_2, 0.92 * 0.92 * quarter}})
    {
        Rig rig(c.kind, 1.0f, 0.0f);
        EXPECT_NEAR(rig.filter->cutoffAngle, c.angle, 1e-6) << NameOf(c.kind);
    }
}

// A new setting handed over from a temporary changes the target; the live
// filter glides there from where it is, without a jump.
TEST(OneAndTwoPoleFilters, SettingsHandOverGlidesInsteadOfJumping)
{
    for (Kind kind : {Kind::LOWPASS_1, Kind::PAIR, Kind::LOWPASS_2})
    {
        Rig live(kind, 0.3f, 0.2f);
        std::unique_ptr<BlockFilter> temp = Make(kind);
        temp->SetSampleRate(44100.0f);
        temp->SetCutoffAndResonance(0.7f, 0.4f);

        double before[8], after[8];
        live.filter->GetMagnitudeResponse(before, 8);
        live.filter->CopySettings(*temp);
        live.filter->GetMagnitudeResponse(after, 8);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(before[k], after[k]) << NameOf(kind);
        EXPECT_EQ(live.filter->targetCutoff, 0.7f);
        if (kind == Kind::LOWPASS_2)
        {
            EXPECT_EQ(live.filter->resonance, 0.4f);
        }

        live.Run(std::vector<float>(64, 0.0f));
        EXPECT_EQ(live.filter->gliding, 1);
        EXPECT_GT(live.filter->currentCutoff, 0.3f);
        EXPECT_LT(live.filter->currentCutoff, 0.32f);

        // At the same target the working coefficients come over as they are.
        Rig still(kind, 0.7f, 0.4f);
        still.filter->SetCutoffAndResonance(0.7f, 0.1f);
        still.filter->CopySettings(*temp);
        double copied[8], source[8];
        still.filter->GetMagnitudeResponse(copied, 8);
        temp->GetMagnitudeResponse(source, 8);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(copied[k], source[k]) << NameOf(kind);
    }
}

// The one-pole filters run two channels side by side. Each channel of a
// three-channel filter (a pair and one left over) gives the bits a filter of
// that channel alone gives, block after block; channels bound to one buffer
// still run one after the other, the second filtering what the first wrote.
TEST(OnePoleFilters, ChannelsSideBySideGiveEachChannelsOwnBits)
{
    const auto Bits = [](const float* x, int n) { return std::vector<uint32_t>(
        reinterpret_cast<const uint32_t*>(x), reinterpret_cast<const uint32_t*>(x) + n); };
    for (Kind kind : {Kind::LOWPASS_1, Kind::HIGHPASS_1})
    {
        Rig three(kind, 0.3f, 0.0f, 44100.0f, 3);
        std::vector<Rig> alone;
        alone.reserve(3);
        for (int c = 0; c < 3; ++c)
            alone.emplace_back(kind, 0.3f, 0.0f);
        Rig shared(kind, 0.3f, 0.0f, 44100.0f, 2);
        shared.filter->SetInput(shared.buffers[0], 1);
        shared.filter->SetOutput(shared.buffers[0], 1);
        Rig first(kind, 0.3f, 0.0f);
        Rig second(kind, 0.3f, 0.0f);
        Channels noise(3, 3 * 1000);
        noise.FillNoise(9);
        for (int block = 0; block < 3; ++block)
        {
            std::vector<float> in[3];
            for (int c = 0; c < 3; ++c)
                in[c].assign(noise[c] + 1000 * block, noise[c] + 1000 * (block + 1));
            std::vector<float> single[3];
            for (int c = 0; c < 3; ++c)
            {
                single[c] = alone[static_cast<size_t>(c)].Run(in[c]);
                std::copy(in[c].begin(), in[c].end(), three.buffers[c]);
            }
            three.filter->SetBlockLength(1000);
            three.filter->Process(0, true);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Bits(three.buffers[c], 1000), Bits(single[c].data(), 1000))
                    << NameOf(kind) << " channel " << c << " block " << block;

            const std::vector<float> twice = second.Run(first.Run(in[0]));
            std::copy(in[0].begin(), in[0].end(), shared.buffers[0]);
            shared.filter->SetBlockLength(1000);
            shared.filter->Process(0, true);
            ASSERT_EQ(Bits(shared.buffers[0], 1000), Bits(twice.data(), 1000)) << NameOf(kind) << " block " << block;
        }
    }
}

TEST(TwoPoleFilters, StereoBlocksAgreeOnBothPaths)
{
    // The two-pole filters run their channels through the section loop;
    // both paths give the same sound.
    const std::vector<float> noise = []
    {
        Channels c(1, 4096);
        c.FillNoise(3);
        return std::vector<float>(c[0], c[0] + 4096);
    }();
    for (Kind kind : {Kind::LOWPASS_2, Kind::HIGHPASS_2})
    {
        Rig vector(kind, 0.45f, 0.8f, 44100.0f, 2);
        Rig plain(kind, 0.45f, 0.8f, 44100.0f, 2);
        const std::vector<float> v = vector.Run(noise);
        std::vector<float> p;
        {
            ScopedPlainPath forced;
            p = plain.Run(noise);
        }
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], p[i], 1e-5f) << NameOf(kind) << " frame " << i;
    }
}

} // namespace

namespace
{

// A mono voice's two-pole filter runs the single-channel kernel on the vector
// path (four frames per step in the block form of the recursion, in double
// precision). Across the cutoff range, up to near self-oscillation, on
// full-scale noise with a loud low tone, block after block (so the histories
// are handed on), both paths follow the exact recursion of the filter's
// section: the vector path within 1e-5 (relative above 1), the plain path,
// which feeds back float histories, within the larger error those roundings
// build up at low cutoffs; and the paths stay within that of each other.
TEST(TwoPoleFilters, MonoBlocksFollowTheExactRecursionOnBothPaths)
{
    const std::vector<float> input = []
    {
        Channels c(1, 8192);
        c.FillNoise(9);
        std::vector<float> v(c[0], c[0] + 8192);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.5f * v[i] +
                   0.5f * static_cast<float>(std::sin(2.0 * PI * 55.0 * static_cast<double>(i) / 44100.0));
        return v;
    }();
    struct Setting
    {
        float cutoff;
        float resonance;
    };
    for (Kind kind : {Kind::LOWPASS_2, Kind::HIGHPASS_2})
        for (Setting s : {Setting{0.02f, 0.0f}, Setting{0.05f, 0.95f}, Setting{0.3f, 0.6f}, Setting{0.7f, 0.99f},
                          Setting{1.0f, 0.3f}})
        {
            Rig vector(kind, s.cutoff, s.resonance);
            Rig plain(kind, s.cutoff, s.resonance);
            const std::vector<float> v = vector.Run(input);
            std::vector<float> p;
            {
                ScopedPlainPath forced;
                p = plain.Run(input);
            }
            const SectionCoefficients& c = static_cast<BiquadFilter&>(*vector.filter).coefficients;
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            double worstVector = 0.0, worstPlain = 0.0, worstBetween = 0.0;
            for (size_t i = 0; i < v.size(); ++i)
            {
                const double x = input[i];
                const double y = c.a0 * x + c.a1 * x1 + c.a2 * x2 + c.b1 * y1 + c.b2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                const double scale = std::max(1.0, std::fabs(y));
                worstVector = std::max(worstVector, std::fabs(v[i] - y) / scale);
                worstPlain = std::max(worstPlain, std::fabs(p[i] - y) / scale);
                worstBetween = std::max(worstBetween, std::fabs(static_cast<double>(v[i]) - p[i]) / scale);
            }
            SCOPED_TRACE(testing::Message() << NameOf(kind) << " cutoff " << s.cutoff << " resonance " << s.resonance
                                            << ": vector " << worstVector << ", plain " << worstPlain);
            EXPECT_LT(worstVector, 1e-5);
            EXPECT_LT(worstPlain, 5e-4);
            EXPECT_LT(worstBetween, worstPlain + 1e-5);
        }
}

} // namespace

namespace
{

// The vector low-pass designs (four wide with SSE2, eight wide with AVX2
// where the processor has it) and the plain one give the scalar design's
// sections and angles bit for bit: over the whole setting range and past its
// ends, at the edges of the series' zero band, for resonances from none to
// beyond full, for the whole table and for every short count from
// misaligned starts (the last partial group of either width), and none
// writes past the sections and angles it was asked for.
TEST(TwoPoleFilters, LowpassDesignsOfEveryPathAreTheScalarDesignBitForBit)
{
    TwoPoleLowpass filter;
    filter.SetSampleRate(48000.0f);
    const LowpassDesignBasis basis{filter.prototype, filter.rateFactor};
    std::vector<float> cutoffs = {-0.5f, -0.0f, 0.0f,   1.6e-5f, 1.7e-5f, 1e-3f,
                                  0.25f, 0.5f,  0.999f, 1.0f,    1.2f};
    std::vector<float> resonances = {0.0f, 0.2f, 0.5f, 0.9f, 0.99f, 1.0f, 1.3f, -0.2f};
    std::vector<float> c, r;
    for (float cutoff : cutoffs)
        for (float resonance : resonances)
            c.push_back(cutoff), r.push_back(resonance);
    for (int k = 0; k < 200; ++k)
        c.push_back(static_cast<float>(k) / 199.0f), r.push_back(static_cast<float>(k % 17) / 16.0f);
    std::vector<SectionCoefficients> expected(c.size());
    std::vector<float> expectedAngles(c.size());
    for (size_t k = 0; k < c.size(); ++k)
    {
        filter.UpdateCoefficients(c[k], r[k]);
        expected[k] = filter.coefficients;
        expectedAngles[k] = filter.cutoffAngle;
    }

    struct Path
    {
        const char* name;
        const LowpassDesignKernels* kernels;
    };
    std::vector<Path> paths = {{"SSE2", &lowpassDesignVectorKernels}, {"plain", &lowpassDesignPlainKernels}};
    if (lowpassDesignAvx2Kernels.design != nullptr && CpuOffersAvx2Fma())
        paths.push_back({"AVX2", &lowpassDesignAvx2Kernels});
    struct Span
    {
        size_t first;
        size_t count;
    };
    std::vector<Span> spans;
    for (size_t less = 0; less < 4; ++less)
        spans.push_back({0, c.size() - less});
    for (size_t count = 1; count <= 33; ++count)
        for (size_t first : {size_t{0}, size_t{1}, size_t{3}, size_t{37}})
            spans.push_back({first, count});
    constexpr size_t GUARD = 8;
    const float sentinel = std::bit_cast<float>(0x7fc0dead);
    for (const Path& path : paths)
        for (const Span& span : spans)
        {
            SCOPED_TRACE(testing::Message() << path.name << ", " << span.count << " from " << span.first);
            SectionCoefficients unwritten;
            unwritten.a0 = unwritten.a1 = unwritten.a2 = unwritten.b1 = unwritten.b2 = sentinel;
            std::vector<SectionCoefficients> sections(span.count + GUARD, unwritten);
            std::vector<float> angles(span.count + GUARD, sentinel);
            path.kernels->design(basis, c.data() + span.first, r.data() + span.first,
                                 static_cast<int32_t>(span.count), sections.data(), angles.data());
            for (size_t k = 0; k < span.count; ++k)
            {
                const SectionCoefficients& s = sections[k];
                const SectionCoefficients& e = expected[span.first + k];
                EXPECT_EQ(std::memcmp(&s, &e, sizeof(s)), 0) << "entry " << k << ": " << s.a0 << " " << s.a1
                                                             << " " << s.a2 << " " << s.b1 << " " << s.b2;
                EXPECT_EQ(std::bit_cast<uint32_t>(angles[k]),
                          std::bit_cast<uint32_t>(expectedAngles[span.first + k]))
                    << "entry " << k;
            }
            for (size_t k = span.count; k < span.count + GUARD; ++k)
            {
                EXPECT_EQ(std::memcmp(&sections[k], &unwritten, sizeof(unwritten)), 0)
                    << "section past the end";
                EXPECT_EQ(std::bit_cast<uint32_t>(angles[k]), std::bit_cast<uint32_t>(sentinel))
                    << "angle past the end";
            }
        }
}

// A low-pass that updates one control step at a time, as every filter
// without a design of its own does.
class SteppedLowpass : public TwoPoleLowpass
{
protected:
    void ProcessPlanned(const PlannedBlock& plan, int32_t set, bool replace) noexcept override
    {
        BlockFilter::ProcessPlanned(plan, set, replace);
    }
};

// A cutoff-modulated low-pass designs its block's sections together and
// runs the block's stretches in one call; it filters exactly as one that
// updates before each control step: the same output bytes, the same working
// section and cutoff angle after each block, with a sweeping modulation
// array and a pending change, in blocks whose lengths move the control grid
// off the block start, mono and stereo, replacing and adding, on both
// paths.
TEST(TwoPoleFilters, BlockDesignedModulationFiltersAsUpdatesOneStepAtATime)
{
    for (bool plainPath : {false, true})
        for (int32_t channels : {1, 2})
        {
            std::unique_ptr<ScopedPlainPath> forced(plainPath ? new ScopedPlainPath : nullptr);
            TwoPoleLowpass designed;
            SteppedLowpass stepped;
            Channels io(4, 1024);
            for (BlockFilter* f : {static_cast<BlockFilter*>(&designed), static_cast<BlockFilter*>(&stepped)})
            {
                f->SetSampleRate(44100.0f);
                f->SetCutoffAndResonance(0.4f, 0.7f);
                f->Update();
                f->SetChannelCount(channels);
            }
            for (int32_t c = 0; c < channels; ++c)
            {
                designed.SetInput(io[c], c), designed.SetOutput(io[c], c);
                stepped.SetInput(io[2 + c], c), stepped.SetOutput(io[2 + c], c);
            }
            Channels noise(2, 1024);
            noise.FillNoise(5);
            std::vector<float> sweep(ModulationTickCount(1024));
            int32_t block = 0;
            for (int32_t frames : {1024, 1000, 77, 31, 1024, 513, 1})
            {
                const bool replace = block % 2 == 0;
                SCOPED_TRACE(testing::Message() << (plainPath ? "plain" : "vector") << ", " << channels
                                                << " channels, block " << block << " of " << frames
                                                << (replace ? ", replace" : ", add"));
                for (size_t k = 0; k < sweep.size(); ++k)
                    sweep[k] = 0.3f * static_cast<float>(std::sin(0.37 * static_cast<double>(k + 40 * block)));
                for (BlockFilter* f : {static_cast<BlockFilter*>(&designed), static_cast<BlockFilter*>(&stepped)})
                {
                    f->Reset();
                    if (block % 3 == 1)
                    {
                        f->cutoffModulationOffset = 0.05f;
                        f->resonanceModulationOffset = -0.1f;
                        f->parametersChanged = 1;
                    }
                    f->cutoffModulation = sweep.data();
                    f->SetBlockLength(frames);
                }
                for (int32_t c = 0; c < channels; ++c)
                {
                    std::copy(noise[c], noise[c] + frames, io[c]);
                    std::copy(noise[c], noise[c] + frames, io[2 + c]);
                }
                {
                    platform::RealtimeScope audio;
                    designed.Process(0, replace);
                    stepped.Process(0, replace);
                }
                for (int32_t c = 0; c < channels; ++c)
                    EXPECT_EQ(std::memcmp(io[c], io[2 + c], sizeof(float) * static_cast<size_t>(frames)), 0)
                        << "channel " << c;
                EXPECT_EQ(std::memcmp(&designed.coefficients, &stepped.coefficients, sizeof(SectionCoefficients)),
                          0);
                EXPECT_EQ(designed.cutoffAngle, stepped.cutoffAngle);
                EXPECT_EQ(designed.effectiveCutoff, stepped.effectiveCutoff);
                EXPECT_EQ(std::memcmp(designed.state, stepped.state, sizeof(designed.state)), 0);
                ++block;
            }
        }
}

// A modulation that drives the cutoff past either end of its range asks for
// a setting of its own at every control step, yet each is clamped to the
// same section bit for bit: the block runs as one stretch on it, so output,
// histories, working section and cutoff angle are those of the unmodulated
// low-pass resting at that end, bit for bit, in blocks on and off the
// control grid, mono and stereo, replacing and adding, on both paths.
TEST(TwoPoleFilters, AModulationPastTheRangeRunsAsTheSteadyFilterAtItsEnd)
{
    struct RangeEnd
    {
        float cutoff;
        float push; // the modulation's first entry; every later one goes further
    };
    for (const RangeEnd end : {RangeEnd{1.0f, 0.2f}, RangeEnd{0.0f, -0.2f}})
        for (bool plainPath : {false, true})
            for (int32_t channels : {1, 2})
            {
                std::unique_ptr<ScopedPlainPath> forced(plainPath ? new ScopedPlainPath : nullptr);
                TwoPoleLowpass pushed, steady;
                Channels io(4, 1024);
                for (BlockFilter* f : {static_cast<BlockFilter*>(&pushed), static_cast<BlockFilter*>(&steady)})
                {
                    f->SetSampleRate(44100.0f);
                    f->SetCutoffAndResonance(end.cutoff, 0.6f);
                    f->Update();
                    f->SetChannelCount(channels);
                }
                for (int32_t c = 0; c < channels; ++c)
                {
                    pushed.SetInput(io[c], c), pushed.SetOutput(io[c], c);
                    steady.SetInput(io[2 + c], c), steady.SetOutput(io[2 + c], c);
                }
                Channels noise(2, 1024);
                noise.FillNoise(3);
                std::vector<float> push(ModulationTickCount(1024));
                int32_t block = 0;
                for (int32_t frames : {1024, 1000, 77, 31, 1, 1024})
                {
                    const bool replace = block % 2 == 0;
                    SCOPED_TRACE(testing::Message() << "cutoff " << end.cutoff << ", "
                                                    << (plainPath ? "plain" : "vector") << ", " << channels
                                                    << " channels, block " << block << " of " << frames
                                                    << (replace ? ", replace" : ", add"));
                    for (size_t k = 0; k < push.size(); ++k)
                        push[k] = end.push * (1.0f + 0.01f * static_cast<float>(k + 40 * static_cast<size_t>(block)));
                    for (BlockFilter* f : {static_cast<BlockFilter*>(&pushed), static_cast<BlockFilter*>(&steady)})
                    {
                        f->Reset();
                        f->SetBlockLength(frames);
                    }
                    pushed.cutoffModulation = push.data();
                    for (int32_t c = 0; c < channels; ++c)
                    {
                        std::copy(noise[c], noise[c] + frames, io[c]);
                        std::copy(noise[c], noise[c] + frames, io[2 + c]);
                    }
                    {
                        platform::RealtimeScope audio;
                        pushed.Process(0, replace);
                        steady.Process(0, replace);
                    }
                    for (int32_t c = 0; c < channels; ++c)
                        EXPECT_EQ(std::memcmp(io[c], io[2 + c], sizeof(float) * static_cast<size_t>(frames)), 0)
                            << "channel " << c;
                    EXPECT_EQ(std::memcmp(&pushed.coefficients, &steady.coefficients, sizeof(SectionCoefficients)),
                              0);
                    EXPECT_EQ(pushed.cutoffAngle, steady.cutoffAngle);
                    EXPECT_EQ(std::memcmp(pushed.state, steady.state, sizeof(pushed.state)), 0);
                    ++block;
                }
            }
}

// A resting modulation (control steps whose cutoff and resonance are the
// same bits) shares one design and runs its stretches as one: a modulation
// array that rests over whole blocks gives the bytes, working section and
// histories of the unmodulated low-pass at the same setting; one that holds
// each value for a few steps (a sample-and-hold) follows the low-pass that
// updates at every step to within the block form's bound (1e-5 of the
// peak: the two round their carried outputs to float at different frames,
// and a resonant section rings on such a step). Both paths.
TEST(TwoPoleFilters, ARestingModulationRunsAsASteadyFilter)
{
    for (bool plainPath : {false, true})
    {
        SCOPED_TRACE(plainPath ? "plain" : "vector");
        std::unique_ptr<ScopedPlainPath> forced(plainPath ? new ScopedPlainPath : nullptr);
        TwoPoleLowpass resting, steady, held;
        SteppedLowpass stepped;
        Channels io(4, 1024);
        BlockFilter* filters[] = {&resting, &steady, &held, &stepped};
        for (int32_t i = 0; i < 4; ++i)
        {
            filters[i]->SetSampleRate(44100.0f);
            filters[i]->SetCutoffAndResonance(0.35f, 0.8f);
            filters[i]->Update();
            filters[i]->SetChannelCount(1);
            filters[i]->SetInput(io[i], 0);
            filters[i]->SetOutput(io[i], 0);
        }
        Channels noise(1, 1024);
        noise.FillNoise(9);
        const std::vector<float> zeros(ModulationTickCount(1024), 0.0f);
        std::vector<float> samples(ModulationTickCount(1024));
        double peak = 0.0, worst = 0.0;
        for (int32_t block = 0; block < 12; ++block)
        {
            // Each value held for five control steps, the runs crossing the
            // block ends.
            for (size_t k = 0; k < samples.size(); ++k)
                samples[k] = 0.25f * static_cast<float>(std::sin(1.3 * static_cast<double>((k + 33 * block) / 5)));
            for (BlockFilter* f : filters)
            {
                f->Reset();
                f->SetBlockLength(1024);
                std::copy(noise[0], noise[0] + 1024, io[f == &resting ? 0 : f == &steady ? 1 : f == &held ? 2 : 3]);
            }
            resting.cutoffModulation = zeros.data();
            held.cutoffModulation = samples.data();
            stepped.cutoffModulation = samples.data();
            {
                platform::RealtimeScope audio;
                for (BlockFilter* f : filters)
                    f->Process(0, true);
            }
            EXPECT_EQ(std::memcmp(io[0], io[1], sizeof(float) * 1024), 0) << "block " << block;
            EXPECT_EQ(std::memcmp(&resting.coefficients, &steady.coefficients, sizeof(SectionCoefficients)), 0);
            EXPECT_EQ(std::memcmp(resting.state, steady.state, sizeof(resting.state)), 0);
            for (int32_t i = 0; i < 1024; ++i)
            {
                peak = std::max(peak, std::fabs(static_cast<double>(io[3][i])));
                worst = std::max(worst, std::fabs(static_cast<double>(io[2][i]) - static_cast<double>(io[3][i])));
            }
            EXPECT_EQ(std::memcmp(&held.coefficients, &stepped.coefficients, sizeof(SectionCoefficients)), 0);
        }
        EXPECT_GT(peak, 0.1);
        EXPECT_LE(worst, 1e-5 * peak);
    }
}

// A block of one design (a modulation resting over it) takes the last such
// design again only while it comes from the same inputs bit for bit: each
// input of the design (resonance, cutoff, sample rate, prototype) changed
// between resting blocks, and changed back (the kept design then being the
// other one), the resting low-pass still gives the bytes, working section,
// cutoff angle and histories of the unmodulated one, which designs afresh
// at every change. Blocks on and off the control grid, both paths.
TEST(TwoPoleFilters, ARestingBlockTakesItsLastDesignOnlyFromTheSameInputs)
{
    struct Change
    {
        const char* name;
        std::function<void(TwoPoleLowpass&)> apply;
    };
    SectionCoefficients rippled;
    ChebyshevPolePair(0, 2, 5.0f, rippled);
    const std::vector<Change> changes = {
        {"none", [](TwoPoleLowpass&) {}},
        {"resonance", [](TwoPoleLowpass& f) { f.SetCutoffAndResonance(f.targetCutoff, 0.55f); }},
        {"resonance back", [](TwoPoleLowpass& f) { f.SetCutoffAndResonance(f.targetCutoff, 0.8f); }},
        {"cutoff",
         [](TwoPoleLowpass& f)
         {
             f.SetCutoffAndResonance(0.42f, f.resonance);
             f.currentCutoff = 0.42f;
         }},
        {"cutoff back",
         [](TwoPoleLowpass& f)
         {
             f.SetCutoffAndResonance(0.35f, f.resonance);
             f.currentCutoff = 0.35f;
         }},
        {"sample rate",
         [](TwoPoleLowpass& f)
         {
             f.SetSampleRateNoUpdate(48000.0f);
             f.SetCutoffAndResonance(f.targetCutoff, f.resonance);
         }},
        {"sample rate back",
         [](TwoPoleLowpass& f)
         {
             f.SetSampleRateNoUpdate(44100.0f);
             f.SetCutoffAndResonance(f.targetCutoff, f.resonance);
         }},
        {"prototype",
         [&](TwoPoleLowpass& f)
         {
             f.prototype = rippled;
             f.SetCutoffAndResonance(f.targetCutoff, f.resonance);
         }},
    };
    for (bool plainPath : {false, true})
    {
        std::unique_ptr<ScopedPlainPath> forced(plainPath ? new ScopedPlainPath : nullptr);
        TwoPoleLowpass resting, steady;
        Channels io(2, 1024);
        for (TwoPoleLowpass* f : {&resting, &steady})
        {
            f->SetSampleRate(44100.0f);
            f->SetCutoffAndResonance(0.35f, 0.8f);
            f->Update();
            f->SetChannelCount(1);
        }
        resting.SetInput(io[0], 0), resting.SetOutput(io[0], 0);
        steady.SetInput(io[1], 0), steady.SetOutput(io[1], 0);
        Channels noise(1, 1024);
        noise.FillNoise(21);
        const std::vector<float> zeros(ModulationTickCount(1024), 0.0f);
        int32_t block = 0;
        for (const Change& change : changes)
            for (int32_t frames : {1024, 1000, 1024})
            {
                SCOPED_TRACE(testing::Message() << (plainPath ? "plain" : "vector") << ", after "
                                                << change.name << ", block " << block << " of " << frames);
                if (frames == 1024 && block % 3 == 0)
                {
                    change.apply(resting);
                    change.apply(steady);
                }
                for (TwoPoleLowpass* f : {&resting, &steady})
                {
                    f->Reset();
                    f->SetBlockLength(frames);
                }
                resting.cutoffModulation = zeros.data();
                std::copy(noise[0], noise[0] + frames, io[0]);
                std::copy(noise[0], noise[0] + frames, io[1]);
                {
                    platform::RealtimeScope audio;
                    resting.Process(0, true);
                    steady.Process(0, true);
                }
                EXPECT_EQ(std::memcmp(io[0], io[1], sizeof(float) * static_cast<size_t>(frames)), 0);
                EXPECT_EQ(
                    std::memcmp(&resting.coefficients, &steady.coefficients, sizeof(SectionCoefficients)), 0);
                EXPECT_EQ(std::bit_cast<uint32_t>(resting.cutoffAngle),
                          std::bit_cast<uint32_t>(steady.cutoffAngle));
                EXPECT_EQ(std::memcmp(resting.state, steady.state, sizeof(resting.state)), 0);
                ++block;
            }
    }
}

// Low-passes running one after another on a thread take the designs of the
// moving block run just before (and the block form the weights it made from
// them) only when every input of the designs is the same: each low-pass
// here gives, block by block, the bytes, working section, cutoff angle and
// histories of a low-pass that updates one control step at a time. The
// voices run in turn as a render runs them: a stereo sample's two channels
// (the same settings and modulation, their own inputs), a voice that takes
// the leader's modulation after a block of another (the same designs from
// another working section, whose switches differ), then partners that
// part from the leader in one input each (the resonance one float step
// away, the last control step's cutoff, the sample rate), and under
// another modulation a stereo pair off the control grid (each block starts
// with the working section, whose copy the designs' record then holds), a
// voice off the grid that takes that modulation after a block of another
// (the same designs after another working section) and one on the grid.
// Both paths.
TEST(TwoPoleFilters, LowpassesInTurnShareDesignsOnlyFromTheSameInputs)
{
    struct Voice
    {
        const char* name;
        float rate;
        float resonance;
        int32_t sweep;       // which modulation (2, 3: the other one in block 0)
        bool lastStepApart;  // the last control step's cutoff 1e-4 up
        int32_t firstFrames; // the first block's frames (then 1024 each)
    };
    const float apart = std::nextafter(0.3f, 1.0f);
    const std::vector<Voice> voices = {
        {"leader", 44100.0f, 0.3f, 0, false, 1024},
        {"the leader's other channel", 44100.0f, 0.3f, 0, false, 1024},
        {"the leader's modulation after a block of another", 44100.0f, 0.3f, 2, false, 1024},
        {"resonance one step up", 44100.0f, apart, 0, false, 1024},
        {"the leader again", 44100.0f, 0.3f, 0, false, 1024},
        {"sample rate 48000", 48000.0f, 0.3f, 0, false, 1024},
        {"the leader again", 44100.0f, 0.3f, 0, false, 1024},
        {"last step's cutoff apart", 44100.0f, 0.3f, 0, true, 1024},
        {"the leader again", 44100.0f, 0.3f, 0, false, 1024},
        {"another modulation, off the grid", 44100.0f, 0.3f, 1, false, 1008},
        {"its other channel, off the grid", 44100.0f, 0.3f, 1, false, 1008},
        {"another modulation after a block of the first, off the grid", 44100.0f, 0.3f, 3, false, 1008},
        {"another modulation, on the grid", 44100.0f, 0.3f, 1, false, 1024},
    };
    for (bool plainPath : {false, true})
    {
        std::unique_ptr<ScopedPlainPath> forced(plainPath ? new ScopedPlainPath : nullptr);
        const size_t count = voices.size();
        std::vector<TwoPoleLowpass> designed(count);
        std::vector<SteppedLowpass> stepped(count);
        Channels io(2 * static_cast<int32_t>(count), 1024);
        Channels noise(static_cast<int32_t>(count), 1024);
        noise.FillNoise(33);
        for (size_t v = 0; v < count; ++v)
        {
            for (TwoPoleLowpass* f : {&designed[v], static_cast<TwoPoleLowpass*>(&stepped[v])})
            {
                f->SetSampleRate(voices[v].rate);
                f->SetCutoffAndResonance(0.4f, voices[v].resonance);
                f->Update();
                f->SetChannelCount(1);
            }
            designed[v].SetInput(io[2 * v], 0), designed[v].SetOutput(io[2 * v], 0);
            stepped[v].SetInput(io[2 * v + 1], 0), stepped[v].SetOutput(io[2 * v + 1], 0);
        }
        const size_t ticks = static_cast<size_t>(ModulationTickCount(1024));
        std::vector<std::vector<float>> sweeps(count, std::vector<float>(ticks));
        for (int32_t block = 0; block < 4; ++block)
        {
            for (size_t v = 0; v < count; ++v)
            {
                std::vector<float>& sweep = sweeps[v];
                for (size_t k = 0; k < ticks; ++k)
                {
                    const double t = static_cast<double>(k + 40 * static_cast<size_t>(block));
                    const int32_t kind = voices[v].sweep;
                    const bool leaders = kind == 0 || (kind == 2 && block > 0) || (kind == 3 && block == 0);
                    sweep[k] = leaders ? 0.2f * static_cast<float>(std::sin(0.05 * t))
                                       : 0.15f * static_cast<float>(std::cos(0.04 * t));
                }
                // The last entry a block of 1024 frames reads.
                if (voices[v].lastStepApart)
                    sweep[ticks - 2] += 1e-4f;
                const int32_t frames = block == 0 ? voices[v].firstFrames : 1024;
                for (TwoPoleLowpass* f : {&designed[v], static_cast<TwoPoleLowpass*>(&stepped[v])})
                {
                    f->Reset();
                    f->cutoffModulation = sweep.data();
                    f->SetBlockLength(frames);
                }
                std::copy(noise[v], noise[v] + frames, io[2 * v]);
                std::copy(noise[v], noise[v] + frames, io[2 * v + 1]);
            }
            // The designed ones in turn, then their references.
            {
                platform::RealtimeScope audio;
                for (TwoPoleLowpass& f : designed)
                    f.Process(0, true);
                for (SteppedLowpass& f : stepped)
                    f.Process(0, true);
            }
            for (size_t v = 0; v < count; ++v)
            {
                SCOPED_TRACE(testing::Message() << (plainPath ? "plain" : "vector") << ", block " << block
                                                << ", voice " << v << " (" << voices[v].name << ")");
                const int32_t frames = block == 0 ? voices[v].firstFrames : 1024;
                EXPECT_EQ(std::memcmp(io[2 * v], io[2 * v + 1], sizeof(float) * static_cast<size_t>(frames)),
                          0);
                EXPECT_EQ(std::memcmp(&designed[v].coefficients, &stepped[v].coefficients,
                                      sizeof(SectionCoefficients)),
                          0);
                EXPECT_EQ(std::bit_cast<uint32_t>(designed[v].cutoffAngle),
                          std::bit_cast<uint32_t>(stepped[v].cutoffAngle));
                EXPECT_EQ(std::memcmp(designed[v].state, stepped[v].state, sizeof(designed[v].state)), 0);
            }
        }
    }
}

} // namespace
