// The player's forms loaded from the module's own resources into a real
// editor over a real engine: the root form's areas and views, the channel
// strips, the keyboard and the category browser, driven by mouse events
// through the editor as the host delivers them.

#include "VODivevoUI/Forms/CategoryForm.h"
#include "VODivevoUI/Forms/ChannelForm.h"
#include "VODivevoUI/Forms/KeyboardForm.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/MixViewForm.h"
#include "VODivevoUI/Forms/PlayViewForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/StackedSubForm.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/model/Program.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "uia/src/UIA_AppEntry.h"
#include "platform/kernel/PF_Module.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

// The test program's module entry, through which the GUI library opens
// the program's resources.
class FormsTestEntry : public UIA_AppEntry
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

// A global, because registration runs once per process while a new editor is built for each test:
// the handle stored here has to outlast the fixture that triggered it.
FormsTestEntry testEntry;

// The work sits in the initialiser of a function-local static, so the first call does it and later
// calls fall through. Every test's fixture calls this, and the types must not be registered again.
// The cast to void only keeps the flag from counting as an unused variable.
void RegisterOnce()
{
    static const bool registered = [] {
        // The module handle goes in first, before any control type or form is registered.
        testEntry.SetModuleHandle(platform::CurrentModule());
        Kelt_RegisterControlTypes();
        RegisterPlayerForms();
        return true;
    }();
    (void)registered;
}

// The FRM id of the page a stacked control shows; 0 for none.
int32_t ShownPage(SubFormControl_Kelt* stacked)
{
    // Two ways lead to null here, a null control and content that is not a nested form. Both end
    // in 0, so a test sees a wrong page number instead of a crash.
    auto* nested = stacked == nullptr ? nullptr : dynamic_cast<NestedForm_Kelt*>(stacked->GetContentForm());
    if (nested == nullptr || nested->GetCurrentChild() == nullptr)
        return 0;
    // This is the resource id of the child form, not its position in the stack, so the tests
    // compare it with ids such as 12 and 5 and not with a mode or an index.
    return nested->GetCurrentChild()->GetResourceId();
}

// The library's types, the player's forms and the program's resources,
// there before the editor is built.
struct RegisteredTypes
{
    // Doing the work in a constructor lets a fixture run it during member construction, which
    // comes before SetUp and before the members declared after it.
    RegisteredTypes() { RegisterOnce(); }
};

// Each test gets its own engine and editor. Input goes in as window events through Mouse and Tick
// or as direct calls on forms and model; results are read from the controls, the model, the
// engine's injected messages or the script values.
class PlayerForms : public testing::Test
{
protected:
    void SetUp() override
    {
        // The rate is set before the editor is attached, so the forms meet an engine that is
        // already configured.
        engine.SetSampleRate(44100);
        // As at the first switch-on: the engine attaches the editor, which
        // shows its root form.
        engine.AttachUiService(&editor);
        // With a settle time of zero a test can check the effect of a choice straight after making
        // it, without waiting.
        model().SetChoiceSettleMs(0);
        editor.Refresh();
    }

    // Runs before the members are destroyed, so both the editor and the engine still exist while
    // they are separated.
    void TearDown() override { engine.DetachUiService(false); }

    PlayerUIModel& model() { return *editor.GetModel(); }
    // An unchecked cast: it relies on the root form being a MainForm, which holds only after SetUp
    // has attached the editor.
    MainForm& main() { return *static_cast<MainForm*>(editor.GetMainForm()); }
    PlayViewForm& playView() { return *main().GetPlayView(); }
    // Goes from the play view to the area and on to the form inside it. The result is null when
    // the area is missing or holds a form of another type.
    template <typename T> T* AreaForm(int32_t id)
    {
        SubFormControl_Kelt* area = playView().GetArea(id);
        return area == nullptr ? nullptr : dynamic_cast<T*>(area->GetContentForm());
    }
    // This accessor and the two below dereference the result directly, so the area must hold a
    // form of exactly the requested kind.
    ChannelForm& channels() { return *AreaForm<ChannelForm>(PlayViewForm::CHANNEL_AREA); }
    KeyboardForm& keyboard() { return *AreaForm<KeyboardForm>(PlayViewForm::KEYBOARD_AREA); }
    CategoryForm& browser() { return *AreaForm<CategoryForm>(PlayViewForm::CATEGORY_AREA); }

    // The control's rectangle in the editor's window.
    static GP_Rect WindowRect(const Control_Kelt& control)
    {
        // A control's rectangle is relative to its container, while mouse events use window
        // coordinates. The container converts the copy in place.
        GP_Rect rect = control.GetRect();
        control.GetContainer()->MapRectToWindow(rect);
        return rect;
    }
    // Action 1 is a press, 2 a release and 3 a double click. The return value is the editor's own
    // answer to the event.
    bool Mouse(int32_t x, int32_t y, uint32_t action, uint32_t button = 1)
    {
        UIA_MouseButtonEvent e{x, y, 0, button, action};
        return editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
    }
    // A negative dy aims at the vertical centre, any other value counts down from the top edge.
    // For a rectangle from 100 to 140 the default hits 120 and a dy of 5 hits 105, which lets a
    // test click a strip near its upper edge.
    void ClickAt(const GP_Rect& r, int32_t dy = -1, uint32_t action = 1)
    {
        const int32_t x = (r.left + r.right) / 2;
        const int32_t y = dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy;
        Mouse(x, y, action);
        // Only a plain press gets its release added; with another action the caller has to send
        // whatever follows.
        if (action == 1)
            Mouse(x, y, 2);
    }
    // Changes made directly in the engine, such as load progress or slot activity, are checked on
    // the panel after one of these timer events.
    void Tick()
    {
        UIA_TimerEvent timer{};
        editor.HandleEvent(UIA_Event::TIMER, &timer);
    }
    // Collects the occupied slots as (message, value); a negative message marks a free one. The
    // pairs come in slot order, and the keyboard tests read the first as the press and the second
    // as the release. The channel is left out, so a test that needs it looks at the slot itself.
    std::vector<std::pair<int32_t, int32_t>> Posted() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const InjectedMidiMessage& entry : engine.injectedMidi)
            if (entry.message.load() >= 0)
                out.emplace_back(entry.message.load(), entry.value);
        return out;
    }
    // Frees the slots, so that the next call of Posted shows only what was sent after this point.
    void ClearPosted()
    {
        for (InjectedMidiMessage& entry : engine.injectedMidi)
            entry.message.store(-1);
    }
    // Puts a named program in the first of the channel's 128 slots: channel 5 uses slot 640. The
    // ASSERT leaves only this helper, not the calling test.
    void AddProgram(int32_t channel, const char* name)
    {
        Program* program = engine.rack.PrepareEmptyProgram(channel * 128);
        ASSERT_NE(program, nullptr);
        program->name = String(name);
    }

    // The declaration order matters. Registration has to finish before the editor is constructed,
    // and as members are destroyed in reverse, the editor goes before the engine.
    RegisteredTypes types;
    Engine engine;
    PlayerEditor editor;
};

TEST_F(PlayerForms, TheRootFormHoldsItsAreasAndSwitchesViews)
{
    MainForm& form = main();
    EXPECT_EQ(form.GetResourceId(), 11);
    GP_Size size;
    form.GetSize(size);
    EXPECT_EQ(size.width, 922);
    EXPECT_EQ(size.height, 670);
    for (int32_t id : {1, 2, 3, 4})
        EXPECT_EQ(form.FindControl(id)->GetClassName(), "EasySubForm") << id;
    EXPECT_EQ(form.FindControl(5)->GetClassName(), "StackedSubForm");
    EXPECT_FALSE(form.GetProgressArea()->IsVisible()) << "hidden after the load";

    // Page 12 is showing before any mode has been set.
    EXPECT_EQ(ShownPage(form.GetViewStack()), 12);
    struct Step
    {
        int32_t mode, shown;
    };
    // Mode 1 shows page 5 and mode 0 shows page 12, while mode 2 leaves the page as it is. That is
    // why it appears twice: after mode 1 it stays on 5, after mode 0 on 12.
    for (const Step& s : {Step{1, 5}, Step{2, 5}, Step{0, 12}, Step{2, 12}, Step{1, 5}})
    {
        model().SetViewMode(s.mode);
        EXPECT_EQ(ShownPage(form.GetViewStack()), s.shown) << s.mode;
    }
    // A second load binds and registers nothing again.
    const size_t children = form.GetChildForms().size();
    form.OnLoaded();
    EXPECT_EQ(form.GetChildForms().size(), children);
    EXPECT_EQ(children, 6u) << "header, master, player, progress, mix view, play view";
}

TEST_F(PlayerForms, TheProgressAreaFollowsTheEnginesLoadUnlessATaskRuns)
{
    SubFormControl_Kelt* progress = main().GetProgressArea();
    // A progress of 0 already counts as a running load; the value -1 further down means that there
    // is none.
    engine.SetLoadProgress(0.0f);
    Tick();
    EXPECT_TRUE(progress->IsVisible());
    model().SetTaskRunning(true);
    Tick();
    EXPECT_FALSE(progress->IsVisible());
    // With the task flag cleared again, only the progress of -1 can keep the area hidden in the
    // last check.
    model().SetTaskRunning(false);
    engine.SetLoadProgress(-1.0f);
    Tick();
    EXPECT_FALSE(progress->IsVisible());
}

TEST_F(PlayerForms, StripsBelongToTheirChannelsInScreenOrder)
{
    ChannelForm& form = channels();
    // The form record's ids of the strips of channels 0..15: the second and
    // third strips' ids are swapped.
    const int32_t ids[16] = {17, 19, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // The lookup goes by channel, not by id: channel 1 has to give control 19 and channel 2
    // control 18.
    for (int32_t c = 0; c < 16; ++c)
    {
        ChannelSubForm* strip = form.GetStrip(c);
        ASSERT_NE(strip, nullptr) << c;
        EXPECT_EQ(strip->GetChannel(), c);
        EXPECT_EQ(form.GetStripControl(c)->GetId(), ids[c]) << c;
    }
    // Left to right, then top to bottom.
    for (int32_t c = 1; c < 16; ++c)
    {
        // Each strip is compared with the one before it, in rows of four. Strip 4 must lie lower
        // than strip 3, and strip 5 level with strip 4 and to its right.
        const GP_Rect a = form.GetStripControl(c - 1)->GetRect();
        const GP_Rect b = form.GetStripControl(c)->GetRect();
        EXPECT_TRUE(c % 4 == 0 ? b.top > a.top : (b.top == a.top && b.left > a.left)) << c;
    }
    // A click on a strip selects its channel.
    ClickAt(WindowRect(*form.GetStripControl(6)), 5);
    EXPECT_EQ(model().GetSelectedChannel(), 6);
}

TEST_F(PlayerForms, PageSwitchesChooseThePageOfEveryStripWithAProgram)
{
    // Two channels get a program and the rest stay empty, so that both kinds of strip can be
    // compared after one press.
    AddProgram(0, "001_Grand_Piano");
    AddProgram(5, "017_Organ");
    ChannelForm& form = channels();
    auto pressSwitch = [&](int32_t id) { ClickAt(WindowRect(*form.FindControl(id))); };
    // Switch 13 toggles: the first press brings page 17 to the strips with a program, the second
    // returns them to page 16.
    pressSwitch(13);
    for (int32_t c : {0, 5})
        EXPECT_EQ(ShownPage(form.GetStrip(c)->GetPageStack()), 17) << c;
    EXPECT_EQ(ShownPage(form.GetStrip(3)->GetPageStack()), 16) << "no program: the info page";
    pressSwitch(13);
    for (int32_t c : {0, 3, 5})
        EXPECT_EQ(ShownPage(form.GetStrip(c)->GetPageStack()), 16) << c;
    pressSwitch(13);
    // Pressed while 13 is still on, switch 14 replaces its page and turns it off, so at most one
    // of the two is lit.
    pressSwitch(14);
    for (int32_t c : {0, 5})
        EXPECT_EQ(ShownPage(form.GetStrip(c)->GetPageStack()), 19) << c;
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(form.FindControl(14))->GetState(), 1);
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(form.FindControl(13))->GetState(), 0);
    // Switches 33 and 34 show the two states of one model value: with it at 1, 34 is lit and 33 is
    // dark.
    pressSwitch(34);
    EXPECT_EQ(model().GetAllChannels(), 1);
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(form.FindControl(34))->GetState(), 1);
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(form.FindControl(33))->GetState(), 0);
}

TEST_F(PlayerForms, StripsShowFamilySelectionSoloAndMute)
{
    AddProgram(0, "001_Grand_Piano");
    AddProgram(1, "025_Nylon_Guitar");
    AddProgram(9, "001_Standard_Set");
    AddProgram(4, "xy");
    // The names were written straight into the engine's programs, so the strips have to be
    // refreshed before they are read.
    editor.Refresh();
    ChannelForm& form = channels();
    struct Case
    {
        int32_t channel, family;
    };
    // The number in the name picks the family in groups of eight: 001 gives 0 and 025 gives (25 -
    // 1) / 8 = 3. Channel 9 shows 16 although its name also starts with 001. A name without a
    // number and an empty channel both give 17.
    for (const Case& c : {Case{0, 0}, Case{1, 3}, Case{9, 16}, Case{4, 17}, Case{7, 17}})
        EXPECT_EQ(form.GetStrip(c.channel)->GetFamilyIcon()->GetStepIndex(), c.family) << c.channel;
    // Nothing has been clicked yet, so the frame is on channel 0, the initial selection.
    for (int32_t c = 0; c < 16; ++c)
        EXPECT_EQ(form.GetStrip(c)->GetSelectionFrame()->IsVisible(), c == 0) << c;

    // Solo on channel 1 (the second strip) lights the other used strips' mute.
    ClickAt(WindowRect(*form.GetStrip(1)->GetSoloSwitch()));
    EXPECT_EQ(form.GetStrip(1)->GetSoloSwitch()->GetState(), 1);
    EXPECT_EQ(form.GetStrip(1)->GetMuteSwitch()->GetState(), 0);
    for (int32_t c : {0, 4, 9})
        EXPECT_EQ(form.GetStrip(c)->GetMuteSwitch()->GetState(), 1) << c;
    // Channel 7 has no program, so the solo on another strip leaves its mute switch dark.
    EXPECT_EQ(form.GetStrip(7)->GetMuteSwitch()->GetState(), 0) << "an unused strip";
}

TEST_F(PlayerForms, DropsAreTakenOnlyByTheStripOfTheirKind)
{
    ChannelForm& form = channels();
    struct Case
    {
        int32_t channel;
        bool drumKit;
        bool accepted;
    };
    // Channel 9 takes drum kits and refuses instruments; channels 0 and 3 stand for the others,
    // where it is the other way round.
    for (const Case& c : {Case{3, false, true}, Case{9, false, false}, Case{0, true, false}, Case{9, true, true}})
    {
        ChannelSubForm* strip = form.GetStrip(c.channel);
        // A new record for each case, so a target set by an accepted drag cannot carry over into
        // the next one.
        UIA_DragInfo info;
        info.typeId = c.drumKit ? model().GetDrumkitDragType() : model().GetInstrumentDragType();
        const bool taken = strip->OnEvent(UIA_Event::DRAG_OVER, &info);
        EXPECT_EQ(taken, c.accepted) << c.channel;
        EXPECT_EQ(info.target == strip, c.accepted) << c.channel;
        EXPECT_EQ(strip->IsDropHighlighted(), c.accepted) << c.channel;
        strip->OnEvent(UIA_Event::DRAG_LEFT, &info);
        EXPECT_FALSE(strip->IsDropHighlighted());
    }
}

TEST_F(PlayerForms, ADropSelectsTheChannelThenLoadsTheItem)
{
    // The loader script the drop writes to.
    ScriptSource& script = engine.rack.multiScripts[1];
    // The declarations decide how the values are read back below: the third argument selects the
    // kind of control (3 for a value edit, 0 for a button) and the fourth its index within that
    // kind. Channel is therefore value edit 0, Instr value edit 1 and Load button 0.
    script.sourceText = String("on init\ndeclare ui_value_edit $Channel(1, 16, 1)\n"
                               "declare ui_value_edit $Instr(1, 128, 1)\ndeclare ui_button $Load\nend on\n");
    script.description = String("Load / MIDI-Filter");
    // The text was assigned by hand, so the script is marked as pending before the rebuild is
    // asked for.
    script.rebuildPending = 1;
    engine.RebuildMultiScripts();
    ChannelSubForm* strip = channels().GetStrip(3);
    // The drag record keeps only a pointer to the payload, which therefore has to live until the
    // drop has been handled.
    CategoryDragPayload payload(40);
    UIA_DragInfo info;
    info.typeId = model().GetInstrumentDragType();
    info.payload = &payload;
    strip->OnEvent(UIA_Event::DRAG_OVER, &info);
    strip->OnEvent(UIA_Event::DROP, &info);
    EXPECT_EQ(model().GetSelectedChannel(), 3);
    EXPECT_FALSE(strip->IsDropHighlighted());
    // The script counts from 1 and the model from 0, so channel 3 arrives as 4 and item 40 as 41.
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 0, 1, 0), 4) << "Channel";
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 1, 1, 0), 41) << "Instr";
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 0, 0, 1, 0), 1) << "Load";
}

TEST_F(PlayerForms, TheFirstActivityDoesNotFlashLaterOnesFade)
{
    AddProgram(2, "001_Grand_Piano");
    ChannelSubForm* strip = channels().GetStrip(2);
    engine.rack.slotActivity[2] = 1;
    Tick();
    EXPECT_EQ(strip->GetActivityLevel(), 0);
    // The activity is set anew for the second tick. This time the level jumps to 15, and with no
    // further activity it drops by one on each tick.
    engine.rack.slotActivity[2] = 1;
    Tick();
    EXPECT_EQ(strip->GetActivityLevel(), 15);
    for (int32_t expected = 14; expected >= 0; --expected)
    {
        Tick();
        EXPECT_EQ(strip->GetActivityLevel(), expected);
    }
    // One more tick at the bottom: the level stays at 0 and does not go negative.
    Tick();
    EXPECT_EQ(strip->GetActivityLevel(), 0);
}

TEST_F(PlayerForms, KeyboardKeysPlayByIndexShiftAndHeight)
{
    KeyboardForm& kb = keyboard();
    // Presses and releases one key at a distance of dy from its top and returns just the messages
    // of that stroke. Slots are cleared first, so an empty result means that neither the press nor
    // the release sent anything.
    auto play = [&](int32_t index, int32_t dy) {
        ClearPosted();
        const GP_Rect r = WindowRect(*kb.GetKey(index));
        Mouse((r.left + r.right) / 2, r.top + dy, 1);
        Mouse((r.left + r.right) / 2, r.top + dy, 2);
        return Posted();
    };
    const int32_t bottom = kb.GetKey(0)->GetRect().bottom - kb.GetKey(0)->GetRect().top;
    auto posted = play(0, bottom - 1);
    ASSERT_EQ(posted.size(), 2u);
    // Without a shift the note is 36 plus the key's index: 36 for key 0, and 96 for key 60 below.
    // The release repeats the note with value 0.
    EXPECT_EQ(posted[0].first, 36);
    EXPECT_EQ(posted[1], std::make_pair(36, 0));
    posted = play(60, 50);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, 96);

    // Octave up three times; a fourth changes nothing.
    const GP_Rect up = WindowRect(*kb.FindControl(KeyboardForm::OCTAVE_UP));
    for (int32_t i = 0; i < 4; ++i)
        ClickAt(up);
    EXPECT_EQ(kb.GetOctaveShift(), 3);
    EXPECT_STREQ(kb.GetOctaveLabel()->GetPanel().GetText().c_str(), "+3");
    // Three octaves add 36, so key 0 gives 36 + 36 = 72 and key 55 gives 127, the highest MIDI
    // note. Key 56 would need 128, so from there on the keys stay silent.
    EXPECT_EQ(play(0, 50)[0].first, 72);
    EXPECT_EQ(play(55, 50)[0].first, 127);
    for (int32_t index = 56; index <= 60; ++index)
        EXPECT_TRUE(play(index, 50).empty()) << index;
    const GP_Rect down = WindowRect(*kb.FindControl(KeyboardForm::OCTAVE_DOWN));
    for (int32_t i = 0; i < 3; ++i)
        ClickAt(down);
    EXPECT_STREQ(kb.GetOctaveLabel()->GetPanel().GetText().c_str(), "0");
    // Four clicks from 0 stop at -3. By the same sum key 0 then stands at 36 - 36 = 0, the lowest
    // MIDI note.
    for (int32_t i = 0; i < 4; ++i)
        ClickAt(down);
    EXPECT_STREQ(kb.GetOctaveLabel()->GetPanel().GetText().c_str(), "-3");
}

TEST_F(PlayerForms, AKeyReleasedAfterAShiftEndsTheNoteItStarted)
{
    KeyboardForm& kb = keyboard();
    const GP_Rect key = WindowRect(*kb.GetKey(10));
    Mouse(key.left + 2, key.top + 50, 1);
    // While the key is held: the octave shifts and another channel is selected.
    kb.OnControlEvent(KeyboardForm::OCTAVE_UP, ControlListener_Kelt::CHANGED, nullptr);
    // Together with the shift, this changes both things a note is worked out from. A release
    // computed afresh would send 58 on another channel and leave note 46 sounding.
    model().SelectChannel(5, false);
    Mouse(key.left + 2, key.top + 50, 2);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, 46);
    EXPECT_EQ(posted[1], std::make_pair(46, 0));
    // Posted drops the channel, so the slots are compared directly: the release must go to the
    // channel of the press.
    EXPECT_EQ(engine.injectedMidi[1].channel, engine.injectedMidi[0].channel);
    EXPECT_EQ(kb.GetOctaveShift(), 1);
}

TEST(KeyboardVelocity, FromTheHeightOfTheHit)
{
    // The arguments are the hit's position and the key's top and bottom. The bottom edge gives 127
    // and the top edge 1.
    EXPECT_EQ(KeyboardForm::VelocityAt(112, 8, 112), 127);
    EXPECT_EQ(KeyboardForm::VelocityAt(8, 8, 112), 1);
    EXPECT_EQ(KeyboardForm::VelocityAt(100, 0, 100), 127);
    // The curve is not a straight line: 70 percent of the way down gives 120, where a linear scale
    // from 1 to 127 would give about 89.
    EXPECT_EQ(KeyboardForm::VelocityAt(70, 0, 100), 120);
    EXPECT_EQ(KeyboardForm::VelocityAt(5, 10, 10), 127) << "an empty key";
    // Beyond the key's ends: its nearer end, also for extreme positions.
    EXPECT_EQ(KeyboardForm::VelocityAt(130, 0, 100), 127);
    EXPECT_EQ(KeyboardForm::VelocityAt(-40, 0, 100), 1);
    // Multiplying positions this large before limiting them to the key could overflow a 32-bit
    // integer.
    EXPECT_EQ(KeyboardForm::VelocityAt(INT32_MIN, 0, 1), 1);
    EXPECT_EQ(KeyboardForm::VelocityAt(INT32_MAX, 0, 1), 127);
}

TEST_F(PlayerForms, ReleasingThePitchWheelCentresIt)
{
    KeyboardForm& kb = keyboard();
    kb.GetPitchWheel()->SetValue(0.5f);
    UIA_MouseButtonEvent release{0, 0, 0, 1, 2};
    // The handler is called directly with a notification that carries the release event, because
    // it is the release, and not the value of 0.5, that has to centre the wheel.
    SelectorNotify_Kelt notify{UIA_Event::MOUSE_BUTTON, &release, 0, 0.5f};
    kb.OnControlEvent(KeyboardForm::PITCH_WHEEL, ControlListener_Kelt::CHANGED, &notify);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    // The wheel's message is 128, just above the note numbers 0 to 127, so the two cannot be
    // confused in the slots. Its value 0 is the centre.
    EXPECT_EQ(posted[0], std::make_pair(128, 0));
    EXPECT_EQ(kb.GetPitchWheel()->GetValue(), 0.0f);
}

TEST_F(PlayerForms, LeftAndRightStepTheItem)
{
    struct Case
    {
        int32_t channel, p, step, expected;
    };
    // On channel 9 the items run from 128 to 136 and wrap at both ends; elsewhere they run from 0
    // to 127. An item outside the channel's range enters it at the end the step comes from: on
    // channel 9, item 5 goes to 128 with +1 and to 136 with -1. The value -1 stays -1.
    for (const Case& c : {Case{9, 136, 1, 128}, Case{9, 128, -1, 136}, Case{9, 130, 1, 131}, Case{9, 5, 1, 128},
                          Case{9, 5, -1, 136}, Case{0, 0, -1, 127}, Case{0, 127, 1, 0}, Case{3, 40, 1, 41},
                          Case{3, 130, 1, 0}, Case{3, -1, 1, -1}})
        EXPECT_EQ(PlayViewForm::StepItem(c.channel, c.p, c.step), c.expected)
            << c.channel << " " << c.p << " " << c.step;
}

TEST_F(PlayerForms, TheBrowserShowsBanksAndDrumKits)
{
    CategoryForm& form = browser();
    model().SetItemName(64, "065_Soprano_Sax");
    model().SetItemName(130, "017_Power_Set");
    auto* first = dynamic_cast<CategoryInstrumentSubForm*>(form.GetColumnControl(0)->GetContentForm());
    ASSERT_NE(first, nullptr);
    model().SetBrowserMode(1);
    // Mode 1 shows the second bank of 64 items, so the first column begins at item 64. Its family
    // label counts from 1: 64 / 8 + 1 = 9. The switch shows the name without its number and with a
    // space for the underscore.
    EXPECT_EQ(first->GetItemValue(0), 64);
    EXPECT_EQ(first->GetItemSwitch(0)->GetPanel().GetText(), "Soprano Sax");
    EXPECT_STREQ(first->GetFamilyLabel()->GetPanel().GetText().c_str(), "9");

    // Channel 4 is selected first so that the return can be checked: the drum mode moves the
    // selection to channel 9, labelled 10, and leaving it brings channel 4 back.
    model().SelectChannel(4, true);
    model().SetBrowserMode(2);
    EXPECT_EQ(model().GetSelectedChannel(), 9);
    EXPECT_STREQ(form.GetChannelLabel()->GetPanel().GetText().c_str(), "10");
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_FALSE(form.GetColumnControl(k)->IsVisible()) << k;
    EXPECT_TRUE(form.GetDrumColumnControl()->IsVisible());
    model().SetBrowserMode(0);
    EXPECT_EQ(model().GetSelectedChannel(), 4);
    EXPECT_TRUE(form.GetColumnControl(0)->IsVisible());
}

TEST_F(PlayerForms, ADoubleClickOnAKitLoadsItOnTheDrumChannel)
{
    ScriptSource& script = engine.rack.multiScripts[1];
    script.sourceText = String("on init\ndeclare ui_value_edit $Channel(1, 16, 1)\n"
                               "declare ui_value_edit $Instr(1, 128, 1)\ndeclare ui_button $Load\nend on\n");
    script.description = String("Load / MIDI-Filter");
    script.rebuildPending = 1;
    engine.RebuildMultiScripts();
    model().SetBrowserMode(2);
    auto* kits = dynamic_cast<CategoryDrumkitSubForm*>(browser().GetDrumColumnControl()->GetContentForm());
    ASSERT_NE(kits, nullptr);
    const GP_Rect row = WindowRect(*kits->GetItemSwitch(2));
    // The double click takes the place of the press, so the release has to be sent separately.
    Mouse((row.left + row.right) / 2, (row.top + row.bottom) / 2, 3);
    Mouse((row.left + row.right) / 2, (row.top + row.bottom) / 2, 2);
    // The drag state is static and would outlive this fixture, so it is ended here in case the
    // click has started a drag.
    UIA_DragDrop::End();
    // Both values count from 1. Drum channel 9 becomes 10, and the third kit, row 2, becomes 17,
    // which is 2 * 8 + 1 and not the row number.
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 0, 1, 0), 10) << "Channel";
    EXPECT_EQ(engine.GetScriptUiValue(-1, 1, 3, 1, 1, 0), 17) << "Instr";
}

TEST_F(PlayerForms, AClickChoosesAnItemMarksItAndStartsADrag)
{
    auto* first = dynamic_cast<CategoryInstrumentSubForm*>(browser().GetColumnControl(0)->GetContentForm());
    ASSERT_NE(first, nullptr);
    const GP_Rect row = WindowRect(*first->GetItemSwitch(3));
    // Only the press is sent: the drag has to be active before any movement or release.
    Mouse((row.left + row.right) / 2, (row.top + row.bottom) / 2, 1);
    EXPECT_TRUE(UIA_DragDrop::IsActive());
    EXPECT_EQ(UIA_DragDrop::GetDescriptor().typeId, model().GetInstrumentDragType());
    const auto* payload = dynamic_cast<const CategoryDragPayload*>(UIA_DragDrop::GetInfo().payload);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->item, 3);
    UIA_DragDrop::End();
    EXPECT_EQ(model().GetChosenItem(), 3);
    EXPECT_TRUE(first->GetMarker(3)->IsVisible());
    EXPECT_FALSE(first->GetMarker(2)->IsVisible());
    // The marker leaves with the bank and comes back with it.
    model().SetBrowserMode(1);
    // Markers belong to rows, but the choice belongs to an item. In the second bank row 3 stands
    // for item 67, so its marker must go out while item 3 remains chosen.
    EXPECT_FALSE(first->GetMarker(3)->IsVisible());
    model().SetBrowserMode(0);
    EXPECT_TRUE(first->GetMarker(3)->IsVisible());
}

TEST_F(PlayerForms, AClickOnTheChosenItemStartsADragWithoutAuditioningAgain)
{
    // Demo files for two items, so that an audition really starts.
    testsupport::TempDir dir;
    struct ContentFolder
    {
        // The content folder is a global setting. The destructor puts the old value back even when
        // an ASSERT leaves the test early, and as this object is declared after the temporary
        // folder, it does so before that folder is removed.
        std::string previous = Settings::Values().contentDir;
        ~ContentFolder() { Settings::Values().contentDir = previous; }
    } content;
    Settings::Values().contentDir = (dir / "Content").string() + "/";
    // A tenth of a second of mono sound: 4410 frames at 44100. The file names have to match the
    // item names set below for the demos to be found.
    const std::string wav = testsupport::WavFloat32(1, 44100, std::vector<float>(4410, 0.25f));
    dir.WriteFile("Content/Demos/004_Honky_Tonk.wav", wav);
    dir.WriteFile("Content/Demos/005_Rhodes.wav", wav);
    model().SetItemName(3, "004_Honky_Tonk");
    model().SetItemName(4, "005_Rhodes");
    model().SetAutoAudition(true);

    auto* first = dynamic_cast<CategoryInstrumentSubForm*>(browser().GetColumnControl(0)->GetContentForm());
    ASSERT_NE(first, nullptr);
    // Presses a row and returns the item being dragged, or -1 if no drag began. The payload is
    // read while the drag is still active, and the drag is ended before the release so that the
    // release cannot act as a drop.
    const auto press = [&](int32_t row) {
        const GP_Rect r = WindowRect(*first->GetItemSwitch(row));
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        const bool dragging = UIA_DragDrop::IsActive();
        const auto* payload = dynamic_cast<const CategoryDragPayload*>(UIA_DragDrop::GetInfo().payload);
        const int32_t item = payload == nullptr ? -1 : payload->item;
        UIA_DragDrop::End();
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 2);
        return dragging ? item : -1;
    };

    EXPECT_EQ(press(3), 3);
    EXPECT_EQ(engine.previewState.load(), Engine::PREVIEW_START_REQUESTED) << "choosing an item auditions it";
    // As after the render played the demo: the file is loaded, the preview idle.
    engine.previewState.store(Engine::PREVIEW_LOADED);

    EXPECT_EQ(press(3), 3) << "the chosen item still starts a drag";
    EXPECT_EQ(model().GetChosenItem(), 3);
    // A second audition would have moved the state back to a requested start, so finding it
    // unchanged shows that none was asked for.
    EXPECT_EQ(engine.previewState.load(), Engine::PREVIEW_LOADED) << "no second audition";

    EXPECT_EQ(press(4), 4);
    EXPECT_EQ(engine.previewState.load(), Engine::PREVIEW_START_REQUESTED) << "another item auditions";

    // The loaded demo goes back to the pool.
    engine.previewState.store(Engine::PREVIEW_LOADED);
    engine.StopFilePreviewNow();
}

} // namespace
