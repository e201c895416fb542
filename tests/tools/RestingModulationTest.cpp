// The General MIDI voices with resting modulation signals taken as one value
// per block give the bytes of the per-sample modulation: songs rendered by
// quaverly-render's own code to 32-bit float WAV files with the content built
// from the installed SoundFont, once with resting signals off and once on.
// The songs hold controllers at rest, move volume, expression, pan and the
// wheel while notes hold, switch the vibrato on mid-note and let envelopes
// reach their sustain inside blocks. Without the SoundFont the tests skip.

#include "engine/dsp/DspModuleBase.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/render/RenderProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

class RestingModulation : public testing::Test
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

    void TearDown() override
    {
        SetRestingSignalsEnabled(true);
        SetModulationApproximationsEnabled(true);
    }

    // The song's float WAV file with resting signals on or off. The
    // approximations (folding resting gains) are off: they change low bits
    // (ModulationApproximationTest.cpp).
    std::string Render(const fs::path& song, bool resting)
    {
        SetRestingSignalsEnabled(resting);
        SetModulationApproximationsEnabled(false);
        gmtest::ContentFolderScope scope(content);
        const fs::path output = dir / (song.stem().string() + (resting ? "-resting.wav" : "-per-sample.wav"));
        const std::vector<std::string> args{"-q", "-b",          "32",           "--threads",
                                            "1",  song.string(), output.string()};
        std::ostringstream out, err;
        EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
        EXPECT_EQ(err.str().find("Quaverly Tone"), std::string::npos) << err.str();
        return testsupport::ReadFileBytes(output);
    }

    void ExpectSameBytes(const fs::path& song)
    {
        SCOPED_TRACE(song.filename().string());
        const std::string perSample = Render(song, false);
        const std::string resting = Render(song, true);
        ASSERT_GT(perSample.size(), 44u * 1000);
        ASSERT_EQ(perSample.size(), resting.size());
        size_t differing = 0;
        for (size_t i = 0; i < perSample.size(); i += 4)
            differing += perSample.compare(i, 4, resting, i, 4) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "samples that differ";
        // The song sounds: silence would match anything.
        bool sounds = false;
        for (size_t i = 44; i + 4 <= perSample.size() && !sounds; i += 4)
            sounds = perSample.compare(i, 4, std::string(4, '\0')) != 0;
        EXPECT_TRUE(sounds);
    }

    fs::path content;
    testsupport::TempDir dir;
};

TEST_F(RestingModulation, ControllersMovedWhileNotesHoldGiveThePerSampleBytes)
{
    const fs::path song = dir / "moving.mid";
    WriteMovingControllers(song);
    ExpectSameBytes(song);
}

TEST_F(RestingModulation, TheControllerFixturesGiveThePerSampleBytes)
{
    for (const char* name : {"levels.mid", "smooth.mid", "vibrato.mid", "bend.mid", "all16.mid"})
        ExpectSameBytes(fs::path(QUAVERLY_GM_FIXTURES) / name);
}

} // namespace
