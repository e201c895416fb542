// General MIDI songs rendered with the sine LFOs' block steps and with the
// per-sample recursion: the vibratos, the wheel's vibrato brought in
// mid-note and the modulation LFOs of the content built from the installed
// SoundFont move pitch, cutoff and level by so little that the 16-bit files
// differ by at most a step or two of the 16-bit scale. Without the
// SoundFont the tests skip.

#include "engine/dsp/SineLfo.h"
#include "tests/VODivevoUI/RenderTestSupport.h"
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

// Steps of the 16-bit scale two renders may differ by.
constexpr double PEAK_STEPS = 2.0;

class SineLfoStepsRender : public gmtest::ContentRender
{
protected:
    void TearDown() override { SetSineLfoBlockStepsEnabled(true); }

    rendertest::WaveFile Render(const fs::path& song, bool steps, const char* threads)
    {
        SetSineLfoBlockStepsEnabled(steps);
        rendertest::WaveFile wave = rendertest::ReadWave(
            RenderBytes(song, {"-q", "--threads", threads},
                        song.stem().string() + (steps ? "-steps-" : "-recursion-") + threads + ".wav"));
        EXPECT_TRUE(wave.ok) << song;
        return wave;
    }
};

// Peak difference of two renders in steps of the 16-bit scale, and whether
// any sample differs at all.
double PeakSteps(const rendertest::WaveFile& a, const rendertest::WaveFile& b, bool& differs)
{
    double peak = 0.0;
    differs = false;
    for (const auto& [x, y] : {std::pair{&a.left, &b.left}, std::pair{&a.right, &b.right}})
        for (size_t i = 0; i < x->size(); ++i)
        {
            const double d = std::fabs(static_cast<double>((*x)[i]) - (*y)[i]) * 32767.0;
            peak = std::max(peak, d);
            differs = differs || d != 0.0;
        }
    return peak;
}

TEST_F(SineLfoStepsRender, SongsWithVibratoDifferFromTheRecursionByAtMostTheBound)
{
    for (const char* name : {"vibrato.mid", "all16.mid", "bend.mid"})
    {
        SCOPED_TRACE(name);
        const fs::path song = fs::path(QUAVERLY_GM_FIXTURES) / name;
        const rendertest::WaveFile recursion = Render(song, false, "1");
        const rendertest::WaveFile steps = Render(song, true, "1");
        ASSERT_EQ(recursion.left.size(), steps.left.size());
        ASSERT_GT(recursion.left.size(), 44100u);
        bool differs = false;
        const double peak = PeakSteps(recursion, steps, differs);
        EXPECT_LE(peak, PEAK_STEPS);
        // The vibrato song hears the LFOs, so the two ways did render.
        if (std::string(name) == "vibrato.mid")
            EXPECT_TRUE(differs);
        RecordProperty(std::string(name) + " peak steps", std::to_string(peak));
        // The song sounds: silence would match anything.
        EXPECT_GT(*std::max_element(steps.left.begin(), steps.left.end()), 0.01f);
        // Two render threads give the same file.
        const rendertest::WaveFile twoThreads = Render(song, true, "2");
        EXPECT_EQ(PeakSteps(steps, twoThreads, differs), 0.0);
        EXPECT_FALSE(differs);
    }
}

} // namespace
