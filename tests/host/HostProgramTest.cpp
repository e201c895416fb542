/*
 * Drives the command-line host in two ways: in-process through RunHostProgram with string streams,
 * and as the built binary through a shell. The tests check the exit code, the text on both streams
 * and the audio read back from the WAV file. The probe plug-in answers a note-on with a
 * single-sample impulse on the left channel and a note-off with one on the right, so expected
 * audio is written as a list of frames and compared exactly. Refused command lines share one
 * parameterised test, which swaps path tokens for real paths before each run.
 */
#include "host/HostProgram.h"

#include "tests/host/ProbeFixture.h"
#include "tests/host/WavRead.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace
{

using host::ExitCode;
using hosttest::ProbePath;

struct ProgramRun
{
    ExitCode code;
    std::string out;
    std::string err;
};

// The arguments start with the plug-in, without a program name in front. Both streams are captured
// separately, so a test can tell a report from an error message.
ProgramRun RunProgram(std::vector<std::string> args)
{
    std::ostringstream out;
    std::ostringstream err;
    ExitCode code = host::RunHostProgram(args, out, err);
    return {code, out.str(), err.str()};
}

// Builds a silent signal with single samples set. Values at the same frame add up, as they do when
// several notes start together; each frame must be below `frames`.
std::vector<float> Impulses(size_t frames, std::initializer_list<std::pair<size_t, float>> at)
{
    std::vector<float> signal(frames, 0.0f);
    for (auto [frame, value] : at)
        signal[frame] += value;
    return signal;
}

// The length option fixes the size: 0.5 s at 8000 Hz is 4000 frames, whatever the notes need. With
// blocks of 100, frame 2004 is offset 4 in its block, so a host that moved events to block starts
// would fail. The two notes also cover both spellings of an option, with its value as the next
// argument and after an equals sign.
TEST(HostProgram, RendersTheNoteListToAFloatWavFile)
{
    testsupport::TempDir dir;
    const auto output = dir / "notes.wav";
    // At 8000 Hz: 0.01 s = frame 80; 0.2505 s rounds to frame 2004.
    ProgramRun run = RunProgram({ProbePath("full").string(), output.string(), "-r", "8000", "-b", "100", "--note",
                          "60,127,0.01,0.1", "--note=61,64,0.2505,0.1,3", "--length", "0.5"});
    ASSERT_EQ(run.code, ExitCode::OK) << run.err;
    EXPECT_NE(run.out.find("Name:        Probe"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Vendor:      Quaverly Tests"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Unique id:   'QPrb'"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("receiveVstMidiEvent=yes"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("offline=no"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Wrote " + output.string() + ": 4000 frames"), std::string::npos) << run.out;

    hosttest::ReadAudio audio = hosttest::ReadWav(output);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(audio.sampleRate, 8000);
    ASSERT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.data[0], Impulses(4000, {{80, 1.0f}, {2004, 64 / 127.0f}}));
    // The ends are start plus length: 0.01 + 0.1 s is frame 880, and 0.2505 + 0.1 s is frame 2804.
    EXPECT_EQ(audio.data[1], Impulses(4000, {{880, 0.5f}, {2804, 0.5f}})); // the note-offs
}

// Here -o names the output instead of a second positional argument. At 1000 Hz the quarter-second
// steps of the phrase fall on multiples of 250 frames, and the three chord notes meet on frame
// 1000, where Impulses sums them.
TEST(HostProgram, WithoutNotesPlaysTheDefaultPhraseAndATail)
{
    testsupport::TempDir dir;
    ProgramRun run = RunProgram({ProbePath("full").string(), "-o", (dir / "phrase.wav").string(), "--rate", "1000"});
    ASSERT_EQ(run.code, ExitCode::OK) << run.err;
    hosttest::ReadAudio audio = hosttest::ReadWav(dir / "phrase.wav");
    ASSERT_TRUE(audio.ok);
    const float arpeggio = 100 / 127.0f;
    // Three seconds: the two-second phrase and the one-second tail.
    EXPECT_EQ(audio.data[0], Impulses(3000, {{0, arpeggio},
                                             {250, arpeggio},
                                             {500, arpeggio},
                                             {750, arpeggio},
                                             {1000, 90 / 127.0f},
                                             {1000, 90 / 127.0f},
                                             {1000, 90 / 127.0f}}));
}

// An output file is named on purpose: --info must win over it and leave no file behind. This
// variant is entered through main, which the report has to mention.
TEST(HostProgram, InfoListsTheParametersAndWritesNothing)
{
    testsupport::TempDir dir;
    const auto output = dir / "none.wav";
    ProgramRun run = RunProgram({ProbePath("main_only").string(), output.string(), "--info"});
    ASSERT_EQ(run.code, ExitCode::OK) << run.err;
    EXPECT_NE(run.out.find("(entry main)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parameter 0: Level = 0.50 dB"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parameter 1: Tone = 0.25"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The report shows 0.75 for Tone instead of the probe's initial 0.25, so the option took effect
// before printing, while Level keeps its value.
TEST(HostProgram, ParametersAreSetBeforeTheReport)
{
    testsupport::TempDir dir;
    ProgramRun run = RunProgram({ProbePath("full").string(), "--param", "1=0.75", "--program", "0", "--info"});
    ASSERT_EQ(run.code, ExitCode::OK) << run.err;
    EXPECT_NE(run.out.find("parameter 1: Tone = 0.75"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parameter 0: Level = 0.50 dB"), std::string::npos) << run.out;

    // How many parameters exist is known only from the plug-in, yet a bad index still counts as a
    // usage error and must be refused before the output file is created.
    run = RunProgram({ProbePath("full").string(), (dir / "p.wav").string(), "--param", "5=0.5"});
    EXPECT_EQ(run.code, ExitCode::USAGE);
    EXPECT_NE(run.err.find("parameter 5 does not exist; the plug-in has 2"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.wav"));
}

// One command line the host must refuse, with the exit code and a piece of the message it must
// give.
struct Refusal
{
    std::vector<std::string> args; // "@probe" and "@dir" are replaced by paths
    ExitCode code;
    const char* phrase;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, a
// failing case would be shown as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os)
{
    for (const std::string& arg : refusal.args)
        *os << arg << " ";
}

class HostProgramRefusal : public testing::TestWithParam<Refusal>
{
};

TEST_P(HostProgramRefusal, ExitsWithItsCodeAndSaysWhy)
{
    testsupport::TempDir dir;
    // A file that exists but is neither a plug-in nor a MIDI file; rows in the table use it in
    // both roles.
    dir.WriteFile("readme.so", "plain text, not a plug-in\n");
    std::vector<std::string> args;
    // The argument is taken by value because the parameter is const and the tokens are replaced in
    // place.
    for (std::string arg : GetParam().args)
    {
        for (const auto& [token, value] :
             {std::pair<std::string, std::string>{"@probe", ProbePath("full").string()},
              std::pair<std::string, std::string>{"@null", ProbePath("null_entry").string()},
              std::pair<std::string, std::string>{"@magic", ProbePath("bad_magic").string()},
              std::pair<std::string, std::string>{"@noentry", ProbePath("no_entry").string()},
              std::pair<std::string, std::string>{"@dir", dir.Path().string()}})
        {
            // Only the token itself is replaced, at its first occurrence, so the rest of the
            // argument survives: "@dir/song.mid" becomes a path to song.mid inside the temporary
            // folder.
            if (size_t at = arg.find(token); at != std::string::npos)
                arg.replace(at, token.size(), value);
        }
        args.push_back(arg);
    }
    ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.code, GetParam().code) << run.err;
    EXPECT_NE(run.err.find(GetParam().phrase), std::string::npos) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the program's name.
    EXPECT_EQ(run.err.rfind("quaverly-host: ", 0), 0u) << run.err;
}

// Mistakes in the command line give USAGE, and so do an unusable MIDI file and an output path that
// is the plug-in itself. LOAD_FAILED covers plug-ins that cannot be found, opened or entered; a
// bare name and a path get different wording when nothing is found. RENDER_FAILED appears once the
// plug-in has loaded but the output cannot be made.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostProgramRefusal,
    testing::Values(
        Refusal{{}, ExitCode::USAGE, "no plug-in given"},
        Refusal{{"@probe", "--rate"}, ExitCode::USAGE, "option --rate needs a value"},
        Refusal{{"@probe", "--rate", "44.1k"}, ExitCode::USAGE, "sample rate '44.1k'"},
        Refusal{{"@probe", "-b", "0"}, ExitCode::USAGE, "block size '0'"},
        Refusal{{"@probe", "--length", "-2"}, ExitCode::USAGE, "length '-2'"},
        Refusal{{"@probe", "--tempo", "0"}, ExitCode::USAGE, "tempo '0'"},
        Refusal{{"@probe", "--bogus"}, ExitCode::USAGE, "unknown option --bogus"},
        Refusal{{"@probe", "a.wav", "b.wav"}, ExitCode::USAGE, "too many arguments"},
        Refusal{{"@probe", "a.wav", "-o", "b.wav"}, ExitCode::USAGE, "too many arguments"},
        Refusal{{"@probe", "--note", "60,100"}, ExitCode::USAGE, "expected key,velocity"},
        Refusal{{"@probe", "--note", "200,100,0,1"}, ExitCode::USAGE, "key must be"},
        Refusal{{"@probe", "--param", "0=2"}, ExitCode::USAGE, "parameter '0=2'"},
        Refusal{{"@probe", "--midi", "@dir/song.mid", "--note", "60,1,0,1"}, ExitCode::USAGE, "not both"},
        Refusal{{"@probe", "--midi", "@dir/song.mid"}, ExitCode::USAGE, "song.mid: cannot be read"},
        Refusal{{"@probe", "--midi", "@dir/readme.so"}, ExitCode::USAGE, "not a Standard MIDI File"},
        Refusal{{"@probe", "--state"}, ExitCode::USAGE, "option --state needs a value"},
        Refusal{{"@probe", "@probe"}, ExitCode::USAGE, "is the plug-in itself"},
        Refusal{{"@dir/absent.so"}, ExitCode::LOAD_FAILED, "plug-in file not found"},
        Refusal{{"NoSuchPluginAnywhere"}, ExitCode::LOAD_FAILED, "plug-in not found: NoSuchPluginAnywhere"},
        Refusal{{"@dir/readme.so", "@dir/o.wav"}, ExitCode::LOAD_FAILED, "not a loadable shared library"},
        Refusal{{"@noentry", "@dir/o.wav"}, ExitCode::LOAD_FAILED, "exports neither VSTPluginMain nor main"},
        Refusal{{"@null", "@dir/o.wav"}, ExitCode::LOAD_FAILED, "returned no effect"},
        Refusal{{"@magic", "@dir/o.wav"}, ExitCode::LOAD_FAILED, "has magic 'Junk'"},
        Refusal{{"@probe", "@dir/missing/folder/o.wav"}, ExitCode::RENDER_FAILED, "cannot create"},
        Refusal{{"@probe", "--editor", "--info"}, ExitCode::USAGE, "give one of --info, --editor"},
        Refusal{{"@probe", "--editor-snapshot", ""}, ExitCode::USAGE, "needs a file name"},
        Refusal{{"@probe", "--editor-snapshot", "@dir/e.png", "--ticks", "-1"}, ExitCode::USAGE, "ticks '-1'"},
        Refusal{{"@probe", "--ticks", "3"}, ExitCode::USAGE, "--ticks goes with --editor-snapshot"},
        Refusal{{"@probe", "--editor", "@dir/o.wav"}, ExitCode::USAGE, "render nothing"},
        Refusal{{"@probe", "--editor-snapshot", "@dir/e.png"}, ExitCode::RENDER_FAILED, "has no editor"}));

// Asking for help succeeds without a plug-in, and the text goes to the normal output, not the
// error stream.
TEST(HostProgram, HelpDescribesUsageAndExitCodes)
{
    ProgramRun run = RunProgram({"--help"});
    EXPECT_EQ(run.code, ExitCode::OK);
    EXPECT_EQ(run.out, host::HostProgramUsage());
    EXPECT_NE(run.out.find("usage: quaverly-host PLUGIN [OUTPUT.wav]"), std::string::npos);
    EXPECT_NE(run.out.find("--note K,V,S,L[,C]"), std::string::npos);
    EXPECT_NE(run.out.find("3 plug-in not loadable"), std::string::npos);
}

// A path in single quotes for the shell; the test's own paths hold no quote.
std::string Quoted(const std::filesystem::path& path)
{
    std::string text(1, '\'');
    text.append(path.string());
    text.push_back('\'');
    return text;
}

// The built program itself, as a user runs it.
int RunBinary(const std::string& arguments, const testsupport::TempDir& dir)
{
    std::string command = Quoted(QUAVERLY_HOST_PROGRAM);
    command.append(" ").append(arguments);
    command.append(" > ").append(Quoted(dir / "stdout.txt"));
    command.append(" 2> ").append(Quoted(dir / "stderr.txt"));
    int status = std::system(command.c_str());
    // An exit with code 3 arrives from the system call as 0x0300, and the shift and mask turn it
    // back into 3.
    return (status >> 8) & 0xFF; // the exit code inside the wait status
}

TEST(HostProgramBinary, RendersAThirdPartyInstrumentAndRefusesAFileThatIsNoPlugin)
{
    testsupport::TempDir dir;
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF is one.
    dir.WriteFile("fake.so", "\x7F" "ELF but not really\n");
    // 3 is the exit code the help text lists for a plug-in that is not loadable. This half stands
    // before the skip below, so it runs even where the instrument is not installed.
    EXPECT_EQ(RunBinary(Quoted(dir / "fake.so") + " " + Quoted(dir / "x.wav"), dir), 3);
    EXPECT_NE(testsupport::ReadFileBytes(dir / "stderr.txt").find("not a loadable shared library"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));

    const std::filesystem::path kars = "/usr/lib/vst/Kars-vst.so";
    if (!std::filesystem::exists(kars))
        GTEST_SKIP() << kars << " is not installed (Debian package dpf-plugins-vst)";
    const auto output = dir / "kars.wav";
    ASSERT_EQ(RunBinary(Quoted(kars) + " " + Quoted(output) + " -r 48000 -n 45,100,0.5,1", dir), 0)
        << testsupport::ReadFileBytes(dir / "stderr.txt");
    EXPECT_NE(testsupport::ReadFileBytes(dir / "stdout.txt").find("Name:        Kars"), std::string::npos);
    hosttest::ReadAudio audio = hosttest::ReadWav(output);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.sampleRate, 48000);
    ASSERT_EQ(audio.data[0].size(), 120000u); // the note's end at 1.5 s and a 1 s tail
    std::span<const float> left(audio.data[0]);
    // 24000 frames are the half second before the note starts. That stretch must be exactly
    // silent, while the rest only has to be clearly audible, since a real instrument's samples are
    // not predictable here.
    EXPECT_EQ(testsupport::Peak(left.subspan(0, 24000)), 0.0f);
    EXPECT_GT(testsupport::ToDb(testsupport::Peak(left.subspan(24000))), -40.0);
}

} // namespace
