// The UI model over a real engine whose multi and channel programs carry
// small scripts: parameters found by section and name, converted both
// ways, written to one or all channels; the program choice through the
// loader script's controls; item names from a content folder; the default
// multi and its silence; the voice limit.

#include "VODivevoUI/Forms/PlayerUIModel.h"

#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "engine/samples/StreamingWorker.h"
#include "engine/script/ScriptProgram.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "plugin/PlayerPlugin.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// SetUp puts this script in multi slot 1. Its three controls are the ones ChooseProgram writes,
// and both number ranges start at 1 while the model counts channels and items from 0, so the tests
// expect values one higher than their arguments.
constexpr const char* LOADER = "on init\n"
                               "declare ui_value_edit $Channel(1, 16, 1)\n"
                               "declare ui_value_edit $Instr(1, 128, 1)\n"
                               "declare ui_button $Load\n"
                               "end on\n";
// The ranges are picked for the conversion tests: one from zero, one with unequal negative and
// positive halves, one whose ends are equal, and two value edits whose third number, the display
// ratio, is 10 and 0. The assignments at the end give Wide and Mid the start values that the tests
// read before writing anything.
constexpr const char* CONTROLS = "on init\n"
                                 "declare ui_knob $Wide(0, 127, 1)\n"
                                 "declare ui_knob $Mid(-64, 63, 1)\n"
                                 "declare ui_knob $Flat(5, 5, 1)\n"
                                 "declare ui_value_edit $Ten(-100, 100, 10)\n"
                                 "declare ui_value_edit $Zero(0, 100, 0)\n"
                                 "declare ui_button $On\n"
                                 "declare ui_menu $Pick\n"
                                 "add_menu_item($Pick, \"One\", 0)\n"
                                 "add_menu_item($Pick, \"Two\", 1)\n"
                                 "add_menu_item($Pick, \"Three\", 2)\n"
                                 "declare ui_label $Caption(1, 1)\n"
                                 "set_text($Caption, \"hello\")\n"
                                 "$Wide := 64\n"
                                 "$Mid := -32\n"
                                 "end on\n";
// Neither control gets an assignment, so both are expected to hold 0 until a test writes them. The
// all-channels test relies on that for Volume.
constexpr const char* CHANNEL_SCRIPT = "on init\n"
                                       "declare ui_value_edit $H_Value(-50, 50, 1)\n"
                                       "declare ui_knob $Volume(0, 100, 1)\n"
                                       "end on\n";

// Fills the binding fields that are the same throughout these tests with constants, leaving kind,
// flags, section and name to vary. The section is matched against a script's description and the
// name against a control without its leading $.
ParamBinding Binding(ParamKind kind, const char* section, const char* name, uint32_t flags = 0)
{
    return ParamBinding{1, kind, flags, section, name, 0, 0, 0};
}

class ModelOnEngine : public testing::Test
{
protected:
    // The script texts have to be in the rack before RebuildMultiScripts, which compiles both
    // slots in one go. The settle time of 0 lets ChooseProgram finish before it returns, so a test
    // can check the controls and IsChoosingProgram directly afterwards.
    void SetUp() override
    {
        engine.SetSampleRate(44100);
        SetMultiScript(1, "Load / MIDI-Filter", LOADER);
        SetMultiScript(2, "Controls", CONTROLS);
        engine.RebuildMultiScripts();
        model.SetEngine(&engine);
        model.SetChoiceSettleMs(0);
    }

    // Stores text and title and marks the slot for rebuilding, but compiles nothing itself: the
    // script takes effect at the next RebuildMultiScripts. The title matters as much as the text,
    // because bindings find the script by it.
    void SetMultiScript(int32_t slot, const char* title, const char* text)
    {
        ScriptSource& script = engine.rack.multiScripts[slot];
        script.sourceText = String(text);
        script.description = String(title);
        script.rebuildPending = 1;
    }

    // Channels c get a program whose script slot 0 is "Quick Edit" with the
    // channel script.
    void AddChannelPrograms(std::initializer_list<int32_t> channels)
    {
        for (int32_t c : channels)
        {
            // A channel's program sits at channel times 128, so channel 3 is program 384. The same
            // product is passed as program index wherever a test addresses a channel.
            Program* program = engine.rack.PrepareEmptyProgram(c * 128);
            // A failing ASSERT returns from this helper only; the calling test goes on. It also
            // requires the helper to return void.
            ASSERT_NE(program, nullptr);
            program->scriptSources[0].sourceText = String(CHANNEL_SCRIPT);
            program->scriptSources[0].description = String("Quick Edit");
            program->scriptSources[0].rebuildPending = 1;
            engine.RefreshSystemScripts(c * 128, false);
            // A script with an error would later look like a missing parameter, so the compile
            // result is checked here for each channel.
            ASSERT_NE(program->GetScript(0), nullptr);
            ASSERT_STREQ(program->GetScript(0)->errorText.CStr(), "");
        }
    }

    // The stored integer of a control found by the model.
    int32_t Stored(const ParamBinding& binding, int32_t programIndex)
    {
        int32_t slot = -1;
        int32_t index = -1;
        // EXPECT rather than ASSERT, since ASSERT expands to a plain return and cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(model.FindParameter(binding, programIndex, slot, index)) << binding.name;
        // Reads the integer straight from the engine instead of through GetParameter, so an error
        // in the model's write conversion cannot be hidden by a matching error in its read
        // conversion.
        return static_cast<int32_t>(
            engine.GetScriptUiValue(programIndex, slot, static_cast<int32_t>(binding.kind), index, 1, 0));
    }

    // Declared before the model, which holds a pointer to it. Members are destroyed in reverse
    // order, so the engine outlives the model.
    Engine engine;
    PlayerUIModel model;
};

// Separates script errors from model errors: if one of the two texts stops compiling, this test
// names the slot, while the others would just report parameters that cannot be found.
TEST_F(ModelOnEngine, ScriptsCompiled)
{
    for (int32_t slot : {1, 2})
    {
        ASSERT_NE(engine.rack.multiScriptPrograms[slot], nullptr);
        EXPECT_STREQ(engine.rack.multiScriptPrograms[slot]->errorText.CStr(), "") << slot;
    }
}

TEST_F(ModelOnEngine, ChooseProgramWritesTheLoaderControls)
{
    const ParamBinding channel = Binding(ParamKind::VALUE_EDIT, "Load / MIDI-Filter", "Channel");
    const ParamBinding instr = Binding(ParamKind::VALUE_EDIT, "Load / MIDI-Filter", "Instr");
    const ParamBinding load = Binding(ParamKind::BUTTON, "Load / MIDI-Filter", "Load");
    struct Case
    {
        int32_t channel, item, channelValue, instrValue;
    };
    // Melodic items map to Instr by adding one, so item 0 gives 1 and item 127 gives 128. Drum
    // kits on channel 9 are items 128 to 136, and their Instr numbers are not consecutive: 128
    // gives 1, 130 gives 17 and 136 gives 57. Adding one to the distance from 128 would give 3 for
    // item 130.
    for (const Case& c : {Case{9, 130, 10, 17}, Case{3, 0, 4, 1}, Case{9, 128, 10, 1}, Case{9, 136, 10, 57},
                          Case{0, 127, 1, 128}})
    {
        engine.SetScriptUiControl(-1, 1, 0, 0, 0, 0);
        EXPECT_TRUE(model.ChooseProgram(c.channel, c.item)) << c.channel << "/" << c.item;
        EXPECT_EQ(Stored(channel, -1), c.channelValue) << c.item;
        EXPECT_EQ(Stored(instr, -1), c.instrValue) << c.item;
        EXPECT_EQ(Stored(load, -1), 1) << c.item;
        EXPECT_FALSE(model.IsChoosingProgram());
    }
}

TEST_F(ModelOnEngine, ChooseProgramIgnoresItemsOutsideTheChannelsRange)
{
    const ParamBinding instr = Binding(ParamKind::VALUE_EDIT, "Load / MIDI-Filter", "Instr");
    // A valid choice first, leaving Instr at 20 + 1 = 21. Each refused choice below must leave
    // that 21 in place, which shows that nothing was written and not just that false was returned.
    ASSERT_TRUE(model.ChooseProgram(3, 20));
    struct Case
    {
        int32_t channel, item;
    };
    // Channel 9 refuses melodic items on both ends of their range and the first number past the
    // last kit. Channel 3 refuses 137 and -1, and channels 16 and -1 lie outside 0 to 15 although
    // item 5 itself is valid.
    for (const Case& c : {Case{9, 0}, Case{9, 127}, Case{9, 137}, Case{9, -1}, Case{3, 137}, Case{3, -1},
                          Case{16, 5}, Case{-1, 5}})
    {
        EXPECT_FALSE(model.ChooseProgram(c.channel, c.item)) << c.channel << "/" << c.item;
        EXPECT_EQ(Stored(instr, -1), 21) << c.channel << "/" << c.item;
    }
}

TEST_F(ModelOnEngine, KnobsAndValueEditsConvertBothWays)
{
    const ParamBinding wide = Binding(ParamKind::KNOB, "Controls", "Wide");
    const ParamBinding mid = Binding(ParamKind::KNOB, "Controls", "Mid");
    const ParamBinding ten = Binding(ParamKind::VALUE_EDIT, "Controls", "Ten");
    // A knob is read as a fraction of its range, or as the plain stored number when the last
    // argument is true. Wide holds 64 of 127. Mid holds -32, and a negative value is divided by
    // the size of the minimum, giving -32 / 64 = -0.5.
    EXPECT_FLOAT_EQ(model.GetParameter(wide, -1, false), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(model.GetParameter(wide, -1, true), 64.0f);
    EXPECT_FLOAT_EQ(model.GetParameter(mid, -1, false), -0.5f);

    struct Write
    {
        const ParamBinding* binding;
        float value;
        int32_t stored;
        float readBack;
    };
    // Each half of Mid scales by its own end, so 1.0 stores 63 and -1.0 stores -64. Value edits
    // multiply by their ratio instead: 0.5 * 10 = 5. Halves round away from zero: Wide at 0.5 is
    // 63.5 and stores 64, and Ten at -0.25 is -2.5 and stores -3. The value read back is therefore
    // that of the rounded integer, here -0.3.
    for (const Write& w : {Write{&mid, -0.5f, -32, -0.5f}, Write{&mid, 1.0f, 63, 1.0f}, Write{&mid, -1.0f, -64, -1.0f},
                           Write{&wide, 0.5f, 64, 64.0f / 127.0f}, Write{&wide, 0.0f, 0, 0.0f},
                           Write{&ten, 0.5f, 5, 0.5f}, Write{&ten, -0.25f, -3, -0.3f}, Write{&ten, 2.0f, 20, 2.0f}})
    {
        model.SetParameterOn(*w.binding, -1, w.value);
        EXPECT_EQ(Stored(*w.binding, -1), w.stored) << w.binding->name << " " << w.value;
        EXPECT_NEAR(model.GetParameter(*w.binding, -1, false), w.readBack, 1e-6) << w.binding->name << " " << w.value;
    }
}

// Flat has no width to divide by and Zero has a ratio of 0. Reads must give 0 instead of NaN or
// infinity, and writes must leave a value inside the control's range: 5 for Flat, the one number
// it allows, and 0 for Zero.
TEST_F(ModelOnEngine, EmptyRangesReadZeroAndWriteWithoutDividing)
{
    const ParamBinding flat = Binding(ParamKind::KNOB, "Controls", "Flat");
    const ParamBinding zero = Binding(ParamKind::VALUE_EDIT, "Controls", "Zero");
    EXPECT_EQ(model.GetParameter(flat, -1, false), 0.0f);
    EXPECT_EQ(model.GetParameter(zero, -1, false), 0.0f);
    model.SetParameterOn(flat, -1, 0.7f);
    EXPECT_EQ(Stored(flat, -1), 5);
    model.SetParameterOn(zero, -1, 0.7f);
    EXPECT_EQ(Stored(zero, -1), 0);
    EXPECT_FALSE(std::isnan(model.GetParameter(flat, -1, true)));
}

TEST_F(ModelOnEngine, WildValuesStopAtTheControlsEnds)
{
    const ParamBinding wide = Binding(ParamKind::KNOB, "Controls", "Wide");
    const ParamBinding mid = Binding(ParamKind::KNOB, "Controls", "Mid");
    const ParamBinding ten = Binding(ParamKind::VALUE_EDIT, "Controls", "Ten");
    const ParamBinding on = Binding(ParamKind::BUTTON, "Controls", "On");
    struct Write
    {
        const ParamBinding* binding;
        float value;
        int32_t stored;
    };
    // 1e30 does not fit an int32_t, and converting such a float to an integer is undefined in C++,
    // so the limit has to be applied while the value is still a float. NaN compares false with
    // everything and needs its own handling. The last case shows that NaN is stored as 0 and not
    // ignored, because Ten still holds -100 from the case before.
    for (const Write& w : {Write{&wide, 1e30f, 127}, Write{&wide, -1e30f, 0}, Write{&mid, -1e30f, -64},
                           Write{&ten, 1e30f, 100}, Write{&ten, -1e30f, -100}, Write{&on, 1e30f, 1},
                           Write{&wide, std::nanf(""), 0}, Write{&ten, std::nanf(""), 0}})
    {
        model.SetParameterOn(*w.binding, -1, w.value);
        EXPECT_EQ(Stored(*w.binding, -1), w.stored) << w.binding->name << " " << w.value;
    }
}

TEST_F(ModelOnEngine, ButtonsMenusAndLabels)
{
    const ParamBinding on = Binding(ParamKind::BUTTON, "Controls", "On");
    const ParamBinding pick = Binding(ParamKind::MENU, "Controls", "Pick");
    const ParamBinding caption = Binding(ParamKind::LABEL, "Controls", "Caption");
    model.SetParameterOn(on, -1, 1.0f);
    EXPECT_EQ(model.GetParameter(on, -1, false), 1.0f);
    // A menu takes and returns the entry's number, 2 for "Three", and not a fraction of the range
    // as a knob does.
    model.SetParameterOn(pick, -1, 2.0f);
    EXPECT_EQ(model.GetParameter(pick, -1, false), 2.0f);
    model.SetParameterOn(pick, -1, 5.0f); // no such entry: unchanged
    EXPECT_EQ(model.GetParameter(pick, -1, false), 2.0f);
    // The text comes from the script's set_text call, so a label is read through GetParameterText
    // and not as a number.
    EXPECT_EQ(model.GetParameterText(caption, -1), "hello");
}

TEST_F(ModelOnEngine, MissingParametersReadZeroAndWriteNothing)
{
    // Gives channel 0 a program so that the lookup of H_Value can succeed there. The failing
    // lookup on channel 5 is then down to the absent program and not to a wrong binding.
    AddChannelPrograms({0});
    const ParamBinding cases[] = {
        Binding(ParamKind::KNOB, "Controls", "Nope"),     // no such name
        Binding(ParamKind::KNOB, "controls", "Wide"),     // the section is case-sensitive
        Binding(ParamKind::VALUE_EDIT, "Controls", "Wide"), // another kind
    };
    for (const ParamBinding& b : cases)
    {
        int32_t slot = 0;
        int32_t index = 0;
        EXPECT_FALSE(model.FindParameter(b, -1, slot, index)) << b.section << "/" << b.name;
        EXPECT_EQ(model.GetParameter(b, -1, false), 0.0f);
        // Writing to a parameter that is not found must be harmless. Two of the bindings nearly
        // match Wide, so the check after the loop that it still holds 64 shows that no near match
        // was written.
        model.SetParameter(b, -1, 1.0f);
    }
    EXPECT_EQ(Stored(Binding(ParamKind::KNOB, "Controls", "Wide"), -1), 64);
    // A channel without a program.
    const ParamBinding hValue = Binding(ParamKind::VALUE_EDIT, "Quick Edit", "H_Value");
    int32_t slot = 0;
    int32_t index = 0;
    EXPECT_TRUE(model.FindParameter(hValue, 0, slot, index));
    EXPECT_FALSE(model.FindParameter(hValue, 5 * 128, slot, index));
    EXPECT_EQ(model.GetParameterText(Binding(ParamKind::LABEL, "Controls", "Nope"), -1), "");
}

TEST_F(ModelOnEngine, AllChannelsReachesEveryChannelOnlyForFollowingBindings)
{
    AddChannelPrograms({0, 2, 3, 15});
    // The bindings differ in the lowest flag bit, set in 3 and clear in 2. With all channels
    // switched on, the one that has it is written to each channel's program, and the other stays
    // on the channel it was addressed to.
    const ParamBinding quick = Binding(ParamKind::VALUE_EDIT, "Quick Edit", "H_Value", 3);
    const ParamBinding mixer = Binding(ParamKind::KNOB, "Quick Edit", "Volume", 2);
    model.SetAllChannels(1);
    model.SetParameter(quick, 3 * 128, 7.0f);
    model.SetParameter(mixer, 3 * 128, 0.5f);
    for (int32_t c : {0, 2, 3, 15})
    {
        EXPECT_EQ(Stored(quick, c * 128), 7) << c;
        // 0.5 of Volume's 0 to 100 is 50 and lands on channel 3 alone; the other channels keep
        // their initial 0.
        EXPECT_EQ(Stored(mixer, c * 128), c == 3 ? 50 : 0) << c;
    }
    model.SetAllChannels(0);
    // With the switch off again the same binding reaches just channel 2. The others keep the 7
    // from the earlier write.
    model.SetParameter(quick, 2 * 128, -3.0f);
    for (int32_t c : {0, 2, 3, 15})
        EXPECT_EQ(Stored(quick, c * 128), c == 2 ? -3 : 7) << c;
}

TEST_F(ModelOnEngine, ChannelSelectionAndBrowserModeFollowEachOther)
{
    // Channel 4 is selected before the drum channel so that there is a melodic channel to go back
    // to. Selecting 9 switches the browser to mode 2, and choosing mode 0 then selects 4 again.
    model.SelectChannel(4, true);
    model.SelectChannel(9, true);
    EXPECT_EQ(model.GetBrowserMode(), 2);
    EXPECT_EQ(engine.rack.editedProgram, 9 * 128);
    model.SetBrowserMode(0);
    EXPECT_EQ(model.GetSelectedChannel(), 4) << "leaving the drum kits returns to the channel before";
    model.SetBrowserMode(2);
    EXPECT_EQ(model.GetSelectedChannel(), 9);
    // Going from the drum channel to a melodic one changes the browser mode as well, here to 0.
    // Mode 1 is also a melodic mode, so moving on to channel 5 leaves it alone.
    model.SelectChannel(2, false);
    EXPECT_EQ(model.GetBrowserMode(), 0);
    model.SetBrowserMode(1);
    model.SelectChannel(5, false);
    EXPECT_EQ(model.GetBrowserMode(), 1) << "another melodic channel keeps the bank";
}

TEST_F(ModelOnEngine, FamiliesFromProgramNames)
{
    struct Case
    {
        int32_t channel;
        const char* name; // null: no program
        int32_t family;
    };
    // The family is the three-digit prefix less one, divided by 8: 001 gives 0, 017 gives 2 and
    // 128 gives 15. Family 17 stands for no usable number: 000, 129, a missing or short prefix, an
    // empty name or no program. Channel 9 yields 16 whatever its prefix says; 001 would otherwise
    // give 0.
    const Case cases[] = {{0, "001_Grand_Piano", 0}, {1, "017_Organ", 2},     {2, "128_Gunshot", 15},
                          {3, "129_Beyond", 17},     {4, "Piano", 17},        {5, "01", 17},
                          {6, "", 17},               {7, nullptr, 17},        {9, "001_Standard_Set", 16},
                          {8, "000_Zero", 17}};
    for (const Case& c : cases)
        if (c.name != nullptr)
        {
            Program* program = engine.rack.PrepareEmptyProgram(c.channel * 128);
            ASSERT_NE(program, nullptr);
            program->name = String(c.name);
        }
    for (const Case& c : cases)
        EXPECT_EQ(model.GetChannelFamily(c.channel), c.family) << (c.name == nullptr ? "none" : c.name);
    // A channel past 15 gets the same 17 as a channel without a program.
    EXPECT_EQ(model.GetChannelFamily(16), 17);
}

TEST(ModelNames, DisplayNamesFamilyNamesAndRanges)
{
    // The first four characters, number and underscore, are dropped and the remaining underscores
    // become spaces. Names with nothing after the prefix, or shorter than it, give an empty
    // string.
    EXPECT_EQ(PlayerUIModel::GetDisplayName("001_Grand_Piano"), "Grand Piano");
    EXPECT_EQ(PlayerUIModel::GetDisplayName("001_"), "");
    EXPECT_EQ(PlayerUIModel::GetDisplayName("ab"), "");
    EXPECT_EQ(PlayerUIModel::GetDisplayName("026_Kit_Set"), "Kit Set");
    // The argument is an item number from 0 to 127, not a family number, which is why 127 still
    // has a name and 128 does not.
    EXPECT_EQ(PlayerUIModel::GetFamilyName(0), "Piano");
    EXPECT_EQ(PlayerUIModel::GetFamilyName(127), "SFX");
    EXPECT_EQ(PlayerUIModel::GetFamilyName(128), "Fatal error!");
    EXPECT_EQ(PlayerUIModel::GetFamilyName(-1), "Fatal error!");
    PlayerUIModel model;
    // Item 136 is the last drum kit, so 137 is the first number out of range. This model has no
    // engine attached, and the name lookup must work without one.
    EXPECT_EQ(model.GetItemName(137, false), "Fatal error!");
    EXPECT_EQ(model.GetItemName(-1, true), "Fatal error!");
    EXPECT_NE(model.GetInstrumentDragType(), 0u);
    EXPECT_NE(model.GetDrumkitDragType(), 0u);
    EXPECT_NE(model.GetInstrumentDragType(), model.GetDrumkitDragType());
    PlayerUIModel second;
    EXPECT_EQ(second.GetInstrumentDragType(), model.GetInstrumentDragType()) << "registered by name";
}

// A content folder in a temporary directory, restored afterwards.
class ModelWithContent : public ModelOnEngine
{
protected:
    // The base class has to run first, since it builds the engine and model. The content folder is
    // a process-wide setting, so the old value is saved before it is replaced, and the slash is
    // added because string() returns the path without one.
    void SetUp() override
    {
        ModelOnEngine::SetUp();
        previousContent = Settings::Values().contentDir;
        fs::create_directories(dir / "Content" / "Default");
        Settings::Values().contentDir = (dir / "Content").string() + "/";
    }
    // googletest runs TearDown even after a fatal failure in the test body, so later tests get the
    // previous folder back in that case too.
    void TearDown() override { Settings::Values().contentDir = previousContent; }

    testsupport::TempDir dir;
    std::string previousContent;
};

TEST_F(ModelWithContent, ItemNamesComeFromTheDefaultFolder)
{
    // Two pairs share a number: the names ending in _Set become drum kits, so 026_Kit_Set is item
    // 132 while 026_Jazz_Guitar is item 25. The rest probe what is skipped: numbers outside 1 to
    // 128, names without a three-digit prefix and another extension. The extension's case does not
    // matter, as the .ZQI file shows.
    for (const char* name : {"001_Grand_Piano.zqi", "026_Kit_Set.zqi", "026_Jazz_Guitar.zqi", "001_Standard_Set.zqi",
                             "129_Too_High.zqi", "000_Zero.zqi", "ab.zqi", "07.zqi", "xyz_Odd.zqi",
                             "002_Bright.zqm", "017_Drawbar_Organ.ZQI"})
        dir.WriteFile(std::string("Content/Default/") + name, "x");
    // A directory with a fitting name must not be taken for an instrument; item 2 is expected to
    // stay empty below.
    fs::create_directories(dir / "Content" / "Default" / "003_Folder.zqi");
    model.LoadItemNames();
    EXPECT_EQ(model.GetItemName(0, true), "001_Grand_Piano");
    EXPECT_EQ(model.GetItemName(0, false), "Grand Piano");
    EXPECT_EQ(model.GetItemName(128, true), "001_Standard_Set");
    EXPECT_EQ(model.GetItemName(132, true), "026_Kit_Set");
    EXPECT_EQ(model.GetItemName(25, true), "026_Jazz_Guitar");
    EXPECT_EQ(model.GetItemName(16, true), "017_Drawbar_Organ");
    // Items 1 and 2 would be filled if the .zqm file or the folder were accepted. The others have
    // no file at all, and a valid item without a file gives an empty name, not the error text used
    // for numbers out of range.
    for (int32_t item : {1, 2, 127, 129, 136})
        EXPECT_EQ(model.GetItemName(item, true), "") << item;

    // The item of a channel is found by its program's name.
    engine.rack.PrepareEmptyProgram(3 * 128)->name = String("026_Jazz_Guitar");
    engine.rack.PrepareEmptyProgram(9 * 128)->name = String("026_Kit_Set");
    engine.rack.PrepareEmptyProgram(4 * 128)->name = String("Unknown");
    EXPECT_EQ(model.GetItemOfChannel(3), 25);
    EXPECT_EQ(model.GetItemOfChannel(9), 132);
    // -1 covers both a program whose name matches no item and, on channel 5, a channel with no
    // program.
    EXPECT_EQ(model.GetItemOfChannel(4), -1);
    EXPECT_EQ(model.GetItemOfChannel(5), -1);
}

TEST_F(ModelWithContent, AFailingDefaultMultiShowsTheError)
{
    std::vector<std::string> boxes;
    // Answers message boxes in place of the user, so the test does not wait for a click, and
    // records their texts. The list is captured by reference and is therefore declared before the
    // responder, which must not outlive it.
    platform::ScopedMessageBoxResponder responder([&boxes](const platform::MessageBoxRequest& box) {
        boxes.push_back(box.text);
        return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
    });
    // The first call fails because the folder holds no default multi, the second because the file
    // is there but its content is not a multi. Both must report the same error.
    EXPECT_FALSE(model.LoadDefaultMulti());
    dir.WriteFile("Content/Default/GM.zqm", "not a multi");
    EXPECT_FALSE(model.LoadDefaultMulti());
    // ASSERT, because the lines below index both entries and must not run on a shorter list.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "ERROR: Can't load default multi!");
    EXPECT_EQ(boxes[1], "ERROR: Can't load default multi!");
}

TEST_F(ModelWithContent, PresetPathsAndNames)
{
    struct Case
    {
        int32_t kind;
        const char* folder;
        const char* file;
    };
    // The kind selects the folder and also the extension: demos are .wav files, the other two
    // .zqm.
    for (const Case& c : {Case{PlayerUIModel::PATH_DEFAULT, "Default", "GM.zqm"},
                          Case{PlayerUIModel::PATH_PRESETS, "Presets", "GM.zqm"},
                          Case{PlayerUIModel::PATH_DEMOS, "Demos", "GM.wav"}})
    {
        const Path path = PlayerUIModel::GetPresetPath("GM", c.kind);
        const int32_t n = path.GetComponentCount();
        // Guards the n - 2 below from going negative.
        ASSERT_GE(n, 2);
        EXPECT_STREQ(path.GetComponentText(n - 2).CStr(), c.folder);
        EXPECT_STREQ(path.GetComponentText(n - 1).CStr(), c.file);
    }
    // The rack has no name yet, so the placeholder is returned; once a name is set, that name is
    // used.
    EXPECT_EQ(model.GetPresetName(), "New Preset");
    engine.rack.name = String("Mine");
    EXPECT_EQ(model.GetPresetName(), "Mine");
}

// A streaming client that counts the rebuilds of its streaming memory.
class CountingStreamingClient : public StreamingClient
{
public:
    void ServeStreams() noexcept override {}
    void ReallocateStreamingMemory() override { ++reallocations; }
    int32_t reallocations = 0;
};

TEST_F(ModelOnEngine, MaxVoicesSetsTheEngineLimitTheStoredSettingAndTheStreamingSlots)
{
    testsupport::ConfigDir config;
    // The settings store and the worker thread are shared by the process and may already exist
    // from elsewhere. The test notes which of them it brings up itself, so that it takes down just
    // those.
    const bool ownStore = GP_GetSettingsStore() == nullptr;
    if (ownStore)
        ASSERT_EQ(GP_CreateSettingsStore("Quaverly"), 1);
    const bool workerWasRunning = StreamingWorker::IsRunning();
    CountingStreamingClient client;
    // Everything this test changes in the process goes back, whatever fails.
    struct Restore
    {
        int32_t slots;
        bool releaseStore;
        bool stopWorker;
        CountingStreamingClient* client;
        // Runs on every way out of the test, including the return inside a failing ASSERT. The
        // client is a local declared earlier, so it is still alive here, and it is unregistered
        // before the worker is stopped and before it goes out of scope itself.
        ~Restore()
        {
            StreamingWorker::UnregisterClient(client);
            if (stopWorker)
                StreamingWorker::Stop();
            Settings::Values().qsxNumChannelSlots = slots;
            if (releaseStore)
                GP_ReleaseSettingsStore();
        }
    } restore{Settings::Values().qsxNumChannelSlots, ownStore, !workerWasRunning, &client};
    ASSERT_TRUE(workerWasRunning || StreamingWorker::Start());
    ASSERT_TRUE(StreamingWorker::RegisterClient(&client));
    // Starts from three slots per voice at the default limit. After SetMaxVoices(64) the same
    // proportion gives 3 * 64 = 192.
    Settings::Values().qsxNumChannelSlots = 3 * PlayerUIModel::DEFAULT_MAX_VOICES;

    model.SetMaxVoices(64);
    EXPECT_EQ(model.GetMaxVoices(), 64);
    EXPECT_EQ(engine.rack.engineVoiceGroup.maxNumVoices, 64);
    EXPECT_EQ(Settings::Values().qsxNumChannelSlots, 192);
    // The changed slot count has to reach the registered streaming clients, and exactly once for
    // one change.
    EXPECT_EQ(client.reallocations, 1);
    int32_t stored = 0;
    // Reads the store directly to show that the limit was written in the user scope and not just
    // kept in the model.
    EXPECT_TRUE(GP_GetSettingsStore()->GetInt("maxGlobalVoices", 0, stored, GP_SettingsStore::SCOPE_USER));
    EXPECT_EQ(stored, 64);

    // The same limit again changes nothing and rebuilds nothing.
    model.SetMaxVoices(64);
    EXPECT_EQ(client.reallocations, 1);

    // A model made later starts from the stored limit.
    PlayerUIModel later;
    // Construction alone gives the default limit; the stored 64 arrives with ReadMaxVoicesSetting,
    // which here works on a model that has no engine.
    EXPECT_EQ(later.GetMaxVoices(), PlayerUIModel::DEFAULT_MAX_VOICES);
    later.ReadMaxVoicesSetting();
    EXPECT_EQ(later.GetMaxVoices(), 64);
}

} // namespace
