// The General MIDI multi's scripts in a real engine: they compile clean, they
// declare every control the player's pages bind with the kind the binding
// expects, and on a content folder of small instrument files a program
// change, or the player's Channel/Instr/Load choice, loads the right file
// into the channel's slot through the background worker.

#include "tools/gmcontent/GMScripts.h"

#include "tests/engine/core/EngineFixture.h"

#include "engine/content/Settings.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/playmodes/Voice.h"
#include "engine/script/ScriptProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using enginetest::EngineFixture;
using gmcontent::GMContentNames;
using gmcontent::GMMultiScripts;
using gmcontent::MultiScriptSource;

constexpr int32_t BUTTON = 0;
constexpr int32_t KNOB = 1;
constexpr int32_t MENU = 2;
constexpr int32_t VALUE_EDIT = 3;
constexpr int32_t LABEL = 4;

// Names as the content tool writes them; programs without a file stay
// empty. Kits 1, 9 and 26.
GMContentNames TestNames()
{
    GMContentNames names;
    names.programs[0] = "001_Acoustic_Grand_Piano.zqi";
    names.programs[24] = "025_Acoustic_Guitar_nylon.zqi";
    names.programs[40] = "041_Violin.zqi";
    names.programs[73] = "074_Flute.zqi";
    names.kits = {{1, "001_Standard_Set.zqi"}, {9, "009_Room_Set.zqi"}, {26, "026_TR-808_Set.zqi"}};
    return names;
}

class GMScripts : public EngineFixture
{
protected:
    // Puts the scripts into the multi's script slots and compiles them.
    void Install(const std::vector<MultiScriptSource>& scripts)
    {
        for (const MultiScriptSource& script : scripts)
        {
            ScriptSource& source = engine->rack.multiScripts[script.slot];
            source.sourceText = String(script.source.c_str());
            source.description = String(script.name.c_str());
            source.rebuildPending = 1;
        }
        engine->RebuildMultiScripts();
    }

    // The multi-script slot titled so, -1 for none.
    int32_t SlotTitled(const char* title) const
    {
        for (int32_t k = 0; k < MULTI_SCRIPT_SLOTS; ++k)
            if (engine->rack.multiScripts[k].description == String(title))
                return k;
        return -1;
    }

    // The index of the control among the script's controls of its kind, -1
    // when the script has none of that name.
    int32_t Control(int32_t slot, int32_t kind, const char* name) const
    {
        const int32_t count = engine->GetScriptUiControlCount(-1, slot, kind);
        for (int32_t i = 0; i < count; ++i)
        {
            const auto* text = reinterpret_cast<const char*>(engine->GetScriptUiValue(-1, slot, kind, i, 0, 0));
            if (text != nullptr && std::string(text) == name)
                return i;
        }
        return -1;
    }

    int32_t Value(int32_t slot, int32_t kind, const char* name) const
    {
        return static_cast<int32_t>(engine->GetScriptUiValue(-1, slot, kind, Control(slot, kind, name), 1, 0));
    }

    // The user's change of a control, as the player's forms make it.
    void Set(int32_t slot, int32_t kind, const char* name, int32_t value)
    {
        const int32_t index = Control(slot, kind, name);
        ASSERT_GE(index, 0) << name;
        engine->SetScriptUiControl(-1, slot, kind, index, value, 0);
        engine->PostUiControlEvent(-1, slot, kind, index);
    }
};

TEST_F(GMScripts, EveryScriptCompilesWithoutErrorOrWarning)
{
    GMContentNames names = TestNames();
    // A name that cannot stand in a script's text is left out, not a fault.
    names.programs[5] = "006_Harpsi\"chord.zqi";
    names.programs[6] = std::string("007_Clavi") + '\n' + ".zqi";
    const std::vector<MultiScriptSource> scripts = GMMultiScripts(names);
    ASSERT_EQ(scripts.size(), 3u);
    Install(scripts);
    for (const MultiScriptSource& script : scripts)
    {
        const ScriptProgram* program = engine->rack.multiScriptPrograms[script.slot];
        ASSERT_NE(program, nullptr) << script.name;
        EXPECT_STREQ(program->errorText.CStr(), "") << script.name;
        EXPECT_STREQ(program->warningText.CStr(), "") << script.name;
        EXPECT_NE(program->callbacks, nullptr) << script.name;
    }
    // No content at all still gives three clean scripts.
    Install(GMMultiScripts(GMContentNames{}));
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_STREQ(engine->rack.multiScriptPrograms[k]->errorText.CStr(), "") << k;
}

// Every control the player's pages bind to the multi's scripts, by section,
// kind and name.
struct Binding
{
    const char* section;
    int32_t kind;
    const char* name;
};

constexpr Binding BINDINGS[] = {
    {"Load / MIDI-Filter", BUTTON, "PM_On_Off"},      {"Load / MIDI-Filter", VALUE_EDIT, "Channel"},
    {"Load / MIDI-Filter", VALUE_EDIT, "Instr"},      {"Load / MIDI-Filter", BUTTON, "Load"},
    {"Load / MIDI-Filter", BUTTON, "Auto_Prg_C"},     {"Load / MIDI-Filter", BUTTON, "Auto_Mixer_S"},
    {"Load / MIDI-Filter", BUTTON, "Program_C"},      {"Load / MIDI-Filter", BUTTON, "Mixer_Setting"},
    {"Load / MIDI-Filter", BUTTON, "Perf_Setting"},   {"Load / MIDI-Filter", BUTTON, "Sound_Setting"},
    {"Load / MIDI-Filter", BUTTON, "Effect_Setting"}, {"Load / MIDI-Filter", BUTTON, "Filter_Sys_Re"},
    {"Master Control", BUTTON, "Chorus"},             {"Master Control", MENU, "ChorusType"},
    {"Master Control", BUTTON, "Reverb"},             {"Master Control", MENU, "ReverbType"},
    {"Master Control", KNOB, "C_Rate"},               {"Master Control", KNOB, "C_Depth"},
    {"Master Control", KNOB, "C_Return"},             {"Master Control", KNOB, "Ba_Re"},
    {"Master Control", LABEL, "Ba_Re_label"},         {"Master Control", KNOB, "R_Time"},
    {"Master Control", KNOB, "R_Return"},             {"Master Control", BUTTON, "Limiter"},
    {"Master Control", MENU, "LimiterType"},          {"Master Control", KNOB, "IN_Gain"},
    {"Master Control", KNOB, "Release"},              {"Master Control", KNOB, "OUT_Gain"},
    {"Master Control", VALUE_EDIT, "Tuning"},         {"Master Control", VALUE_EDIT, "Transp"},
    {"Master Control", KNOB, "Volume"},               {"Master Control", MENU, "VelocityCurve"},
    {"Master Equalizer", BUTTON, "EQ_ON_OFF"},        {"Master Equalizer", MENU, "EQPreset"},
    {"Master Equalizer", KNOB, "B_Freq"},             {"Master Equalizer", KNOB, "M_Freq"},
    {"Master Equalizer", KNOB, "T_Freq"},             {"Master Equalizer", KNOB, "B_Bw"},
    {"Master Equalizer", KNOB, "M_Bw"},               {"Master Equalizer", KNOB, "T_Bw"},
    {"Master Equalizer", KNOB, "Bass"},               {"Master Equalizer", KNOB, "Mid"},
    {"Master Equalizer", KNOB, "Treble"},
};

TEST_F(GMScripts, EveryBoundControlExistsWithTheKindItsBindingExpects)
{
    Install(GMMultiScripts(TestNames()));
    for (const Binding& b : BINDINGS)
    {
        const int32_t slot = SlotTitled(b.section);
        ASSERT_GE(slot, 0) << b.section;
        EXPECT_GE(Control(slot, b.kind, b.name), 0) << b.section << " / " << b.name << " kind " << b.kind;
        if (b.kind == MENU) // a menu offers a choice
            EXPECT_GE(engine->GetScriptUiValue(-1, slot, MENU, Control(slot, MENU, b.name), 6, 0), 2) << b.name;
    }
    // The equaliser page's gain knobs straddle 0, so that the page's -1..1
    // reads them; its other knobs start at 0.
    const int32_t eq = SlotTitled("Master Equalizer");
    const int32_t bass = Control(eq, KNOB, "Bass");
    EXPECT_LT(engine->GetScriptUiValue(-1, eq, KNOB, bass, 9, 0), 0);
    EXPECT_EQ(engine->GetScriptUiValue(-1, eq, KNOB, bass, 10, 0),
              -engine->GetScriptUiValue(-1, eq, KNOB, bass, 9, 0));
    // The volume edit page steps "Transp" by 1 within -24..24 and "Tuning"
    // within -100..99 in its display units (value / display ratio).
    const int32_t master = SlotTitled("Master Control");
    const int32_t transp = Control(master, VALUE_EDIT, "Transp");
    const int32_t tuning = Control(master, VALUE_EDIT, "Tuning");
    auto field = [&](int32_t control, int32_t f) {
        return static_cast<double>(engine->GetScriptUiValue(-1, master, VALUE_EDIT, control, f, 0));
    };
    EXPECT_EQ(field(transp, 9) / field(transp, 11), -24.0);
    EXPECT_EQ(field(transp, 10) / field(transp, 11), 24.0);
    EXPECT_EQ(field(tuning, 9) / field(tuning, 11), -100.0);
    EXPECT_EQ(field(tuning, 10) / field(tuning, 11), 99.0);
    // The medium velocity curve and the filters are on at the start.
    EXPECT_EQ(Value(master, MENU, "VelocityCurve"), 3);
    const int32_t loader = SlotTitled("Load / MIDI-Filter");
    for (const char* name : {"PM_On_Off", "Program_C", "Mixer_Setting", "Perf_Setting", "Sound_Setting",
                             "Effect_Setting", "Filter_Sys_Re"})
        EXPECT_EQ(Value(loader, BUTTON, name), 1) << name;
    EXPECT_EQ(Value(loader, BUTTON, "Auto_Prg_C"), 0);
    EXPECT_EQ(Value(loader, BUTTON, "Load"), 0);
}

// A content folder whose "Default" folder holds small instrument files under
// the General MIDI names, and the multi's scripts over it.
class GMLoading : public GMScripts
{
protected:
    void SetUp() override
    {
        GMScripts::SetUp();
        EngineWorker::Start();
        ASSERT_TRUE(EngineWorker::IsRunning());
        previousContent = Settings::Values().contentDir;
        const fs::path content = dir / "Content";
        fs::create_directories(content / "Default");
        Settings::Values().contentDir = content.string() + "/";

        // One instrument saved with its sample copy, then copied under every
        // name: the loaded program is named after its file.
        AddZone(*MakeProgram(20), MakeSample(4000));
        PatchSaveOptions options;
        options.mode = 1;
        Path base;
        base.ParseNative((content / "Default" / "base.zqi").string().c_str());
        ASSERT_EQ(engine->SavePatch(20, base, Path(), options, true), 0);
        engine->UnloadSlot(20);
        const GMContentNames names = TestNames();
        for (const std::string& file : names.programs)
            if (!file.empty())
                fs::copy_file(content / "Default" / "base.zqi", content / "Default" / file);
        for (const auto& kit : names.kits)
            fs::copy_file(content / "Default" / "base.zqi", content / "Default" / kit.second);

        for (int32_t slot = 0; slot < 16; ++slot)
            engine->SetSlotMidiChannel(slot, slot + 1);
        Install(GMMultiScripts(names));
        loader = SlotTitled("Load / MIDI-Filter");
        ASSERT_GE(loader, 0);
    }

    void TearDown() override
    {
        Drain();
        EngineFixture::TearDown();
        engine.reset(); // waits for the jobs that name it
        EngineWorker::Stop();
        Settings::Values().contentDir = previousContent;
    }

    // Waits until the engine's jobs are done (or 10 s have passed), then
    // lets a block take the MIDI that waited for them.
    void Drain()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine->pendingJobCount.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(engine->pendingJobCount.load(), 0);
        Block(64);
    }

    std::string ProgramName(int32_t slot) const
    {
        if (!engine->ProgramExists(slot * 128))
            return "";
        String name;
        engine->GetProgramName(name, slot * 128);
        return name.CStr();
    }

    std::string previousContent;
    int32_t loader = -1;
};

struct ProgramChangeCase
{
    uint8_t channel; // 0-based
    uint8_t program; // 0-based, as on the wire
    const char* loaded;
};

TEST_F(GMLoading, AProgramChangeLoadsItsProgramIntoTheChannelsSlotAndChannelTenAKit)
{
    const ProgramChangeCase cases[] = {
        {0, 0, "001_Acoustic_Grand_Piano"},
        {3, 40, "041_Violin"},
        {15, 73, "074_Flute"},
        {9, 0, "001_Standard_Set"},
        {9, 8, "009_Room_Set"}, // a kit's own program
        {9, 12, "009_Room_Set"}, // no kit 13: the kit below it
        {9, 40, "026_TR-808_Set"},
    };
    for (const ProgramChangeCase& c : cases)
    {
        Block(64, {{0, static_cast<uint8_t>(0xC0 | c.channel), c.program, 0}});
        Drain();
        EXPECT_EQ(ProgramName(c.channel), c.loaded) << "channel " << int(c.channel) << " program " << int(c.program);
    }
    // Only the channels that got a program change hold one.
    EXPECT_EQ(ProgramName(1), "");
    // A program without a file loads nothing and leaves the slot as it was.
    Block(64, {{0, 0xC3, 5, 0}});
    Drain();
    EXPECT_EQ(ProgramName(3), "041_Violin");
}

TEST_F(GMLoading, ANoteBehindAProgramChangeWaitsForTheLoadAndPlaysTheNewInstrument)
{
    Block(64, {{0, 0xC2, 24, 0}, {8, 0x92, 60, 100}});
    Drain();
    EXPECT_EQ(ProgramName(2), "025_Acoustic_Guitar_nylon");
    Block(256);
    EXPECT_GT(ActiveVoices(), 0);
}

// A program change to the instrument the slot holds (the same program, or
// on the drum channel a program whose kit is the one loaded) loads nothing:
// the note in the slot sounds on. Another instrument loads as before, and
// the Load button loads even the one the slot holds.
TEST_F(GMLoading, AProgramChangeToTheInstrumentInTheSlotLeavesItsNotesSounding)
{
    auto sounding = [this](int32_t note) {
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->note == note && v->keyHeld != 0 && v->fade.fadeStage == VoiceFade::STAGE_NONE)
                return true;
        return false;
    };
    Block(64, {{0, 0xC3, 40, 0}, {0, 0xC9, 8, 0}});
    Drain();
    Block(64, {{0, 0x93, 60, 100}, {0, 0x99, 38, 100}});
    ASSERT_TRUE(sounding(60));
    ASSERT_TRUE(sounding(38));

    Block(64, {{0, 0xC3, 40, 0}, {0, 0xC9, 12, 0}});
    Drain();
    Block(64);
    EXPECT_TRUE(sounding(60));
    EXPECT_TRUE(sounding(38));
    EXPECT_EQ(ProgramName(3), "041_Violin");
    EXPECT_EQ(ProgramName(9), "009_Room_Set");

    Block(64, {{0, 0xC3, 73, 0}});
    Drain();
    EXPECT_EQ(ProgramName(3), "074_Flute");
    EXPECT_FALSE(sounding(60)) << "loading another instrument ends the slot's notes";
    Block(64, {{0, 0xC3, 40, 0}});
    Drain();
    EXPECT_EQ(ProgramName(3), "041_Violin");

    Block(64, {{0, 0x93, 62, 100}});
    ASSERT_TRUE(sounding(62));
    Set(loader, VALUE_EDIT, "Channel", 4);
    Set(loader, VALUE_EDIT, "Instr", 41);
    Set(loader, BUTTON, "Load", 1);
    Block(64);
    Drain();
    EXPECT_EQ(ProgramName(3), "041_Violin");
    EXPECT_FALSE(sounding(62)) << "the Load button reloads the slot";
}

TEST_F(GMLoading, ChannelInstrAndLoadLoadThePlayersChoice)
{
    // Item 40 on channel 3 (shown 4), then kit 128 + 1 on channel 9.
    Set(loader, VALUE_EDIT, "Channel", 4);
    Set(loader, VALUE_EDIT, "Instr", 41);
    Set(loader, BUTTON, "Load", 1);
    Block(64);
    Drain();
    EXPECT_EQ(ProgramName(3), "041_Violin");
    EXPECT_EQ(Value(loader, BUTTON, "Load"), 0); // the button springs back

    Set(loader, VALUE_EDIT, "Channel", 10);
    Set(loader, VALUE_EDIT, "Instr", 9);
    Set(loader, BUTTON, "Load", 1);
    Block(64);
    Drain();
    EXPECT_EQ(ProgramName(9), "009_Room_Set");

    // Channel and Instr alone load nothing.
    Set(loader, VALUE_EDIT, "Channel", 1);
    Set(loader, VALUE_EDIT, "Instr", 1);
    Block(64);
    Drain();
    EXPECT_EQ(ProgramName(0), "");
}

// The master transposition moves the notes of channels 1..16 but the drum
// channel's, the velocity curve reshapes their velocities, and a release
// finds the note its key started even when the transposition changed
// meanwhile.
TEST_F(GMLoading, TranspositionAndVelocityCurveRewriteNotesAndTheirReleasesFollow)
{
    Block(64, {{0, 0xC0, 0, 0}, {0, 0xC9, 0, 0}});
    Drain();
    const int32_t master = SlotTitled("Master Control");
    ASSERT_GE(master, 0);
    auto sounding = [this](int32_t note) {
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
            if (v->note == note && v->keyHeld != 0)
                return v;
        return static_cast<const Voice*>(nullptr);
    };

    // As they come at the start.
    Block(64, {{0, 0x90, 60, 64}});
    ASSERT_NE(sounding(60), nullptr);
    EXPECT_EQ(sounding(60)->event->velocity, 64);
    Block(64, {{0, 0x80, 60, 0}});
    EXPECT_EQ(sounding(60), nullptr);

    Set(master, VALUE_EDIT, "Transp", 12);
    Set(master, MENU, "VelocityCurve", 6); // "Hard 3"
    Block(64, {{0, 0x90, 60, 64}, {0, 0x99, 36, 64}});
    const Voice* moved = sounding(72);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(sounding(60), nullptr);
    EXPECT_LT(moved->event->velocity, 40); // 127 x (64 / 127)^2.1 = 30
    EXPECT_NE(sounding(36), nullptr) << "the drum channel is not transposed";
    EXPECT_EQ(sounding(48), nullptr);

    // The release of key 60 ends the note 72 it started, also after the
    // transposition changed.
    Set(master, VALUE_EDIT, "Transp", -5);
    Block(64, {{0, 0x80, 60, 0}, {0, 0x89, 36, 0}});
    EXPECT_EQ(sounding(72), nullptr);
    EXPECT_EQ(sounding(55), nullptr);
    EXPECT_EQ(sounding(36), nullptr);
}

TEST_F(GMLoading, TheProgramChangeFiltersHoldOrPassProgramChanges)
{
    // Receive program changes off: nothing loads.
    Set(loader, BUTTON, "Program_C", 0);
    Block(64, {{0, 0xC0, 0, 0}});
    Drain();
    EXPECT_EQ(ProgramName(0), "");
    // With the filter switched off as a whole it loads again.
    Set(loader, BUTTON, "PM_On_Off", 0);
    Block(64, {{0, 0xC0, 0, 0}});
    Drain();
    EXPECT_EQ(ProgramName(0), "001_Acoustic_Grand_Piano");

    // Ignore program changes after the first note: channel 2 played, so its
    // change is held; channel 5 has not, so its change loads.
    Set(loader, BUTTON, "PM_On_Off", 1);
    Set(loader, BUTTON, "Program_C", 1);
    Set(loader, BUTTON, "Auto_Prg_C", 1);
    Block(64, {{0, 0x91, 60, 100}});
    Block(64, {{0, 0x81, 60, 0}, {4, 0xC1, 40, 0}, {8, 0xC4, 40, 0}});
    Drain();
    EXPECT_EQ(ProgramName(1), "");
    EXPECT_EQ(ProgramName(4), "041_Violin");
}

} // namespace
