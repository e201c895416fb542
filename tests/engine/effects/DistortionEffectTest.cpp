#include "engine/effects/DistortionEffect.h"

#include "engine/effects/CurveKernels.h"
#include "tests/engine/effects/EffectRig.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <complex>

namespace
{

using namespace effecttest;

constexpr int TUBE = DistortionEffect::MODEL_TUBE;
constexpr int TRANSISTOR = DistortionEffect::MODEL_TRANSISTOR;

struct DistortionRig : Rig<DistortionEffect>
{
    explicit DistortionRig(int model, float drive, float damping = 0.0f, int channels = 1,
                           float rate = 44100.0f)
        : Rig(channels, rate)
    {
        DistortionParams settings;
        settings.type = model;
        settings.drive = drive;
        settings.damping = damping;
        fx->ApplySettings(settings);
    }
};

struct CurveCase
{
    int model;
    float drive;
    float x;
    float y;
    double tolerance;
};

// The curve alone, before the filters, through the kernel table.
float Curve(const CurveCase& c)
{
    float in[5] = {c.x, c.x, c.x, c.x, c.x};
    float out[5] = {};
    const CurveKernels& kernels = CurveKernelTable();
    if (c.model == TRANSISTOR)
        kernels.transistor(in, out, 5, TransistorCurve::For(c.drive));
    else
        kernels.tube(in, out, 5, TubeCurve::For(c.drive));
    EXPECT_EQ(out[0], out[4]); // the vector groups and the leftover agree
    return out[0];
}

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << (c.model == TRANSISTOR ? "transistor" : "tube") << " drive " << c.drive << ", x " << c.x;
}

class DistortionCurve : public testing::TestWithParam<std::tuple<CurveCase, bool>>
{
};

TEST_P(DistortionCurve, SamplesFollowTheModelsCurve)
{
    const auto [c, vector] = GetParam();
    std::optional<ScopedPlainPath> plain;
    if (!vector)
        plain.emplace();
    EXPECT_NEAR(Curve(c), c.y, c.tolerance) << "model " << c.model << " drive " << c.drive << " x " << c.x;
}

INSTANTIATE_TEST_SUITE_P(
    Points, DistortionCurve,
    testing::Combine(
        testing::Values(
            CurveCase{TUBE, 1.0f, 0.5f, 0.984375f, 1e-6}, CurveCase{TUBE, 1.0f, -0.5f, -0.421875f, 1e-6},
            CurveCase{TUBE, 0.6f, 1.0f, 1.0f, 1e-6}, CurveCase{TUBE, 0.6f, -1.0f, -1.0f, 1e-6},
            CurveCase{TUBE, 0.5f, 2.0f, 1.444444f, 1e-5},
            CurveCase{TUBE, 0.2f, 0.3f, 0.3f, 0.0}, // the positive half waits for 0.25
            CurveCase{TUBE, 0.0f, -0.3f, -0.3f, 0.0}, CurveCase{TRANSISTOR, 1.0f, 0.01f, 0.131326f, 1e-6},
            CurveCase{TRANSISTOR, 1.0f, -0.01f, -3.90625e-05f, 1e-10},
            CurveCase{TRANSISTOR, 1.0f, 0.5f, 0.5f, 0.0}, CurveCase{TRANSISTOR, 1.0f, -0.5f, -0.5f, 0.0},
            CurveCase{TRANSISTOR, 1.0f, 0.0001f, 0.0256f, 1e-9}, // x thr 4096 below 2^-12
            CurveCase{TRANSISTOR, 0.0f, 0.1f, 0.1f, 1e-7}),
        testing::Bool()));

TEST(Distortion, TheDcBlockerSitsAt15HzWithUnityAtNyquist)
{
    DistortionRig rig(TUBE, 0.0f);
    const DcBlocker& s = rig.fx->dcBlocker;
    const auto Magnitude = [&](double hz)
    {
        const std::complex<double> z = std::polar(1.0, -2.0 * PI * hz / 44100.0);
        return std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 - s.a1 * z - s.a2 * z * z));
    };
    EXPECT_NEAR(Magnitude(15.0), 0.709, 2e-3);
    EXPECT_NEAR(Magnitude(22050.0), 1.0, 1e-4);

    // Measured: a 15 Hz tone loses about 3 dB, a DC offset fades away.
    const Signal tone = rig.RunMono(Sine(15.0, 0.5, 44100 * 3), 1024);
    EXPECT_NEAR(Amplitude(tone, 44100, 15.0) / 0.5, 0.709, 0.01);
    DistortionRig offset(TUBE, 0.0f);
    const Signal out = offset.RunMono(Constant(0.5f, 44100), 1024);
    EXPECT_LT(std::fabs(out.back()), 1e-5f);
}

TEST(Distortion, TheDcBlockerAddsNoRumbleOfItsOwn)
{
    // A loud tone far above the corner: what the blocker leaves below 15 Hz
    // is its own rounding, which must stay far below hearing.
    DistortionRig rig(TUBE, 0.0f);
    const Signal out = rig.RunMono(Sine(1000.0, 0.9, 44100 * 2), 1024);
    Signal low(out.size());
    double sum = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // A running mean over 441 frames: a low-pass near 100 Hz that holds
        // nothing of the 1 kHz tone (ten whole periods).
        sum += out[i] - (i >= 441 ? out[i - 441] : 0.0f);
        low[i] = static_cast<float>(sum / 441.0);
    }
    EXPECT_LT(testsupport::Peak(std::span<const float>(low.data() + 44100, 44100)), 1e-6f);
}

TEST(Distortion, DampingDarkensTheSound)
{
    const Signal in = Sine(12000.0, 0.5, 8192);
    DistortionRig open(TUBE, 0.0f, 0.0f);
    DistortionRig dark(TUBE, 0.0f, 1.0f);
    const double openLevel = Amplitude(open.RunMono(in), 4096, 12000.0);
    const double darkLevel = Amplitude(dark.RunMono(in), 4096, 12000.0);
    EXPECT_GT(openLevel, 0.4);
    EXPECT_LT(darkLevel, 0.5 * openLevel);
}

TEST(Distortion, AModulationBufferSplitsTheBlockOnTheControlGrid)
{
    // Drive 0 (the identity) for 20 frames, then a buffer that asks for 1
    // and then 0 again: the bent frames are exactly those of the middle
    // piece (12 .. 43).
    DistortionRig rig(TUBE, 0.0f);
    rig.RunMono(Constant(0.5f, 20), 20);
    const float steps[] = {1.0f, 0.0f, 0.0f};
    rig.fx->driveModulation = steps;
    const Signal out = rig.RunMono(Constant(0.5f, 64), 64);
    std::vector<int> jumps;
    for (int i = 1; i < 64; ++i)
        if (std::fabs(out[static_cast<size_t>(i)] - out[static_cast<size_t>(i - 1)]) > 0.2f)
            jumps.push_back(i);
    EXPECT_EQ(jumps, (std::vector<int>{12, 44}));
    EXPECT_GT(out[20], 0.9f);
    EXPECT_EQ(rig.fx->currentDrive, 0.0f);
}

TEST(Distortion, DriveIsLimitedToItsRange)
{
    struct Case
    {
        float setting;
        float offset;
        float drive;
    };
    for (const Case c : {Case{1.25f, 0.0f, 1.0f}, Case{0.5f, 1.2f, 1.0f}, Case{0.2f, -0.5f, 0.0f},
                         Case{0.5f, INFINITY, 1.0f}, Case{0.5f, -INFINITY, 0.0f}})
    {
        DistortionRig rig(TRANSISTOR, c.setting);
        rig.fx->driveModulationOffset = c.offset;
        rig.fx->parametersChanged = 1;
        const Signal out = rig.RunMono(Noise(5, 512), 128);
        EXPECT_EQ(rig.fx->currentDrive, c.drive) << c.setting << " + " << c.offset;
        EXPECT_TRUE(AllFinite(out)) << c.setting << " + " << c.offset;
    }
}

TEST(DistortionSettings, HandOverRespectsModulationAndARateChangeRestoresTheTube)
{
    DistortionEffect temporary;
    temporary.SetSampleRate(44100.0f);
    temporary.ApplySettings(DistortionParams{0.8f, 0.5f, TRANSISTOR});

    DistortionRig modulated(TUBE, 0.2f);
    const float steps[] = {0.0f, 0.0f};
    modulated.fx->driveModulation = steps;
    modulated.fx->CopySettings(temporary);
    EXPECT_EQ(modulated.fx->driveSetting, 0.8f);
    EXPECT_EQ(modulated.fx->currentDrive, 0.2f);
    EXPECT_EQ(modulated.fx->model, TRANSISTOR);
    EXPECT_EQ(modulated.fx->dampingFilter.targetCutoff, 0.8f);

    DistortionRig still(TUBE, 0.2f);
    still.fx->CopySettings(temporary);
    EXPECT_EQ(still.fx->currentDrive, 0.8f);

    still.fx->SetSampleRate(48000.0f);
    EXPECT_EQ(still.fx->model, TUBE);
}

TEST(DistortionSettings, ANewModuleAfterARateChangeAloneIsOpenNotSilent)
{
    // No settings applied yet: drive 0, and a damping low-pass that is open
    // and designed for the rate, so a tone passes at its level.
    Rig<DistortionEffect> rig(1, 48000.0f);
    const Signal out = rig.RunMono(Sine(200.0, 0.2, 48000, 48000.0), 1024);
    EXPECT_NEAR(Amplitude(out, 24000, 200.0, 48000.0), 0.2, 0.005);
}

TEST(Distortion, StaysActiveWhileTheFiltersRingOut)
{
    DistortionRig rig(TUBE, 0.5f);
    rig.RunMono(Sine(80.0, 0.9, 4096));
    EXPECT_TRUE(rig.fx->IsActive());
    rig.RunMono(Constant(0.0f, 44100 * 2), 1024);
    EXPECT_FALSE(rig.fx->IsActive());
}

// The vector path runs a resting damping filter and the DC blocker in one
// pass over the frames; it gives the plain path's bits on one to three
// channels, open and damped, while the damping glides to a new setting (the
// filters run one after the other then) and while a drive modulation splits
// the blocks into pieces.
TEST(Distortion, BothPathsGiveTheSameBitsWithTheFiltersInOnePass)
{
    const float steps[] = {0.3f, 0.0f, -0.2f, 0.1f, 0.0f, 0.4f, 0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f,
                           0.1f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f,
                           0.2f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int channels = 1; channels <= 3; ++channels)
        for (float damping : {0.0f, 0.6f})
            for (bool modulated : {false, true})
            {
                SCOPED_TRACE(testing::Message() << channels << " channels, damping " << damping
                                                << (modulated ? ", modulated" : ""));
                const auto Render = [&]
                {
                    DistortionRig rig(TUBE, 0.7f, damping, channels);
                    if (modulated)
                        rig.fx->driveModulation = steps;
                    Signals in;
                    for (int c = 0; c < channels; ++c)
                        in.push_back(Noise(static_cast<uint32_t>(50 + c), 3000, 1.2f));
                    Signals out = rig.Run(in, 1000);
                    rig.fx->dampingFilter.SetCutoffAndResonance(0.5f, 0.0f); // glides from here
                    for (const Signal& more : rig.Run(in, 1000))
                        out.push_back(more);
                    return out;
                };
                const Signals vector = Render();
                Signals plain;
                {
                    ScopedPlainPath force;
                    plain = Render();
                }
                EXPECT_TRUE(SameBits(vector, plain));
            }
}

} // namespace
