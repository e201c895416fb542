// The mixer strips of the mix view and the quick-edit pages of the channel
// strips, loaded from the module's own resources into a real editor over a
// real engine whose channel programs carry small scripts. Menus, switches
// and faders are driven by mouse events through the editor as the host
// delivers them; values are read back from the engine.

#include "VODivevoUI/Forms/ChannelForm.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/MixViewForm.h"
#include "VODivevoUI/Forms/MixerSubForm.h"
#include "VODivevoUI/Forms/PlayViewForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/QuickEditForms.h"
#include "engine/core/Engine.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/script/ScriptProgram.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "platform/kernel/PF_Module.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"

#include "tests/VODivevoUI/HeldEditorLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The library's types and the player's forms, with the program's own
// resources (through the test program's one module entry).
struct RegisteredTypes
{
    // The fixture's first member has this type, so constructing it registers the controls and
    // forms before the fixture's editor is built.
    RegisteredTypes()
    {
        // The initialiser of a function-local static runs once per process, so the fixture of the
        // first test registers the types and later fixtures skip it.
        static const bool registered = [] {
            UIA_SetModuleHandle(platform::CurrentModule());
            Kelt_RegisterControlTypes();
            RegisterPlayerForms();
            return true;
        }();
        (void)registered;
    }
};

// The channel programs' scripts: slot 0 "General Settings", slot 1
// "Equalizer", slot 2 "Quick Edit".
constexpr const char* GENERAL = "on init\n"
                                "declare ui_knob $Volume(0, 100, 1)\n"
                                "declare ui_knob $Pan(-64, 63, 1)\n"
                                "declare ui_knob $Reverb(0, 100, 1)\n"
                                "declare ui_knob $Chorus(0, 100, 1)\n"
                                "declare ui_value_edit $Transp(-24, 24, 1)\n"
                                "declare ui_value_edit $Tuning(-100, 100, 100)\n"
                                "declare ui_menu $MONO\n"
                                "add_menu_item($MONO, \"Poly\", 0)\n"
                                "add_menu_item($MONO, \"Mono\", 1)\n"
                                "$Volume := 50\n"
                                "end on\n";
// EQPreset is never assigned here, so it starts at 0. The mixer test relies on that when it
// expects an untouched channel to still read 0.
constexpr const char* EQUALIZER = "on init\n"
                                  "declare ui_menu $EQPreset\n"
                                  "add_menu_item($EQPreset, \"Flat\", 0)\n"
                                  "add_menu_item($EQPreset, \"Bright\", 1)\n"
                                  "add_menu_item($EQPreset, \"Warm\", 2)\n"
                                  "end on\n";
constexpr const char* QUICK = "on init\n"
                              "declare ui_menu $humanize_menu\n"
                              "add_menu_item($humanize_menu, \"Velocity\", 0)\n"
                              "declare ui_label $hu_label_2(1, 1)\n"
                              "set_text($hu_label_2, \"Velo\")\n"
                              "declare ui_value_edit $H_Value(-50, 50, 1)\n"
                              "end on\n";
// The order of declaration matters. The tests read these controls by index within their kind: of
// the value edits (kind 3) Channel is 0 and Instr is 1, and Load is button 0 (kind 0).
constexpr const char* LOADER = "on init\n"
                               "declare ui_value_edit $Channel(1, 16, 1)\n"
                               "declare ui_value_edit $Instr(1, 128, 1)\n"
                               "declare ui_button $Load\n"
                               "end on\n";

// The FRM id of the page a stacked control shows; 0 for none.
int32_t ShownPage(SubFormControl_Kelt* stacked)
{
    // A null control, a control without content and content that is not a nested form all end as a
    // null pointer here, because dynamic_cast passes null through. Together with the test for a
    // current child they give the result 0.
    auto* nested = stacked == nullptr ? nullptr : dynamic_cast<NestedForm_Kelt*>(stacked->GetContentForm());
    if (nested == nullptr || nested->GetCurrentChild() == nullptr)
        return 0;
    return nested->GetCurrentChild()->GetResourceId();
}

// Builds a fresh engine and editor for each test. The tests reach forms through Mixer, Strip and
// PageOf, drive them with Click, Move and Tick, and read results back with Stored or directly from
// the engine. Programs are added by the tests themselves, so a test that adds none runs with empty
// channels.
class MixerAndPages : public testing::Test
{
protected:
    // The editor is attached before the first Refresh, so the forms that the refresh fills already
    // have an engine behind them.
    void SetUp() override
    {
        engine.SetSampleRate(44100);
        engine.AttachUiService(&editor);
        // With a settle time of 0 a test can check the loader's values straight after a menu
        // choice, without sending timer ticks or waiting.
        model().SetChoiceSettleMs(0);
        editor.Refresh();
    }

    // Runs before the members are destroyed. The menus are closed while their buttons still exist,
    // and the engine lets go of the editor before the editor goes away.
    void TearDown() override
    {
        PopupMenu_Kelt::CloseAll();
        engine.DetachUiService(false);
    }

    PlayerUIModel& model() { return *editor.GetModel(); }
    MainForm& main() { return *static_cast<MainForm*>(editor.GetMainForm()); }
    MixerSubForm& Mixer(int32_t channel) { return *main().GetMixView()->GetMixerStrip(channel); }
    ChannelSubForm& Strip(int32_t channel)
    {
        // The strips live two levels down: the play view's channel area holds a ChannelForm, and
        // that form hands out the strip. The cast is unchecked, so CHANNEL_AREA must hold that
        // form.
        SubFormControl_Kelt* area = main().GetPlayView()->GetArea(PlayViewForm::CHANNEL_AREA);
        return *static_cast<ChannelForm*>(area->GetContentForm())->GetStrip(channel);
    }
    // Page must be the real class of the page at that position, as the cast result is dereferenced
    // at once. The position is not the number given to ToggleQuickEditPage: 8 there shows position
    // 7, while 1 shows position 1.
    template <typename Page> Page& PageOf(int32_t channel, int32_t index)
    {
        return *dynamic_cast<Page*>(Strip(channel).GetPage(index));
    }

    // Gives the channel a program with the three scripts above. Each channel owns 128 program
    // indices and uses the first, so channel 3 gets program 384. A failed ASSERT leaves only this
    // helper, and the calling test runs on.
    void AddProgram(int32_t channel, const char* name)
    {
        Program* program = engine.rack.PrepareEmptyProgram(channel * 128);
        ASSERT_NE(program, nullptr);
        program->name = String(name);
        const char* titles[] = {"General Settings", "Equalizer", "Quick Edit"};
        const char* texts[] = {GENERAL, EQUALIZER, QUICK};
        for (int32_t s = 0; s < 3; ++s)
        {
            // The titles set below are the same strings that the tests pass to Stored as section
            // names, so the two must be changed together.
            program->scriptSources[s].sourceText = String(texts[s]);
            program->scriptSources[s].description = String(titles[s]);
            program->scriptSources[s].rebuildPending = 1;
        }
        // The sources are only marked as pending in the loop. This call builds them, so the checks
        // for a script and an empty error text have to come after it.
        engine.RefreshSystemScripts(channel * 128, false);
        for (int32_t s = 0; s < 3; ++s)
        {
            ASSERT_NE(program->GetScript(s), nullptr) << s;
            ASSERT_STREQ(program->GetScript(s)->errorText.CStr(), "") << titles[s];
        }
    }
    // Puts the loader into multi script 1. These scripts belong to no channel, which is why the
    // tests read them with program -1 and slot 1.
    void AddLoader()
    {
        ScriptSource& script = engine.rack.multiScripts[1];
        script.sourceText = String(LOADER);
        script.description = String("Load / MIDI-Filter");
        script.rebuildPending = 1;
        engine.RebuildMultiScripts();
    }
    // The engine's stored integer of a channel program's parameter.
    int32_t Stored(int32_t channel, ParamKind kind, const char* section, const char* name)
    {
        const ParamBinding binding{1, kind, 0, section, name, 0, 0, 0};
        // A negative channel selects the multi scripts, program -1. Otherwise the channel's first
        // program index is used, for example 256 for channel 2.
        const int32_t p = channel < 0 ? -1 : channel * 128;
        int32_t slot = -1;
        int32_t index = -1;
        // A parameter that is not found gives the smallest int32_t. It lies outside the ranges the
        // scripts declare, so a missing parameter cannot pass for a stored value in a comparison.
        if (!model().FindParameter(binding, p, slot, index))
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(engine.GetScriptUiValue(p, slot, static_cast<int32_t>(kind), index, 1, 0));
    }
    int32_t Volume(int32_t channel) { return Stored(channel, ParamKind::KNOB, "General Settings", "Volume"); }
    int32_t Transpose(int32_t channel)
    {
        return Stored(channel, ParamKind::VALUE_EDIT, "General Settings", "Transp");
    }

    // A control's rectangle is relative to its container, while mouse events carry window
    // coordinates. The mapping makes clicks land correctly on controls nested inside strips and
    // pages, and the control must have a container.
    static GP_Rect WindowRect(const Control_Kelt& control)
    {
        GP_Rect rect = control.GetRect();
        control.GetContainer()->MapRectToWindow(rect);
        return rect;
    }
    // Action 1 is the press and 2 the release. The event lives on the stack, which is enough
    // because it is handled within the call.
    void Mouse(int32_t x, int32_t y, uint32_t action)
    {
        UIA_MouseButtonEvent e{x, y, 0, 1, action};
        editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
    }
    void Move(int32_t x, int32_t y)
    {
        UIA_MouseMoveEvent e{x, y, 0};
        editor.HandleEvent(UIA_Event::MOUSE_MOVE, &e);
    }
    void Click(int32_t x, int32_t y)
    {
        Mouse(x, y, 1);
        Mouse(x, y, 2);
    }
    // Clicks the centre of the control, so the control must be on the page or view shown at the
    // moment and not be covered by an open menu.
    void ClickControl(const Control_Kelt& control)
    {
        const GP_Rect r = WindowRect(control);
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Sends timer events one after another without any real time passing, so counts of ticks in
    // the tests are exact.
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            UIA_TimerEvent timer{};
            editor.HandleEvent(UIA_Event::TIMER, &timer);
        }
    }
    // Opens the button's menu with a click and waits out the opening
    // click's release block.
    PopupMenu_Kelt& OpenMenu(ButtonMenu_Kelt& button)
    {
        // The button's own click ends with a release at the same spot. One tick more than the
        // block lasts makes sure that the next release counts as a choice.
        ClickControl(button);
        Tick(PopupMenu_Kelt::RELEASE_BLOCK_TICKS + 1);
        EXPECT_TRUE(button.GetMenu().IsOpen());
        return button.GetMenu();
    }
    static int32_t ItemX(const PopupMenu_Kelt& menu) { return (menu.GetItemArea().left + menu.GetItemArea().right) / 2; }
    static int32_t ItemY(const PopupMenu_Kelt& menu, int32_t index)
    {
        // Aims at the middle of the row. With a top of 100 and an item height of 20, index 2 gives
        // 100 + 40 + 10 = 150. Index 0 is the first row.
        return menu.GetItemArea().top + menu.GetItemHeight() * index + menu.GetItemHeight() / 2;
    }
    // Presses item index of an open menu (after hovering its family item
    // when the item sits in a sub-menu).
    void ChooseInMenu(ButtonMenu_Kelt& button, int32_t family, int32_t index)
    {
        // A negative family means a flat menu, where index counts in the root itself. Otherwise
        // family is a row of the root and index a row of its sub-menu.
        PopupMenu_Kelt& root = OpenMenu(button);
        PopupMenu_Kelt* menu = &root;
        if (family >= 0)
        {
            // Hovering is what opens the sub-menu, so its geometry may be used only after this
            // move. The ASSERTs stop the helper before it aims at a closed or absent menu.
            Move(ItemX(root), ItemY(root, family));
            menu = root.GetItems()[static_cast<size_t>(family)].submenu.get();
            ASSERT_NE(menu, nullptr);
            ASSERT_TRUE(menu->IsOpen());
            Move(ItemX(*menu), ItemY(*menu, index));
        }
        Mouse(ItemX(*menu), ItemY(*menu, index), 1);
        Mouse(ItemX(*menu), ItemY(*menu, index), 2);
        // A choice in a sub-menu has to close the whole chain, so the check is made on the root
        // and not on the menu that was pressed.
        EXPECT_FALSE(root.IsOpen());
    }
    // Sets view mode 1 and refreshes, so the strips are up to date when this returns. Tests add
    // programs and names beforehand to have them shown at once.
    void ShowMix()
    {
        model().SetViewMode(1);
        editor.Refresh();
    }

    // Members are built in this order and destroyed in reverse: types are registered before the
    // editor exists, and the engine outlives the editor that works on it.
    RegisteredTypes types;
    Engine engine;
    PlayerEditor editor;
};

// ---- Mixer strips

TEST_F(MixerAndPages, StripsShowTheirChannelsAndBuildTheirMenusOnce)
{
    // Names are set before the mix view is shown, because a built menu keeps its texts. Item 26 is
    // named "006_Item_26" and must appear as "Item 26": the numeric prefix goes and underscores
    // become spaces.
    for (int32_t item = 0; item < PlayerUIModel::ITEMS; ++item)
        model().SetItemName(item, "00" + std::to_string(item % 10) + "_Item_" + std::to_string(item));
    ShowMix();
    for (int32_t c = 0; c < 16; ++c)
    {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", c + 1);
        EXPECT_EQ(Mixer(c).GetChannelLabel()->GetPanel().GetText(), number);
        EXPECT_EQ(Mixer(c).GetProgramIndex(), c * 128);
        EXPECT_TRUE(Mixer(c).IsMenuBuilt()) << c;
    }

    // A melodic channel: 16 families of 8 programs, ids by program value.
    const PopupMenu_Kelt& melodic = Mixer(0).GetInstrumentMenu()->GetMenu();
    ASSERT_EQ(melodic.GetItems().size(), 16u);
    for (int32_t f = 0; f < 16; ++f)
    {
        const PopupMenu_Kelt::Item& family = melodic.GetItems()[static_cast<size_t>(f)];
        EXPECT_EQ(family.text, PlayerUIModel::GetFamilyName(f * 8));
        ASSERT_NE(family.submenu, nullptr) << f;
        ASSERT_EQ(family.submenu->GetItems().size(), 8u) << f;
        for (int32_t i = 0; i < 8; ++i)
        {
            const PopupMenu_Kelt::Item& item = family.submenu->GetItems()[static_cast<size_t>(i)];
            // Values run on across the families, so family 3, entry 2 is 3 * 8 + 2 = 26.
            EXPECT_EQ(item.value, f * 8 + i);
            EXPECT_EQ(item.text, "Item " + std::to_string(f * 8 + i)) << "the display name";
        }
    }
    EXPECT_EQ(melodic.GetItems().back().text, "SFX");
    EXPECT_EQ(melodic.GetItems().back().submenu->GetItems().front().value, 120);
    EXPECT_EQ(melodic.GetItems().back().submenu->GetItems().back().value, 127);

    // The drum channel: the nine kits, flat.
    const PopupMenu_Kelt& drums = Mixer(9).GetInstrumentMenu()->GetMenu();
    ASSERT_EQ(drums.GetItems().size(), 9u);
    for (int32_t k = 0; k < 9; ++k)
    {
        // Kit values start right after the 128 melodic programs, so they run from 128 to 136 and a
        // value alone tells a kit from a melodic program.
        EXPECT_EQ(drums.GetItems()[static_cast<size_t>(k)].value, 128 + k);
        EXPECT_EQ(drums.GetItems()[static_cast<size_t>(k)].submenu, nullptr);
    }

    // Later refreshes keep the menu as it was built.
    model().SetItemName(3, "004_Renamed");
    editor.Refresh();
    EXPECT_EQ(melodic.GetItems()[0].submenu->GetItems()[3].text, "Item 3");
    // A second load binds nothing again.
    const size_t bindings = Mixer(0).GetBindings().size();
    Mixer(0).OnLoaded();
    EXPECT_EQ(Mixer(0).GetBindings().size(), bindings);
    EXPECT_EQ(bindings, 5u);
}

TEST_F(MixerAndPages, AMenuChoiceLoadsOnTheStripsChannelWithoutSelectingIt)
{
    AddLoader();
    ShowMix();
    ASSERT_EQ(model().GetSelectedChannel(), 0);
    // Channel 5 (shown 6): family 3 ("Guitar"), its third program: value 26.
    // The menu of a strip inside the view stack opens below its button in
    // the window's coordinates.
    ButtonMenu_Kelt& menu = *Mixer(5).GetInstrumentMenu();
    // Opened here just to check its position. It is closed again afterwards because ChooseInMenu
    // opens the menu itself with a click on the button.
    OpenMenu(menu);
    EXPECT_EQ(menu.GetMenu().GetMenuRect().top, WindowRect(menu).bottom);
    EXPECT_EQ(menu.GetMenu().GetMenuRect().left, WindowRect(menu).left);
    PopupMenu_Kelt::CloseAll();
    ChooseInMenu(menu, 3, 2);
    // The arguments are program -1, script slot 1, the control's kind and its index. Channel 5
    // arrives as 6 and value 26 as program 27, since the loader counts both from 1.
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 0, 1, 0), 6) << "the loader's channel, counted from 1";
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 1, 1, 0), 27) << "the program number";
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 0, 0, 1, 0), 1) << "Load pressed";
    EXPECT_EQ(model().GetSelectedChannel(), 0);

    // A kit on the drum channel.
    ChooseInMenu(*Mixer(9).GetInstrumentMenu(), -1, 2);
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 0, 1, 0), 10);
    // A kit is not sent as its menu value plus one. Value 130 stands for kit 2, and the loader
    // receives that kit's entry in the table of kit programs.
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 1, 1, 0), PlayerUIModel::DRUM_KIT_PROGRAMS[2]);
    EXPECT_EQ(model().GetSelectedChannel(), 0);
}

TEST_F(MixerAndPages, MixerBindingsChangeOnlyTheirOwnChannelEvenForAllChannels)
{
    for (int32_t c : {1, 2, 3})
        AddProgram(c, "001_Piano");
    // The all-channels state is on for the whole test. Mixer controls must ignore it, unlike those
    // of the quick-edit pages, so neighbours 1 and 3 have to keep their values.
    model().SetAllChannels(1);
    ShowMix();
    auto* fader = static_cast<SelectorControl_Kelt*>(Mixer(2).FindControl(MixerSubForm::VOLUME));
    EXPECT_FLOAT_EQ(fader->GetValue(), 0.5f) << "shows the script's 50 of 0..100";
    // An absolute fader: a click near its right end.
    const GP_Rect r = WindowRect(*fader);
    // Three pixels inside the right edge is close to the maximum but not exactly on it, hence the
    // check for more than 90 instead of 100.
    Click(r.right - 3, r.top + 2);
    EXPECT_GT(Volume(2), 90);
    EXPECT_EQ(Volume(1), 50);
    EXPECT_EQ(Volume(3), 50);

    // The equaliser preset lists the script's entries and writes the choice;
    // the refreshes that the volume's change brings leave it open meanwhile.
    ButtonMenu_Kelt* preset = static_cast<ButtonMenu_Kelt*>(Mixer(3).FindControl(MixerSubForm::EQ_PRESET_MENU));
    ASSERT_EQ(preset->GetMenu().GetItems().size(), 3u);
    ChooseInMenu(*preset, -1, 2);
    EXPECT_EQ(Stored(3, ParamKind::MENU, "Equalizer", "EQPreset"), 2);
    EXPECT_EQ(Stored(1, ParamKind::MENU, "Equalizer", "EQPreset"), 0);
}

TEST_F(MixerAndPages, InstrumentCaptionFamilySoloAndMuteFollowTheEngine)
{
    AddProgram(0, "001_Grand_Piano");
    AddProgram(1, "025_Nylon_Guitar");
    AddProgram(9, "001_Standard_Set");
    ShowMix();
    struct Case
    {
        int32_t channel;
        const char* caption;
        int32_t family;
    };
    // "025" counts from 1, so it is program 24 and 24 / 8 gives family 3. The drum channel shows
    // step 16 although its name starts with "001" too, and a channel without a program shows step
    // 17.
    for (const Case& c : {Case{0, "Grand Piano", 0}, Case{1, "Nylon Guitar", 3}, Case{9, "Standard Set", 16},
                          Case{4, "", 17}})
    {
        EXPECT_EQ(Mixer(c.channel).GetInstrumentMenu()->GetPanel().GetText(), c.caption) << c.channel;
        EXPECT_EQ(Mixer(c.channel).GetFamilyIcon()->GetStepIndex(), c.family) << c.channel;
        EXPECT_FALSE(Mixer(c.channel).GetFamilyIcon()->IsEnabled());
    }

    // Solo on channel 2 (shown 2) mutes the other used channels.
    ClickControl(*Mixer(1).GetSoloSwitch());
    bool mute = false;
    bool solo = false;
    engine.GetSlotMuteSolo(1, mute, solo);
    EXPECT_TRUE(solo);
    EXPECT_EQ(Mixer(1).GetSoloSwitch()->GetState(), 1);
    // The mute switch also lights on channels silenced by another's solo. Channels 0 and 9 are
    // checked because they are the other ones holding a program.
    for (int32_t c : {0, 9})
        EXPECT_EQ(Mixer(c).GetMuteSwitch()->GetState(), 1) << c;
    EXPECT_EQ(Mixer(1).GetMuteSwitch()->GetState(), 0);
    ClickControl(*Mixer(1).GetSoloSwitch());
    engine.GetSlotMuteSolo(1, mute, solo);
    EXPECT_FALSE(solo);
    // Solo is off again by now, so a lit mute switch can come only from this click, and channel 9
    // must be dark again.
    ClickControl(*Mixer(0).GetMuteSwitch());
    engine.GetSlotMuteSolo(0, mute, solo);
    EXPECT_TRUE(mute);
    EXPECT_EQ(Mixer(0).GetMuteSwitch()->GetState(), 1);
    EXPECT_EQ(Mixer(9).GetMuteSwitch()->GetState(), 0);
}

TEST(MixerMeterLevel, PeaksScaleTruncateAndStayInRange)
{
    struct Case
    {
        float peak;
        uint32_t maximum, level;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 * 255 is 127.5 and becomes 127; 0.999 * 255 is 254.7 and becomes 254, so nothing is
    // rounded up. 2.5 is held at the maximum and -0.3 at 0. Values that are not finite give 0,
    // even positive infinity.
    for (const Case& c : {Case{0.5f, 255, 127}, Case{1.0f, 255, 255}, Case{0.999f, 255, 254}, Case{2.5f, 255, 255},
                          Case{-0.3f, 255, 0}, Case{std::nanf(""), 255, 0}, Case{inf, 255, 0}, Case{-inf, 255, 0},
                          Case{0.5f, 10, 5}, Case{0.0f, 255, 0}})
        EXPECT_EQ(MixerSubForm::MeterLevel(c.peak, c.maximum), c.level) << c.peak << " of " << c.maximum;
}

TEST_F(MixerAndPages, MetersShowTheSlotsPeaksOnlyWithAProgramAndNotWhileTheLockIsBusy)
{
    AddProgram(2, "001_Piano");
    ShowMix();
    Container* with = engine.rack.GetContainer(2);
    ASSERT_NE(with, nullptr);
    // The meters show the slot's display levels (a logarithmic scale of
    // the linear peaks) times 255, truncated.
    auto expected = [](float peak) { return static_cast<uint32_t>(PeakMeter::DisplayLevel(peak) * 255.0f); };
    with->bus.meters[0].RaisePeak(0.5f);
    with->bus.meters[1].RaisePeak(0.25f);
    Tick();
    EXPECT_EQ(Mixer(2).GetMeter(0)->GetLevel(), expected(0.5f));
    EXPECT_EQ(Mixer(2).GetMeter(1)->GetLevel(), expected(0.25f));
    EXPECT_GT(expected(0.5f), expected(0.25f));
    // No new peak was raised since the last tick. Reading a meter also clears it, so this tick
    // finds nothing and the level drops straight to 0.
    Tick();
    EXPECT_EQ(Mixer(2).GetMeter(0)->GetLevel(), 0u) << "the peak of the last interval only";

    // A channel without a program reads nothing.
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(Mixer(5).GetMeter(i)->GetLevel(), 0u);

    // While another thread holds the editor lock the tick leaves the meters
    // and the slot's meter untouched; the next free tick reads them.
    with->bus.meters[0].RaisePeak(0.8f);
    // The peak is raised before the lock is taken. A level of 0 during the locked tick and the
    // full level after the release show that the skipped tick did not consume the peak.
    editortest::HeldEditorLock held(editor);
    Tick();
    EXPECT_EQ(Mixer(2).GetMeter(0)->GetLevel(), 0u);
    held.Release();
    Tick();
    EXPECT_EQ(Mixer(2).GetMeter(0)->GetLevel(), expected(0.8f));
}

TEST_F(MixerAndPages, NoteActivityFlashesAfterTheFirstAndFades)
{
    AddProgram(6, "001_Piano");
    ShowMix();
    // The activity flag is raised again before each tick. The first one leaves the level at 0, and
    // the second sets it to the full 15.
    for (int32_t round = 0; round < 2; ++round)
    {
        engine.rack.slotActivity[6] = 1;
        Tick();
        EXPECT_EQ(Mixer(6).GetActivityLevel(), round == 0 ? 0 : 15) << round;
    }
    // Without new activity the level falls by one per tick, so three ticks lead from 15 to 12. The
    // label's frame number is the level itself.
    Tick(3);
    EXPECT_EQ(Mixer(6).GetActivityLevel(), 12);
    EXPECT_EQ(static_cast<LabelControl_Kelt*>(Mixer(6).FindControl(MixerSubForm::ACTIVITY))->GetFrame(), 12);
}

// ---- Quick-edit pages

TEST_F(MixerAndPages, TheMidiPageSetsOneSlotOrAllOfThem)
{
    AddProgram(2, "001_Piano");
    model().ToggleQuickEditPage(8);
    ASSERT_EQ(ShownPage(Strip(2).GetPageStack()), QuickEditMidiChannelForm::FRM);
    ButtonMenu_Kelt& menu = *PageOf<QuickEditMidiChannelForm>(2, 7).GetChannelMenu();
    EXPECT_EQ(menu.GetPanel().GetText(), "3") << "slot 2 listens on channel 3";

    // Item 0 is "Omni", so an item's index equals the channel it sets, counted from 1. Slot 2 now
    // shares channel 7 with slot 6, and the other slots keep their own number plus one.
    ChooseInMenu(menu, -1, 7);
    for (int32_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ(engine.GetSlotMidiChannel(slot), slot == 2 ? 7 : slot + 1) << slot;
    EXPECT_EQ(menu.GetPanel().GetText(), "7");

    model().SetAllChannels(1);
    // With the all-channels state on, one choice writes the same value to the 16 slots, including
    // those without a program. Omni is stored as 0.
    ChooseInMenu(menu, -1, 0);
    for (int32_t slot = 0; slot < 16; ++slot)
        EXPECT_EQ(engine.GetSlotMidiChannel(slot), 0) << slot;
    EXPECT_EQ(menu.GetPanel().GetText(), "Omni");

    // A channel of another input port has no item.
    engine.SetSlotMidiChannel(2, 21);
    editor.Refresh();
    EXPECT_EQ(menu.GetPanel().GetText(), "2/5");
}

TEST_F(MixerAndPages, TheRemoveSwitchEmptiesTheChannel)
{
    AddProgram(1, "025_Nylon_Guitar");
    AddProgram(3, "001_Piano");
    model().ToggleQuickEditPage(1);
    EXPECT_EQ(ShownPage(Strip(1).GetPageStack()), 21);
    // Choosing the same page a second time switches it off, and the strip falls back to its info
    // page, which holds the remove switch.
    model().ToggleQuickEditPage(1);
    auto& info = PageOf<QuickEditInfoForm>(1, 0);
    ASSERT_EQ(ShownPage(Strip(1).GetPageStack()), QuickEditInfoForm::FRM);
    EXPECT_EQ(info.GetNameLabel()->GetPanel().GetText(), "Nylon Guitar");
    EXPECT_EQ(info.GetChannelLabel()->GetPanel().GetText(), "02");

    ClickControl(*info.GetRemoveSwitch());
    // Channel 1 owns the program at 1 * 128. After its removal the strip shows an empty name and
    // family step 17, the same step as for a channel that never had a program.
    EXPECT_FALSE(engine.ProgramExists(128));
    EXPECT_TRUE(engine.ProgramExists(3 * 128)) << "only its own channel";
    EXPECT_EQ(info.GetNameLabel()->GetPanel().GetText(), "");
    EXPECT_EQ(Strip(1).GetFamilyIcon()->GetStepIndex(), 17);
    // With a parameter page chosen the empty channel keeps the info page.
    model().ToggleQuickEditPage(1);
    EXPECT_EQ(ShownPage(Strip(1).GetPageStack()), QuickEditInfoForm::FRM);
    EXPECT_EQ(ShownPage(Strip(3).GetPageStack()), 21);
}

TEST_F(MixerAndPages, StepSwitchesMoveTheValueByOneWithinItsRange)
{
    AddProgram(0, "001_Piano");
    model().ToggleQuickEditPage(1);
    auto& page = PageOf<QuickEditParamForm>(0, 1);
    ASSERT_EQ(ShownPage(Strip(0).GetPageStack()), 21);
    struct Case
    {
        int32_t start;
        int32_t switchId; // 9 up, 8 down
        int32_t presses;
        int32_t end;
    };
    // The range is -24 to 24. From 23 three presses up would reach 26 but stop at 24, and from -23
    // three presses down stop at -24. The cases starting at 22 and 0 stay inside the range.
    for (const Case& c : {Case{22, 9, 1, 23}, Case{23, 9, 3, 24}, Case{-23, 8, 3, -24}, Case{0, 8, 2, -2}})
    {
        // Writes Transp directly: program 0, script slot 0, kind 3 and index 0, as it is the first
        // value edit declared in that script. The refresh brings the page to this start value
        // before the switches are pressed.
        engine.SetScriptUiControl(0, 0, 3, 0, c.start, 0);
        editor.Refresh();
        for (int32_t i = 0; i < c.presses; ++i)
            ClickControl(*page.FindControl(c.switchId));
        EXPECT_EQ(Transpose(0), c.end) << c.start << " by switch " << c.switchId;
        EXPECT_FLOAT_EQ(static_cast<ValueEditControl_Kelt*>(page.FindControl(5))->GetValue().ToFloat(),
                        static_cast<float>(c.end));
    }
}

TEST_F(MixerAndPages, QuickPageValuesFollowTheAllChannelsState)
{
    for (int32_t c : {0, 3, 7})
        AddProgram(c, "001_Piano");
    model().ToggleQuickEditPage(1);
    ClickControl(*PageOf<QuickEditParamForm>(3, 1).FindControl(9));
    EXPECT_EQ(Transpose(3), 1);
    EXPECT_EQ(Transpose(0), 0);
    model().SetAllChannels(1);
    // The new value is sent to the channels, not the step. Channel 3 goes from 1 to 2, and
    // channels 0 and 7 jump from 0 to 2 instead of moving to 1.
    ClickControl(*PageOf<QuickEditParamForm>(3, 1).FindControl(9));
    for (int32_t c : {0, 3, 7})
        EXPECT_EQ(Transpose(c), 2) << c;
}

TEST_F(MixerAndPages, ParameterPagesBindTheirFormsControls)
{
    AddProgram(0, "001_Piano");
    struct Case
    {
        int32_t page;  // position in the strip
        int32_t frmId;
        std::vector<std::string> names;
    };
    // Most of these names are not declared by the scripts used here. The bindings belong to the
    // page's form, so they are present whether or not the program has such a parameter.
    for (const Case& c : {Case{1, 21, {"Transp", "Tuning"}}, Case{2, 20, {"mt_keynote", "mt_scale"}},
                          Case{3, 30, {"cts_keynote", "cts_scale"}}, Case{4, 18, {"Porta", "PitSens"}},
                          Case{5, 17, {"hu_label_2", "humanize_menu", "H_Value"}}, Case{6, 19, {"qu_grid", "Amount"}}})
    {
        QuickEditPage* page = Strip(0).GetPage(c.page);
        EXPECT_EQ(page->GetResourceId(), c.frmId);
        std::vector<std::string> names;
        for (const ParamBinding* binding : page->GetBindings())
        {
            names.emplace_back(binding->name);
            EXPECT_EQ(binding->flags, 3u) << binding->name;
        }
        // Compares whole lists, so the order in which a page binds its controls is checked along
        // with the names.
        EXPECT_EQ(names, c.names) << c.frmId;
        GP_Size size;
        page->GetSize(size);
        EXPECT_EQ(size.width, 106);
        EXPECT_EQ(size.height, 39);
    }
    // The humanize page's parameter label sits further left than FRM 17
    // places it, and shows the script's text.
    auto& humanize = PageOf<QuickEditParamForm>(0, 5);
    const GP_Rect label = humanize.FindControl(3)->GetRect();
    EXPECT_EQ(label, (GP_Rect{26, 4, 89, 18}));
    // The label's text comes from the script, so the page is brought up before the text is read.
    // The bindings and rectangles above need no shown page.
    model().ToggleQuickEditPage(6);
    EXPECT_EQ(static_cast<LabelControl_Kelt*>(humanize.FindControl(3))->GetPanel().GetText(), "Velo");
    // The MIDI page binds its mode menu.
    auto& midi = PageOf<QuickEditMidiChannelForm>(0, 7);
    ASSERT_EQ(midi.GetBindings().size(), 1u);
    EXPECT_STREQ(midi.GetBindings().front()->name, "MONO");
}

} // namespace
