// How the General MIDI sound set answers a song's controllers: the songs of
// examples/make_gm_fixtures.py rendered by quaverly-render's own code with
// the content built from the installed SoundFont, and measured (pitch by
// autocorrelation, levels in dB, the balance of the channels, vibrato depth,
// where the sound ends). The times below are those the script documents.
// Without the SoundFont the tests skip.

#include "tests/VODivevoUI/RenderTestSupport.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr double RATE = 44100.0;

class GMControllers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!gmtest::SoundFontInstalled())
            GTEST_SKIP() << gmtest::SOUNDFONT << " is not installed";
        std::string error;
        const fs::path& content = gmtest::BuiltContent(error);
        ASSERT_FALSE(content.empty()) << error;
    }

    // The fixture song rendered at 44.1 kHz (each song once per program).
    static const rendertest::WaveFile& Render(const std::string& song)
    {
        static std::map<std::string, rendertest::WaveFile> renders;
        if (auto found = renders.find(song); found != renders.end())
            return found->second;
        return renders[song] = RenderNow(song, "out.wav");
    }

    static rendertest::WaveFile RenderNow(const std::string& song, const std::string& output)
    {
        static testsupport::TempDir dir;
        std::string error;
        gmtest::ContentFolderScope scope(gmtest::BuiltContent(error));
        const std::vector<std::string> args{"-q", (fs::path(QUAVERLY_GM_FIXTURES) / song).string(),
                                            (dir / output).string()};
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
        EXPECT_EQ(err.str().find("Quaverly Tone"), std::string::npos) << err.str();
        rendertest::WaveFile wave = rendertest::ReadWave(testsupport::ReadFileBytes(dir / output));
        EXPECT_TRUE(wave.ok) << song;
        return wave;
    }

    static std::span<const float> Stretch(const std::vector<float>& x, double from, double to)
    {
        const auto a = std::min(static_cast<size_t>(from * RATE), x.size());
        const auto b = std::clamp(static_cast<size_t>(to * RATE), a, x.size());
        return std::span<const float>(x).subspan(a, b - a);
    }

    // Level in dB (full scale 0) of both channels over a stretch.
    static double LevelDb(const rendertest::WaveFile& wave, double from, double to)
    {
        const double l = testsupport::Rms(Stretch(wave.left, from, to));
        const double r = testsupport::Rms(Stretch(wave.right, from, to));
        return testsupport::ToDb(std::sqrt(0.5 * (l * l + r * r)));
    }

    // The pitch of a stretch in cents from 440 Hz, searched near the
    // expected pitch.
    static double CentsFrom440(const rendertest::WaveFile& wave, double from, double to, double expectedCents)
    {
        const double found =
            gmtest::PitchNear(Stretch(wave.left, from, to), 440.0 * std::exp2(expectedCents / 1200.0), RATE);
        return found > 0.0 ? 1200.0 * std::log2(found / 440.0) : -99999.0;
    }
};

TEST_F(GMControllers, ThePitchWheelBendsByTheChannelsBendRangeAndTuning)
{
    const rendertest::WaveFile& wave = Render("bend.mid");
    ASSERT_TRUE(wave.ok);
    struct Case
    {
        double at;
        double cents;
        double tolerance;
        const char* what;
    } const cases[] = {
        {0.0, 0.0, 5.0, "centred"},
        {1.5, 200.0, 5.0, "full up"},
        {3.0, -200.0, 5.0, "full down"},
        {4.5, 1200.0, 10.0, "full up over a range of 12"},
        {6.0, 0.0, 5.0, "centred again"},
        {7.5, 100.0, 5.0, "coarse tuning +1"},
        {9.0, 200.0, 5.0, "coarse tuning stepped up"},
        {10.5, 200.0, 5.0, "data entry after the null parameter"},
        {12.0, 250.0, 5.0, "fine tuning +50"},
        {13.5, 250.0, 5.0, "fine tuning stepped down by a step"},
    };
    // The note as the wheel at rest plays it: the sample's own tuning.
    const double rest = CentsFrom440(wave, 0.15, 0.6, 0.0);
    ASSERT_NEAR(rest, 0.0, 5.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_GT(LevelDb(wave, c.at + 0.15, c.at + 0.6), -50.0);
        EXPECT_NEAR(CentsFrom440(wave, c.at + 0.15, c.at + 0.6, c.cents) - rest, c.cents, c.tolerance);
    }
}

TEST_F(GMControllers, VolumeAndExpressionFollowTheConcaveCurveAndMultiplyAsVelocityDoes)
{
    const rendertest::WaveFile& wave = Render("levels.mid");
    ASSERT_TRUE(wave.ok);
    auto level = [&](double at) { return LevelDb(wave, at + 0.1, at + 0.5); };
    const double reference = level(0.0);
    ASSERT_GT(reference, -40.0);
    const double concave = 40.0 * std::log10(127.0 / 64.0); // 11.9 dB
    EXPECT_NEAR(reference - level(1.5), concave, 1.5) << "volume 64";
    EXPECT_GT(reference - level(3.0), 60.0) << "volume 0";
    EXPECT_NEAR(reference - level(4.5), concave, 1.5) << "expression 64";
    EXPECT_NEAR(reference - level(6.0), 2.0 * concave, 2.0) << "volume and expression 64";
    EXPECT_GE(reference - level(7.5), 10.0) << "velocity 32";
}

TEST_F(GMControllers, PanPutsTheNoteLeftRightOrInTheCentre)
{
    const rendertest::WaveFile& wave = Render("pan.mid");
    ASSERT_TRUE(wave.ok);
    auto balance = [&](double at) {
        const double l = testsupport::Rms(Stretch(wave.left, at + 0.1, at + 0.6));
        const double r = testsupport::Rms(Stretch(wave.right, at + 0.1, at + 0.6));
        return testsupport::ToDb(l) - testsupport::ToDb(r);
    };
    EXPECT_GE(balance(0.0), 20.0) << "pan 0";
    EXPECT_LE(balance(1.5), -20.0) << "pan 127";
    EXPECT_NEAR(balance(3.0), 0.0, 1.0) << "pan 64";
}

TEST_F(GMControllers, TheSustainPedalHoldsReleasedNotesUntilItIsLiftedOrReset)
{
    const rendertest::WaveFile& wave = Render("sustain.mid");
    ASSERT_TRUE(wave.ok);
    auto level = [&](double at) { return LevelDb(wave, at, at + 0.1); };
    // Released at 1.0 under the pedal: still there half a second later.
    EXPECT_GT(level(1.5), level(0.85) - 6.0);
    // Played while the pedal is down, released at 4.5: the same.
    EXPECT_GT(level(5.0), level(4.3) - 6.0);
    // Pedal up at 2.0 and 5.5, the reset at 7.8, the key at 9.0 without
    // the pedal: each ends there (the organ's release is short).
    for (const auto& [end, sounding] :
         {std::pair{2.0, 1.8}, std::pair{5.5, 5.3}, std::pair{7.8, 7.6}, std::pair{9.0, 8.8}})
    {
        SCOPED_TRACE(end);
        EXPECT_GT(level(sounding), -50.0);
        EXPECT_LT(level(end + 0.6), level(sounding) - 40.0);
    }
}

TEST_F(GMControllers, TheModulationWheelBringsInAVibrato)
{
    const rendertest::WaveFile& wave = Render("vibrato.mid");
    ASSERT_TRUE(wave.ok);
    // The pitch of stretches of 30 ms across a second of the note: the
    // vibrato's swing around the key's pitch.
    auto swing = [&](double at) {
        double low = 1e9, high = -1e9;
        for (double t = at + 0.2; t < at + 1.2; t += 0.01)
        {
            const double cents = CentsFrom440(wave, t, t + 0.03, 0.0);
            low = std::min(low, cents);
            high = std::max(high, cents);
        }
        return std::pair{low, high};
    };
    const auto [stillLow, stillHigh] = swing(0.0);
    EXPECT_LT(stillHigh - stillLow, 4.0) << "wheel at 0";
    const auto [low, high] = swing(2.0);
    EXPECT_LE(low, -10.0) << "wheel at 127";
    EXPECT_GE(high, 10.0) << "wheel at 127";
    EXPECT_LT(high - low, 150.0);
}

TEST_F(GMControllers, ResetsReturnTheChannelToItsDefaultsAndEndTheNotes)
{
    const rendertest::WaveFile& wave = Render("resets.mid");
    ASSERT_TRUE(wave.ok);
    // After reset all controllers (2.0) and after General MIDI System On
    // (4.5) the note sounds as the reference at 0.0 on program 1 does: the
    // same pitch, level and sound.
    const double reference = LevelDb(wave, 0.1, 0.6);
    ASSERT_GT(reference, -40.0);
    const double pitch = CentsFrom440(wave, 0.1, 0.6, 0.0);
    for (double at : {2.0, 4.5})
    {
        SCOPED_TRACE(at);
        EXPECT_NEAR(CentsFrom440(wave, at + 0.1, at + 0.6, 0.0), pitch, 2.0);
        EXPECT_NEAR(LevelDb(wave, at + 0.1, at + 0.6), reference, 1.0);
        const double balance = testsupport::ToDb(testsupport::Rms(Stretch(wave.left, at + 0.1, at + 0.6))) -
                               testsupport::ToDb(testsupport::Rms(Stretch(wave.right, at + 0.1, at + 0.6)));
        EXPECT_NEAR(balance, 0.0, 1.0) << "pan at the centre";
        // The same instrument: the two stretches, aligned on their
        // onsets, have the same shape.
        const long a = testsupport::FindOnset(Stretch(wave.left, 0.0, 1.0), 1e-3f);
        const long b = testsupport::FindOnset(Stretch(wave.left, at - 0.2, at + 0.8), 1e-3f);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        const std::span<const float> x = Stretch(wave.left, 0.1 + a / RATE, 0.4 + a / RATE);
        const std::span<const float> y = Stretch(wave.left, at - 0.2 + 0.1 + b / RATE, at - 0.2 + 0.4 + b / RATE);
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        {
            xy += static_cast<double>(x[i]) * y[i];
            xx += static_cast<double>(x[i]) * x[i];
            yy += static_cast<double>(y[i]) * y[i];
        }
        EXPECT_GT(xy / std::sqrt(xx * yy), 0.9);
    }
    // All notes off at 7.0 ends the held organ note within 50 ms plus its
    // short release.
    EXPECT_GT(LevelDb(wave, 6.8, 6.95), -50.0);
    EXPECT_LT(LevelDb(wave, 7.15, 7.3), LevelDb(wave, 6.8, 6.95) - 40.0);
}

TEST_F(GMControllers, VolumeAndPanChangesGlideWithoutAStep)
{
    const rendertest::WaveFile& wave = Render("smooth.mid");
    ASSERT_TRUE(wave.ok);
    // The envelope of a channel, 1 ms apart (the peak of 3 ms, more than a
    // period of the note's 440 Hz): the milliseconds it takes from 10 % to
    // 90 % of its move across each change.
    auto transition = [&](const std::vector<float>& x, double at) {
        std::vector<double> envelope;
        for (double t = at - 0.1; t < at + 0.2; t += 1.0 / 1000.0)
            envelope.push_back(testsupport::Peak(Stretch(x, t, t + 3.0 / 1000.0)));
        const double before = envelope.front();
        const double after = envelope.back();
        const double low = before + 0.1 * (after - before);
        const double high = before + 0.9 * (after - before);
        auto crossing = [&](double level) {
            for (size_t i = 0; i < envelope.size(); ++i)
                if ((after < before) ? envelope[i] <= level : envelope[i] >= level)
                    return static_cast<double>(i);
            return -1.0;
        };
        return std::pair{crossing(high), crossing(low)};
    };
    struct Case
    {
        double at;
        bool left;
        const char* what;
    } const cases[] = {{1.0, true, "volume 127 to 40"}, {2.0, false, "pan to the left: the right channel"},
                       {3.0, true, "pan to the right: the left channel"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto [first, last] = transition(c.left ? wave.left : wave.right, c.at);
        ASSERT_GE(first, 0.0);
        ASSERT_GE(last, 0.0);
        EXPECT_GE(std::fabs(last - first), 1.0) << "ms from 10 % to 90 % of the move";
    }
}

TEST_F(GMControllers, AllBehavioursOnSixteenChannelsRenderTheSameTwice)
{
    const rendertest::WaveFile first = RenderNow("all16.mid", "first.wav");
    const rendertest::WaveFile second = RenderNow("all16.mid", "second.wav");
    ASSERT_TRUE(first.ok);
    EXPECT_GT(testsupport::Peak(first.left), 0.01f);
    EXPECT_TRUE(first.left == second.left && first.right == second.right);
}

} // namespace
