// The instruments' "General Settings" script, on content the content tool
// builds on disk from a small SoundFont: the player's model finds its
// controls by that title, and a held note played through a real engine
// follows them (level, pan, pitch measured on the output). At rest the
// script leaves the instrument as converted.

#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/script/ScriptProgram.h"
#include "tests/engine/core/EngineFixture.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/extensions/converter/SoundFontBytes.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/GMTestSupport.h"
#include "tools/gmcontent/GMContentTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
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

} // namespace
