// The General MIDI voices' low-pass filters in the eight-frame block form
// against the exact recursion, measured on whole songs: quaverly-render's
// own code renders each song to a 32-bit float WAV file with the content
// built from the installed SoundFont, once with the block form on and once
// off. Every voice carries a two-pole low-pass, many with a cutoff that an
// envelope moves every control step, and the reverb, chorus and output
// stages pass the difference on. The two renders differ by at most 1e-5 of
// the song's peak (a third of a 16-bit step at full scale) and by at least
// 100 dB less than the song in RMS. (Both forms compute in double precision
// and round to float where the same histories and outputs are kept, so the
// renders are nearly always the same samples; the kernels' own tests show
// which form runs.) Without the SoundFont the test skips.

#include "engine/dsp/SectionLoops.h"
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

class FilterBlockFormRender : public gmtest::ContentRender
{
protected:
    void TearDown() override { SetSectionBlockFormEnabled(true); }

    std::vector<float> Render(const fs::path& song, bool blockForm)
    {
        SetSectionBlockFormEnabled(blockForm);
        return gmtest::FloatSamples(
            RenderBytes(song, {"-q", "-b", "32", "--threads", "1"},
                        song.stem().string() + (blockForm ? "-block.wav" : "-exact.wav")));
    }
};

TEST_F(FilterBlockFormRender, SongsStayWithinTheBoundOfTheExactFilters)
{
    for (const fs::path& song : {fs::path(QUAVERLY_GM_FIXTURES) / "all16.mid",
                                 fs::path(QUAVERLY_GM_FIXTURES).parent_path() / "gm-demo.mid"})
    {
        SCOPED_TRACE(song.filename().string());
        const std::vector<float> exact = Render(song, false);
        const std::vector<float> block = Render(song, true);
        ASSERT_GT(exact.size(), 44100u);
        ASSERT_EQ(exact.size(), block.size());
        double peak = 0.0, worst = 0.0, energy = 0.0, error = 0.0;
        for (size_t i = 0; i < exact.size(); ++i)
        {
            const double d = static_cast<double>(block[i]) - exact[i];
            peak = std::max(peak, std::fabs(static_cast<double>(exact[i])));
            worst = std::max(worst, std::fabs(d));
            energy += static_cast<double>(exact[i]) * exact[i];
            error += d * d;
        }
        // The song sounds: silence would match anything.
        ASSERT_GT(peak, 0.01);
        const double below = 10.0 * std::log10(energy / std::max(error, 1e-300));
        SCOPED_TRACE(testing::Message() << "peak difference " << worst / peak << " of the peak, RMS " << below
                                        << " dB below the song's");
        EXPECT_LE(worst, 1e-5 * peak);
        EXPECT_GE(below, 100.0);
    }
}

} // namespace
