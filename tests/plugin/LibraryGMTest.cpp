// The built libquaverly.so with the General MIDI content, as a user runs it:
// the content tool converts the SoundFont the quick start installs
// (timgm6mb-soundfont) into a content folder, the set-up program records the
// folders, and the command-line host loads the library at 44100 Hz in blocks
// of 1024 frames and plays a Standard MIDI File through it. The player loads
// its default multi on its own; the song's program changes load their
// instruments; the host writes what it heard and the library's state. Without
// the SoundFont the test skips.

#include "tests/host/WavRead.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace playertest;

constexpr const char* SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr size_t PREAMBLE_BYTES = 170;
constexpr int32_t RATE = 44100;

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// The XML of a saved state: the preamble, then one zlib stream.
std::string StateXml(const std::string& state)
{
    if (state.size() <= PREAMBLE_BYTES)
        return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(state.data() + PREAMBLE_BYTES));
    z.avail_in = static_cast<uInt>(state.size() - PREAMBLE_BYTES);
    std::string xml;
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK)
    {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof(buffer);
        result = inflate(&z, Z_NO_FLUSH);
        xml.append(buffer, sizeof(buffer) - z.avail_out);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END ? xml : std::string();
}

// The name of the first program of each slot in the state's multi.
std::map<int, std::string> SlotPrograms(const std::string& xml)
{
    std::map<int, std::string> programs;
    const std::string container = "<Z2_Container index=\"";
    const std::string program = "<Z2_Program index=\"";
    for (size_t at = xml.find(container); at != std::string::npos; at = xml.find(container, at + 1))
    {
        const int slot = std::atoi(xml.c_str() + at + container.size());
        const size_t p = xml.find(program, at);
        const size_t name = p == std::string::npos ? p : xml.find("name=\"", p);
        if (name == std::string::npos)
            continue;
        const size_t end = xml.find('"', name + 6);
        programs.emplace(slot, xml.substr(name + 6, end - name - 6));
    }
    return programs;
}

// The installation, its settings store and a content folder with the
// General MIDI sound set, made once for the test program.
class GMInstallation
{
public:
    static const GMInstallation* Get()
    {
        static const std::unique_ptr<GMInstallation> installation = Make();
        return installation.get();
    }

    fs::path Config() const { return dir / "config"; }
    fs::path Install() const { return dir / "Quaverly"; }
    fs::path Content() const { return dir / "Content"; }
    std::string error;

private:
    static std::unique_ptr<GMInstallation> Make()
    {
        if (!fs::exists(SOUNDFONT))
            return nullptr;
        auto made = std::make_unique<GMInstallation>();
        const std::string setup = "QUAVERLY_CONFIG_DIR=" + Quoted(made->Config()) + " " +
                                  Quoted(QUAVERLY_SETUP_FOLDERS) + " " + Quoted(made->Install()) + " " +
                                  Quoted(made->Content()) + " > /dev/null";
        const std::string content = Quoted(QUAVERLY_GM_CONTENT_PROGRAM) + " --sf2 " + SOUNDFONT + " --out " +
                                    Quoted(made->Content()) + " > /dev/null";
        if (std::system(setup.c_str()) != 0)
            made->error = "the set-up program failed";
        else if (std::system(content.c_str()) != 0)
            made->error = "the content tool failed";
        return made;
    }

    testsupport::TempDir dir;
};

class LibraryGM : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(SOUNDFONT))
            GTEST_SKIP() << SOUNDFONT << " is not installed";
        installation = GMInstallation::Get();
        ASSERT_NE(installation, nullptr);
        ASSERT_TRUE(installation->error.empty()) << installation->error;
    }

    // Runs the host over the song, offline (as a host renders a song to a
    // file); its exit status.
    int Play(const fs::path& song, const fs::path& wav, const fs::path& state)
    {
        const std::string command = "QUAVERLY_CONFIG_DIR=" + Quoted(installation->Config()) + " " +
                                    Quoted(QUAVERLY_HOST_PROGRAM) + " " + Quoted(QUAVERLY_PLUGIN_LIBRARY) + " " +
                                    Quoted(wav) + " --rate 44100 --block 1024 --offline --tail 5 --midi " + Quoted(song) +
                                    " --state " + Quoted(state) + " > " + Quoted(files / "host.txt") + " 2>&1";
        return std::system(command.c_str()) >> 8;
    }

    const GMInstallation* installation = nullptr;
    testsupport::TempDir files;
};

// 120 beats per minute at 96 ticks a quarter: 192 ticks a second. The
// player keeps its output silent for three seconds after it loaded its
// default multi, so the song starts at 3.5 s: drums on channel 10 (kick,
// snare, closed hi-hat at 3.5, 4 and 4.5 s), then program change 40 (violin)
// on channel 1 and A4 at the same moment, held from 5.5 s to 7 s. The host
// renders offline, so the note waits for its instrument to load.
TEST_F(LibraryGM, TheHostPlaysASongThroughTheDefaultMultiAndItsProgramChangesLoadTheirInstruments)
{
    constexpr uint32_t START = 672;
    const fs::path song = files.WriteFile(
        "song.mid",
        SongFile({TrackBody({Tempo(0, 120)}),
                  TrackBody({ProgramChange(0, 0, 9), NoteOn(START, 36, 100, 9), NoteOff(START + 48, 36, 64, 9),
                             NoteOn(START + 96, 38, 100, 9), NoteOff(START + 144, 38, 64, 9),
                             NoteOn(START + 192, 42, 100, 9), NoteOff(START + 240, 42, 64, 9)}),
                  TrackBody({ProgramChange(START + 384, 40, 0), NoteOn(START + 384, 69, 100, 0),
                             NoteOff(START + 672, 69, 64, 0)})},
                 96));
    const fs::path wav = files / "song.wav";
    const fs::path state = files / "state.bin";
    ASSERT_EQ(Play(song, wav, state), 0) << ReadBytes(files / "host.txt");

    // The plug-in wrote its output configuration at its first switch-on.
    const std::string configuration = ReadBytes(installation->Install() / "default" / "outputs_vst.cfg");
    ASSERT_GE(configuration.size(), 8u);
    EXPECT_EQ(Le32(configuration, 0), 0x110fa673u);

    // The default multi's drum kit on channel 10, and channel 1 holds the
    // instrument of its program change.
    const std::map<int, std::string> programs = SlotPrograms(StateXml(ReadBytes(state)));
    ASSERT_EQ(programs.size(), 16u) << "the default multi holds an instrument for each channel";
    EXPECT_EQ(programs.at(0).rfind("041_", 0), 0u) << programs.at(0);
    EXPECT_NE(programs.at(9).find("_Set"), std::string::npos) << programs.at(9);
    EXPECT_EQ(programs.at(1), "001_Acoustic_Grand_Piano");

    // The song (7 s, its last event) and five seconds, two channels of
    // 32-bit samples.
    const std::string bytes = ReadBytes(wav);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint64_t frames = 7 * RATE + 5 * RATE;
    EXPECT_EQ(Le32(bytes, data + 4), frames * 2 * 4);

    const hosttest::ReadAudio audio = hosttest::ReadWav(wav);
    ASSERT_TRUE(audio.ok);
    const std::span<const float> left(audio.data[0]);
    ASSERT_EQ(left.size(), frames);
    // Each drum from its time (the kit's samples start at once).
    for (double at : {3.5, 4.0, 4.5})
    {
        SCOPED_TRACE(at);
        const auto from = static_cast<size_t>(at * RATE);
        const long onset = testsupport::FindOnset(left.subspan(from), 1e-3f);
        ASSERT_GE(onset, 0);
        EXPECT_LE(onset, RATE / 100) << "later than 10 ms";
    }
    // The violin's note waited for its instrument's load (the host went on
    // only when the block's loads were done): it starts within two blocks
    // of its time...
    const long violin = testsupport::FindOnset(left.subspan(static_cast<size_t>(5.45 * RATE)), 1e-2f);
    ASSERT_GE(violin, 0);
    EXPECT_GE(violin, RATE / 20 - 64) << "before its time";
    EXPECT_LE(violin, RATE / 20 + 2 * 1024);
    // ...and sounds (its pitch through the converted violin is measured
    // with the content's own tests).
    const std::span<const float> held = left.subspan(static_cast<size_t>(5.8 * RATE), RATE);
    EXPECT_GT(testsupport::Peak(held), 0.01f);
    // After the reverb's tail the output is silent.
    EXPECT_LT(testsupport::Peak(left.subspan(left.size() - RATE)), 1e-3f);
}

} // namespace
