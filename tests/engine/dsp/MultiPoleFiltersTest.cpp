// The four-pole family and the six-pole low-pass: where their sections sit,
// what they pass, how resonance sets their levels, and where their knees
// act.
#include "tests/engine/dsp/FilterRig.h"

#include "engine/base/VectorPath.h"
#include "engine/dsp/FilterCurves.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{

using namespace dsptest;

// ---- section corners ----

struct CornerCase
{
    FilterKind kind;
    float cutoff;
    double lowpassHz;  // 0: the type has no low-pass section
    double highpassHz; // 0: no high-pass section
};

class SectionCorners : public testing::TestWithParam<CornerCase>
{
};

// A section's corner is its warp scale times its half angle over pi, times
// the rate.
TEST_P(SectionCorners, LieWhereTheTypePutsThemAt44100)
{
    const CornerCase& c = GetParam();
    FilterRig rig(c.kind, c.cutoff, 0.0f);
    const FourPoleFilter::HalfAngles angles = rig.As<FourPoleFilter>().SectionAngles(c.cutoff);
    const auto hz = [](double scale, float angle) { return scale * angle / PI * 44100.0; };
    if (c.lowpassHz > 0.0)
    {
        EXPECT_NEAR(hz(LOWPASS_WARP_SCALE, angles.lowpass), c.lowpassHz, 0.001 * c.lowpassHz)
            << NameOf(c.kind) << " cutoff " << c.cutoff;
    }
    if (c.highpassHz > 0.0)
    {
        EXPECT_NEAR(hz(HIGHPASS_WARP_SCALE, angles.highpass), c.highpassHz, 0.001 * c.highpassHz)
            << NameOf(c.kind) << " cutoff " << c.cutoff;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, SectionCorners,
    testing::Values(CornerCase{FilterKind::LP4, 0.0f, 43.5, 0.0}, CornerCase{FilterKind::LP4, 0.5f, 1194.0, 0.0},
                    CornerCase{FilterKind::LP4, 1.0f, 21803.0, 0.0}, CornerCase{FilterKind::HP4, 0.0f, 0.0, 36.0},
                    CornerCase{FilterKind::HP4, 0.5f, 0.0, 987.0}, CornerCase{FilterKind::HP4, 1.0f, 0.0, 18029.0},
                    // Settings outside 0..1 act as the ends.
                    CornerCase{FilterKind::HP4, 1.7f, 0.0, 18029.0}, CornerCase{FilterKind::LP4, -2.0f, 43.5, 0.0},
                    CornerCase{FilterKind::VOWEL_A, 0.0f, 499.0, 1000.0},
                    CornerCase{FilterKind::VOWEL_A, 1.0f, 250.0, 2492.0},
                    CornerCase{FilterKind::VOWEL_B, 0.0f, 258.0, 731.0},
                    CornerCase{FilterKind::VOWEL_B, 1.0f, 480.0, 2553.0}));

TEST(FourPoleFilters, DisplayAngleIsTheMainSectionsHalfAngle)
{
    for (FilterKind kind : {FilterKind::LP4, FilterKind::HP4, FilterKind::BP4, FilterKind::BR4, FilterKind::VOWEL_A,
                            FilterKind::VOWEL_B})
    {
        FilterRig rig(kind, 0.62f, 0.3f);
        auto& filter = rig.As<FourPoleFilter>();
        const FourPoleFilter::HalfAngles angles = filter.SectionAngles(0.62f);
        const bool vowel = kind == FilterKind::VOWEL_A || kind == FilterKind::VOWEL_B;
        EXPECT_EQ(filter.cutoffAngle, vowel ? angles.highpass : angles.lowpass) << NameOf(kind);
    }
    FilterRig six(FilterKind::LP6, 0.62f, 0.3f);
    EXPECT_FLOAT_EQ(six.As<SixPoleLowpass>().cutoffAngle, 0.99f * CutoffToFraction(0.62f, RateFactorFor(44100.0f)) *
                                                             HALF_PI);
}

// ---- measured gains ----

struct GainCase
{
    FilterKind kind;
    float resonance;
    double hz;
    double gain;
    double tolerance;
};

class MultiPoleGain : public testing::TestWithParam<GainCase>
{
};

TEST_P(MultiPoleGain, AtCutoffHalf)
{
    const GainCase& g = GetParam();
    EXPECT_NEAR(MeasureGain(g.kind, 0.5f, g.resonance, g.hz), g.gain, g.tolerance)
        << NameOf(g.kind) << " resonance " << g.resonance << " at " << g.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(
    Types, MultiPoleGain,
    testing::Values(GainCase{FilterKind::LP4, 0.0f, 0.0, 1.0, 1e-4}, GainCase{FilterKind::LP4, 0.0f, 1000.0, 0.898, 0.003},
                    GainCase{FilterKind::LP4, 0.0f, 1194.0, 0.707, 0.003},
                    GainCase{FilterKind::LP4, 0.0f, 2000.0, 0.124, 0.003},
                    // The joint normalisation takes the ratio of the sections'
                    // sums, so full resonance leaves the DC gain near 0.31.
                    GainCase{FilterKind::LP4, 1.0f, 0.0, 0.31, 0.01},
                    GainCase{FilterKind::HP4, 0.0f, 22050.0, 1.0, 1e-4}, GainCase{FilterKind::HP4, 0.0f, 0.0, 0.0, 1e-4},
                    GainCase{FilterKind::HP4, 0.0f, 300.0, 0.0, 0.01},
                    // Band-pass: a band around the corner, nothing at the ends.
                    GainCase{FilterKind::BP4, 0.0f, 0.0, 0.0, 1e-4}, GainCase{FilterKind::BP4, 0.0f, 22050.0, 0.0, 1e-4},
                    // Band-reject: both ends pass, a notch at the corner.
                    GainCase{FilterKind::BR4, 0.0f, 0.0, 1.0, 1e-3}, GainCase{FilterKind::BR4, 0.0f, 22050.0, 1.0, 1e-3},
                    GainCase{FilterKind::LP6, 0.0f, 0.0, 1.0, 1e-4}, GainCase{FilterKind::LP6, 0.0f, 4000.0, 0.0, 0.01}));

TEST(FourPoleFilters, BandPassPeaksAndBandRejectDipsNearTheCorner)
{
    // The band types' sections meet at about 1 kHz at cutoff 0.5.
    const double corner = MeasureGain(FilterKind::BP4, 0.5f, 0.0f, 1000.0);
    EXPECT_GT(corner, 5.0 * MeasureGain(FilterKind::BP4, 0.5f, 0.0f, 150.0));
    EXPECT_GT(corner, 5.0 * MeasureGain(FilterKind::BP4, 0.5f, 0.0f, 7000.0));
    double dip = 1.0;
    for (double hz = 600.0; hz < 1600.0; hz *= 1.05)
        dip = std::min(dip, MeasureGain(FilterKind::BR4, 0.5f, 0.0f, hz));
    EXPECT_LT(dip, 0.5);
}

TEST(FourPoleFilters, VowelsSoundTwoFormantsThatMoveWithTheCutoff)
{
    // vowel A at cutoff 0: formants near 499 Hz and 1000 Hz; at cutoff 1
    // near 250 Hz and 2492 Hz. Each formant stands above the valley between.
    struct Formants
    {
        float cutoff;
        double first, valley, second;
    };
    for (const Formants& f : {Formants{0.0f, 499.0, 720.0, 1000.0}, Formants{1.0f, 250.0, 800.0, 2492.0}})
    {
        const double first = MeasureGain(FilterKind::VOWEL_A, f.cutoff, 0.8f, f.first);
        const double valley = MeasureGain(FilterKind::VOWEL_A, f.cutoff, 0.8f, f.valley);
        const double second = MeasureGain(FilterKind::VOWEL_A, f.cutoff, 0.8f, f.second);
        EXPECT_GT(first, 1.5 * valley) << "cutoff " << f.cutoff;
        EXPECT_GT(second, 1.5 * valley) << "cutoff " << f.cutoff;
    }
}

// ---- resonance ----

struct LevelCase
{
    float resonance;
    float outputLevel;
    float fourPoleNorm;
    float sixPoleLevel;
    float sixPoleNorm;
};

class ResonanceLevels : public testing::TestWithParam<LevelCase>
{
};

// The normalisation level a series filter's sections were scaled to: the
// ratio of the summed feedback terms to the summed numerators at DC
// (low-pass) or Nyquist (high-pass).
double JointLevel(const SectionCoefficients* s, int count, bool highpass)
{
    double num = 0.0, den = 0.0;
    for (int i = 0; i < count; ++i)
    {
        num += highpass ? s[i].a0 - s[i].a1 + s[i].a2 : s[i].a0 + s[i].a1 + s[i].a2;
        den += highpass ? 1.0 + s[i].b1 - s[i].b2 : 1.0 - s[i].b1 - s[i].b2;
    }
    return num / den;
}

// A single section's gain at DC or Nyquist.
double SectionLevel(const SectionCoefficients& s, bool highpass)
{
    return JointLevel(&s, 1, highpass);
}

TEST_P(ResonanceLevels, FollowTheResonanceCurve)
{
    const LevelCase& c = GetParam();
    FilterRig lp(FilterKind::LP4, 0.5f, c.resonance), hp(FilterKind::HP4, 0.5f, c.resonance),
        bp(FilterKind::BP4, 0.5f, c.resonance), six(FilterKind::LP6, 0.5f, c.resonance);
    for (FilterRig* rig : {&lp, &hp, &bp})
        EXPECT_NEAR(rig->As<FourPoleFilter>().outputLevel, c.outputLevel, 1e-6) << "resonance " << c.resonance;
    EXPECT_NEAR(JointLevel(lp.As<FourPoleFilter>().sections, 2, false), c.fourPoleNorm, 2e-5);
    EXPECT_NEAR(JointLevel(hp.As<FourPoleFilter>().sections, 2, true), c.fourPoleNorm, 2e-5);
    EXPECT_NEAR(SectionLevel(bp.As<FourPoleFilter>().sections[0], false), c.fourPoleNorm, 2e-5);
    EXPECT_NEAR(SectionLevel(bp.As<FourPoleFilter>().sections[1], true), c.fourPoleNorm, 2e-5);
    EXPECT_NEAR(six.As<SixPoleLowpass>().outputLevel, c.sixPoleLevel, 1e-6);
    EXPECT_NEAR(JointLevel(six.As<SixPoleLowpass>().sections, 3, false), c.sixPoleNorm, 2e-5);
}

// q = 1 - (1 - r)^2 folds back above r = 1 (1.5 gives q = 0.75, 2 gives 0).
INSTANTIATE_TEST_SUITE_P(Settings, ResonanceLevels,
                         testing::Values(LevelCase{0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                         LevelCase{1.0f, 0.75f, 0.65f, 0.75f, 0.45f},
                                         LevelCase{1.5f, 0.859375f, 0.803125f, 0.859375f, 0.690625f},
                                         LevelCase{2.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                         LevelCase{-1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));

TEST(FourPoleFilters, BandRejectAndVowelLevels)
{
    FilterRig open(FilterKind::BR4, 0.5f, 0.0f), resonant(FilterKind::BR4, 0.5f, 1.0f);
    for (FilterRig* rig : {&open, &resonant})
    {
        const SectionCoefficients* s = rig->As<FourPoleFilter>().sections;
        const double n = rig == &open ? 1.0 : 0.8;
        EXPECT_NEAR(SectionLevel(s[0], false), n, 2e-5);
        EXPECT_NEAR(SectionLevel(s[1], true), n, 2e-5);
        EXPECT_EQ(rig->As<FourPoleFilter>().outputLevel, 1.0f);
    }
    // Vowel A's second section carries 0.5 q + 0.2 of resonance, which sets
    // its level (1 - amount) 0.68 + 0.32; the vowels leave `outputLevel`.
    FilterRig vowel(FilterKind::VOWEL_A, 0.5f, 1.0f);
    vowel.As<FourPoleFilter>().outputLevel = 0.5f;
    vowel.As<FourPoleFilter>().UpdateCoefficients(0.5f, 1.0f);
    EXPECT_NEAR(SectionLevel(vowel.As<FourPoleFilter>().sections[1], true), 0.3 * 0.68 + 0.32, 2e-5);
    EXPECT_EQ(vowel.As<FourPoleFilter>().outputLevel, 0.5f);
}

// ---- knees ----

struct KneeCase
{
    FilterKind kind;
    bool linear;     // linearKernel set
    float expected;  // output for a constant 1.5 through unit-gain sections
};

class Knees : public testing::TestWithParam<KneeCase>
{
};

// Sections that pass their input unchanged show where a type's knee sits:
// 1.5 leaves a 0.6 knee as 1.3 and a 0.7 knee as 1.35.
TEST_P(Knees, SitWhereTheTypeSaysOnBothPaths)
{
    const KneeCase& c = GetParam();
    for (bool vectorPath : {true, false})
    {
        std::optional<ScopedPlainPath> plain;
        if (!vectorPath)
            plain.emplace();
        FilterRig rig(c.kind, 0.5f, 0.0f, 2);
        SectionCoefficients* sections;
        int count;
        if (c.kind == FilterKind::LP6)
        {
            auto& f = rig.As<SixPoleLowpass>();
            sections = f.sections, count = 3;
            f.outputLevel = 1.0f;
        }
        else
        {
            auto& f = rig.As<FourPoleFilter>();
            sections = f.sections, count = 2;
            f.outputLevel = 1.0f;
            f.linearKernel = c.linear ? 1 : 0;
        }
        for (int s = 0; s < count; ++s)
            sections[s] = SectionCoefficients{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        rig.buffers.Fill(1.5f);
        rig.Block(32);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(rig.buffers[ch][31], c.expected, 1e-6f)
                << NameOf(c.kind) << (c.linear ? " linear" : "") << (vectorPath ? " vector" : " plain");
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Knees,
                         testing::Values(KneeCase{FilterKind::LP4, false, 1.3f}, KneeCase{FilterKind::LP4, true, 1.5f},
                                         KneeCase{FilterKind::HP4, false, 1.3f}, KneeCase{FilterKind::HP4, true, 1.5f},
                                         KneeCase{FilterKind::BP4, false, 1.3f}, KneeCase{FilterKind::BR4, false, 3.0f},
                                         KneeCase{FilterKind::VOWEL_A, false, 3.0f},
                                         KneeCase{FilterKind::VOWEL_B, false, 3.0f},
                                         KneeCase{FilterKind::LP6, false, 1.35f}));

TEST(FourPoleFilters, HighPassKneeIsWhatTheFirstSectionKeepsAsItsInput)
{
    FilterRig hp(FilterKind::HP4, 0.5f, 0.0f);
    hp.buffers[0][0] = 1.5f;
    hp.Block(1);
    EXPECT_NEAR(hp.As<FourPoleFilter>().state[0][0], 1.3f, 1e-6f);
    // The six-pole knee after the second section feeds the third.
    FilterRig six(FilterKind::LP6, 0.5f, 0.0f);
    auto& f = six.As<SixPoleLowpass>();
    for (SectionCoefficients& s : f.sections)
        s = SectionCoefficients{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    six.buffers[0][0] = 1.5f;
    six.Block(1);
    EXPECT_NEAR(f.state[0][4], 1.35f, 1e-6f); // x[n-1] of section 3
    EXPECT_NEAR(f.state[0][8], 1.35f, 1e-6f); // y[n-1] of section 2
}

TEST(FourPoleFilters, UpdateCoefficientsClearsTheLinearSwitchExceptInVowels)
{
    for (FilterKind kind : {FilterKind::LP4, FilterKind::HP4, FilterKind::BP4, FilterKind::BR4, FilterKind::VOWEL_A})
    {
        FilterRig rig(kind, 0.5f, 0.0f);
        auto& f = rig.As<FourPoleFilter>();
        f.linearKernel = 1;
        f.UpdateCoefficients(0.4f, 0.2f);
        EXPECT_EQ(f.linearKernel, kind == FilterKind::VOWEL_A ? 1 : 0) << NameOf(kind);
    }
}

// A filter built in reused pool memory starts with its knee in play: the
// linear switch does not inherit what the storage held.
TEST(FourPoleFilters, ConstructionInDirtyStorageLeavesTheKneeOn)
{
    void* storage = std::aligned_alloc(16, (sizeof(FourPoleLowpass) + 15) & ~size_t(15));
    std::memset(storage, 0xA5, sizeof(FourPoleLowpass));
    auto* filter = new (storage) FourPoleLowpass();
    EXPECT_EQ(filter->linearKernel, 0);
    // Unit sections and 1.5 in: the knee turns it into 1.3.
    Channels buffer(1);
    filter->SetSampleRate(44100.0f);
    filter->SetChannelCount(1);
    filter->SetInput(buffer[0], 0);
    filter->SetOutput(buffer[0], 0);
    filter->Update();
    for (SectionCoefficients& s : filter->sections)
        s = SectionCoefficients{0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    buffer.Fill(1.5f);
    filter->SetBlockLength(8);
    filter->Process(0, true);
    EXPECT_NEAR(buffer[0][7], 1.3f, 1e-6f);
    filter->~FourPoleLowpass();
    std::free(storage);
}

} // namespace
