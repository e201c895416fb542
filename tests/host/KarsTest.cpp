// The host against a real third-party instrument: Kars, the plucked-string
// synthesizer of Debian's dpf-plugins-vst.

#include "host/VstHost.h"

#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <span>
#include <vector>

namespace
{

using host::HostSettings;
using host::TimedMidi;
using host::VstHost;

const std::filesystem::path KARS_PATH = "/usr/lib/vst/Kars-vst.so";
constexpr double RATE = 48000.0;

std::unique_ptr<VstHost> LoadKars()
{
    HostSettings settings;
    settings.sampleRate = RATE;
    settings.blockSize = 256;
    host::HostError error;
    auto loaded = VstHost::Load(KARS_PATH, settings, error);
    EXPECT_TRUE(loaded) << error.message;
    return loaded;
}

std::vector<float> RenderKars(VstHost& kars, const std::vector<TimedMidi>& events, int64_t frames)
{
    std::vector<std::vector<float>> out;
    host::HostError error;
    EXPECT_TRUE(kars.RenderToBuffers(events, frames, out, error)) << error.message;
    EXPECT_GE(out.size(), 1u);
    return out.empty() ? std::vector<float>{} : out[0];
}

double KeyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// Two passes of a band-pass filter around `hz` (quality 4), so the zero
// crossings of a tone rich in harmonics follow its fundamental. A steady tone
// keeps its own frequency through the filter, wherever it lies in the band.
std::vector<float> BandPass(std::span<const float> x, double hz, double rate)
{
    const double w0 = 2.0 * std::acos(-1.0) * hz / rate;
    const double alpha = std::sin(w0) / (2.0 * 4.0);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : y)
        {
            double in = v;
            double out = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            v = static_cast<float>(out);
        }
    }
    return y;
}

// Kars sizes its string to whole samples and plays one to two samples of
// period long, so its upper keys are flat by more than 1 %; these keys stay
// well inside the tolerance.
class KarsPitch : public testing::TestWithParam<int>
{
};

TEST_P(KarsPitch, ARenderedNoteIsAudibleAtItsPitch)
{
    if (!std::filesystem::exists(KARS_PATH))
        GTEST_SKIP() << KARS_PATH << " is not installed (Debian package dpf-plugins-vst)";
    auto kars = LoadKars();
    ASSERT_TRUE(kars);
    const int key = GetParam();
    const int64_t length = static_cast<int64_t>(RATE); // 1 s
    std::vector<float> out =
        RenderKars(*kars, {TimedMidi::NoteOn(0, 0, key, 100), TimedMidi::NoteOff(length * 8 / 10, 0, key)}, length);
    ASSERT_EQ(out.size(), static_cast<size_t>(length));

    // Audible: well above -40 dBFS at its peak and over its first half second.
    std::span<const float> all(out);
    EXPECT_GT(testsupport::ToDb(testsupport::Peak(all)), -40.0);
    EXPECT_GT(testsupport::ToDb(testsupport::Rms(all.subspan(0, length / 2))), -50.0);

    // Measure the fundamental after the pluck, once the filter has settled.
    std::vector<float> filtered = BandPass(all.subspan(static_cast<size_t>(RATE * 0.05)), KeyHz(key), RATE);
    std::span<const float> settled = std::span<const float>(filtered).subspan(static_cast<size_t>(RATE * 0.1),
                                                                            static_cast<size_t>(RATE * 0.4));
    const double hz = testsupport::EstimateFrequency(settled, RATE);
    EXPECT_NEAR(hz, KeyHz(key), KeyHz(key) * 0.01) << "key " << key;
}

INSTANTIATE_TEST_SUITE_P(Keys, KarsPitch, testing::Values(33, 40, 45, 48, 55));

TEST(Kars, ANoteStartsAtItsFrame)
{
    if (!std::filesystem::exists(KARS_PATH))
        GTEST_SKIP() << KARS_PATH << " is not installed (Debian package dpf-plugins-vst)";
    // Both start frames lie inside a block, not on its first frame.
    for (int64_t start : {int64_t(1000), int64_t(12345)})
    {
        auto kars = LoadKars(); // a fresh instance: silent until the note
        ASSERT_TRUE(kars);
        std::vector<float> out = RenderKars(
            *kars, {TimedMidi::NoteOn(start, 0, 60, 110), TimedMidi::NoteOff(start + 4800, 0, 60)}, start + 9600);
        ASSERT_EQ(out.size(), static_cast<size_t>(start + 9600));
        std::span<const float> all(out);
        EXPECT_EQ(testsupport::Peak(all.subspan(0, static_cast<size_t>(start))), 0.0f) << start;
        long onset = testsupport::FindOnset(all, 1e-4f);
        EXPECT_GE(onset, start);
        EXPECT_LE(onset, start + 48) << "more than 1 ms late"; // a pluck sounds at once
    }
}

} // namespace
