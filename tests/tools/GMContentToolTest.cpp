// The General MIDI content tool on the SoundFont the quick start installs
// (timgm6mb-soundfont): the content is built once for the whole program and
// then checked file by file, loaded into a real engine and played, the
// sound measured (pitch, onsets, brightness, exclusive classes). Without
// the SoundFont the tests skip.

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/model/Output.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/Signal.h"
#include "tests/VODivevoUI/RenderTestSupport.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/gmcontent/GMContentTool.h"
#include "tools/render/RenderProgram.h"

#include "engine/content/Settings.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using loadertest::NativePath;

using gmtest::PitchNear;
using gmtest::SOUNDFONT;

// The decompressed XML of a patch file.
std::string BodyOf(const fs::path& file)
{
    // The preamble is consumed first, so the text starts at the patch body and two files compare
    // by their body alone. A file that does not open gives an empty string.
    PatchFileStream stream;
    if (stream.Open(NativePath(file), false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return {};
    uint8_t preamble[PATCH_PREAMBLE_SIZE];
    stream.ReadRaw(preamble, PATCH_PREAMBLE_SIZE);
    std::string text;
    char buffer[4096];
    // Read gives the number of bytes it stored and 0 at the end; appending exactly n bytes keeps a
    // short last piece from dragging in leftovers of the one before.
    for (uint32_t n; (n = stream.Read(buffer, sizeof(buffer))) > 0;)
        text.append(buffer, n);
    return text;
}

// The spectral centroid in Hz of a stretch (magnitude-weighted mean
// frequency of a Hann-windowed DFT).
double Centroid(std::span<const float> x, double rate)
{
    // A plain DFT, whose cost grows with the square of the length: 2048 frames take 1023 bins of
    // 2048 steps each, so keep the stretches short.
    const size_t n = x.size();
    double weighted = 0.0, total = 0.0;
    // Bin 0 is left out, since a constant offset has no pitch, and the loop stops below half the
    // rate, where the mirrored bins begin.
    for (size_t k = 1; k < n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
            // Taking k * i modulo n keeps the angle within one turn without changing its sine or
            // cosine: for k = 3, i = 1000 and n = 2048, 3000 becomes 952.
            const double phase = 2.0 * std::numbers::pi * static_cast<double>(k * i % n) / n;
            re += w * x[i] * std::cos(phase);
            im -= w * x[i] * std::sin(phase);
        }
        const double magnitude = std::sqrt(re * re + im * im);
        // Bin k stands for k * rate / n Hz; at 44100 Hz and 2048 frames, bin 100 is about 2153 Hz.
        weighted += magnitude * static_cast<double>(k) * rate / n;
        total += magnitude;
    }
    // Silence has no magnitude to divide by and gives 0.
    return total > 0.0 ? weighted / total : 0.0;
}

// Plays the shared content through the base fixture's engine, with single patches loaded into slot
// 0. The suite keeps a pointer to the content's path and the text of a failed build, so that each
// test can either skip or fail with the reason before it touches the engine.
class GMContent : public enginetest::EngineFixture
{
protected:
    // The content is the one the whole program shares.
    static void SetUpTestSuite()
    {
        // Skipping is left to SetUp, which runs for each test; here a missing SoundFont just
        // leaves content null.
        if (!fs::exists(SOUNDFONT))
            return;
        // The address of the returned path is kept, so it has to outlive the suite. An empty path
        // means that the build failed and buildError says why.
        const fs::path& built = gmtest::BuiltContent(buildError);
        if (!built.empty())
            content = &built;
    }
    // Drops the pointer and deletes nothing, because other suites may use the same content.
    static void TearDownTestSuite() { content = nullptr; }

    void SetUp() override
    {
        // This has to come before the null check: content is null without the SoundFont too, and
        // the test would then fail instead of skip.
        if (!fs::exists(SOUNDFONT))
            GTEST_SKIP() << SOUNDFONT << " is not installed";
        ASSERT_NE(content, nullptr) << buildError;
        // GoogleTest calls TearDown even after a skip or a fatal failure above, so any cleanup in
        // the base class must cope with this call not having happened.
        EngineFixture::SetUp();
    }

    // Dereferences content, so call it only once SetUp has passed its null check.
    static fs::path Folder() { return *content / "Default"; }

    void LoadInto0(const std::string& file)
    {
        engine->UnloadSlot(0);
        ASSERT_EQ(engine->LoadPatchFile(0, NativePath(Folder() / file), true, false, false), Engine::LOAD_OK) << file;
    }

    // Renders blocks of 1024 frames with notes on at the given blocks (note,
    // block) until frames are rendered; left channel.
    std::vector<float> Play(const std::vector<std::pair<int, int>>& notes, int blocks)
    {
        // Block appends to left and right, so clearing them makes frame 0 of the result the start
        // of this call. A note at block 2 starts at frame 2048, and 16 blocks give 16384 frames.
        left.clear();
        right.clear();
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<Midi> midi;
            // Notes that share a block go out together in the order listed. No note-off is sent,
            // so the keys are still held when Play returns; the hi-hat test relies on this.
            for (const auto& [note, at] : notes)
                if (at == b)
                    midi.push_back({0, 0x90, static_cast<uint8_t>(note), 100});
            Block(1024, midi);
        }
        // Returned as a copy, so a result survives the next call, which clears left.
        return left;
    }

    static inline const fs::path* content = nullptr;
    static inline std::string buildError;
};

TEST_F(GMContent, ThePlayerFindsEveryProgramEveryKitAndTheMulti)
{
    const gmcontent::GMContentNames names = gmcontent::MakeContentNames();
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(Folder()))
        if (entry.is_regular_file())
            files.insert(entry.path().filename().string());
    // 128 programs, 9 kits and the multi make 138; an exact count also catches a stray file.
    // Subfolders were passed over above.
    EXPECT_EQ(files.size(), 128u + 9u + 1u);
    EXPECT_TRUE(files.count("GM.zqm"));
    EXPECT_EQ(names.programs[0], "001_Acoustic_Grand_Piano.zqi");
    EXPECT_EQ(names.programs[127], "128_Gunshot.zqi");
    for (const std::string& program : names.programs)
    {
        // Programs and kits share numbers, as in 001_Acoustic_Grand_Piano.zqi and
        // 001_Standard_Set.zqi, so the word Set has to stay out of program names to tell them
        // apart.
        EXPECT_TRUE(files.count(program)) << program;
        EXPECT_EQ(program.find("Set"), std::string::npos) << program;
        EXPECT_EQ(program.find(' '), std::string::npos) << program;
    }
    // Program numbers here count from 1, as in the file names: 1 belongs to 001_Standard_Set.zqi
    // and 57 to 057_SFX_Set.zqi.
    const std::vector<int> kitPrograms = {1, 9, 17, 25, 26, 33, 41, 49, 57};
    // Fatal on a mismatch, because the loop below indexes both lists with the same k.
    ASSERT_EQ(names.kits.size(), kitPrograms.size());
    for (size_t k = 0; k < kitPrograms.size(); ++k)
    {
        EXPECT_EQ(names.kits[k].first, kitPrograms[k]);
        EXPECT_TRUE(files.count(names.kits[k].second)) << names.kits[k].second;
        EXPECT_NE(names.kits[k].second.find("_Set.zqi"), std::string::npos);
    }
    EXPECT_EQ(names.kits[0].second, "001_Standard_Set.zqi");
}

TEST_F(GMContent, EveryPatchLoadsAndSavesBackToTheSameText)
{
    PatchSaveOptions options;
    options.mode = 1;
    const gmcontent::GMContentNames names = gmcontent::MakeContentNames();
    // Programs and kits load into a slot and go through the same steps; the multi is loaded with
    // -1 instead and has its own test.
    std::vector<std::string> files(names.programs.begin(), names.programs.end());
    for (const auto& kit : names.kits)
        files.push_back(kit.second);
    for (const std::string& file : files)
    {
        const std::string before = BodyOf(Folder() / file);
        LoadInto0(file);
        // The program is named as its file.
        EXPECT_EQ(std::string(engine->rack.GetProgram(0)->name.CStr()) + ".zqi", file);
        const fs::path again = dir / "again" / file;
        fs::create_directories(again.parent_path());
        ASSERT_EQ(engine->SavePatch(0, NativePath(Folder() / file), NativePath(Folder().string() + "/Samples/"),
                                    options, true),
                  0)
            << file;
        EXPECT_EQ(BodyOf(Folder() / file), before) << file;
    }
}

TEST_F(GMContent, TheMultiHoldsSixteenChannelsItsScriptsAndTheMasterEffects)
{
    // With -1 in place of a slot number the file is loaded as a multi, which fills the rack's
    // slots itself.
    ASSERT_EQ(engine->LoadPatchFile(-1, NativePath(Folder() / "GM.zqm"), true, false, false), Engine::LOAD_OK);
    for (int32_t slot = 0; slot < 16; ++slot)
    {
        // The rack numbers programs across slots, so a slot's first program is at slot *
        // PROGRAMS_PER_SLOT.
        const Program* program = engine->rack.GetProgram(slot * PROGRAMS_PER_SLOT);
        ASSERT_NE(program, nullptr) << slot;
        EXPECT_EQ(engine->GetSlotMidiChannel(slot), slot + 1);
        const std::string name = program->name.CStr();
        // Slot 9 is on MIDI channel 10, the drum channel of General MIDI, and so holds a kit.
        EXPECT_EQ(name, slot == 9 ? "001_Standard_Set" : "001_Acoustic_Grand_Piano");
    }
    EXPECT_EQ(engine->rack.GetProgram(16 * PROGRAMS_PER_SLOT), nullptr);
    // The expected scripts are generated afresh from the same names, so a change to their source
    // needs newly built content, not an edit here. A script must also have compiled to a program.
    for (const gmcontent::MultiScriptSource& script : gmcontent::GMMultiScripts(gmcontent::MakeContentNames()))
    {
        EXPECT_EQ(engine->rack.multiScripts[script.slot].sourceText, String(script.source.c_str()));
        EXPECT_EQ(engine->rack.multiScripts[script.slot].description, String(script.name.c_str()));
        EXPECT_NE(engine->rack.multiScriptPrograms[script.slot], nullptr) << script.name << " does not compile";
    }
    const Output* output = engine->rack.GetOutput(0);
    EXPECT_EQ(static_cast<uint32_t>(EffectSlotParams::ModuleIdentityOf(&output->effects[0])), 0x40718u);
    EXPECT_EQ(static_cast<uint32_t>(EffectSlotParams::ModuleIdentityOf(&output->effects[3])), 0x40300u);
}

TEST_F(GMContent, ProgramsSoundAtTheKeysPitch)
{
    const gmcontent::GMContentNames names = gmcontent::MakeContentNames();
    for (int program : {1, 25, 41, 74})
    {
        // The list counts programs from 1 and the array from 0, so program 74 is
        // names.programs[73].
        LoadInto0(names.programs[static_cast<size_t>(program - 1)]);
        for (int note : {48, 60, 69, 84})
        {
            // Twelve blocks are 12288 frames, which covers the stretch below: it ends at frame
            // 4096 + 6144 = 10240.
            const std::vector<float> out = Play({{note, 0}}, 12);
            // A steady stretch after the attack.
            const std::span<const float> held(out.data() + 4096, 6144);
            // Equal temperament from A at 440 Hz, note 69: note 60 gives about 261.6 Hz and note
            // 84 about 1046.5 Hz.
            const double expected = 440.0 * std::exp2((note - 69) / 12.0);
            // Checked first and fatally, since silence has no pitch to measure.
            ASSERT_GT(testsupport::Peak(held), 1e-3f) << "program " << program << " note " << note;
            // An octave is 1200 cents, so the 20 allowed below are about 1.2 percent in frequency.
            const double cents = 1200.0 * std::log2(PitchNear(held, expected, RATE) / expected);
            EXPECT_NEAR(cents, 0.0, 20.0) << "program " << program << " note " << note;
            // Play leaves the key held. Controller 123 (all notes off) and eight more blocks let
            // the note die away, so it does not disturb the next measurement.
            Block(1024, {{0, 0xb0, 123, 0}});
            for (int i = 0; i < 8; ++i)
                Block(1024);
        }
    }
}

TEST_F(GMContent, DrumsStartOnTimeAndTheHiHatsCutEachOther)
{
    LoadInto0(gmcontent::MakeContentNames().kits[0].second);
    // Silences what the previous hit left and renders four blocks to let it fade. Play then clears
    // the buffers, so an onset counts from the note itself.
    auto hit = [&](int note) {
        engine->ReleaseAllVoices();
        for (int i = 0; i < 4; ++i)
            Block(1024);
        return Play({{note, 0}}, 4);
    };
    const float threshold = 1e-3f;
    std::vector<float> kick = hit(36), snare = hit(38), closed = hit(42);
    for (const auto* out : {&kick, &snare, &closed})
    {
        const long onset = testsupport::FindOnset(*out, threshold);
        // A negative onset means none was found. It would pass the upper bound below and then be
        // cast to a huge offset, so it stops the test here.
        ASSERT_GE(onset, 0);
        EXPECT_LE(onset, RATE / 100) << "later than 10 ms";
    }
    const long kickOnset = testsupport::FindOnset(kick, threshold);
    const long hatOnset = testsupport::FindOnset(closed, threshold);
    // Both spectra start at their own onset and have the same length, so they compare like with
    // like. A hit is 4096 frames long, which leaves room for 2048 after an onset within 10 ms.
    const double kickCentroid = Centroid(std::span<const float>(kick).subspan(static_cast<size_t>(kickOnset), 2048), RATE);
    const double hatCentroid = Centroid(std::span<const float>(closed).subspan(static_cast<size_t>(hatOnset), 2048), RATE);
    // Catches keys mapped to the wrong sounds: a kick centred at 500 Hz asks for a hi-hat at 1500
    // Hz or more.
    EXPECT_GE(hatCentroid, 3.0 * kickCentroid) << hatCentroid << " Hz against " << kickCentroid << " Hz";

    // An open hi-hat sounding, then the closed one: only the closed one stays.
    engine->ReleaseAllVoices();
    for (int i = 0; i < 4; ++i)
        Block(1024);
    Play({{46, 0}}, 8);
    ASSERT_GE(ActiveVoices(), 1);
    // Note 46 is still held here. If each hi-hat takes one voice, a working cut leaves 1 after the
    // next Play, while both sounding together would make 2.
    const int32_t openVoices = ActiveVoices();
    Play({{42, 0}}, 4);
    EXPECT_LE(ActiveVoices(), openVoices) << "the open hi-hat went on under the closed one";
}

TEST_F(GMContent, TwoRendersOfTheSameNotesAreTheSame)
{
    LoadInto0(gmcontent::MakeContentNames().programs[0]);
    const std::vector<float> first = Play({{60, 0}, {64, 2}, {67, 4}}, 16);
    // A new engine carries over no voices or effect state from the first render. It needs the same
    // setup again before the patch is loaded.
    engine = std::make_unique<enginetest::TestEngine>();
    engine->SetSampleRate(RATE);
    engine->midiInputPorts[0].assignedGroup = 0;
    LoadInto0(gmcontent::MakeContentNames().programs[0]);
    const std::vector<float> second = Play({{60, 0}, {64, 2}, {67, 4}}, 16);
    // Two silent renders would be equal as well, so the first must be heard. The comparison after
    // it is exact, without a tolerance.
    EXPECT_GT(testsupport::Peak(first), 1e-3f);
    EXPECT_EQ(first, second);
}

// The multi's reverb plays what the programs send it: a short piano note
// rings on well after its own release has ended while the channel's reverb
// depth (controller 91) is up, and falls silent with it at depth 0.
TEST_F(GMContent, AReverbSendRingsOnAfterTheNoteUnlessTheReverbDepthIsZero)
{
    // Each depth gets its own engine, so no reverb from one run can leak into the other.
    auto tail = [&](uint8_t depth) {
        engine = std::make_unique<enginetest::TestEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
        EXPECT_EQ(engine->LoadPatchFile(-1, NativePath(Folder() / "GM.zqm"), true, false, false), Engine::LOAD_OK);
        left.clear();
        // The depth is sent one block ahead of the note, so it is in force when the note starts.
        // left was just cleared, so this block is frame 0 and the note-off falls at 10 * 1024.
        Block(1024, {{0, 0xb0, 91, depth}});
        Block(1024, {{0, 0x90, 72, 110}});
        for (int i = 0; i < 8; ++i)
            Block(1024);
        Block(1024, {{0, 0x80, 72, 0}});
        // Enough blocks for the stretch measured below. At 44100 Hz it ends at frame 10240 + 55125
        // + 33075 = 98440, and the 97 blocks in all give 99328; a later or longer stretch needs
        // more of them.
        for (int i = 0; i < 86; ++i)
            Block(1024);
        // From 1.25 s after the key's release, when the piano's own release
        // has ended, for three quarters of a second.
        return testsupport::Peak(std::span<const float>(left).subspan(10 * 1024 + RATE * 5 / 4, RATE * 3 / 4));
    };
    const float dry = tail(0);
    const float wet = tail(127);
    // The tail is quiet (the channel volume rests at 100), but at least four
    // times above what is left of the dry note.
    EXPECT_LT(dry, 1e-6f) << "the note rings on without reverb";
    EXPECT_GT(wet, 4e-6f) << "no reverb tail";
}

// The demo song as the quick start renders it, through the sound set: loud
// enough, with headroom, no clipping, and silent by its end.
TEST_F(GMContent, TheDemoSongRendersWithHeadroomAndEndsInSilence)
{
    // The render program starts the framework modules for its run and stops
    // them again; the fixture's engine, made without them, goes first.
    engine.reset();
    Settings::Load();
    const std::string previous = Settings::Values().contentDir;
    Settings::Values().contentDir = content->string() + "/";
    const std::vector<std::string> args{"-q", QUAVERLY_GM_DEMO_SONG, (dir / "demo.wav").string()};
    std::ostringstream out, err;
    const renderprogram::ExitCode code = renderprogram::RunRenderProgram(args, out, err);
    // Restored before the first fatal check, so that a failed render does not leave the setting
    // changed for later tests.
    Settings::Values().contentDir = previous;
    ASSERT_EQ(code, renderprogram::ExitCode::OK) << err.str();
    const rendertest::WaveFile wave = rendertest::ReadWave(testsupport::ReadFileBytes(dir / "demo.wav"));
    ASSERT_TRUE(wave.ok);
    ASSERT_EQ(wave.rate, static_cast<uint32_t>(RATE));

    float peak = 0.0f;
    size_t fullScale = 0;
    size_t run = 0;
    size_t longestRun = 0;
    for (const std::vector<float>* channel : {&wave.left, &wave.right})
        for (float v : *channel)
        {
            peak = std::max(peak, std::fabs(v));
            // 32767 / 32768 is the largest positive 16-bit sample, so a sample at either limit
            // counts as full.
            const bool full = std::fabs(v) >= 32767.0f / 32768.0f;
            fullScale += full ? 1 : 0;
            run = full ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    // As a share of full scale, the limits below are about 0.25 (-12 dB) and 0.97 (-0.3 dB).
    const double peakDb = testsupport::ToDb(peak);
    EXPECT_GE(peakDb, -12.0);
    EXPECT_LE(peakDb, -0.3);
    // Less than one sample in ten thousand over both channels: 100000 frames allow fewer than 20.
    EXPECT_LT(static_cast<double>(fullScale), 1e-4 * 2.0 * static_cast<double>(wave.left.size()));
    EXPECT_LE(longestRun, 2u);
    // The start of the last second. The song must last at least that long, because the subtraction
    // is unsigned. Below -60 dB means a peak under 0.001.
    const size_t last = wave.left.size() - static_cast<size_t>(RATE);
    for (const std::vector<float>* channel : {&wave.left, &wave.right})
        EXPECT_LT(testsupport::ToDb(testsupport::Peak(std::span<const float>(*channel).subspan(last))), -60.0);
}

// The sound set's voice chains (envelopes, filters, LFOs, pan) through the
// engine's two voice shares: with the second render thread rendering one of
// them, a dozen voices of a piano, strings and a synth lead give the bytes of
// the render on one thread, left and right.
TEST_F(GMContent, TheSecondRenderThreadGivesTheBytesOfOneThread)
{
    // The engine takes this setting up while it is constructed, so render sets it just for that
    // call and puts it back at once.
    const bool savedActive = Settings::Values().multiProcessorActive;
    auto render = [&](bool secondThread, int32_t program, std::vector<float>& l, std::vector<float>& r)
    {
        Settings::Values().multiProcessorActive = secondThread;
        engine = std::make_unique<enginetest::TestEngine>();
        Settings::Values().multiProcessorActive = savedActive;
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
        // ASSERT macros return without a value, so the lambda must return void and hands its
        // results back through l and r.
        ASSERT_TRUE(engine->IsMultiProcessor());
        ASSERT_EQ(engine->HasSecondRenderThread(), secondThread);
        LoadInto0(gmcontent::MakeContentNames().programs[static_cast<size_t>(program)]);
        // Twelve notes entering over blocks 0 to 6 and held to the end, so all of the keys are
        // down together for the later blocks.
        Play({{36, 0}, {48, 0}, {52, 0}, {55, 1}, {60, 1}, {64, 2}, {67, 2}, {72, 3}, {76, 3}, {79, 4}, {84, 5},
              {91, 6}},
             24);
        l = left;
        r = right;
    };
    // Indexes from 0: these are the files numbered 001, 049 and 082.
    for (int32_t program : {0, 48, 81})
    {
        SCOPED_TRACE(program);
        std::vector<float> oneLeft, oneRight, twoLeft, twoRight;
        render(false, program, oneLeft, oneRight);
        render(true, program, twoLeft, twoRight);
        EXPECT_GT(testsupport::Peak(oneLeft), 1e-3f);
        EXPECT_TRUE(oneLeft == twoLeft);
        EXPECT_TRUE(oneRight == twoRight);
    }
}

TEST(GMContentTool, RefusesABadCommandLineAndABadSoundFont)
{
    testsupport::TempDir dir;
    // A RIFF header of the wrong form: a SoundFont has sfbk where this has WAVE. The file exists
    // and opens, so this case differs from the missing one.
    dir.WriteFile("bad.sf2", "RIFF....WAVE");
    struct Case
    {
        std::vector<std::string> args;
        // 2 stands for a command line that cannot be used, 3 for a SoundFont that is missing or
        // cannot be read as one.
        int status;
    } const cases[] = {
        {{}, 2},
        {{"--sf2", "x.sf2"}, 2},
        {{"--out", dir.Path().string(), "--what"}, 2},
        {{"--sf2", (dir / "missing.sf2").string(), "--out", dir.Path().string()}, 3},
        {{"--sf2", (dir / "bad.sf2").string(), "--out", dir.Path().string()}, 3},
    };
    for (const Case& c : cases)
    {
        std::ostringstream out, err;
        EXPECT_EQ(gmcontent::RunGMContentTool(c.args, out, err), c.status);
        EXPECT_FALSE(err.str().empty());
    }
    // The multi must not appear after any of the refused runs, several of which name this folder
    // as their output.
    EXPECT_FALSE(fs::exists(dir / "Default" / "GM.zqm"));
}

TEST(GMContentTool, ASoundFontWithoutTheGeneralMidiPresetsFallsBackToItsFirstOnes)
{
    testsupport::TempDir dir;
    const std::vector<uint8_t> bytes = sf2test::TwoPresetBank().Bytes();
    // Built from a range, so zero bytes in the bank are kept; a C string would end at the first.
    dir.WriteFile("two.sf2", std::string(bytes.begin(), bytes.end()));
    std::ostringstream out, err;
    ASSERT_EQ(gmcontent::RunGMContentTool({"--sf2", (dir / "two.sf2").string(), "--out", dir.Path().string()}, out,
                                          err),
              0)
        << err.str();
    // The file names do not depend on the bank's presets: with just two of them the last program,
    // the last kit and the multi are still written.
    EXPECT_TRUE(fs::exists(dir / "Default" / "128_Gunshot.zqi"));
    EXPECT_TRUE(fs::exists(dir / "Default" / "057_SFX_Set.zqi"));
    EXPECT_TRUE(fs::exists(dir / "Default" / "GM.zqm"));
    EXPECT_FALSE(fs::exists(dir / ".gm-conversion")) << "the scratch folder is left behind";
}

} // namespace
