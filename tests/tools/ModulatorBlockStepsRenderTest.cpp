// General MIDI songs rendered with the modulators' block steps and with
// the per-sample arithmetic they replace: quaverly-render's own code
// renders each song to a 32-bit float WAV file with the content built from
// the installed SoundFont, each switch on and off.
// - The AHDSR envelopes' power steps (hold, decay, sustain, release) against
//   the single-precision chain: every voice's volume and modulation
//   envelopes spend most of their samples in decay and release.
// - The controllers' block form against the single-precision recursion:
//   the songs move volume, expression, pan and the pitch wheel.
// The new steps are within a single-precision rounding of the exact
// envelope or smoother, so the renders differ by the old arithmetic's own
// drift from it: at most one 16-bit step, and more than 95 dB below the
// song in RMS. One and two render threads write the same file. Without the
// SoundFont the tests skip.

#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "tests/tools/GMRenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double PEAK_BOUND = 1.0 / 32768.0;
constexpr double RMS_BELOW_DB = 95.0;

class ModulatorBlockStepsRender : public gmtest::ContentRender
{
protected:
    void TearDown() override
    {
        SetEnvelopePowerStepsEnabled(true);
        SetControllerBlockStepsEnabled(true);
    }

    std::string Render(const fs::path& song, void (*which)(bool), bool on, const char* threads)
    {
        which(on);
        const std::string bytes =
            RenderBytes(song, {"-q", "-b", "32", "--threads", threads},
                        song.stem().string() + (on ? "-steps-" : "-before-") + threads + ".wav");
        which(true);
        return bytes;
    }

    void CompareSongs(void (*which)(bool))
    {
        for (const fs::path& song : {fs::path(QUAVERLY_GM_FIXTURES) / "all16.mid",
                                     fs::path(QUAVERLY_GM_FIXTURES).parent_path() / "gm-demo.mid"})
        {
            SCOPED_TRACE(song.filename().string());
            const std::string beforeFile = Render(song, which, false, "1");
            const std::string stepsFile = Render(song, which, true, "1");
            const std::vector<float> before = gmtest::FloatSamples(beforeFile);
            const std::vector<float> steps = gmtest::FloatSamples(stepsFile);
            ASSERT_GT(before.size(), 44100u);
            ASSERT_EQ(before.size(), steps.size());
            double peak = 0.0, worst = 0.0, energy = 0.0, error = 0.0;
            for (size_t i = 0; i < before.size(); ++i)
            {
                const double d = static_cast<double>(steps[i]) - before[i];
                peak = std::max(peak, std::fabs(static_cast<double>(before[i])));
                worst = std::max(worst, std::fabs(d));
                energy += static_cast<double>(before[i]) * before[i];
                error += d * d;
            }
            // The song sounds: silence would match anything.
            ASSERT_GT(peak, 0.01);
            // The new steps did run.
            EXPECT_GT(gmtest::DifferingSamples(beforeFile, stepsFile), 0u);
            const double below = 10.0 * std::log10(energy / std::max(error, 1e-300));
            SCOPED_TRACE(testing::Message() << "peak difference " << worst * 32768.0 << " 16-bit steps, RMS "
                                            << below << " dB below the song's");
            EXPECT_LE(worst, PEAK_BOUND);
            EXPECT_GE(below, RMS_BELOW_DB);
            EXPECT_EQ(Render(song, which, true, "2"), stepsFile) << "two render threads write the same file";
        }
    }
};

TEST_F(ModulatorBlockStepsRender, EnvelopePowerStepsStayWithinTheBoundOfTheChainTheyReplace)
{
    CompareSongs(&SetEnvelopePowerStepsEnabled);
}

TEST_F(ModulatorBlockStepsRender, ControllerBlockStepsStayWithinTheBoundOfTheRecursionTheyReplace)
{
    CompareSongs(&SetControllerBlockStepsEnabled);
}

} // namespace
