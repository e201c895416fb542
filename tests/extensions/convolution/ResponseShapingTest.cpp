/*
 * Feeds short synthetic responses (noise, a decaying exponential, two spikes) through
 * ShapeResponses and checks the length, single samples, sum or energy of what comes back. Sum and
 * Energy reduce a response to one number where resampling, gain or filtering rules out a
 * comparison sample by sample. Settings start from their defaults for each effect, so the effects
 * are tested one at a time.
 */
#include "extensions/convolution/ResponseShaping.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace
{

double Sum(const Response& r)
{
    // The initial 0.0 makes accumulate add in double; 0.0f would round to float at every step.
    return std::accumulate(r.begin(), r.end(), 0.0);
}

double Energy(const Response& r)
{
    double e = 0.0;
    for (float v : r)
        e += static_cast<double>(v) * v;
    return e;
}

} // namespace

TEST(ResponseShaping, NeutralSettingsPassAResponseAtTheInstancesRateUnchanged)
{
    const std::vector<Response> recorded{testsupport::UniformNoise(500, 1), testsupport::UniformNoise(500, 2)};
    EXPECT_EQ(ShapeResponses(recorded, 48000, 48000, ResponseSettings{}), recorded);
}

TEST(ResponseShaping, ARateChangeKeepsTheLengthInSecondsAndTheGainAtDc)
{
    struct Case
    {
        int32_t from, to;
    };
    for (const Case c : {Case{22050, 44100}, Case{48000, 44100}, Case{44100, 96000}})
    {
        // A smooth decaying response (mostly low frequencies).
        Response r(2000);
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = static_cast<float>(std::exp(-static_cast<double>(i) / 300.0));
        const Response out = ShapeResponses({r}, c.from, c.to, ResponseSettings{})[0];
        EXPECT_NEAR(static_cast<double>(out.size()), 2000.0 * c.to / c.from, 1.0) << c.from << " to " << c.to;
        // The sum is the gain at DC. From 22050 to 44100 the 2000 samples become about 4000, so
        // each must shrink to about half.
        EXPECT_NEAR(Sum(out), Sum(r), 0.01 * Sum(r)) << c.from << " to " << c.to;
    }
}

TEST(ResponseShaping, PreDelayReversalEnvelopeAndAutomaticGain)
{
    Response r(441, 0.0f);
    r[0] = 1.0f;
    r[440] = 0.5f;
    ResponseSettings s;
    s.preDelayMs = 10.0f;
    Response out = ShapeResponses({r}, 44100, 44100, s)[0];
    // 10 ms at 44100 Hz is 441 frames of silence ahead of the response.
    ASSERT_EQ(out.size(), 441u + 441u);
    EXPECT_EQ(out[441], 1.0f);
    EXPECT_EQ(out[440], 0.0f);

    s = ResponseSettings{};
    s.reverse = true;
    out = ShapeResponses({r}, 44100, 44100, s)[0];
    EXPECT_EQ(out.front(), 0.5f);
    EXPECT_EQ(out.back(), 1.0f);

    // The envelope from 0 dB at the start to -40 dB at the end.
    s = ResponseSettings{};
    s.envelopeActive = true;
    for (int k = 0; k < 8; ++k)
    {
        s.envelopeTimes[k] = static_cast<float>(k) / 7.0f;
        s.envelopeLevels[k] = -40.0f * static_cast<float>(k) / 7.0f;
    }
    out = ShapeResponses({r}, 44100, 44100, s)[0];
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    // -40 dB is a factor of 0.01, which takes the last spike from 0.5 to 0.005.
    EXPECT_NEAR(out[440], 0.005f, 1e-5f);

    s = ResponseSettings{};
    s.autoGain = true;
    const std::vector<Response> both = ShapeResponses({testsupport::UniformNoise(300, 3), testsupport::UniformNoise(300, 4)}, 44100, 44100, s);
    // Only the mean energy of the two channels is held to 1; either one alone may differ.
    EXPECT_NEAR((Energy(both[0]) + Energy(both[1])) / 2.0, 1.0, 1e-4);
}

TEST(ResponseShaping, TheLatePartStretchesAndItsFilterDarkensIt)
{
    const Response r = testsupport::UniformNoise(44100, 5);
    ResponseSettings s;
    s.crossoverMs = 100.0f;
    s.lengthRatioLr = 1.5f;
    Response out = ShapeResponses({r}, 44100, 44100, s)[0];
    // 100 ms is 4410 frames; the other 39690 stretch to 59535, 63945 in all.
    EXPECT_NEAR(static_cast<double>(out.size()), 4410.0 + 1.5 * (44100.0 - 4410.0), 2.0);
    // The early part is untouched.
    for (size_t i = 0; i < 4410; ++i)
        ASSERT_EQ(out[i], r[i]) << i;

    s = ResponseSettings{};
    s.lowPassLr = 1000.0f;
    out = ShapeResponses({r}, 44100, 44100, s)[0];
    // White noise through a 1 kHz low-pass keeps about 1000 / 22050 of its
    // energy.
    const Response late(out.begin() + 3528, out.end());
    const Response original(r.begin() + 3528, r.end());
    EXPECT_LT(Energy(late), 0.1 * Energy(original));
    // The lower bound fails a filter that silences the late part altogether.
    EXPECT_GT(Energy(late), 0.01 * Energy(original));
}
