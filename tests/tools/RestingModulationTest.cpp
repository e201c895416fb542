// The General MIDI voices with resting modulation signals taken as one value
// per block give the bytes of the per-sample modulation: songs rendered by
// quaverly-render's own code to 32-bit float WAV files with the content built
// from the installed SoundFont, once with resting signals off and once on.
// The songs hold controllers at rest, move volume, expression, pan and the
// wheel while notes hold, switch the vibrato on mid-note, move the wheel
// and pressure vibratos' depths and bring them back to rest, and let
// envelopes reach their sustain inside blocks. The modulation
// approximations, which change low bits, are off there; with them on, the
// renders stay within a stated tolerance of the exact ones, and one and two
// threads still agree.
// Without the SoundFont the tests skip.

#include "engine/dsp/DspModuleBase.h"
#include "tests/tools/GMRenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr uint32_t TICKS_PER_SECOND = 960; // 480 a quarter note at 120 beats a minute

// A format-0 song from (seconds, message) pairs in time order.
class SongWriter
{
public:
    void At(double seconds, std::vector<uint8_t> message)
    {
        events.push_back({static_cast<uint32_t>(seconds * TICKS_PER_SECOND + 0.5), std::move(message)});
    }
    void Note(double on, double off, uint8_t key, uint8_t velocity, uint8_t channel = 0)
    {
        At(on, {static_cast<uint8_t>(0x90 | channel), key, velocity});
        At(off, {static_cast<uint8_t>(0x80 | channel), key, 0});
    }
    void Control(double seconds, uint8_t controller, uint8_t value, uint8_t channel = 0)
    {
        At(seconds, {static_cast<uint8_t>(0xB0 | channel), controller, value});
    }
    void Wheel(double seconds, uint16_t value, uint8_t channel = 0)
    {
        At(seconds, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(value & 127),
                     static_cast<uint8_t>(value >> 7)});
    }

    void Write(const fs::path& path) const
    {
        std::vector<Event> sorted = events;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Event& a, const Event& b) { return a.tick < b.tick; });
        std::string track;
        uint32_t now = 0;
        for (const Event& e : sorted)
        {
            Quantity(track, e.tick - now);
            now = e.tick;
            track.append(e.message.begin(), e.message.end());
        }
        track += std::string("\x00\xFF\x2F\x00", 4);
        std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
        file += "MTrk";
        for (int shift = 24; shift >= 0; shift -= 8)
            file += static_cast<char>((track.size() >> shift) & 0xFF);
        file += track;
        std::ofstream(path, std::ios::binary) << file;
    }

private:
    struct Event
    {
        uint32_t tick;
        std::vector<uint8_t> message;
    };

    static void Quantity(std::string& out, uint32_t value)
    {
        char bytes[5];
        int n = 0;
        bytes[n++] = static_cast<char>(value & 127);
        while ((value >>= 7) != 0)
            bytes[n++] = static_cast<char>(0x80 | (value & 127));
        while (n > 0)
            out += bytes[--n];
    }

    std::vector<Event> events;
};

// Strings and a piano that hold while their controllers move, and drums.
void WriteMovingControllers(const fs::path& path)
{
    SongWriter song;
    song.At(0.0, {0xC0, 48});
    song.At(0.0, {0xC1, 0});
    song.Control(0.0, 1, 0);
    song.Control(0.0, 7, 100);
    song.Note(0.0, 3.0, 60, 90);
    song.Note(0.0, 3.0, 64, 70);
    song.Note(0.5, 2.8, 67, 100, 1);
    song.Control(0.7, 1, 64); // the vibrato starts mid-note
    song.Control(1.0, 1, 127);
    song.Control(1.3, 7, 60);
    song.Control(1.6, 11, 90);
    song.Wheel(1.9, 0x3000);
    song.Control(2.2, 10, 20);
    song.Control(2.2, 10, 100, 1);
    song.Wheel(2.5, 0x2000);
    song.Control(2.6, 91, 0, 1);
    for (int k = 0; k < 14; ++k)
        song.Note(0.25 * k, 0.25 * k + 0.1, k % 2 == 0 ? 36 : 38, static_cast<uint8_t>(60 + 4 * k), 9);
    song.Write(path);
}

// The vibrato depths of held notes moved and brought back: the modulation
// wheel and the channel pressure go up mid-note, hold, return to 0 while
// the notes still sound, and notes start while they are up and after they
// are back; a voice's wheel and pressure vibratos rest on 0 before, between
// and after the moves.
void WriteMovingVibratoDepths(const fs::path& path)
{
    SongWriter song;
    song.At(0.0, {0xC0, 40});
    song.At(0.0, {0xC1, 52});
    song.Control(0.0, 1, 0);
    song.Control(0.0, 1, 0, 1);
    song.Note(0.0, 3.4, 64, 90);
    song.Note(0.1, 3.4, 55, 80, 1);
    song.Control(0.6, 1, 40);
    song.Control(0.65, 1, 90);
    song.At(0.8, {0xD1, 70});    // channel pressure on the second channel
    song.Note(1.0, 2.6, 71, 85); // starts with the wheel up
    song.Control(1.4, 1, 0);
    song.At(1.5, {0xD1, 0});
    song.Note(1.8, 3.0, 67, 75, 1); // starts after both are back at 0
    song.At(2.2, {0xD0, 100});
    song.At(2.5, {0xD0, 0});
    song.Control(2.7, 1, 127, 1);
    song.Control(3.0, 1, 0, 1);
    song.Write(path);
}

class RestingModulation : public gmtest::ContentRender
{
protected:
    void TearDown() override
    {
        SetRestingSignalsEnabled(true);
        SetModulationApproximationsEnabled(true);
    }

    // The song's float WAV file with resting signals on or off and the
    // modulation approximations on or off (they change low bits: off, the
    // resting signals give the per-sample bytes).
    std::string Render(const fs::path& song, bool resting, bool approximate = false, int threads = 1)
    {
        SetRestingSignalsEnabled(resting);
        SetModulationApproximationsEnabled(approximate);
        return RenderBytes(song, {"-q", "-b", "32", "--threads", std::to_string(threads)},
                           song.stem().string() + (resting ? "-resting" : "-per-sample") +
                               (approximate ? "-approximated-" : "-") + std::to_string(threads) + ".wav");
    }

    // The song exact and with the approximations: the difference stays
    // within a quarter of a 16-bit step at full scale, and its power at
    // least 100 dB below the song's.
    void ExpectWithinApproximationTolerance(const fs::path& song)
    {
        SCOPED_TRACE(song.filename().string());
        const std::vector<float> exact = gmtest::FloatSamples(Render(song, true, false));
        const std::vector<float> approximated = gmtest::FloatSamples(Render(song, true, true));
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
        EXPECT_GT(peak, 0.01); // the song sounds: silence would match anything
        EXPECT_LE(worst, 1.0 / 131072.0) << "peak difference";
        EXPECT_LE(error, signal * 1e-10) << "difference power over signal power " << error / signal;
    }

    void ExpectSameBytes(const fs::path& song)
    {
        SCOPED_TRACE(song.filename().string());
        const std::string perSample = Render(song, false);
        const std::string resting = Render(song, true);
        ASSERT_GT(perSample.size(), 44u * 1000);
        ASSERT_EQ(perSample.size(), resting.size());
        EXPECT_EQ(gmtest::DifferingSamples(perSample, resting), 0u) << "samples that differ";
        EXPECT_TRUE(gmtest::Sounds(perSample)) << "silence would match anything";
    }
};

TEST_F(RestingModulation, ControllersMovedWhileNotesHoldGiveThePerSampleBytes)
{
    const fs::path song = dir / "moving.mid";
    WriteMovingControllers(song);
    ExpectSameBytes(song);
}

TEST_F(RestingModulation, VibratoDepthsMovedAndBroughtBackGiveThePerSampleBytes)
{
    const fs::path song = dir / "vibrato-depths.mid";
    WriteMovingVibratoDepths(song);
    ExpectSameBytes(song);
}

TEST_F(RestingModulation, TheControllerFixturesGiveThePerSampleBytes)
{
    for (const char* name : {"levels.mid", "smooth.mid", "vibrato.mid", "bend.mid", "all16.mid"})
        ExpectSameBytes(fs::path(QUAVERLY_GM_FIXTURES) / name);
}

// The approximations (a controller within its settle tolerance holds, a
// voice's resting volume factors fold into one scalar) against the exact
// signals and products.
TEST_F(RestingModulation, TheApproximationsStayWithinAQuarterOf16BitStepOnTheControllerFixtures)
{
    for (const char* name : {"levels.mid", "smooth.mid", "vibrato.mid", "bend.mid", "all16.mid"})
        ExpectWithinApproximationTolerance(fs::path(QUAVERLY_GM_FIXTURES) / name);
}

TEST_F(RestingModulation, TheApproximationsStayWithinAQuarterOf16BitStepOnTheDemoSongAndOnTwoThreads)
{
    const fs::path song = QUAVERLY_GM_DEMO_SONG;
    ExpectWithinApproximationTolerance(song);
    const std::string two = Render(song, true, true, 2);
    EXPECT_TRUE(two == Render(song, true, true, 1)) << "two threads wrote other bytes than one";
}

} // namespace
