// quaverly-render as a user runs it: its help, its errors and exit codes,
// the file it writes from the shipped demo song, and its progress bar.

#include "tests/VODivevoUI/RenderTestSupport.h"
#include "tests/plugin/PlayerPluginSongs.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"
#include "tools/gmcontent/GMScripts.h"
#include "tools/render/RenderProgram.h"

#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace playertest;

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

struct ProgramRun
{
    int code;
    std::string out;
    std::string err;
};

// The built program with the arguments (shell words), in the folder, after
// the shell commands of the prefix.
ProgramRun RunBinary(const std::string& arguments, const testsupport::TempDir& dir, const std::string& prefix = "")
{
    std::string command =
        "cd " + Quoted(dir.Path()) + " && " + prefix + "exec " + Quoted(QUAVERLY_RENDER_PROGRAM) + " " + arguments;
    command += " > " + Quoted(dir / "stdout.txt") + " 2> " + Quoted(dir / "stderr.txt");
    const int status = std::system(command.c_str());
    return {(status >> 8) & 0xFF, testsupport::ReadFileBytes(dir / "stdout.txt"),
            testsupport::ReadFileBytes(dir / "stderr.txt")};
}

uint32_t Le(const std::string& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value * 256 + static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(RenderProgram, HelpNamesTheOptionsTheSoundSetAndTheBuiltInInstrument)
{
    std::ostringstream out, err;
    const std::vector<std::string> args{"--help"};
    EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK);
    EXPECT_EQ(out.str(), renderprogram::RenderProgramUsage());
    for (const char* part : {"--rate", "--bits", "--quiet", "--threads", "--voices", "Default/GM.zqm", "Quaverly Tone", "Exit status"})
        EXPECT_TRUE(Contains(out.str(), part)) << part;
    EXPECT_TRUE(err.str().empty());
}

TEST(RenderProgram, RefusesWhatItCannotReadOrWriteWithAClearErrorAndExitCode)
{
    testsupport::TempDir dir;
    const fs::path song = dir.WriteFile("song.mid", SongFile({TrackBody({NoteOn(0, 60), NoteOff(24, 60)})}));
    dir.WriteFile("notes.txt", "these are not notes\n");
    fs::create_directory(dir / "folder.wav");
    struct Case
    {
        const char* name;
        std::string arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"missing song", "missing.mid out.wav", 3, "cannot read 'missing.mid': no such file"},
        {"not a MIDI file", "notes.txt out.wav", 3, "cannot read 'notes.txt': "},
        {"a folder as the song", "folder.wav out.wav", 3, "it is a folder"},
        {"missing output folder", "song.mid nowhere/out.wav", 4, "its folder 'nowhere' does not exist"},
        {"a folder as the output", "song.mid folder.wav", 4, "cannot write 'folder.wav': it is a folder"},
        {"the song as the output", "song.mid ./song.mid", 4, "it is the MIDI file itself"},
        {"an output that cannot be created", "song.mid /proc/out.wav", 4, "cannot write '/proc/out.wav'"},
        {"unknown option", "-x song.mid out.wav", 2, "unknown option -x"},
        {"bit depth", "-b 12 song.mid out.wav", 2, "the bit depth must be 8, 16, 20, 24 or 32, not 12"},
        {"sample rate", "--rate 5 song.mid out.wav", 2, "from 8000 to 192000, not 5"},
        {"render threads", "--threads 3 song.mid out.wav", 2, "the render threads must be 1 or 2, not 3"},
        {"no voices", "--voices 0 song.mid out.wav", 2, "the voice limit must be a whole number from 1 to 256, not 0"},
        {"too many voices", "--voices 257 song.mid out.wav", 2, "from 1 to 256, not 257"},
        {"option without value", "song.mid out.wav -r", 2, "-r needs a value"},
        {"one file", "song.mid", 2, "a MIDI file and a WAV file are needed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramRun run = RunBinary(c.arguments, dir);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
    EXPECT_EQ(testsupport::ReadFileBytes(song).substr(0, 4), "MThd");
}

TEST(RenderProgram, RendersTheDemoSongAtTheRateAndDepthAsked)
{
    testsupport::TempDir dir;
    fs::copy_file(QUAVERLY_DEMO_SONG, dir / "demo.mid");
    const ProgramRun run = RunBinary("-r 48000 --bits 24 -q demo.mid demo.wav", dir);
    ASSERT_EQ(run.code, 0) << run.err;
    // No sound set is installed for the tests: the built-in tone plays, and
    // the program says so.
    EXPECT_TRUE(Contains(run.err, "every channel plays the built-in \"Quaverly Tone\"")) << run.err;
    EXPECT_TRUE(Contains(run.out, "Rendered demo.mid (17.5 s at 48000 Hz, 24-bit) to demo.wav with the built-in "
                                  "\"Quaverly Tone\""))
        << run.out;

    // Five bars at 96 beats per minute (12.5 s) and five seconds of decay.
    const std::string bytes = testsupport::ReadFileBytes(dir / "demo.wav");
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(bytes, 22, 2), 2u);      // channels
    EXPECT_EQ(Le(bytes, 24, 4), 48000u);  // rate
    EXPECT_EQ(Le(bytes, 28, 4), 288000u); // bytes a second
    EXPECT_EQ(Le(bytes, 34, 2), 24u);     // bits
    const uint32_t frames = 840000;
    EXPECT_EQ(Le(bytes, 40, 4), frames * 6);
    EXPECT_EQ(bytes.size(), 44u + frames * 6);

    // A second run over the same file writes the same bytes.
    ASSERT_EQ(RunBinary("-r 48000 --bits 24 -q demo.mid demo.wav", dir).code, 0);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "demo.wav") == bytes);
}

// A song of chords on four channels keeps a dozen voices sounding, so the
// engine renders them in its two shares; with the second render thread
// taking one share (the default on a machine with two processors, and
// --threads 2) the file is bit-identical to the render on one thread.
TEST(RenderProgram, OneAndTwoRenderThreadsWriteTheSameBytes)
{
    testsupport::TempDir dir;
    std::vector<std::string> tracks;
    for (uint8_t channel = 0; channel < 4; ++channel)
    {
        std::vector<SongEvent> events;
        for (uint32_t bar = 0; bar < 4; ++bar)
            for (uint8_t k = 0; k < 3; ++k)
            {
                const uint8_t key = static_cast<uint8_t>(48 + 7 * channel + 4 * k + bar);
                events.push_back(NoteOn(bar * 96 + 6 * k, key, 90, channel));
                events.push_back(NoteOff(bar * 96 + 90, key, 64, channel));
            }
        std::stable_sort(events.begin(), events.end(),
                         [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
        tracks.push_back(TrackBody(events));
    }
    dir.WriteFile("chords.mid", SongFile(tracks));
    ASSERT_EQ(RunBinary("-q --threads 1 chords.mid one.wav", dir).code, 0);
    ASSERT_EQ(RunBinary("-q --threads 2 chords.mid two.wav", dir).code, 0);
    ASSERT_EQ(RunBinary("-q chords.mid default.wav", dir).code, 0);
    const std::string one = testsupport::ReadFileBytes(dir / "one.wav");
    ASSERT_GT(one.size(), 44u + 4u * 44100u);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "two.wav") == one);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "default.wav") == one);
    // The chords sound through the first bar.
    const rendertest::WaveFile wave = rendertest::ReadWave(one);
    ASSERT_TRUE(wave.ok);
    EXPECT_GT(testsupport::Peak(std::span<const float>(wave.left).subspan(4410, 44100)), 0.05f);
}

// The voice limit bounds the notes that sound at once: of a chord of eight
// notes struck together only as many sound as the limit lets through, so
// one voice is much quieter than eight.
TEST(RenderProgram, TheVoiceLimitBoundsTheNotesThatSoundAtOnce)
{
    testsupport::TempDir dir;
    std::vector<SongEvent> events;
    for (uint8_t k = 0; k < 8; ++k)
        events.push_back(NoteOn(0, static_cast<uint8_t>(48 + 5 * k), 100));
    for (uint8_t k = 0; k < 8; ++k)
        events.push_back(NoteOff(96, static_cast<uint8_t>(48 + 5 * k)));
    dir.WriteFile("chord.mid", SongFile({TrackBody(events)}));
    const auto chordLevel = [&](const std::string& voices)
    {
        const ProgramRun run = RunBinary("-q --voices " + voices + " chord.mid out" + voices + ".wav", dir);
        EXPECT_EQ(run.code, 0) << run.err;
        const rendertest::WaveFile wave = rendertest::ReadWave(testsupport::ReadFileBytes(dir / ("out" + voices + ".wav")));
        EXPECT_TRUE(wave.ok);
        return wave.ok ? testsupport::Rms(std::span<const float>(wave.left).subspan(4410, 44100)) : 0.0;
    };
    const double one = chordLevel("1");
    const double eight = chordLevel("8");
    EXPECT_GT(one, 0.005);
    EXPECT_GT(eight, 2.0 * one);
}

// The built-in tone through the engine: each note sounds from its time at
// its key's pitch, holds while its key is held (longer than the tone's
// recording, through its sustain loop), and falls silent after its release
// (a 10 ms fade), at any rate.
class RenderProgramHeard : public testing::TestWithParam<uint32_t>
{
};

TEST_P(RenderProgramHeard, NotesSoundAtTheirTimesAndPitchesAndStopAtTheirReleases)
{
    const uint32_t rate = GetParam();
    testsupport::TempDir dir;
    // 120 beats per minute, 48 clocks a second: A4 from the song's start for
    // 0.5 s, E5 from 1.0 s to 1.5 s, A3 from 2.0 s held to 4.0 s.
    dir.WriteFile("three.mid", SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 69, 100), NoteOff(24, 69),
                                                     NoteOn(48, 76, 100), NoteOff(72, 76), NoteOn(96, 57, 100),
                                                     NoteOff(192, 57)})}));
    const ProgramRun run = RunBinary("-q -r " + std::to_string(rate) + " three.mid three.wav", dir);
    ASSERT_EQ(run.code, 0) << run.err;
    const rendertest::WaveFile wave = rendertest::ReadWave(testsupport::ReadFileBytes(dir / "three.wav"));
    ASSERT_TRUE(wave.ok);
    const size_t r = rate;
    ASSERT_EQ(wave.left.size(), 11 * r); // three bars (6 s) and five seconds
    const std::span<const float> left(wave.left);
    constexpr float QUIET = 0.001f;
    struct Note
    {
        double on, off; // seconds
        double hz;
    };
    const Note notes[] = {{0.0, 0.5, 440.0}, {1.0, 1.5, 659.255}, {2.0, 4.0, 220.0}};
    for (const Note& note : notes)
    {
        SCOPED_TRACE(note.hz);
        const auto on = static_cast<size_t>(note.on * rate);
        const auto off = static_cast<size_t>(note.off * rate);
        // Heard from the note's time (its 10 ms attack rises from nothing)...
        EXPECT_LE(testsupport::FindOnset(left.subspan(on), QUIET), static_cast<long>(r / 200));
        const float level = testsupport::Peak(left.subspan(on + r / 50, r / 10));
        EXPECT_GT(level, 0.02f);
        EXPECT_NEAR(testsupport::EstimateFrequency(left.subspan(on + r / 50, (off - on) * 4 / 5), rate), note.hz,
                    note.hz * 1e-3);
        // ...at one level up to its release...
        EXPECT_NEAR(testsupport::Peak(left.subspan(off - r / 10, r / 10)), level, level * 0.05f);
        // ...then silence until the next note, and to the end.
        const size_t quietFrom = off + r * 15 / 1000;
        EXPECT_EQ(testsupport::Peak(left.subspan(quietFrom, static_cast<size_t>((note.off + 0.5) * rate) - quietFrom)),
                  0.0f);
    }
    EXPECT_EQ(testsupport::Peak(left.subspan(4 * r + r / 50)), 0.0f);
    EXPECT_EQ(std::vector<float>(wave.right.begin(), wave.right.end()), wave.left);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderProgramHeard, testing::Values(44100u, 48000u));

// The bar shows from the first progress report (no wait for a slow render).
// On a terminal it redraws one line with carriage returns; into a file or a
// pipe it writes plain lines, one for each tenth of the render.
TEST(RenderProgram, ProgressRedrawsOneLineOnATerminalAndWritesPlainLinesElsewhere)
{
    testsupport::TempDir dir;
    const fs::path song =
        dir.WriteFile("long.mid", SongFile({TrackBody({Tempo(0, 120), NoteOn(0, 60), NoteOff(48 * 24, 60)})}));
    for (bool terminal : {true, false})
    {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        std::ostringstream out, err;
        renderprogram::ConsoleOptions console;
        console.errorIsTerminal = terminal;
        console.progressDelay = std::chrono::milliseconds(0);
        const std::vector<std::string> args{song.string(), (dir / "long.wav").string()};
        ASSERT_EQ(renderprogram::RunRenderProgram(args, out, err, console), renderprogram::ExitCode::OK)
            << err.str();
        // The bar follows the note that no sound set is installed.
        const std::string all = err.str();
        const std::string note = "the built-in \"Quaverly Tone\"\n";
        const size_t noteAt = all.find(note);
        ASSERT_NE(noteAt, std::string::npos) << all;
        const std::string bar = all.substr(noteAt + note.size());
        EXPECT_TRUE(Contains(bar, "quaverly-render [")) << bar;
        EXPECT_TRUE(Contains(bar, "########################################] 100%\n")) << bar;
        const auto lines = std::count(bar.begin(), bar.end(), '\n');
        if (terminal)
        {
            EXPECT_EQ(lines, 1) << bar;
            EXPECT_EQ(bar.front(), '\r') << bar;
        }
        else
        {
            EXPECT_EQ(bar.find('\r'), std::string::npos) << bar;
            EXPECT_LE(lines, 11) << bar;
            EXPECT_EQ(bar.back(), '\n') << bar;
        }
    }
}

// A content folder with the General MIDI multi (its scripts, no instrument of
// its own) and two instruments: program 41 a sine of 882 Hz and program 74
// one of 1764 Hz at key 69, on every key.
void WriteSoundSet(const fs::path& content)
{
    const fs::path folder = content / "Default";
    fs::create_directories(folder);
    Engine maker;
    maker.SetSampleRate(44100);
    auto native = [](const fs::path& file) {
        Path path;
        path.ParseNative(file.string().c_str());
        return path;
    };
    gmcontent::GMContentNames names;
    const std::pair<const char*, int32_t> instruments[] = {{"041_Violin.zqi", 50}, {"074_Flute.zqi", 25}};
    for (const auto& [file, period] : instruments)
    {
        std::vector<float> sine(2 * 44100);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period));
        const fs::path wav = content / (std::string(file) + ".wav");
        std::ofstream(wav, std::ios::binary) << testsupport::WavFloat32(1, 44100, sine);
        Program* program = maker.rack.PrepareEmptyProgram(0);
        ASSERT_NE(program, nullptr);
        program->EnsureGroup();
        Zone* zone = program->GetZone(program->AddZone(0));
        ASSERT_NE(zone, nullptr);
        zone->sample = maker.AcquireSample(native(wav), 0);
        ASSERT_NE(zone->sample, nullptr);
        zone->lowKey = 0;
        zone->highKey = 127;
        zone->rootKey = 69;
        Group* group = program->GetGroup(0);
        group->volume = group->volumeStart = group->volumeEnd = 1.0f;
        group->sampleChannelCount = zone->sample->channelCount;
        group->ResetOutputRouting();
        program->MarkZonesChanged();
        PatchSaveOptions options;
        options.mode = 1;
        ASSERT_EQ(maker.SavePatch(0, native(folder / file), Path(), options, true), 0);
        maker.UnloadSlot(0);
    }
    names.programs[40] = "041_Violin.zqi";
    names.programs[73] = "074_Flute.zqi";
    for (const gmcontent::MultiScriptSource& script : gmcontent::GMMultiScripts(names))
    {
        ScriptSource& source = maker.rack.multiScripts[script.slot];
        source.sourceText = String(script.source.c_str());
        source.description = String(script.name.c_str());
        source.rebuildPending = 1;
    }
    maker.RebuildMultiScripts();
    maker.ResetOutputsToDefault();
    ASSERT_EQ(maker.SavePatch(-1, native(folder / "GM.zqm"), Path(), PatchSaveOptions{}, true), 0);
}

// The content folder the program reads from its settings, for one test.
class ContentFolderScope
{
public:
    explicit ContentFolderScope(const fs::path& folder)
    {
        Settings::Load(); // the store is open, so the program's own load keeps what is set here
        previous = Settings::Values().contentDir;
        Settings::Values().contentDir = folder.string() + "/";
    }
    ~ContentFolderScope() { Settings::Values().contentDir = previous; }

private:
    std::string previous;
};

// The sound set as the player loads it: channel 1 starts on the instrument
// of its first program change, a program change later in the song loads its
// instrument before the note behind it, and channel 2, whose program has no
// file, keeps the built-in tone. Two renders write the same bytes.
TEST(RenderProgram, TheSoundSetPlaysEachChannelsProgramAndTheSongsProgramChangesLoadTheirs)
{
    testsupport::TempDir dir;
    WriteSoundSet(dir / "Content");
    ContentFolderScope scope(dir / "Content");
    // 120 beats per minute, 48 clocks a second: key 69 on channel 1 at 0 s,
    // on channel 2 at 1 s, then program 74 and key 69 on channel 1 at 2 s.
    const fs::path song = dir.WriteFile(
        "set.mid", SongFile({TrackBody({Tempo(0, 120), ProgramChange(0, 40, 0), NoteOn(0, 69, 100, 0),
                                        NoteOff(24, 69, 64, 0), NoteOn(48, 69, 100, 1), NoteOff(72, 69, 64, 1),
                                        ProgramChange(96, 73, 0), NoteOn(96, 69, 100, 0), NoteOff(120, 69, 64, 0)})}));
    const std::vector<std::string> args{"-q", song.string(), (dir / "set.wav").string()};
    std::ostringstream out, err;
    ASSERT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::OK) << err.str();
    EXPECT_TRUE(Contains(out.str(), "with the General MIDI sound set '" + (dir / "Content" / "Default" / "GM.zqm").string() + "'"))
        << out.str();
    EXPECT_FALSE(Contains(err.str(), "Quaverly Tone")) << err.str();

    const std::string bytes = testsupport::ReadFileBytes(dir / "set.wav");
    const rendertest::WaveFile wave = rendertest::ReadWave(bytes);
    ASSERT_TRUE(wave.ok);
    const std::span<const float> left(wave.left);
    const size_t r = 44100;
    const std::pair<double, double> heard[] = {{0.0, 882.0}, {1.0, 440.0}, {2.0, 1764.0}};
    for (const auto& [at, hz] : heard)
    {
        SCOPED_TRACE(hz);
        const auto from = static_cast<size_t>((at + 0.05) * r);
        EXPECT_GT(testsupport::Peak(left.subspan(from, r / 10)), 0.02f);
        EXPECT_NEAR(testsupport::EstimateFrequency(left.subspan(from, r * 2 / 5), 44100.0), hz, hz * 2e-3);
    }

    std::ostringstream again, againErr;
    ASSERT_EQ(renderprogram::RunRenderProgram(args, again, againErr), renderprogram::ExitCode::OK);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "set.wav") == bytes);
}

// Anything the program does not expect ends it with status 1 and a message,
// not with an uncaught exception: here the summary's stream fails.
TEST(RenderProgram, AnUnexpectedFailureEndsWithStatusOneAndAMessage)
{
    // A standard output that takes nothing, as a closed one, and throws.
    struct Refusing : std::streambuf
    {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } refusing;
    std::ostream out(&refusing);
    out.exceptions(std::ios::badbit);
    std::ostringstream err;
    const std::vector<std::string> args{"--help"};
    EXPECT_EQ(renderprogram::RunRenderProgram(args, out, err), renderprogram::ExitCode::RENDER_FAILED);
    EXPECT_TRUE(Contains(err.str(), "quaverly-render: ")) << err.str();
}

// A render that succeeds ends the process once its file and its summary are
// out (release builds skip the engine's tear-down, and QUAVERLY_FULL_TEARDOWN
// keeps it): either way the summary reaches standard output whole, the file
// holds the same bytes, and the built-in instrument's tone file, written to a
// temporary folder of the run's own, is gone with its folder.
TEST(RenderProgram, AFinishedRunLeavesItsSummaryAndFileAndNoTemporaryFolder)
{
    testsupport::TempDir dir;
    fs::copy_file(QUAVERLY_DEMO_SONG, dir / "demo.mid");
    for (const char* folder : {"tmp", "config", "home"})
        fs::create_directory(dir / folder);
    const std::string privateFolders = "export HOME=" + Quoted(dir / "home") +
                                       " TMPDIR=" + Quoted(dir / "tmp") +
                                       " QUAVERLY_CONFIG_DIR=" + Quoted(dir / "config") + "; ";
    struct Case
    {
        const char* name;
        const char* prefix;
        const char* output;
    };
    const Case cases[] = {
        {"ending at once", "unset QUAVERLY_FULL_TEARDOWN; ", "once.wav"},
        {"tearing down in full", "export QUAVERLY_FULL_TEARDOWN=1; ", "full.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            RunBinary("-q demo.mid " + std::string(c.output), dir, privateFolders + c.prefix);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "Rendered demo.mid (17.5 s at 44100 Hz, 16-bit) to " + std::string(c.output) +
                               " with the built-in \"Quaverly Tone\"\n");
        EXPECT_TRUE(Contains(run.err, "every channel plays the built-in \"Quaverly Tone\"")) << run.err;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
    const std::string once = testsupport::ReadFileBytes(dir / "once.wav");
    EXPECT_EQ(once.size(), 44u + 771750u * 4u);
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "full.wav") == once);
}

// A render that cannot finish its file (here the process may write no more
// than a megabyte or two to a file) leaves no output that passes for a whole render:
// an older file of that name keeps its bytes, and nothing else is left in
// the folder.
TEST(RenderProgram, AFailedRenderLeavesNoOutputThatLooksComplete)
{
    testsupport::TempDir dir;
    fs::copy_file(QUAVERLY_DEMO_SONG, dir / "demo.mid");
    dir.WriteFile("kept.wav", "an older render");
    const std::string limited = "trap '' XFSZ; ulimit -f 2048; ";
    for (const char* output : {"new.wav", "kept.wav"})
    {
        SCOPED_TRACE(output);
        const ProgramRun run = RunBinary("-q demo.mid " + std::string(output), dir, limited);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, "writing '" + std::string(output) + "' failed")) << run.err;
    }
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo.mid", "kept.wav", "stderr.txt", "stdout.txt"}));
    EXPECT_TRUE(testsupport::ReadFileBytes(dir / "kept.wav") == "an older render");
}

} // namespace
