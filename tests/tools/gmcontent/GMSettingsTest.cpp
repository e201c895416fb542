// The instruments' "General Settings" script, on content the content tool
// builds on disk from a small SoundFont: the player's model finds its
// controls by that title, and a held note played through a real engine
// follows them (level, pan, pitch measured on the output). At rest the
// script leaves the instrument as converted.

#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/model/Output.h"
#include "engine/script/ScriptProgram.h"
#include "tests/engine/core/EngineFixture.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/gmcontent/GMContentTool.h"
#include "tools/gmcontent/GMScripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using loadertest::NativePath;

constexpr const char* GENERAL = "General Settings";
constexpr ParamBinding VOLUME{0, ParamKind::KNOB, 0, GENERAL, "Volume", 0, 0, 0};
constexpr ParamBinding PAN{0, ParamKind::KNOB, 0, GENERAL, "Pan", 0, 0, 0};
constexpr ParamBinding REVERB{0, ParamKind::KNOB, 0, GENERAL, "Reverb", 0, 0, 0};
constexpr ParamBinding CHORUS{0, ParamKind::KNOB, 0, GENERAL, "Chorus", 0, 0, 0};
constexpr ParamBinding TRANSP{0, ParamKind::VALUE_EDIT, 0, GENERAL, "Transp", 0, 0, 0};
constexpr ParamBinding TUNING{0, ParamKind::VALUE_EDIT, 0, GENERAL, "Tuning", 0, 0, 0};

// Key 45 of the test bank's lead: the 440 Hz sine rooted at key 69, looped,
// so 110 Hz; its envelope rises for a second and holds half a second.
constexpr int NOTE = 45;
constexpr int BLOCK = 1024;
constexpr int HELD_FROM = 45 * BLOCK;
constexpr int HELD_FRAMES = 16 * BLOCK;

class GMSettings : public enginetest::EngineFixture
{
protected:
    static void SetUpTestSuite()
    {
        content = std::make_unique<testsupport::TempDir>();
        const std::vector<uint8_t> bytes = sf2test::TwoPresetBank().Bytes();
        content->WriteFile("bank.sf2", std::string(bytes.begin(), bytes.end()));
        std::ostringstream out, err;
        built = gmcontent::RunGMContentTool(
                    {"--sf2", (*content / "bank.sf2").string(), "--out", content->Path().string()}, out, err) == 0;
        buildError = err.str();
    }
    static void TearDownTestSuite() { content.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(built) << buildError;
        EngineFixture::SetUp();
        model.SetEngine(engine.get());
    }

    void TearDown() override
    {
        model.SetEngine(nullptr);
        EngineFixture::TearDown();
    }

    static fs::path File(const std::string& name) { return content->Path() / "Default" / name; }

    void Load(const std::string& file)
    {
        ASSERT_EQ(engine->LoadPatchFile(0, NativePath(File(file)), true, false, false), Engine::LOAD_OK) << file;
        Block(BLOCK); // the script's init and first pass
    }

    // A knob moved to a position of its 0..127, as the mixer strip moves it.
    void Knob(const ParamBinding& binding, int position) { model.SetParameter(binding, 0, position / 127.0f); }

    // The note held from the start of a render; the steady stretch of both
    // channels after the attack. The voices are stopped afterwards.
    std::pair<std::vector<float>, std::vector<float>> Held(int note = NOTE)
    {
        left.clear();
        right.clear();
        Block(BLOCK, {{0, 0x90, static_cast<uint8_t>(note), 100}});
        for (int b = 1; b < HELD_FROM / BLOCK + HELD_FRAMES / BLOCK; ++b)
            Block(BLOCK);
        std::pair<std::vector<float>, std::vector<float>> held{
            {left.begin() + HELD_FROM, left.begin() + HELD_FROM + HELD_FRAMES},
            {right.begin() + HELD_FROM, right.begin() + HELD_FROM + HELD_FRAMES}};
        Block(BLOCK, {{0, 0xb0, 120, 0}});
        for (int i = 0; i < 4; ++i)
            Block(BLOCK);
        return held;
    }

    static double Level(const std::pair<std::vector<float>, std::vector<float>>& held)
    {
        return testsupport::Rms(held.first) + testsupport::Rms(held.second);
    }

    PlayerUIModel model;
    static inline std::unique_ptr<testsupport::TempDir> content;
    static inline bool built = false;
    static inline std::string buildError;
};

TEST_F(GMSettings, EveryInstrumentAndKitCarriesTheScriptThePlayerFindsByItsTitle)
{
    const gmcontent::GMContentNames names = gmcontent::MakeContentNames();
    for (const std::string& file : {names.programs[0], names.programs[127], names.kits.front().second})
    {
        engine->UnloadSlot(0);
        Load(file);
        const ScriptProgram* script = engine->rack.GetProgram(0)->scripts[gmcontent::PROGRAM_SETTINGS_SLOT];
        ASSERT_NE(script, nullptr) << file;
        EXPECT_STREQ(script->errorText.CStr(), "") << file;
        EXPECT_STREQ(script->warningText.CStr(), "") << file;
        // Rest positions as the player shows them: knobs as the position
        // within 0..127, value edits as their value.
        const struct
        {
            const ParamBinding& binding;
            float shown;
        } rest[] = {{VOLUME, 100.0f / 127.0f}, {PAN, 64.0f / 127.0f}, {REVERB, 1.0f},
                    {CHORUS, 1.0f},            {TRANSP, 0.0f},         {TUNING, 0.0f}};
        for (const auto& [binding, shown] : rest)
        {
            int32_t slot = -1, index = -1;
            ASSERT_TRUE(model.FindParameter(binding, 0, slot, index)) << file << " " << binding.name;
            EXPECT_EQ(slot, gmcontent::PROGRAM_SETTINGS_SLOT);
            EXPECT_NEAR(model.GetParameter(binding, 0, false), shown, 1e-4) << file << " " << binding.name;
        }
    }
}

TEST_F(GMSettings, VolumeLowersAndRestoresTheHeldNotesLevel)
{
    Load("001_Acoustic_Grand_Piano.zqi");
    const double rest = Level(Held());
    ASSERT_GT(rest, 1e-3);
    // The engine's volume curve is cubic: half the position, an eighth of
    // the gain (-18 dB).
    Knob(VOLUME, 50);
    const double half = Level(Held());
    EXPECT_NEAR(testsupport::ToDb(half / rest), -18.1, 1.0);
    Knob(VOLUME, 0);
    EXPECT_LT(Level(Held()), rest * 1e-3);
    Knob(VOLUME, 100);
    EXPECT_NEAR(testsupport::ToDb(Level(Held()) / rest), 0.0, 0.05);
}

TEST_F(GMSettings, PanMovesTheHeldNoteBetweenLeftAndRight)
{
    Load("001_Acoustic_Grand_Piano.zqi");
    const auto centre = Held();
    EXPECT_NEAR(testsupport::Rms(centre.first), testsupport::Rms(centre.second), 1e-3 * testsupport::Rms(centre.first));
    Knob(PAN, 0);
    const auto hardLeft = Held();
    EXPECT_LT(testsupport::Rms(hardLeft.second), 0.01 * testsupport::Rms(hardLeft.first));
    Knob(PAN, 127);
    const auto hardRight = Held();
    EXPECT_LT(testsupport::Rms(hardRight.first), 0.01 * testsupport::Rms(hardRight.second));
    Knob(PAN, 96);
    const auto halfRight = Held();
    EXPECT_GT(testsupport::Rms(halfRight.second), 1.5 * testsupport::Rms(halfRight.first));
    EXPECT_GT(testsupport::Rms(halfRight.first), 0.05 * testsupport::Rms(halfRight.second));
}

TEST_F(GMSettings, TranspositionAndTuningShiftTheHeldNotesPitch)
{
    Load("001_Acoustic_Grand_Piano.zqi");
    // The sample's loop sets the pitch at rest; the settings move it from there.
    const double rest = gmtest::PitchNear(Held().first, 110.0, RATE);
    ASSERT_NEAR(rest, 110.0, 1.0);
    const struct
    {
        int transp;
        int cents;
        int note;
    } cases[] = {{0, 0, NOTE}, {12, 0, NOTE}, {-7, 0, NOTE}, {0, 50, NOTE}, {5, -30, NOTE}, {-24, 0, NOTE + 12}};
    for (const auto& c : cases)
    {
        model.SetParameter(TRANSP, 0, static_cast<float>(c.transp));
        model.SetParameter(TUNING, 0, static_cast<float>(c.cents));
        const auto held = Held(c.note);
        const double expected = rest * std::exp2((c.note - NOTE + c.transp + c.cents / 100.0) / 12.0);
        const double measured = gmtest::PitchNear(held.first, expected, RATE);
        ASSERT_GT(measured, 0.0) << c.transp << " " << c.cents;
        // The looped sample's pitch wavers by a few cents with the rate.
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 8.0) << c.transp << " " << c.cents;
    }
    // A note moved beyond the keys is dropped, not clamped.
    model.SetParameter(TRANSP, 0, 0.0f);
    model.SetParameter(TUNING, 0, 0.0f);
    ASSERT_GT(Level(Held(10)), 1e-3);
    model.SetParameter(TRANSP, 0, -24.0f);
    EXPECT_LT(Level(Held(10)), 1e-6);
}

TEST_F(GMSettings, SettingsAwayFromRestAreSavedWithTheInstrumentAndComeBackOnLoad)
{
    Load("001_Acoustic_Grand_Piano.zqi");
    const auto rested = Held();
    Knob(VOLUME, 50);
    Knob(PAN, 0);
    model.SetParameter(TRANSP, 0, 12.0f);
    const auto set = Held();
    PatchSaveOptions options;
    options.mode = 1;
    const fs::path saved = dir / "saved.zqi";
    ASSERT_EQ(engine->SavePatch(0, NativePath(saved), NativePath((content->Path() / "Default" / "Samples").string() + "/"),
                                options, true),
              0);
    engine->UnloadSlot(0);
    // Loaded again, the script applies the saved settings to the
    // instrument's own values, not to the changed ones the file holds.
    Load(saved.string());
    EXPECT_NEAR(model.GetParameter(VOLUME, 0, false), 50.0f / 127.0f, 1e-4);
    EXPECT_EQ(model.GetParameter(TRANSP, 0, false), 12.0f);
    const auto again = Held();
    EXPECT_NEAR(testsupport::ToDb(Level(again) / Level(set)), 0.0, 0.05);
    ASSERT_LT(testsupport::ToDb(Level(set) / Level(rested)), -12.0);
    EXPECT_LT(testsupport::Rms(again.second), 0.01 * testsupport::Rms(again.first));
    EXPECT_NEAR(gmtest::PitchNear(again.first, 220.0, RATE) / gmtest::PitchNear(rested.first, 110.0, RATE), 2.0, 0.002);
}

// The levels of the multi's reverb and chorus returns.
struct Returns
{
    double reverb;
    double chorus;
};

class GMSends : public GMSettings
{
protected:
    // A stretch of a render; one that would reach past the end of what was
    // rendered fails the test and gives nothing, so that no measurement
    // reads beyond the samples it was given.
    static std::span<const float> Stretch(const std::vector<float>& render, size_t from, size_t frames)
    {
        if (from > render.size() || frames > render.size() - from)
        {
            ADD_FAILURE() << "frames " << from << " to " << from + frames << " of a render of " << render.size();
            return {};
        }
        return std::span<const float>(render).subspan(from, frames);
    }

    // The multi, with its two returns taken apart from the mix: the reverb's
    // output on host channels 2 and 3, the chorus's on 4 and 5, so that each
    // is measured on its own. The converted depths (controllers 91 and 93)
    // are opened fully on the instrument's channel.
    void LoadMultiWithReturnsApart()
    {
        ASSERT_EQ(engine->LoadPatchFile(-1, NativePath(File("GM.zqm")), true, false, false), Engine::LOAD_OK);
        for (const auto& [id, host] : {std::pair{gmcontent::REVERB_OUTPUT_ID, REVERB_HOST},
                                       std::pair{gmcontent::CHORUS_OUTPUT_ID, CHORUS_HOST}})
        {
            const Output* aux = engine->rack.FindOutputById(id);
            ASSERT_NE(aux, nullptr) << id;
            ASSERT_GT(aux->placedChannels, 0) << id;
            for (int32_t c = 0; c < aux->placedChannels; ++c)
                engine->rack.physOutMapping[aux->firstChannel + c] = host + c % 2;
        }
        for (std::vector<float>& channel : host)
            channel.clear();
        BlockApart({{0, 0xb0, 91, 127}, {0, 0xb0, 93, 127}});
    }

    // One block as the fixture's Block renders it, with every host channel
    // up to the chorus's recorded in `host`.
    void BlockApart(const std::vector<Midi>& midi = {})
    {
        GP_Lock lock(engine->engineLock);
        for (const Midi& m : midi)
            engine->HandleMidiInput(m.status, m.data1, m.data2, 0, m.offset);
        engine->QueueControllerEvents();
        engine->RunMultiScripts(BLOCK);
        float* table[32] = {};
        for (size_t h = 0; h < std::size(host); ++h)
        {
            host[h].resize(host[h].size() + BLOCK, 7.0f);
            table[h] = host[h].data() + host[h].size() - BLOCK;
        }
        engine->ProcessEvents(BLOCK);
        engine->RenderBlock(table, 0, BLOCK, 1);
    }

    // Both channels of a return (its first host channel) over a stretch.
    double ReturnLevel(int first, size_t from, size_t frames) const
    {
        return testsupport::Rms(Stretch(host[first], from, frames)) +
               testsupport::Rms(Stretch(host[first + 1], from, frames));
    }

    static constexpr int REVERB_HOST = 2;
    static constexpr int CHORUS_HOST = 4;
    std::vector<float> host[6];

    // The returns while the note is held, with a knob of the instrument at a
    // position (none: every control at rest). The multi is loaded afresh, so
    // that every render starts from the same state.
    Returns HeldReturns(const ParamBinding* knob, int position)
    {
        engine->UnloadSlot(-1);
        LoadMultiWithReturnsApart();
        if (knob != nullptr)
            Knob(*knob, position);
        BlockApart({{0, 0x90, NOTE, 100}});
        for (int b = 1; b < HELD_FROM / BLOCK + HELD_FRAMES / BLOCK; ++b)
            BlockApart();
        const size_t from = host[0].size() - HELD_FRAMES;
        return {ReturnLevel(REVERB_HOST, from, HELD_FRAMES), ReturnLevel(CHORUS_HOST, from, HELD_FRAMES)};
    }
};

// The Reverb and Chorus knobs scale the engine value of the instrument's send
// to the reverb or the chorus by position / 127; the send's gain follows the
// cube of that value, so the return falls by (position / 127)^3: 64 gives
// -17.9 dB, 0 leaves the effect without anything from the instrument. Each
// knob leaves the other return as it is.
TEST_F(GMSends, ReverbAndChorusScaleTheReturnOfTheirEffect)
{
    const Returns rest = HeldReturns(nullptr, 0);
    ASSERT_GT(rest.reverb, 1e-5);
    ASSERT_GT(rest.chorus, 1e-5);
    const struct
    {
        const ParamBinding& knob;
        double Returns::*moved;
        double Returns::*kept;
    } knobs[] = {{REVERB, &Returns::reverb, &Returns::chorus}, {CHORUS, &Returns::chorus, &Returns::reverb}};
    for (const auto& k : knobs)
        for (const int position : {127, 64, 0})
        {
            const Returns r = HeldReturns(&k.knob, position);
            EXPECT_NEAR(testsupport::ToDb(r.*k.kept / rest.*k.kept), 0.0, 0.01) << k.knob.name << " " << position;
            if (position == 0)
            {
                EXPECT_LT(r.*k.moved, 1e-9) << k.knob.name << ": the send still reaches the effect";
                continue;
            }
            const double expected = 3.0 * testsupport::ToDb(position / 127.0);
            EXPECT_NEAR(testsupport::ToDb(r.*k.moved / rest.*k.moved), expected, 0.1) << k.knob.name << " " << position;
        }
}

// Engines in one process share nothing that sounds. After an engine has rung
// the multi's reverb and chorus loud and gone, a new engine with both sends
// at 0 keeps the returns silent through the note and the tail, and the next
// one gives the first engine's returns bit for bit, a tail that rings on
// after the note and then decays.
TEST_F(GMSends, ANewEngineAfterALoudOneGivesTheSameReturnsAndSilenceWithoutSends)
{
    const size_t released = 21 * BLOCK;
    auto play = [&](bool sends) {
        LoadMultiWithReturnsApart();
        if (!sends)
        {
            Knob(REVERB, 0);
            Knob(CHORUS, 0);
        }
        const size_t start = host[0].size();
        BlockApart({{0, 0x90, NOTE, 127}});
        for (int i = 1; i < 21; ++i)
            BlockApart();
        BlockApart({{0, 0x80, NOTE, 0}});
        // Three seconds after the release.
        for (int i = 0; i < 130; ++i)
            BlockApart();
        std::vector<std::vector<float>> returns;
        for (int h = REVERB_HOST; h < CHORUS_HOST + 2; ++h)
            returns.emplace_back(host[h].begin() + static_cast<std::ptrdiff_t>(start), host[h].end());
        return returns;
    };
    auto replaceEngine = [&] {
        model.SetEngine(nullptr);
        engine = std::make_unique<enginetest::TestEngine>();
        engine->SetSampleRate(RATE);
        engine->midiInputPorts[0].assignedGroup = 0;
        model.SetEngine(engine.get());
    };

    const std::vector<std::vector<float>> first = play(true);
    const std::vector<float>& reverb = first[0];
    const float during = testsupport::Peak(Stretch(reverb, 0, released));
    ASSERT_GT(during, 1e-4f);
    // The reverb rings on after the note's own release has ended, and dies
    // away by the end.
    const float ringing = testsupport::Peak(Stretch(reverb, released + RATE / 2, RATE / 2));
    EXPECT_GT(ringing, 1e-3f * during);
    EXPECT_LT(testsupport::Peak(Stretch(reverb, reverb.size() - RATE / 2, RATE / 2)), 1e-2f * ringing);

    replaceEngine();
    const std::vector<std::vector<float>> silent = play(false);
    for (const std::vector<float>& channel : silent)
        EXPECT_LT(testsupport::Peak(channel), 1e-9f) << "a return sounds with its send at 0";

    replaceEngine();
    EXPECT_EQ(play(true), first);
}

} // namespace
