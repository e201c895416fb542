/*
 * Checks the low-pass section design, the conversion of sections to polynomials, the sampling of
 * their magnitude response, and the cutoff and equaliser curves. SectionAt is the independent
 * reference: it evaluates a section straight from its coefficients, and the polynomial route must
 * give the same magnitudes at the angles of GridAngle. That route has a fixed order: design
 * sections, turn them into b and a by cascade or parallel sum, then compute the response. The
 * curve tests at the end stand apart and compare with standard math functions or fixed numbers.
 */
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

constexpr double PI = 3.141592653589793;

// |H| of a section at angle w, evaluated directly from its recursion.
std::complex<double> SectionAt(const SectionCoefficients& s, double w)
{
    // One sample of delay at angle w. The feedback terms are subtracted below because b1 and b2
    // are added in the recursion: y = a0 x + a1 x1 + a2 x2 + b1 y1 + b2 y2. The result stays
    // complex so that parallel sections can be summed with their phases.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (double(s.a0) + double(s.a1) * z1 + double(s.a2) * z2) /
           (1.0 - double(s.b1) * z1 - double(s.b2) * z2);
}

// The angle of point k of the display grid.
double GridAngle(int k, int count)
{
    // Ten octaves ending at Nyquist: k = 0 gives PI / 1024. The last point, k = count - 1, still
    // lies below PI, since only k = count would reach it.
    return PI * std::pow(2.0, 10.0 * k / count - 10.0);
}

double DcGain(const SectionCoefficients& s)
{
    // SectionAt at w = 0, where both delay terms equal 1.
    return (double(s.a0) + s.a1 + s.a2) / (1.0 - s.b1 - s.b2);
}

// One expected section: `pair` counts from 0 among the poles / 2 pairs of a design with `poles`
// poles.
struct PoleCase
{
    int pair;
    int poles;
    double b1;
    double b2;
};

class ButterworthPairs : public testing::TestWithParam<PoleCase>
{
};

TEST_P(ButterworthPairs, GiveTheKnownSectionsWithUnitGainAtDc)
{
    SectionCoefficients s;
    ASSERT_TRUE(ChebyshevPolePair(GetParam().pair, GetParam().poles, 0.0f, s));
    EXPECT_NEAR(s.b1, GetParam().b1, 1e-6);
    EXPECT_NEAR(s.b2, GetParam().b2, 1e-6);
    // Equal outer terms and a doubled middle one give a0 (1 + z1)^2, a double zero at Nyquist.
    // Doubling a float is exact, so equality can be demanded. For pair 0 of 2, unit gain at DC
    // then needs a0 = (1 - 0.6774909 + 0.2539108) / 4 = 0.144105.
    EXPECT_EQ(s.a0, s.a2);
    EXPECT_EQ(s.a1, 2.0f * s.a0);
    EXPECT_NEAR(DcGain(s), 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Sections, ButterworthPairs,
                         testing::Values(PoleCase{0, 2, 0.6774909, -0.2539108},
                                         PoleCase{0, 4, 0.6079632, -0.1252278},
                                         PoleCase{1, 4, 0.8173909, -0.5128399}));

TEST(ChebyshevPolePair, TwoPoleButterworthNumerator)
{
    SectionCoefficients s;
    ASSERT_TRUE(ChebyshevPolePair(0, 2, 0.0f, s));
    EXPECT_NEAR(s.a0, 0.1441050, 1e-7);
    EXPECT_NEAR(s.a1, 0.2882099, 1e-7);
    // The corner: the six-pole cascade at 1 radian per sample is 3 dB down.
    SectionCoefficients six[3];
    // Only the whole cascade has to be 3 dB down here. A Butterworth section's gain at the corner
    // is its Q, and for six poles 0.5176 * 0.7071 * 1.9319 = 0.7071.
    double product = 1.0;
    for (int p = 0; p < 3; ++p)
    {
        ASSERT_TRUE(ChebyshevPolePair(p, 6, 0.0f, six[p]));
        product *= std::abs(SectionAt(six[p], 1.0));
    }
    EXPECT_NEAR(product, std::sqrt(0.5), 1e-5);
}

TEST(ChebyshevPolePair, RippleRipplesTheBandAndImpossibleRipplesAreRefused)
{
    // 10 % ripple: across the passband (up to about 0.83 rad) the two-pole
    // design swings between its peak and 0.9 of it, the valley at DC.
    SectionCoefficients s;
    ASSERT_TRUE(ChebyshevPolePair(0, 2, 10.0f, s));
    double low = 1e9, high = 0.0;
    // The scan stops short of the passband edge; further up, the falling skirt would pull `low`
    // under the ripple valley. Taking the ratio low / high keeps the check independent of the
    // overall gain.
    for (double w = 0.0; w < 0.8; w += 0.001)
    {
        double m = std::abs(SectionAt(s, w));
        low = std::min(low, m);
        high = std::max(high, m);
    }
    EXPECT_NEAR(low / high, 0.9, 1e-3);

    // A ripple of at most 0.0001 % is Butterworth.
    SectionCoefficients flat, tiny;
    ASSERT_TRUE(ChebyshevPolePair(0, 2, 0.0f, flat));
    ASSERT_TRUE(ChebyshevPolePair(0, 2, 0.0001f, tiny));
    EXPECT_EQ(flat.b1, tiny.b1);

    SectionCoefficients untouched;
    untouched.a0 = 42.0f;
    // The refused 29.3 and the accepted 29.2 below bracket 1 - sqrt(0.5), about 29.29 %.
    for (float ripple : {29.3f, 50.0f, 100.0f, 150.0f})
        EXPECT_FALSE(ChebyshevPolePair(0, 2, ripple, untouched)) << ripple;
    EXPECT_TRUE(ChebyshevPolePair(0, 2, 29.2f, s));
    EXPECT_FALSE(ChebyshevPolePair(0, 0, 0.0f, untouched));
    // Four poles have pairs 0 and 1 only, so index 2 is already out of range.
    EXPECT_FALSE(ChebyshevPolePair(2, 4, 0.0f, untouched));
    EXPECT_FALSE(ChebyshevPolePair(-1, 4, 0.0f, untouched));
    // A refused call must leave the caller's section as it was; the accepted 29.2 % design went
    // into `s` instead.
    EXPECT_EQ(untouched.a0, 42.0f);
}

TEST(FilterDesign, OnePolePrototypeIsTheBilinearLowpassAtOneRadian)
{
    float p[3] = {};
    SetOnePolePrototype(p);
    EXPECT_EQ(p[0], 0.2618715167045593f);
    EXPECT_EQ(p[1], 0.2618715167045593f);
    EXPECT_EQ(p[2], 0.29340800642967224f);
    const double t = 2.0 * std::tan(0.5);
    // With t = 1.092605 this is 0.907395 / 3.092605 = 0.293408.
    EXPECT_NEAR(p[2], (2.0 - t) / (2.0 + t), 1e-7);
}

// Sections of a four-pole low-pass moved somewhere away from the prototype.
std::vector<SectionCoefficients> SomeSections(int count)
{
    std::vector<SectionCoefficients> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        ChebyshevPolePair(i, 2 * count, 0.0f, s[static_cast<size_t>(i)]);
        // The numerator becomes a0 (1 + 1.4 z1 + z2), so a section's DC gain drops from 1 to 3.4 /
        // 4 = 0.85 and the zeros leave Nyquist. A conversion that relied on the 1-2-1 pattern
        // would be caught.
        s[static_cast<size_t>(i)].a1 *= 0.7f; // an uneven numerator
    }
    return s;
}

TEST(FilterDesign, CascadeResponseIsTheProductOfItsSections)
{
    for (int poles : {2, 4, 6})
    {
        auto sections = SomeSections(poles / 2);
        // A polynomial of degree `poles` has poles + 1 coefficients. The 99 fill makes any entry
        // left unwritten spoil the response.
        std::vector<double> b(static_cast<size_t>(poles) + 1, 99.0), a(static_cast<size_t>(poles) + 1, 99.0);
        ASSERT_TRUE(CascadeToPolynomials(sections.data(), poles, b.data(), a.data()));
        // SectionAt's denominator starts at +1, this one at -1. The flipped sign does not affect a
        // magnitude.
        EXPECT_EQ(a[0], -1.0);
        const int count = 64;
        std::vector<double> response(count);
        ASSERT_TRUE(ComputeMagnitudeResponse(b.data(), a.data(), poles, response.data(), count, 1.0f, true));
        for (int k = 0; k < count; ++k)
        {
            double expected = 1.0;
            for (const auto& s : sections)
                expected *= std::abs(SectionAt(s, GridAngle(k, count)));
            ASSERT_NEAR(response[static_cast<size_t>(k)], expected, 1e-9 * std::max(1.0, expected))
                << poles << " poles, point " << k;
        }
    }
}

TEST(FilterDesign, CascadeIgnoresAnOddPoleAndRefusesMoreThanSix)
{
    auto sections = SomeSections(3);
    // Five poles still need six entries: 5 / 2 gives two sections, as for four poles, and the
    // spare top coefficient must be written as zero.
    double b5[6], a5[6], b4[5], a4[5];
    ASSERT_TRUE(CascadeToPolynomials(sections.data(), 5, b5, a5));
    ASSERT_TRUE(CascadeToPolynomials(sections.data(), 4, b4, a4));
    for (int k = 0; k <= 4; ++k)
    {
        EXPECT_EQ(b5[k], b4[k]);
        EXPECT_EQ(a5[k], a4[k]);
    }
    EXPECT_EQ(b5[5], 0.0);
    EXPECT_EQ(a5[5], 0.0);

    auto four = SomeSections(4);
    // Only the first element starts at 7, the rest are zero, so b[0] alone can show a write by the
    // refused calls.
    double b[9] = {7.0}, a[9] = {7.0};
    EXPECT_FALSE(CascadeToPolynomials(four.data(), 8, b, a));
    EXPECT_FALSE(CascadeToPolynomials(four.data(), -2, b, a));
    EXPECT_EQ(b[0], 7.0);
}

TEST(FilterDesign, ParallelResponseIsTheMagnitudeOfTheSum)
{
    auto sections = SomeSections(2);
    sections[1].a0 = -0.3f; // the two paths partly cancel
    double b[5], a[5];
    ParallelSectionsToPolynomials(sections.data(), b, a);
    EXPECT_EQ(a[0], -1.0);
    const int count = 50;
    std::vector<double> response(count);
    ASSERT_TRUE(ComputeMagnitudeResponse(b, a, 4, response.data(), count, 1.0f, true));
    for (int k = 0; k < count; ++k)
    {
        const double w = GridAngle(k, count);
        // The sections are added before taking the magnitude. Adding their magnitudes would miss
        // the cancellation set up above.
        const double expected = std::abs(SectionAt(sections[0], w) + SectionAt(sections[1], w));
        ASSERT_NEAR(response[static_cast<size_t>(k)], expected, 1e-9) << k;
    }
}

TEST(ComputeMagnitudeResponse, ConstantScalesAddsAndRespectsItsLimits)
{
    const double one[1] = {1.0};
    const double minusOne[1] = {-1.0};
    std::vector<double> out(40, -5.0);
    ASSERT_TRUE(ComputeMagnitudeResponse(one, minusOne, 0, out.data(), 40, 0.5f, true));
    for (double v : out)
        EXPECT_DOUBLE_EQ(v, 0.5);
    // With the last argument false the response is added to what the previous call left: 0.5 + 2.0
    // * 1 = 2.5. The order of the two calls matters.
    ASSERT_TRUE(ComputeMagnitudeResponse(one, minusOne, 0, out.data(), 40, 2.0f, false));
    EXPECT_DOUBLE_EQ(out[39], 2.5);

    std::vector<double> untouched(4, 9.0);
    // Zero points is a valid request that writes nothing, unlike the order of 9 below, which is
    // refused.
    EXPECT_TRUE(ComputeMagnitudeResponse(one, minusOne, 0, untouched.data(), 0, 1.0f, true));
    EXPECT_EQ(untouched[0], 9.0);
    double nine[10] = {}, nineA[10] = {};
    EXPECT_FALSE(ComputeMagnitudeResponse(nine, nineA, 9, untouched.data(), 4, 1.0f, true));
    EXPECT_EQ(untouched[0], 9.0);
}

TEST(ComputeMagnitudeResponse, GridRunsTenOctavesFrom21HzAt44100)
{
    // A differencer, |H| = 2 sin(w / 2), shows the angle of every point.
    const double b[2] = {1.0, -1.0};
    const double a[2] = {-1.0, 0.0};
    const int count = 10;
    double out[count];
    ASSERT_TRUE(ComputeMagnitudeResponse(b, a, 1, out, count, 1.0f, true));
    for (int k = 0; k < count; ++k)
    {
        // 2 sin(w / 2) rises steadily from 0 to PI, so the arcsine recovers one angle for each
        // output. Ten points over ten octaves put one octave between neighbours: 22050 / 1024 =
        // 21.53 Hz, then 43.07 Hz, up to 11025 Hz.
        const double w = 2.0 * std::asin(out[k] / 2.0);
        const double hz = w / PI * 22050.0;
        EXPECT_NEAR(hz, 21.53 * std::pow(2.0, k), 0.01 * std::pow(2.0, k)) << k;
    }
    double single[1];
    ASSERT_TRUE(ComputeMagnitudeResponse(b, a, 1, single, 1, 1.0f, true));
    EXPECT_NEAR(2.0 * std::asin(single[0] / 2.0) / PI * 22050.0, 21.53, 0.01);
}

// ---- Curves and approximations ----

TEST(FilterCurves, SeriesAreExactAtZeroAndCloseToTheFunctionsNearIt)
{
    // Very close to zero the series return their value at zero: PolySin gives exactly 0 here,
    // where std::sin would give -0.00005.
    EXPECT_EQ(PolyExp(0.00005f), 1.0f);
    EXPECT_EQ(PolySin(-0.00005f), 0.0f);
    EXPECT_EQ(PolyCos(0.00009f), 1.0f);
    // Steps of 0.125 are exact in float, so the loop does reach 1.5 itself.
    for (float x = -1.5f; x <= 1.5f; x += 0.125f)
    {
        EXPECT_NEAR(PolySin(x), std::sin(x), 2e-4) << x;
        EXPECT_NEAR(PolyCos(x), std::cos(x), 2e-3) << x;
    }
    for (float x = -1.0f; x <= 1.0f; x += 0.125f)
        EXPECT_NEAR(PolyExp(x), std::exp(x), 1e-5 * std::exp(x)) << x;
    // The cutoff curve's normaliser is the series at 6.15.
    EXPECT_NEAR(1.0 / (PolyExp(6.15) - 1.0), CUTOFF_CURVE_NORM, 1e-9);
    EXPECT_EQ(FAST_EXP.values[7], 0.6931472f);
    EXPECT_EQ(FAST_EXP.values[8], 1.3862944f);
}

// `fraction` is relative to Nyquist, not to the sample rate.
struct CutoffCase
{
    float setting;
    float rateHz;
    double fraction;
};

class Cutoff : public testing::TestWithParam<CutoffCase>
{
};

TEST_P(Cutoff, MapsSettingsToFractionsOfNyquist)
{
    const CutoffCase c = GetParam();
    EXPECT_NEAR(CutoffToFraction(c.setting, RateFactorFor(c.rateHz)), c.fraction, 2e-7)
        << c.setting << " at " << c.rateHz;
}

// Settings below 0 act as 0. Doubling the rate halves the fraction, which keeps the frequency in
// Hz: full cutoff at 88200 gives 1.002 * 0.998004 / 2 = 0.5, again 22050 Hz.
INSTANTIATE_TEST_SUITE_P(Settings, Cutoff,
                         testing::Values(CutoffCase{0.5f, 44100.0f, 0.0547713},
                                         CutoffCase{0.0f, 44100.0f, 0.002 * 0.998003991921352},
                                         CutoffCase{-3.0f, 44100.0f, 0.002 * 0.998003991921352},
                                         CutoffCase{0.5f, 88200.0f, 0.0547713 / 2.0},
                                         CutoffCase{1.0f, 88200.0f, 1.002 * 0.998003991921352 / 2.0}));

TEST(FilterCurves, FullCutoffLandsExactlyOnNyquistAt44100)
{
    // Exact equality, because full cutoff must neither miss Nyquist nor pass it; a setting above 1
    // acts as 1.
    EXPECT_EQ(CutoffToFraction(1.0f, RateFactorFor(44100.0f)), 1.0f);
    EXPECT_EQ(CutoffToFraction(7.0f, RateFactorFor(44100.0f)), 1.0f);
    // At lower rates the top of the curve is limited to Nyquist.
    EXPECT_EQ(CutoffToFraction(1.0f, RateFactorFor(22050.0f)), 1.0f);
}

TEST(FilterCurves, EqualiserLimitsSpanTwentyHertzToTwentyKilohertz)
{
    // These limits are fractions of the sample rate, so Nyquist is 0.5 here, whereas
    // CutoffToFraction has it at 1.
    EqFrequencyLimits l = ComputeEqFrequencyLimits(44100.0f);
    EXPECT_FLOAT_EQ(l.low, 20.0f / 44100.0f);
    EXPECT_FLOAT_EQ(l.high, 20000.0f / 44100.0f);
    EXPECT_FLOAT_EQ(l.span, l.high - l.low);
    // 20000 / 32000 = 0.625 would lie above Nyquist, so the upper limit stops at 0.49, or 15680
    // Hz, and the span must follow the limited value.
    l = ComputeEqFrequencyLimits(32000.0f);
    EXPECT_EQ(l.high, 0.49f);
    EXPECT_FLOAT_EQ(l.span, 0.49f - 20.0f / 32000.0f);
}

} // namespace
