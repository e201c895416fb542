// The modulation approximations (a controller within its settle tolerance
// holds, a voice's resting volume factors fold into one scalar) change
// General MIDI renders by less than a quarter of a 16-bit step: songs
// rendered by quaverly-render's own code to 32-bit float WAV files with the
// content built from the installed SoundFont, once exact and once with the
// approximations, compared sample by sample. With them, one and two render
// threads still write the same bytes. Without the SoundFont the tests skip.

#include "engine/dsp/DspModuleBase.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The samples of a 32-bit float WAV file's data chunk.
std::vector<float> FloatSamples(const std::string& file)
{
    std::vector<float> samples;
    size_t at = 12;
    while (at + 8 <= file.size())
    {
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0)
        {
            const size_t n = std::min<size_t>(size, file.size() - at - 8) / 4;
            samples.resize(n);
            std::memcpy(samples.data(), file.data() + at + 8, n * 4);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

class ModulationApproximations : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!gmtest::SoundFontInstalled())
            GTEST_SKIP() << gmtest::SOUNDFONT << " is not installed";
        std::string error;
        content = gmtest::BuiltContent(error);
        ASSERT_FALSE(content.empty()) << error;
    }

    void TearDown() override { SetModulationApproximationsEnabled(true); }

    std::string Render(const fs::path& song, bool approximate, int threads)
    {
        SetModulationApproximationsEnabled(approximate);
        gmtest::ContentFolderScope scope(content);
        const fs::path output = dir / (song.stem().string() + (approximate ? "-approx-" : "-exact-") +
                                       std::to_string(threads) + ".wav");
        const std::vector<std::string> args{
            "-q", "-b", "32", "--threads", std::to_string(threads), song.string(), output.string()};
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
        EXPECT_EQ(err.str().find("Quaverly Tone"), std::string::npos) << err.str();
        return testsupport::ReadFileBytes(output);
    }

    // Renders the song exact and approximated and checks the difference.
    void ExpectWithinTolerance(const fs::path& song)
    {
        SCOPED_TRACE(song.filename().string());
        const std::vector<float> exact = FloatSamples(Render(song, false, 1));
        const std::vector<float> approximated = FloatSamples(Render(song, true, 1));
        ASSERT_GT(exact.size(), 1000u);
        ASSERT_EQ(exact.size(), approximated.size());
        double peak = 0.0, worst = 0.0, signal = 0.0, error = 0.0;
        for (size_t i = 0; i < exact.size(); ++i)
        {
            const double d = static_cast<double>(approximated[i]) - exact[i];
            peak = std::max(peak, std::fabs(static_cast<double>(exact[i])));
            worst = std::max(worst, std::fabs(d));
            signal += static_cast<double>(exact[i]) * exact[i];
            error += d * d;
        }
        // The song sounds: silence would match anything.
        EXPECT_GT(peak, 0.01);
        // A quarter of a 16-bit step at full scale.
        EXPECT_LE(worst, 1.0 / 131072.0) << "peak difference";
        // The difference's power at least 100 dB below the song's.
        EXPECT_LE(error, signal * 1e-10) << "difference power over signal power " << error / signal;
    }

    fs::path content;
    testsupport::TempDir dir;
};

TEST_F(ModulationApproximations, TheControllerFixturesStayWithinAQuarterOfA16BitStep)
{
    for (const char* name : {"levels.mid", "smooth.mid", "vibrato.mid", "bend.mid", "all16.mid"})
        ExpectWithinTolerance(fs::path(QUAVERLY_GM_FIXTURES) / name);
}

TEST_F(ModulationApproximations, TheDemoSongStaysWithinAQuarterOfA16BitStepOnOneAndTwoThreads)
{
    const fs::path song = QUAVERLY_GM_DEMO_SONG;
    ExpectWithinTolerance(song);
    const std::string two = Render(song, true, 2);
    EXPECT_TRUE(two == Render(song, true, 1)) << "two threads wrote other bytes than one";
}

} // namespace
