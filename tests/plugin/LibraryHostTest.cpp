// The built libquaverly.so loaded by path through the project's host, as a
// host loads it: identity, blocks with MIDI, the state chunk, two instances,
// and the command-line host rendering it to a WAV file.

#include "host/VstHost.h"
#include "tests/host/WavRead.h"
#include "tests/plugin/LibraryFixture.h"
#include "tests/support/PatchState.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace vst = platform::vst;

using plugintest::LIBRARY;

class LibraryHost : public plugintest::LibraryFixture
{
protected:
    std::unique_ptr<host::VstHost> Load()
    {
        host::HostError error;
        auto loaded = host::VstHost::Load(LIBRARY, host::HostSettings{}, error);
        EXPECT_FALSE(error) << error.message;
        return loaded;
    }
};

TEST_F(LibraryHost, IdentifiesItselfAsTheProduct)
{
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    const host::PluginInfo info = plugin->QueryInfo();
    EXPECT_EQ(info.effectName, "Quaverly");
    EXPECT_EQ(info.productString, "Quaverly");
    EXPECT_EQ(info.vendorString, "Orvale Sound Systems");
    EXPECT_EQ(info.vendorVersion, 65536);
    EXPECT_EQ(info.uniqueID, 0x4F765175);
    EXPECT_EQ(info.numInputs, 0);
    EXPECT_EQ(info.numOutputs, 2);
    EXPECT_EQ(info.numParams, 128);
    EXPECT_EQ(info.numPrograms, 1);
    EXPECT_EQ(info.flags, 0x131);
    EXPECT_EQ(info.category, vst::kPlugCategSynth);
    EXPECT_EQ(plugin->CanDo("receiveVstMidiEvent"), 1);
    EXPECT_EQ(plugin->CanDo("sendVstTimeInfo"), -1);
    EXPECT_EQ(plugin->CanDo("bogus"), 0);
    EXPECT_EQ(plugin->ProgramName(), "[not available]");
    EXPECT_EQ(plugin->ParameterName(3), "#003 (unknown)");
}

TEST_F(LibraryHost, PlaysBlocksWithMidiAndKeepsItsState)
{
    auto plugin = Load();
    ASSERT_NE(plugin, nullptr);
    plugin->Resume();
    for (int32_t block = 0; block < 200; ++block)
    {
        std::vector<host::TimedMidi> events;
        if (block % 10 == 0)
            events.push_back(host::TimedMidi::NoteOn(block % 512, 0, 60 + block % 12, 100));
        if (block % 10 == 5)
            events.push_back(host::TimedMidi::NoteOff(100, 0, 60 + (block - 5) % 12));
        ASSERT_TRUE(plugin->ProcessBlock(events, 512)) << plugin->LastError().message;
        for (int32_t c = 0; c < plugin->NumOutputs(); ++c)
            for (float v : plugin->Output(c))
                ASSERT_TRUE(std::isfinite(v));
    }

    const std::vector<uint8_t> chunk = plugin->GetChunk(false);
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(plugin->SetChunk(chunk, false), static_cast<intptr_t>(chunk.size()));
    EXPECT_EQ(testsupport::WithoutTimeStamp(plugin->GetChunk(false)), testsupport::WithoutTimeStamp(chunk));
    plugin->SetParameter(4, 0.75f);
    EXPECT_EQ(plugin->GetParameter(4), 0.75f);
    plugin->Close();
}

TEST_F(LibraryHost, TwoInstancesCloseInEitherOrder)
{
    for (bool firstClosesFirst : {true, false})
    {
        auto first = Load();
        auto second = Load();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first->Effect(), second->Effect());
        ASSERT_TRUE(first->ProcessBlock({}, 256));
        ASSERT_TRUE(second->ProcessBlock({}, 256));
        host::VstHost& closing = firstClosesFirst ? *first : *second;
        host::VstHost& staying = firstClosesFirst ? *second : *first;
        closing.Close();
        ASSERT_TRUE(staying.ProcessBlock({}, 256));
        EXPECT_EQ(staying.QueryInfo().effectName, "Quaverly");
        staying.Close();
    }
}

TEST_F(LibraryHost, TheCommandLineHostRendersItToAWavFile)
{
    const fs::path wav = files.Path() / "out.wav";
    const std::string command = std::string(QUAVERLY_HOST_PROGRAM) + " '" + LIBRARY.string() + "' '" +
                                wav.string() + "' -n 60,100,0,0.5 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(fs::exists(wav));
    // 1.5 s of two float channels at 44100 Hz behind the header.
    EXPECT_GE(fs::file_size(wav), static_cast<uintmax_t>(66150 * 2 * 4));
}

// Each session of the command-line host loads the library, plays and ends,
// and the module stores its settings on the way out; the next session starts
// from what the last one stored. A note at velocity 100 must sound at a
// usable level in every session, not only on the first start.
TEST_F(LibraryHost, EverySessionPlaysANoteAtAUsableLevel)
{
    testsupport::TempDir dir;
    std::vector<float> peaks;
    for (int32_t session = 0; session < 2; ++session)
    {
        const fs::path wav = dir / ("session" + std::to_string(session) + ".wav");
        const std::string command = std::string(QUAVERLY_HOST_PROGRAM) + " '" + LIBRARY.string() + "' '" +
                                    wav.string() + "' -n 60,100,0,0.5 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const hosttest::ReadAudio audio = hosttest::ReadWav(wav);
        ASSERT_TRUE(audio.ok);
        peaks.push_back(testsupport::Peak(audio.data[0]));
    }
    for (size_t session = 0; session < peaks.size(); ++session)
    {
        SCOPED_TRACE(session);
        // One note of sixteen parts sits well below full scale, yet no lower
        // than about -30 dBFS.
        EXPECT_GT(testsupport::ToDb(peaks[session]), -30.0);
        EXPECT_LT(testsupport::ToDb(peaks[session]), 0.0);
        EXPECT_NEAR(testsupport::ToDb(peaks[session]), testsupport::ToDb(peaks[0]), 0.1);
    }
}

// A fresh instance plays its built-in instrument on every channel (rooted at
// A4 = 440 Hz): notes rendered by the command-line host sound at their keys'
// pitches from their start times, on any channel, and the output is silent
// before them.
TEST_F(LibraryHost, NotesSoundAtTheirPitchesFromTheirStartTimes)
{
    struct Note
    {
        int32_t key;
        double hz;
        double start;  // seconds
        double length; // seconds
        int32_t channel;
    };
    const Note notes[] = {{57, 220.0, 0.25, 0.5, 1}, {76, 659.2551138257398, 1.5, 0.5, 10}};
    constexpr int32_t RATE = 44100;

    const fs::path wav = files.Path() / "notes.wav";
    std::string command =
        std::string(QUAVERLY_HOST_PROGRAM) + " '" + LIBRARY.string() + "' '" + wav.string() + "'";
    for (const Note& note : notes)
        command += " -n " + std::to_string(note.key) + ",100," + std::to_string(note.start) + "," +
                   std::to_string(note.length) + "," + std::to_string(note.channel);
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);

    const hosttest::ReadAudio audio = hosttest::ReadWav(wav);
    ASSERT_TRUE(audio.ok);
    ASSERT_EQ(audio.sampleRate, RATE);
    ASSERT_EQ(audio.channels, 2);
    const std::vector<float>& left = audio.data[0];
    ASSERT_GT(left.size(), static_cast<size_t>(2.5 * RATE));
    const std::span<const float> all(left);

    const auto startFrame = [](const Note& note) { return static_cast<size_t>(note.start * RATE); };
    EXPECT_EQ(testsupport::Peak(all.first(startFrame(notes[0]))), 0.0f);
    size_t searchFrom = 0;
    for (const Note& note : notes)
    {
        SCOPED_TRACE(note.key);
        const size_t start = startFrame(note);
        // The onset: the first frame above a small level after the previous
        // note has faded (the tone's attack takes 10 ms).
        const long onset = testsupport::FindOnset(all.subspan(searchFrom), 1e-4f);
        ASSERT_GE(onset, 0);
        EXPECT_NEAR(static_cast<double>(searchFrom + static_cast<size_t>(onset)), static_cast<double>(start),
                    0.005 * RATE);
        // The pitch over the held part of the note.
        const std::span<const float> held = all.subspan(start + RATE / 20, RATE / 4);
        EXPECT_NEAR(testsupport::EstimateFrequency(held, RATE), note.hz, note.hz * 0.001);
        EXPECT_GT(testsupport::Peak(held), 0.01f);
        searchFrom = start + static_cast<size_t>((note.length + 0.45) * RATE);
    }
}

// Every file below a folder with its last write time; empty for a folder
// that does not exist.
std::map<std::string, fs::file_time_type> Listing(const fs::path& folder)
{
    std::map<std::string, fs::file_time_type> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        files[it->path().string()] = it->last_write_time(ec);
    return files;
}

// Library tests run as a user runs them, without this process's private
// folders: once with a read-only home, once with none. They load the library
// into the test process (whose exit handler stores the settings after the
// last test) and into the command-line host. Both runs pass, the home stays
// empty, and the store's fallback folder for a user without a home is left
// as it was.
TEST(LibraryHome, RunsWithAReadOnlyOrAbsentHomePassAndLeaveItUntouched)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string run = "env -u QUAVERLY_TEST_HOME -u QUAVERLY_CONFIG_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME "
                            "-u XDG_DATA_HOME ";
    const std::string suites =
        " '" + self.string() +
        "' --gtest_filter='LibraryEngine.*:LibraryHost.IdentifiesItselfAsTheProduct:LibraryHost.TheCommandLine*' "
        "--gtest_brief=1 > /dev/null 2>&1";

    testsupport::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    const auto writable = fs::status(home).permissions();
    fs::permissions(home, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(std::system((run + "HOME='" + home.string() + "'" + suites).c_str()), 0);
    fs::permissions(home, writable);
    EXPECT_TRUE(Listing(home).empty());

    const fs::path fallback = "/tmp/.config/Quaverly";
    const auto before = Listing(fallback);
    EXPECT_EQ(std::system((run + "-u HOME" + suites).c_str()), 0);
    EXPECT_EQ(Listing(fallback), before);
}

} // namespace
