// The one- to three-band equalisers: the position scale of their centres,
// the sound of a band, modulation through offsets and arrays, the glide of
// a handed-over centre, and the band morph.
#include "tests/engine/dsp/FilterRig.h"

#include "engine/dsp/ControlRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using namespace dsptest;

// An equaliser of `kind` on one channel at `rate`, before any band is set.
FilterRig EqRig(FilterKind kind, float rate = 44100.0f, int channels = 1)
{
    return FilterRig(MakeFilter(kind), channels, rate);
}

// The centre of a position in Hz.
double CentreHz(const EqBand& band, float position, float rate)
{
    return EqualizerBase::PositionToFraction(position, band.range) * rate;
}

// The frequency whose position is p (the inverse of the scale SetBand uses).
float HzAtPosition(const EqBand& band, double p, float rate)
{
    const double t = (std::exp(p / EqualizerBase::POSITION_NORM) - 1.0) / EqualizerBase::POSITION_CURVE;
    return static_cast<float>((band.range.low + band.range.span * t) * rate);
}

bool SameSection(const SectionCoefficients& a, const SectionCoefficients& b)
{
    return std::memcmp(&a, &b, sizeof(SectionCoefficients)) == 0;
}

TEST(Equalizer, UnitGainBandIsFlatAtEveryRate)
{
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        FilterRig rig = EqRig(FilterKind::EQ1, rate);
        auto& eq = rig.As<Eq1Band>();
        eq.SetBand(0, 250.0f, 0.5f, 1.0f);
        eq.Update();
        const SectionCoefficients& s = eq.bands[0].coefficients;
        EXPECT_NEAR(s.a0, 1.0f, 1e-7f) << rate;
        EXPECT_NEAR(s.a1, -s.b1, 1e-7f) << rate;
        EXPECT_NEAR(s.a2, -s.b2, 1e-7f) << rate;
        Channels noise(1, 2048);
        noise.FillNoise(8);
        const std::vector<float> in(noise[0], noise[0] + 2048);
        const std::vector<float> out = rig.Run(in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], in[i], 2e-6f) << rate << " Hz, frame " << i;
    }
}

struct PositionCase
{
    float rate;
    float hz;
    float position; // -1: below 1
};

class PositionScale : public testing::TestWithParam<PositionCase>
{
};

TEST_P(PositionScale, RunsFromTwentyHertzToTheTopOfTheRange)
{
    const PositionCase& c = GetParam();
    FilterRig rig = EqRig(FilterKind::EQ1, c.rate);
    auto& eq = rig.As<Eq1Band>();
    eq.SetBand(0, c.hz, 0.5f, 1.0f);
    if (c.position < 0.0f)
    {
        EXPECT_LT(eq.bands[0].position, 0.999f) << c.rate << " Hz rate, " << c.hz << " Hz";
    }
    else
        EXPECT_NEAR(eq.bands[0].position, c.position, 1e-6f) << c.rate << " Hz rate, " << c.hz << " Hz";
}

// From 40816 Hz up the range reaches 20 kHz; at 32 kHz it stops at 0.49 of
// the rate, 15680 Hz.
INSTANTIATE_TEST_SUITE_P(Rates, PositionScale,
                         testing::Values(PositionCase{40816.0f, 20.0f, 0.0f}, PositionCase{40816.0f, 20000.0f, 1.0f},
                                         PositionCase{44100.0f, 20000.0f, 1.0f}, PositionCase{96000.0f, 20.0f, 0.0f},
                                         PositionCase{96000.0f, 20000.0f, 1.0f}, PositionCase{96000.0f, 5.0f, 0.0f},
                                         PositionCase{96000.0f, 30000.0f, 1.0f}, PositionCase{32000.0f, 15680.0f, 1.0f},
                                         PositionCase{32000.0f, 16000.0f, 1.0f}, PositionCase{32000.0f, 20000.0f, 1.0f},
                                         PositionCase{32000.0f, 15000.0f, -1.0f}));

TEST(Equalizer, CentresLieWhereTheScaleTakesThemBack)
{
    struct Case
    {
        float hz;
        double centre;
    };
    for (float rate : {44100.0f, 96000.0f})
        for (const Case& c : {Case{1000.0f, 1095.1}, Case{250.0f, 265.2}, Case{7500.0f, 8074.3}})
        {
            FilterRig rig = EqRig(FilterKind::EQ1, rate);
            auto& eq = rig.As<Eq1Band>();
            eq.SetBand(0, c.hz, 0.5f, 1.0f);
            EXPECT_NEAR(CentreHz(eq.bands[0], eq.bands[0].position, rate), c.centre, 0.06) << c.hz << " at " << rate;
        }
}

TEST(Equalizer, BandPeaksAtItsCentreWithTheSquareOfItsAmplitude)
{
    FilterRig rig = EqRig(FilterKind::EQ1);
    rig.As<Eq1Band>().SetBand(0, 1000.0f, 0.5f, 2.0f);
    rig.filter->Update();
    EXPECT_NEAR(MeasureGain(rig, 1095.1), 4.0, 0.01);
    const double centre = MeasureGain(rig, 1095.1);
    EXPECT_LT(MeasureGain(rig, 1040.0), centre);
    EXPECT_LT(MeasureGain(rig, 1150.0), centre);
    EXPECT_NEAR(MeasureGain(rig, 0.0), 1.0, 1e-4);
    EXPECT_NEAR(MeasureGain(rig, 22050.0), 1.0, 1e-4);
}

// Bandwidth b is 2 b sin w / w octaves between the points where the gain
// stands half way (in dB) to the peak: about an octave for b = 0.5
// (Q = sqrt 2) at low centres.
TEST(Equalizer, BandwidthIsTheSpanBetweenTheHalfGainPoints)
{
    for (float b : {0.5f, 1.5f})
    {
        FilterRig rig = EqRig(FilterKind::EQ1);
        rig.As<Eq1Band>().SetBand(0, 1000.0f, b, 2.0f);
        rig.filter->Update();
        const double centre = CentreHz(rig.As<Eq1Band>().bands[0], rig.As<Eq1Band>().bands[0].position, 44100.0f);
        const auto edge = [&](double lo, double hi, bool rising)
        {
            for (int step = 0; step < 16; ++step)
            {
                const double mid = std::sqrt(lo * hi);
                const bool above = MeasureGain(rig, mid) > 2.0;
                if (above == rising)
                    hi = mid;
                else
                    lo = mid;
            }
            return std::sqrt(lo * hi);
        };
        const double low = edge(centre / 16.0, centre, true), high = edge(centre, centre * 8.0, false);
        const double w = 2.0 * PI * centre / 44100.0;
        EXPECT_NEAR(std::log2(high / low), 2.0 * b * std::sin(w) / w, 0.005 * 2.0 * b) << "b " << b;
    }
}

// A gain of 0 or below has no meaning for the design (it divides by it);
// such a band cuts like the lowest modulated gain, 0.125.
TEST(Equalizer, GainAtOrBelowZeroCutsAsTheLowestGain)
{
    for (float gain : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        FilterRig rig = EqRig(FilterKind::EQ1);
        auto& eq = rig.As<Eq1Band>();
        eq.SetBand(0, 1000.0f, 0.5f, gain);
        eq.Update();
        EXPECT_EQ(eq.bands[0].bandGain, 0.125f);
        EXPECT_NEAR(MeasureGain(rig, 1095.1), 1.0 / 64.0, 1e-3) << gain;
        // A glide designs from the band's gain too.
        FilterRig temp = EqRig(FilterKind::EQ1);
        temp.As<Eq1Band>().SetBand(0, 3000.0f, 0.5f, gain);
        eq.CopySettings(*temp.filter);
        rig.Run(std::vector<float>(4096, 0.1f));
        EXPECT_TRUE(std::isfinite(eq.bands[0].coefficients.a0)) << gain;
    }
}

struct OffsetCase
{
    float gain, bandwidth;
    float gainOffset, bandwidthOffset, frequencyOffset;
    float effectiveGain, effectiveBandwidth, positionShift;
};

class Offsets : public testing::TestWithParam<OffsetCase>
{
};

TEST_P(Offsets, ApplyInTheNextBlockWithinTheirLimits)
{
    const OffsetCase& c = GetParam();
    FilterRig rig = EqRig(FilterKind::EQ2);
    auto& eq = rig.As<Eq2Band>();
    eq.SetBand(0, 200.0f, 0.8f, 1.0f);
    eq.SetBand(1, 1000.0f, c.bandwidth, c.gain);
    eq.Update();
    eq.Reset();
    eq.SetGainOffset(1, eq.GetGainOffset(1) + c.gainOffset);
    eq.SetBandwidthOffset(1, eq.GetBandwidthOffset(1) + c.bandwidthOffset);
    eq.SetFrequencyOffset(1, eq.GetFrequencyOffset(1) + c.frequencyOffset);
    EXPECT_EQ(eq.bandsChanged, 1);
    const SectionCoefficients untouched = eq.bands[0].coefficients;
    rig.Block(256);
    EXPECT_EQ(eq.bandsChanged, 0);
    const EqBand& band = eq.bands[1];
    EXPECT_NEAR(band.effectiveGain, c.effectiveGain, 2e-5f * c.effectiveGain); // the series, not e^x
    EXPECT_NEAR(band.effectiveBandwidth, c.effectiveBandwidth, 1e-5f);
    EXPECT_NEAR(band.effectivePosition, std::min(band.position + c.positionShift, 1.0f), 1e-6f);
    EXPECT_TRUE(SameSection(eq.bands[0].coefficients, untouched));
    eq.Reset();
    EXPECT_EQ(eq.GetGainOffset(1), 0.0f);
    EXPECT_EQ(eq.GetBandwidthOffset(1), 0.0f);
    EXPECT_EQ(eq.GetFrequencyOffset(1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, Offsets,
    testing::Values(OffsetCase{1.5f, 0.5f, 1.0f, 0.0f, 0.0f, 6.0f, 0.5f, 0.0f},     // x 4
                    OffsetCase{3.0f, 0.5f, 1.0f, 0.0f, 0.0f, 8.0f, 0.5f, 0.0f},     // held at 8
                    OffsetCase{1.0f, 0.5f, -2.0f, 0.0f, 0.0f, 0.125f, 0.5f, 0.0f},  // held at 0.125
                    OffsetCase{1.5f, 0.5f, 5e-6f, 0.0f, 0.0f, 1.5f, 0.5f, 0.0f},    // too small to count
                    OffsetCase{1.0f, 0.5f, 0.0f, -1.0f, 0.0f, 1.0f, 0.3f, 0.0f},    // held at 0.3
                    OffsetCase{1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 1.85f, 0.0f},    // + 1.35
                    OffsetCase{1.0f, 0.5f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.25f},    // half the offset
                    OffsetCase{1.0f, 0.5f, 0.0f, 0.0f, 2.0f, 1.0f, 0.5f, 1.0f}));   // up to the top

TEST(Equalizer, GainOffsetIsHeardAtTheCentre)
{
    FilterRig rig = EqRig(FilterKind::EQ1);
    auto& eq = rig.As<Eq1Band>();
    eq.SetBand(0, 1000.0f, 0.5f, 1.5f);
    eq.Update();
    eq.SetGainOffset(0, 1.0f);
    rig.Block(64);
    // Without new offsets the modulated coefficients stay.
    EXPECT_NEAR(MeasureGain(rig, 1095.1), 36.0, 0.1);
}

// Entry k of a band's array belongs to the k-th update of the block; the
// centre does not glide while the band is modulated.
TEST(Equalizer, ModulationArraysAreReadOneEntryPerUpdate)
{
    FilterRig rig = EqRig(FilterKind::EQ2);
    auto& eq = rig.As<Eq2Band>();
    eq.SetBand(0, 300.0f, 0.5f, 1.0f);
    eq.SetBand(1, 3000.0f, 0.5f, 2.0f);
    eq.Update();
    std::vector<float> frequency(static_cast<size_t>(ModulationTickCount(1024)));
    for (size_t k = 0; k < frequency.size(); ++k)
        frequency[k] = 0.001f * static_cast<float>(k);
    std::vector<float> gain(frequency.size(), 1.0f);
    eq.bands[1].frequencyModulation = frequency.data();
    eq.bands[0].gainModulation = gain.data();
    eq.framesSinceUpdate = 20;
    eq.SetFrequencyOffset(1, 0.1f); // a change pending: one update more
    const float position = eq.bands[1].position;
    rig.Block(1024);
    EXPECT_NEAR(eq.bands[1].effectivePosition, position + 0.5f * (0.1f + frequency.back()), 1e-6f);
    EXPECT_NEAR(eq.bands[0].effectiveGain, 4.0f, 1e-4f); // the exponential series, not e^x
    EXPECT_EQ(eq.bands[1].position, position);

    // Arrays alone: one update per control step, from the first step on.
    eq.Reset();
    rig.Block(12);
    rig.Block(1024);
    EXPECT_NEAR(eq.bands[1].effectivePosition, position + 0.5f * frequency[31], 1e-6f);
}

// ---- settings hand-over ----

struct HandOver
{
    explicit HandOver(float shift)
        : live(EqRig(FilterKind::EQ1)), temp(EqRig(FilterKind::EQ1)), eq(live.As<Eq1Band>()),
          source(temp.As<Eq1Band>())
    {
        eq.SetBand(0, 1000.0f, 0.5f, 2.0f);
        eq.Update();
        start = eq.bands[0].position;
        source.SetBand(0, HzAtPosition(eq.bands[0], start + shift, 44100.0f), 0.7f, 1.5f);
    }

    FilterRig live, temp;
    Eq1Band& eq;
    Eq1Band& source;
    float start = 0.0f;
};

TEST(Equalizer, NewCentreGlidesOnePercentPerControlStep)
{
    HandOver h(0.002f);
    const float delta = h.source.bands[0].position - h.start;
    ASSERT_NEAR(delta, 0.002f, 1e-6f);
    const SectionCoefficients before = h.eq.bands[0].coefficients;
    h.eq.CopySettings(h.source);
    EXPECT_TRUE(SameSection(h.eq.bands[0].coefficients, before));
    EXPECT_EQ(h.eq.bands[0].targetPosition, h.source.bands[0].position);
    EXPECT_EQ(h.eq.bands[0].bandGain, 1.5f);
    int ticks = 0;
    while (std::fabs(h.eq.bands[0].targetPosition - h.eq.bands[0].position) > 1e-5f && ticks < 2000)
    {
        h.live.Block(32);
        ++ticks;
        EXPECT_EQ(h.eq.gliding, 1);
        ASSERT_NEAR(h.eq.bands[0].targetPosition - h.eq.bands[0].position, delta * std::pow(0.99, ticks), 2e-6)
            << "tick " << ticks;
        if (ticks == 68)
        {
            EXPECT_GT(h.eq.bands[0].targetPosition - h.eq.bands[0].position, 0.5f * delta);
        }
        if (ticks == 69)
        {
            EXPECT_LT(h.eq.bands[0].targetPosition - h.eq.bands[0].position, 0.5f * delta);
        }
    }
    EXPECT_NEAR(ticks, std::log(1e-5 / 0.002) / std::log(0.99), 3.0);
    h.live.Block(32);
    EXPECT_EQ(h.eq.gliding, 0);
    // The glide designed from the new bandwidth and gain on its way.
    EXPECT_EQ(h.eq.bands[0].effectiveGain, 1.5f);
    EXPECT_EQ(h.eq.bands[0].effectiveBandwidth, 0.7f);
}

TEST(Equalizer, SmallCentreChangeTakesTheNewSoundAtOnce)
{
    HandOver h(0.0005f);
    h.eq.CopySettings(h.source);
    EXPECT_TRUE(SameSection(h.eq.bands[0].coefficients, h.source.bands[0].coefficients));
    EXPECT_EQ(h.eq.bands[0].position, h.start);
    h.live.Block(256);
    EXPECT_EQ(h.eq.gliding, 0);
    EXPECT_TRUE(SameSection(h.eq.bands[0].coefficients, h.source.bands[0].coefficients));
    // The bandwidth and gain behind those coefficients came over too: a
    // modulation designs from them.
    h.eq.SetGainOffset(0, 0.0f);
    h.live.Block(32);
    EXPECT_NEAR(h.eq.bands[0].effectiveGain, 1.5f, 1e-6f);
    EXPECT_EQ(h.eq.bands[0].effectiveBandwidth, 0.7f);
}

TEST(Equalizer, PendingOffsetsPauseAGlide)
{
    HandOver h(0.05f);
    h.eq.CopySettings(h.source);
    h.live.Block(32);
    const float moved = h.eq.bands[0].position;
    EXPECT_GT(moved, h.start);
    h.eq.SetGainOffset(0, 0.0f);
    h.live.Block(64);
    EXPECT_EQ(h.eq.gliding, 0);
    EXPECT_EQ(h.eq.bands[0].position, moved);
    h.live.Block(32);
    EXPECT_EQ(h.eq.gliding, 1);
    EXPECT_GT(h.eq.bands[0].position, moved);
}

// A band gliding to an older target that gets a setting close to where it
// stands stays there, rather than carrying on to the older target.
TEST(Equalizer, SettingNearAGlidingBandEndsItsGlide)
{
    HandOver h(0.05f);
    h.eq.CopySettings(h.source);
    for (int t = 0; t < 10; ++t)
        h.live.Block(32);
    const float here = h.eq.bands[0].position;
    FilterRig again = EqRig(FilterKind::EQ1);
    auto& near = again.As<Eq1Band>();
    near.SetBand(0, HzAtPosition(h.eq.bands[0], here + 0.0003, 44100.0f), 0.5f, 2.0f);
    h.eq.CopySettings(*again.filter);
    for (int b = 0; b < 50; ++b)
        h.live.Block(1024);
    EXPECT_EQ(h.eq.bands[0].position, here);
    EXPECT_TRUE(SameSection(h.eq.bands[0].coefficients, near.bands[0].coefficients));
}

TEST(Equalizer, ModulatedBandTakesTheSettingsAndDesignsAtItsNextStep)
{
    HandOver h(0.05f);
    std::vector<float> none(static_cast<size_t>(ModulationTickCount(64)), 0.0f);
    h.eq.bands[0].gainModulation = none.data();
    h.eq.CopySettings(h.source);
    EXPECT_EQ(h.eq.bands[0].position, h.source.bands[0].position);
    h.live.Block(64);
    EXPECT_TRUE(SameSection(h.eq.bands[0].coefficients, h.source.bands[0].coefficients));
}

TEST(Equalizer, ThreeBandsMorphTheFirstBetweenTheOthers)
{
    FilterRig three = EqRig(FilterKind::EQ3);
    auto& eq = three.As<Eq3Band>();
    eq.SetBand(0, 100.0f, 0.4f, 0.5f);
    eq.SetBand(1, 1000.0f, 0.8f, 2.0f);
    eq.SetBand(2, 8000.0f, 1.2f, 3.0f);
    const SectionCoefficients second = eq.bands[1].coefficients, third = eq.bands[2].coefficients;
    EXPECT_TRUE(eq.MorphBands(0.25f));
    const SectionCoefficients& first = eq.bands[0].coefficients;
    EXPECT_FLOAT_EQ(first.a0, 0.75f * third.a0 + 0.25f * second.a0);
    EXPECT_FLOAT_EQ(first.a1, 0.75f * third.a1 + 0.25f * second.a1);
    EXPECT_FLOAT_EQ(first.a2, 0.75f * third.a2 + 0.25f * second.a2);
    EXPECT_FLOAT_EQ(first.b1, 0.75f * third.b1 + 0.25f * second.b1);
    EXPECT_FLOAT_EQ(first.b2, 0.75f * third.b2 + 0.25f * second.b2);
    EXPECT_TRUE(SameSection(eq.bands[1].coefficients, second));

    for (FilterKind kind : {FilterKind::EQ1, FilterKind::EQ2})
    {
        FilterRig rig = EqRig(kind);
        auto& other = dynamic_cast<EqualizerBase&>(*rig.filter);
        other.SetBand(0, 500.0f, 0.5f, 2.0f);
        double before[8], after[8];
        rig.filter->GetMagnitudeResponse(before, 8);
        EXPECT_FALSE(other.MorphBands(0.25f)) << NameOf(kind);
        rig.filter->GetMagnitudeResponse(after, 8);
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0) << NameOf(kind);
    }
}

// ---- flat bands ----

// Every band of `eq` at amplitude `amplitude`, centres spread over the range.
void SetEveryBand(EqualizerBase& eq, int bands, float amplitude)
{
    const float centres[] = {120.0f, 1500.0f, 7000.0f};
    for (int b = 0; b < bands; ++b)
        eq.SetBand(b, centres[b], 0.5f + 0.3f * static_cast<float>(b), amplitude);
}

int BandsOf(FilterKind kind)
{
    return kind == FilterKind::EQ1 ? 1 : kind == FilterKind::EQ2 ? 2 : 3;
}

// Blocks of uneven lengths (one frame among them) on two channels of
// noise, written and added to: every sample is the input's, bit for bit.
TEST(FlatEqualizer, PassesItsInputThroughUnchanged)
{
    for (FilterKind kind : {FilterKind::EQ1, FilterKind::EQ2, FilterKind::EQ3})
        for (bool replace : {true, false})
        {
            FilterRig rig = EqRig(kind, 44100.0f, 2);
            auto& eq = rig.As<EqualizerBase>();
            SetEveryBand(eq, BandsOf(kind), 1.0f);
            eq.Update();
            uint32_t seed = 3;
            for (int frames : {1024, 333, 1, 2, 700})
            {
                rig.buffers.FillNoise(seed++);
                Channels in(2, 1024);
                in.CopyFrom(rig.buffers);
                rig.Block(frames, replace);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < frames; ++i)
                    {
                        // Added in place, the input doubles (exactly).
                        const float expected = replace ? in[c][i] : 2.0f * in[c][i];
                        ASSERT_EQ(rig.buffers[c][i], expected)
                            << NameOf(kind) << (replace ? " written" : " added") << ", block of " << frames
                            << ", channel " << c << ", frame " << i;
                    }
            }
        }
}

// A band that leaves flat after the equaliser passed its input through
// sounds as one that was running all along: compared with a band a hair
// off flat (whose sections ran every block), from the first frame on.
TEST(FlatEqualizer, BandLeavingFlatStartsWhereARunningBandWouldBe)
{
    FilterRig flat = EqRig(FilterKind::EQ3);
    FilterRig running = EqRig(FilterKind::EQ3);
    auto& a = flat.As<Eq3Band>();
    auto& b = running.As<Eq3Band>();
    SetEveryBand(a, 3, 1.0f);
    SetEveryBand(b, 3, 1.0000001f);
    a.Update();
    b.Update();
    const std::vector<float> tone = Tone(150.0, 44100.0, 6144, 0.5f);
    const std::vector<float> first(tone.begin(), tone.begin() + 4096), next(tone.begin() + 4096, tone.end());
    flat.Run(first);
    running.Run(first);
    // Both boost the low band by 12 dB in the middle of the tone.
    a.SetBand(0, 120.0f, 0.5f, 2.0f);
    b.SetBand(0, 120.0f, 0.5f, 2.0f);
    const std::vector<float> x = flat.Run(next, 256);
    const std::vector<float> y = running.Run(next, 256);
    float largest = 0.0f, step = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        largest = std::max(largest, std::fabs(x[i] - y[i]));
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    EXPECT_LT(largest, 1e-5f);
    // The boosted tone moves smoothly (no step where the band came in).
    EXPECT_LT(step, 0.1f);
}

// A boosted band set flat keeps running while its ring dies away (its
// outputs still differ from the inputs in the next block), then passes the
// input through exactly.
TEST(FlatEqualizer, BandTurningFlatRingsOutBeforeItPassesThrough)
{
    FilterRig rig = EqRig(FilterKind::EQ1);
    auto& eq = rig.As<Eq1Band>();
    eq.SetBand(0, 1000.0f, 0.5f, 4.0f);
    eq.Update();
    const std::vector<float> tone = Tone(1095.1, 44100.0, 4096, 0.25f);
    rig.Run(tone);
    eq.SetBand(0, 1000.0f, 0.5f, 1.0f);
    std::vector<float> quiet(256, 0.0f);
    const std::vector<float> ring = rig.Run(quiet, 256);
    EXPECT_GT(std::fabs(ring[0]), 1e-3f) << "the ring of the boost goes on";
    std::vector<float> signal(4096);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.3 * std::sin(0.37 * static_cast<double>(i)) *
                                       std::cos(0.011 * static_cast<double>(i)));
    rig.Run(std::vector<float>(44100, 0.0f)); // a second for the ring to die
    const std::vector<float> out = rig.Run(signal);
    EXPECT_EQ(std::memcmp(out.data(), signal.data(), signal.size() * sizeof(float)), 0);
}

TEST(Equalizer, ActivityCountsTheChannelsInUseOnly)
{
    FilterRig rig = EqRig(FilterKind::EQ3, 44100.0f, 2);
    auto& eq = rig.As<Eq3Band>();
    eq.SetBand(0, 300.0f, 0.5f, 2.0f);
    eq.Update();
    EXPECT_FALSE(eq.IsActive());
    eq.bands[2].state[5][3] = 0.5f;
    EXPECT_FALSE(eq.IsActive());
    eq.bands[2].state[1][3] = 0.5f;
    EXPECT_TRUE(eq.IsActive());
    eq.Update();
    EXPECT_FALSE(eq.IsActive());
    // Band indices outside the equaliser are ignored.
    eq.SetBand(3, 500.0f, 0.5f, 2.0f);
    eq.SetGainOffset(-1, 1.0f);
    EXPECT_EQ(eq.bandsChanged, 0);
    EXPECT_EQ(eq.GetGainOffset(7), 0.0f);
}

} // namespace
