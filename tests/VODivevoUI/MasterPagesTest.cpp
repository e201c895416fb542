// The master column's pages, loaded from the module's own resources into a
// real editor over a real engine whose multi carries small "Master Control"
// and "Master Equalizer" scripts: page switches, function keys, the
// equaliser's response display and its markers, the limiter meter, and the
// volume pages' fader, steps, voice limit, figures and purge button. Mouse
// and key events go through the editor as the host delivers them.

#include "VODivevoUI/Forms/EqResponseDisplay.h"
#include "VODivevoUI/Forms/MainForm.h"
#include "VODivevoUI/Forms/MasterChorusReverbPages.h"
#include "VODivevoUI/Forms/MasterEqEditForm.h"
#include "VODivevoUI/Forms/MasterEqLimiterPages.h"
#include "VODivevoUI/Forms/MasterForm.h"
#include "VODivevoUI/Forms/MasterVolumePages.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/model/Output.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/samples/StreamingWorker.h"
#include "gp/src/Common/GP_SettingsStore.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Controls/Value_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "platform/kernel/PF_Module.h"
#include "tests/support/ConfigDir.h"
#include "tests/VODivevoUI/HeldEditorLock.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The test program has one module entry (another test file defines it):
// the pages open the program's resources through it.
struct RegisteredTypes
{
    // Runs for each fixture object, but the static local makes the registration itself happen once
    // per process, however many tests follow.
    RegisteredTypes()
    {
        static const bool registered = [] {
            UIA_GetAppEntry()->SetModuleHandle(platform::CurrentModule());
            Kelt_RegisterControlTypes();
            RegisterPlayerForms();
            return true;
        }();
        (void)registered;
    }
};

// Source of the multi's script in slot 1. The tests rely on its ranges and starting values:
// $Volume spans 0 to 1000, so a tenth is 100; $C_Rate starts at 40 of 100; the first $ChorusType
// item is "Chorus 1"; the reverb label says "Hall". Changing a range or name here changes the
// expected numbers below.
constexpr const char* MASTER_CONTROL = "on init\n"
                                       "declare ui_knob $Volume(0, 1000, 10)\n"
                                       "declare ui_value_edit $Tuning(-10000, 9900, 100)\n"
                                       "declare ui_value_edit $Transp(-24, 24, 1)\n"
                                       "declare ui_button $Chorus\n"
                                       "declare ui_menu $ChorusType\n"
                                       "add_menu_item($ChorusType, \"Chorus 1\", 0)\n"
                                       "add_menu_item($ChorusType, \"Slow\", 1)\n"
                                       "declare ui_knob $C_Rate(0, 100, 1)\n"
                                       "declare ui_knob $C_Depth(0, 100, 1)\n"
                                       "declare ui_knob $C_Return(0, 100, 1)\n"
                                       "declare ui_button $Reverb\n"
                                       "declare ui_menu $ReverbType\n"
                                       "declare ui_knob $Ba_Re(0, 1, 1)\n"
                                       "declare ui_label $Ba_Re_label(1, 1)\n"
                                       "set_text($Ba_Re_label, \"Hall\")\n"
                                       "declare ui_knob $R_Time(0, 100, 1)\n"
                                       "declare ui_knob $R_Return(0, 100, 1)\n"
                                       "declare ui_button $Limiter\n"
                                       "declare ui_menu $LimiterType\n"
                                       "declare ui_knob $IN_Gain(0, 100, 1)\n"
                                       "declare ui_knob $Release(0, 100, 1)\n"
                                       "declare ui_knob $OUT_Gain(0, 100, 1)\n"
                                       "$C_Rate := 40\n"
                                       "end on\n";
// Source of the script in slot 2. Gains span -120 to 120 and frequencies 0 to 1000, the scale on
// which the drag test computes its expected values. $Bass has to start away from 0, or the
// Ctrl-press reset would have nothing to show.
constexpr const char* MASTER_EQUALIZER = "on init\n"
                                         "declare ui_button $EQ_ON_OFF\n"
                                         "declare ui_menu $EQPreset\n"
                                         "declare ui_knob $Bass(-120, 120, 10)\n"
                                         "declare ui_knob $Mid(-120, 120, 10)\n"
                                         "declare ui_knob $Treble(-120, 120, 10)\n"
                                         "declare ui_knob $B_Freq(0, 1000, 10)\n"
                                         "declare ui_knob $M_Freq(0, 1000, 10)\n"
                                         "declare ui_knob $T_Freq(0, 1000, 10)\n"
                                         "declare ui_knob $B_Bw(0, 1000, 10)\n"
                                         "declare ui_knob $M_Bw(0, 1000, 10)\n"
                                         "declare ui_knob $T_Bw(0, 1000, 10)\n"
                                         "$Bass := 60\n"
                                         "$Mid := -30\n"
                                         "$B_Freq := 200\n"
                                         "$M_Freq := 500\n"
                                         "end on\n";

// Index of each page in the master column's creation order.
enum Page
{
    // These values are indexes for MasterForm::GetPage and differ from the resource ids that
    // ShownPage returns: CHORUS_REVERB_QUICK is index 0 but resource 25, and CHORUS_EDIT is index
    // 1 but resource 28.
    CHORUS_REVERB_QUICK,
    CHORUS_EDIT,
    REVERB_EDIT,
    EQ_LIMITER_QUICK,
    EQ_EDIT,
    LIMITER_EDIT,
    VOLUME_EDIT,
    VOLUME_QUICK,
};

// Gives the resource id of the page a slot shows, or 0 when the slot holds no nested form or the
// nested form has no current child.
int32_t ShownPage(SubFormControl_Kelt* stacked)
{
    auto* nested = dynamic_cast<NestedForm_Kelt*>(stacked->GetContentForm());
    return nested == nullptr || nested->GetCurrentChild() == nullptr ? 0
                                                                      : nested->GetCurrentChild()->GetResourceId();
}

// Joins a real engine and a real editor. Tests prepare state either through the engine (Store,
// InstallEqualiser, InstallLimiter) or through the model's page setters, act through window events
// (Click, Key, Move, Tick), and read the result back from the engine, the controls or the drawn
// pixels.
class MasterPages : public testing::Test
{
protected:
    // The scripts are set and rebuilt before the editor is attached and refreshed, so that the
    // first refresh already finds the parameters the pages bind to.
    void SetUp() override
    {
        engine.SetSampleRate(44100);
        SetMultiScript(1, "Master Control", MASTER_CONTROL);
        SetMultiScript(2, "Master Equalizer", MASTER_EQUALIZER);
        engine.RebuildMultiScripts();
        engine.AttachUiService(&editor);
        editor.Refresh();
    }
    // The editor is declared after the engine and therefore destroyed first; detaching here keeps
    // the engine from holding on to an editor that is gone.
    void TearDown() override { engine.DetachUiService(false); }

    // Fills in the source and marks it for rebuilding; the text takes effect with the
    // RebuildMultiScripts call that follows in SetUp. The title matters as much as the text,
    // because parameter bindings name the script by it.
    void SetMultiScript(int32_t slot, const char* title, const char* text)
    {
        ScriptSource& script = engine.rack.multiScripts[slot];
        script.sourceText = String(text);
        script.description = String(title);
        script.rebuildPending = 1;
    }

    PlayerUIModel& model() { return *editor.GetModel(); }
    // Goes from the main form's master area to the column inside it. The casts are unchecked, so
    // both controls must be of the named classes.
    MasterForm& master()
    {
        auto* area = static_cast<SubFormControl_Kelt*>(editor.GetMainForm()->FindControl(MainForm::MASTER_AREA));
        return *static_cast<MasterForm*>(area->GetContentForm());
    }
    // T has to be the class of the page at that index, since the result of the cast is
    // dereferenced directly.
    template <typename T> T& page(Page index) { return *dynamic_cast<T*>(master().GetPage(index)); }

    // The script control's stored integer, by slot, kind and name.
    int32_t Stored(int32_t slot, ParamKind kind, const char* name)
    {
        // Slot 1 selects the "Master Control" title; other slot numbers select "Master Equalizer".
        const ParamBinding b{0, kind, 0, slot == 1 ? "Master Control" : "Master Equalizer", name};
        int32_t s = 0;
        int32_t i = 0;
        // Fills s and i with the script and control index. The check is a non-fatal EXPECT because
        // googletest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(model().FindParameter(b, -1, s, i)) << name;
        return static_cast<int32_t>(engine.GetScriptUiValue(-1, s, static_cast<int32_t>(kind), i, 1, 0));
    }
    // Writes straight into the engine without going through a page control. A control that must
    // show the new value before the test goes on needs an editor.Refresh() afterwards. A failed
    // lookup ends this helper only, not the calling test.
    void Store(int32_t slot, ParamKind kind, const char* name, int32_t value)
    {
        const ParamBinding b{0, kind, 0, slot == 1 ? "Master Control" : "Master Equalizer", name};
        int32_t s = 0;
        int32_t i = 0;
        ASSERT_TRUE(model().FindParameter(b, -1, s, i)) << name;
        engine.SetScriptUiControl(-1, s, static_cast<int32_t>(kind), i, value, 0);
    }

    // A control's rectangle is relative to its container, while mouse events carry window
    // coordinates; the container does the mapping.
    GP_Rect WindowRect(const Control_Kelt& control)
    {
        GP_Rect rect = control.GetRect();
        control.GetContainer()->MapRectToWindow(rect);
        return rect;
    }
    // The window position of a point in a page's own coordinates.
    GP_Point ToWindow(Form_Kelt& form, int32_t x, int32_t y)
    {
        GP_Point p{x, y};
        form.MapPointToWindow(p);
        return p;
    }
    // Action 1 is the press and 2 the release, as Click uses them. A press without its release
    // leaves a drag running, which the marker tests do on purpose.
    void Mouse(int32_t x, int32_t y, uint32_t action, uint32_t modifiers = 0, uint32_t button = 1)
    {
        UIA_MouseButtonEvent e{x, y, modifiers, button, action};
        editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
    }
    void Move(int32_t x, int32_t y)
    {
        UIA_MouseMoveEvent e{x, y, 0};
        editor.HandleEvent(UIA_Event::MOUSE_MOVE, &e);
    }
    // Presses and releases at the centre of the control. The event carries a position and no
    // target, so the page that owns the control has to be the one shown in its slot.
    void Click(Form_Kelt& form, int32_t id)
    {
        const GP_Rect r = WindowRect(*form.FindControl(id));
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 2);
    }
    void Key(uint32_t code)
    {
        UIA_KeyDownEvent e{code, 0, 1};
        editor.HandleEvent(UIA_Event::KEY_DOWN, &e);
    }
    // Each timer event counts as one tick; meters, figures and the blinking purge switch are
    // tested in these units and not in real time.
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            UIA_TimerEvent timer{};
            editor.HandleEvent(UIA_Event::TIMER, &timer);
        }
    }
    // The editor drawn whole.
    UIA_PixelSurface& Drawn()
    {
        // Invalidates everything first so that the picture does not depend on which parts earlier
        // steps left dirty. The reference is to the editor's own surface, which the next drawing
        // changes; a test that compares two pictures has to copy the first.
        editor.GetRootForm().InvalidateAll();
        editor.UpdateLayout(editor.GetSurface(), false);
        return editor.GetSurface();
    }
    // The main output's insert slot 0 as a three-band equaliser.
    void InstallEqualiser()
    {
        // Gains here are linear factors: 4 boosts the band at 100 Hz, 0.25 cuts the one at 1000 Hz
        // and 1 leaves 8000 Hz alone. The frequencies differ on purpose from what the script knobs
        // hold, so a marker position shows which of the two it follows.
        Output& output = *engine.rack.GetOutput(0);
        ASSERT_TRUE(output.IsUsed());
        EffectSlotParams& eq = output.effects[0];
        eq.type = EffectType::FILTER;
        eq.filter.subtype = FILTER_EQ_3;
        eq.filter.freq_1 = 100.0f;
        eq.filter.gain_1 = 4.0f;
        eq.filter.freq_2 = 1000.0f;
        eq.filter.gain_2 = 0.25f;
        eq.filter.freq_3 = 8000.0f;
        eq.filter.gain_3 = 1.0f;
        engine.rack.UpdateOutputEffects(false, false);
    }

    // The main output's insert slot 3 as an active limiter that has taken
    // the given gain away.
    void InstallLimiter(float reductionDb)
    {
        Output& output = *engine.rack.GetOutput(0);
        output.effects[3].type = EffectType::LIMITER;
        // Has to come before the lookup below, because the live limiter object is created from the
        // slot's type; setting the reduction earlier would have no object to go to.
        engine.rack.UpdateOutputEffects(false, false);
        auto* live = dynamic_cast<LimiterEffect*>(output.effectSlots[3].object);
        ASSERT_NE(live, nullptr);
        // Written directly into the live effect, so the meter has a known reduction to show
        // without any audio being rendered.
        live->active = 1;
        live->reductionDb = reductionDb;
    }

    // Declared ahead of the engine and the editor, because the editor's forms are built from the
    // types registered here.
    RegisteredTypes types;
    Engine engine;
    PlayerEditor editor;
};

// Walks through the switches as a user would. The steps depend on each other: each one clicks on a
// page that an earlier step, or the starting state, brought up. Control 8 of the quick page leads
// to resource 28, for example, and control 10 there leads back to 25. At the end each slot shows
// its quick page again.
TEST_F(MasterPages, PageSwitchesShowTheChosenPageInEachSlot)
{
    MasterForm& column = master();
    struct Step
    {
        Page from;
        int32_t control;
        int32_t slot;
        int32_t shown;
    };
    // Columns are the page clicked on, the control id on it, the slot that should change and the
    // resource id expected there.
    const Step steps[] = {
        {CHORUS_REVERB_QUICK, 8, 0, 28}, {CHORUS_EDIT, 10, 0, 25},  {CHORUS_REVERB_QUICK, 9, 0, 29},
        {REVERB_EDIT, 10, 0, 25},        {EQ_LIMITER_QUICK, 10, 1, 26}, {EQ_EDIT, 10, 1, 24},
        {EQ_LIMITER_QUICK, 11, 1, 27},   {LIMITER_EDIT, 10, 1, 24}, {VOLUME_QUICK, 18, 2, 23},
        {VOLUME_EDIT, 18, 2, 22},
    };
    // The starting state is part of the test: the first click in each slot is made on its quick
    // page.
    for (int32_t s = 0; s < 3; ++s)
        EXPECT_EQ(ShownPage(column.GetSlot(s)), (std::array{25, 24, 22})[static_cast<size_t>(s)]) << s;
    for (const Step& step : steps)
    {
        Click(*column.GetPage(step.from), step.control);
        EXPECT_EQ(ShownPage(column.GetSlot(step.slot)), step.shown) << step.from << " " << step.control;
    }
    // The quick volume page's edit switch is shown off again.
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(column.GetPage(VOLUME_QUICK)->FindControl(18))->GetState(), 0);
}

// Covers both directions of the binding: values and texts set by the script appear in the
// controls, and a click on a control changes the value stored in the script.
TEST_F(MasterPages, BoundControlsShowAndWriteTheMasterScripts)
{
    model().SetChorusReverbPage(0);
    Form_Kelt& chorus = page<MasterChorusEditForm>(CHORUS_EDIT);
    // The script sets $C_Rate to 40 in a range of 0 to 100, so the knob stands at 40 / 100 = 0.4
    // while its label keeps the plain number.
    EXPECT_FLOAT_EQ(static_cast<SelectorControl_Kelt*>(chorus.FindControl(5))->GetValue(), 0.4f);
    EXPECT_EQ(static_cast<LabelControl_Kelt*>(chorus.FindControl(2))->GetPanel().GetText(), "40");
    model().SetChorusReverbPage(1);
    // The type knob's value label ends up with the script's label text.
    EXPECT_EQ(static_cast<LabelControl_Kelt*>(page<MasterReverbEditForm>(REVERB_EDIT).FindControl(5))
                  ->GetPanel()
                  .GetText(),
              "Hall");
    model().SetChorusReverbPage(2);
    Form_Kelt& quick = page<MasterChorusReverbQuickForm>(CHORUS_REVERB_QUICK);
    // Sets a known off state, so that the single click must give 1.
    Store(1, ParamKind::BUTTON, "Reverb", 0);
    Click(quick, 5);
    EXPECT_EQ(Stored(1, ParamKind::BUTTON, "Reverb"), 1);
    // The script never assigns $ChorusType, so the switch shows the first menu item, whose value
    // is 0.
    EXPECT_EQ(static_cast<SwitchControl_Kelt*>(quick.FindControl(11))->GetPanel().GetText(), "Chorus 1");
}

// A key works on a quick page, which carries both effects, and on the edit page of its own effect,
// but not on the edit page of the neighbouring one. With the chorus page open (page 0), F5 turns
// Chorus from 1 to 0 while F6 leaves Reverb at 1.
TEST_F(MasterPages, FunctionKeysToggleOnlyThePagesOwnEffect)
{
    struct Case
    {
        int32_t chorusReverbPage, eqLimiterPage;
        uint32_t key;
        int32_t slot;
        const char* name;
        int32_t before, after;
    };
    // The row that starts at 7 shows that any non-zero value counts as on: the key stores 0 and
    // does not flip bits or subtract. Rows with equal before and after values are keys the open
    // page has to ignore.
    const Case cases[] = {
        {2, 2, MasterPage::KEY_F5, 1, "Chorus", 1, 0},     {2, 2, MasterPage::KEY_F5, 1, "Chorus", 0, 1},
        {2, 2, MasterPage::KEY_F5, 1, "Chorus", 7, 0},     {2, 2, MasterPage::KEY_F6, 1, "Reverb", 0, 1},
        {0, 2, MasterPage::KEY_F5, 1, "Chorus", 1, 0},     {0, 2, MasterPage::KEY_F6, 1, "Reverb", 1, 1},
        {1, 2, MasterPage::KEY_F5, 1, "Chorus", 1, 1},     {1, 2, MasterPage::KEY_F6, 1, "Reverb", 1, 0},
        {2, 2, MasterPage::KEY_F7, 2, "EQ_ON_OFF", 1, 0},  {2, 2, MasterPage::KEY_F8, 1, "Limiter", 0, 1},
        {2, 0, MasterPage::KEY_F7, 2, "EQ_ON_OFF", 0, 1},  {2, 0, MasterPage::KEY_F8, 1, "Limiter", 0, 0},
        {2, 1, MasterPage::KEY_F8, 1, "Limiter", 1, 0},    {2, 1, MasterPage::KEY_F7, 2, "EQ_ON_OFF", 0, 0},
    };
    for (const Case& c : cases)
    {
        model().SetChorusReverbPage(c.chorusReverbPage);
        model().SetEqLimiterPage(c.eqLimiterPage);
        // Comes after the page changes and directly before the key, with no refresh between, so
        // each row starts from its own value whatever the previous row left behind.
        Store(c.slot, ParamKind::BUTTON, c.name, c.before);
        Key(c.key);
        EXPECT_EQ(Stored(c.slot, ParamKind::BUTTON, c.name), c.after)
            << c.name << " key " << c.key << " pages " << c.chorusReverbPage << "/" << c.eqLimiterPage;
    }

    // While a field takes typed input, keys are the field's.
    model().SetChorusReverbPage(2);
    Store(1, ParamKind::BUTTON, "Chorus", 1);
    // The quick page is showing, where F5 would turn Chorus from 1 to 0; the unchanged 1 below can
    // therefore only come from the key being held back.
    editor.SetKeyControl(page<MasterVolumeEditForm>(VOLUME_EDIT).FindControl(15), true);
    Key(MasterPage::KEY_F5);
    editor.SetKeyControl(nullptr, false);
    EXPECT_EQ(Stored(1, ParamKind::BUTTON, "Chorus"), 1);
}

// A linear magnitude and the column height expected for it.
struct LevelCase
{
    double magnitude;
    int32_t height;
};

// The expected heights fit a logarithmic scale from 1/64 to 64, which is 12 doublings over 49
// pixels. A magnitude of 1 lies halfway, 24.5 cut to 24; 8 lies at 9/12, 36.75 cut to 36. Results
// stay between 1 and H: zero, negative and NaN input gives the lowest height, infinity the full
// one.
TEST(EqResponseDisplay, ColumnHeightsFollowTheMagnitudeWithinTheDisplay)
{
    constexpr int32_t H = 49;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LevelCase cases[] = {
        {1.0 / 128.0, 1}, {1.0 / 64.0, 1}, {0.0, 1},  {-2.0, 1}, {nan, 1}, {1e-300, 1},
        {1.0, 24},        {8.0, 36},       {100.0, H}, {64.0, H}, {inf, H}, {1e300, H},
    };
    for (const LevelCase& c : cases)
        EXPECT_EQ(eqdisplay::ColumnHeight(eqdisplay::LevelOf(c.magnitude), H), c.height) << c.magnitude;
}

// Covers the mapping from frequency to column and the placing of the marker box, both without an
// editor. The columns fit ten octaves spread over N, from 22050 / 1024 (about 21.5 Hz) to 22050:
// 700 Hz is about 5.02 octaves up, 5.02 / 10 × 128 = 64.3, column 64. Input outside that range
// stays in the first or last column, and NaN goes to column 0.
TEST(EqResponseDisplay, MarkersSitAtTheirFrequencysColumnAndInsideTheDisplay)
{
    constexpr int32_t N = 128;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct ColumnCase
    {
        double hz;
        int32_t column;
    };
    const ColumnCase columns[] = {{22050.0 / 1024.0 - 0.01, 0}, {1.0, 0},    {0.0, 0},        {-5.0, 0},
                                  {nan, 0},                     {700.0, 64}, {22049.0, N - 1}, {22050.0, N - 1},
                                  {1e12, N - 1}};
    for (const ColumnCase& c : columns)
        EXPECT_EQ(eqdisplay::MarkerColumn(c.hz, N), c.column) << c.hz;

    // A marker anchor at each edge: its box is pushed fully inside; one
    // wholly above or below is not drawn.
    const GP_Rect display{11, 29, 139, 78};
    struct BoxCase
    {
        int32_t x, y;
        bool shown;
        GP_Rect box;
    };
    // The boxes are 8 by 8, centred on x and hanging down from y, which counts upwards from the
    // bottom. For x 60, left is 11 + 60 - 4 = 67; for y 20, top is 78 - 20 = 58. At y 57 the box
    // would span 21 to 29 and still touch the top edge, so it is pushed to 29; at 58 it ends at 28
    // and is not drawn. At the bottom, 0 is still drawn and -1 is not.
    const BoxCase boxes[] = {
        {0, 20, true, {11, 58, 19, 66}},    {127, 20, true, {131, 58, 139, 66}}, {60, 52, true, {67, 29, 75, 37}},
        {60, 1, true, {67, 70, 75, 78}},    {60, 57, true, {67, 29, 75, 37}},    {60, 58, false, {}},
        {60, -1, false, {}},                {60, 0, true, {67, 70, 75, 78}},
    };
    for (const BoxCase& c : boxes)
    {
        GP_Rect box;
        ASSERT_EQ(eqdisplay::MarkerBox(display, c.x, c.y, box), c.shown) << c.x << "," << c.y;
        // Nothing is expected of the box when the marker is not shown, so its contents are not
        // compared.
        if (!c.shown)
            continue;
        EXPECT_EQ(box, c.box) << c.x << "," << c.y;
        EXPECT_TRUE(box.left >= display.left && box.right <= display.right && box.top >= display.top &&
                    box.bottom <= display.bottom);
    }
    // An infinite level gives the same height as level 2, so a marker position stays a finite
    // number of pixels.
    EXPECT_EQ(eqdisplay::MarkerHeight(std::numeric_limits<double>::infinity(), 49),
              eqdisplay::MarkerHeight(2.0, 49));
}

// Compares a picture taken without an equaliser to one taken with it. Inside the display a curve
// and markers must appear; outside it not one pixel may change.
TEST_F(MasterPages, TheResponseIsDrawnInsideTheDisplayOnlyWithAnEqualiser)
{
    model().SetEqLimiterPage(0);
    MasterEqEditForm& eq = page<MasterEqEditForm>(EQ_EDIT);
    GP_Rect display = eq.GetDisplay()->GetRect();
    eq.MapRectToWindow(display);
    // The rest of the test counts on this size: 128 is the column count passed to MarkerColumn,
    // and row 24 of 49 is the middle.
    ASSERT_EQ(display.Width(), 128);
    ASSERT_EQ(display.Height(), 49);

    const UIA_PixelSurface& plainSurface = Drawn();
    // A copy, since the surface belongs to the editor and is overwritten by the drawings below.
    // Rows are taken as following each other without gaps, and the index y × width + x further
    // down relies on that.
    const std::vector<uint32_t> plain(plainSurface.GetPixels(),
                                      plainSurface.GetPixels() + plainSurface.GetWidth() * plainSurface.GetHeight());
    for (int32_t y = display.top; y < display.bottom; ++y)
        for (int32_t x = display.left; x < display.right; ++x)
            ASSERT_NE(plainSurface.Pixel(x, y), eqdisplay::LINE_COLOUR) << "no curve or marker without an equaliser";

    InstallEqualiser();
    // Drawn twice: partial redraws must not pile the translucent fill up.
    Drawn();
    const UIA_PixelSurface& surface = Drawn();
    int32_t changedOutside = 0;
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x)
            if (!display.Contains(x, y) && surface.Pixel(x, y) != plain[static_cast<size_t>(y) * surface.GetWidth() + x])
                ++changedOutside;
    EXPECT_EQ(changedOutside, 0);
    // Every column has its white curve pixel; the boosted bass stands
    // higher than the cut mid.
    auto curveTop = [&](int32_t column) {
        // Searches from the top down, so it returns the highest pixel in the line colour, or -1
        // for a column without one, which the loop below rejects. Marker outlines have the same
        // colour, so in a column covered by a marker the result can be the outline and not the
        // curve.
        for (int32_t y = display.top; y < display.bottom; ++y)
            if (surface.Pixel(display.left + column, y) == eqdisplay::LINE_COLOUR)
                return y;
        return -1;
    };
    for (int32_t i = 0; i < display.Width(); ++i)
        ASSERT_GE(curveTop(i), display.top) << i;
    const int32_t bass = eqdisplay::MarkerColumn(100.0, 128);
    const int32_t mid = eqdisplay::MarkerColumn(1000.0, 128);
    // Rows grow downwards: a smaller number is higher on the screen. Row 24 is the middle, where a
    // gain of 1 lies, so the boost must be above it and the cut below.
    EXPECT_LT(curveTop(bass), display.top + 24);
    EXPECT_GT(curveTop(mid), display.top + 24);
    // The markers follow the live filter at 100, 1000 and 8000 Hz, not the script's frequency
    // knobs.
    EXPECT_EQ(eq.GetMarkerX(0), bass);
    EXPECT_EQ(eq.GetMarkerX(1), mid);
    EXPECT_EQ(eq.GetMarkerX(2), eqdisplay::MarkerColumn(8000.0, 128));
    // The selected point's marker (point 0) is filled.
    GP_Rect box;
    // The display rectangle was mapped to the window earlier, so the box comes out in surface
    // coordinates and can be used for reading pixels.
    ASSERT_TRUE(eqdisplay::MarkerBox(display, eq.GetMarkerX(0), eq.GetMarkerY(0), box));
    // Three pixels in from the corner is inside the box; the next check reads its top edge, which
    // keeps the line colour even when the marker is filled.
    EXPECT_EQ(surface.Pixel(box.left + 3, box.top + 3), eqdisplay::SELECTED_COLOUR);
    EXPECT_EQ(surface.Pixel(box.left + 1, box.top), eqdisplay::LINE_COLOUR);
}

// Follows one drag from press to release, then the ways of not dragging: a move without a press, a
// Ctrl-press and a lost capture. Marker positions come from the live filter, while the drag writes
// to the script's knobs, so each step reads the stored knob values.
TEST_F(MasterPages, PressingTheDisplayGrabsAndDragsTheNearestMarker)
{
    InstallEqualiser();
    model().SetEqLimiterPage(0);
    MasterEqEditForm& eq = page<MasterEqEditForm>(EQ_EDIT);
    // Drawn before the marker positions are read, so that they belong to the equaliser just
    // installed.
    Drawn();
    const GP_Rect d = eq.GetDisplay()->GetRect();
    // Anchor of the mid point, in window coordinates.
    const GP_Point mid = ToWindow(eq, d.left + eq.GetMarkerX(1), d.bottom - eq.GetMarkerY(1));

    // A move without a drag changes nothing.
    const int32_t frequencyBefore = Stored(2, ParamKind::KNOB, "M_Freq");
    Move(mid.x + 5, mid.y);
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "M_Freq"), frequencyBefore);

    // A press two pixels off the anchor grabs the mid point; a move that
    // does not leave the press position writes from the anchor.
    Mouse(mid.x + 2, mid.y + 1, 1);
    EXPECT_EQ(eq.GetSelectedPoint(), 1);
    // Three things change together on a press and are checked together: the selection, the dragged
    // point and the mouse capture, which keeps moves outside the display coming to it. A release
    // must clear the last two and leave the selection.
    EXPECT_EQ(eq.GetDraggedPoint(), 1);
    EXPECT_EQ(eq.GetCapturedControl(), eq.GetDisplay());
    Move(mid.x + 2, mid.y + 1);
    const double px = eq.GetMarkerX(1) - 3.0;
    // The offset of 3 pixels is part of the written position. A marker at column 70, for example,
    // writes 1000 × (70 - 3) / 128 = 523. The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(Stored(2, ParamKind::KNOB, "M_Freq"), std::lround(1000.0 * px / d.Width()), 1);
    const double py = eq.GetMarkerY(1);
    // Maps the height to the range -120 to 120, with the middle of the display at 0. A marker
    // height of 16 gives 2 × 19 / 49 - 1 = -0.224, times 120 is -27.
    EXPECT_NEAR(Stored(2, ParamKind::KNOB, "Mid"), std::lround(120.0 * (2.0 * (py + 3.0) / d.Height() - 1.0)), 1);
    // The knobs follow the selected point.
    EXPECT_NEAR(eq.GetKnob(MasterEqEditForm::FREQUENCY_KNOB)->GetValue(),
                Stored(2, ParamKind::KNOB, "M_Freq") / 1000.0, 1e-4);

    // Dragging far right and up stops at the ends of the knobs.
    Move(mid.x + 400, mid.y - 400);
    // The move ends far outside the display, so the values must be held at the upper ends of the
    // two script ranges, 1000 and 120.
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "M_Freq"), 1000);
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "Mid"), 120);
    Mouse(mid.x + 400, mid.y - 400, 2);
    EXPECT_EQ(eq.GetDraggedPoint(), -1);
    EXPECT_EQ(eq.GetCapturedControl(), nullptr);
    Move(mid.x, mid.y);
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "M_Freq"), 1000) << "no drag after the release";

    // Ctrl-press on the bass marker: selects it, resets its gain, no drag.
    Drawn();
    const GP_Point bass = ToWindow(eq, d.left + eq.GetMarkerX(0), d.bottom - eq.GetMarkerY(0));
    // Guards the reset check: the gain has to be away from 0 beforehand, or the 0 below would
    // prove nothing. The script starts it at 60.
    ASSERT_NE(Stored(2, ParamKind::KNOB, "Bass"), 0);
    Mouse(bass.x, bass.y, 1, UIA_Modifier::CTRL);
    EXPECT_EQ(eq.GetSelectedPoint(), 0);
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "Bass"), 0);
    EXPECT_EQ(eq.GetDraggedPoint(), -1);
    EXPECT_EQ(eq.GetCapturedControl(), nullptr);
    // The gain knob reads 0 at a stored 0, the middle of -120 to 120, unlike the frequency knob,
    // whose 0 is the lower end.
    EXPECT_FLOAT_EQ(eq.GetKnob(MasterEqEditForm::GAIN_KNOB)->GetValue(), 0.0f);

    // Losing the window's capture ends a drag.
    Mouse(mid.x, mid.y, 1);
    // The old anchor still hits the mid marker: the test scripts consist of an init block only, so
    // the earlier drag changed the stored knobs and not the filter that places the marker.
    ASSERT_EQ(eq.GetDraggedPoint(), 1);
    editor.HandleEvent(UIA_Event::CAPTURE_LOST, nullptr);
    EXPECT_EQ(eq.GetDraggedPoint(), -1);
    EXPECT_EQ(eq.GetCapturedControl(), nullptr);
    const int32_t afterLoss = Stored(2, ParamKind::KNOB, "M_Freq");
    Move(mid.x + 30, mid.y);
    EXPECT_EQ(Stored(2, ParamKind::KNOB, "M_Freq"), afterLoss);
    // Sends the release that belongs to the press above, so no button is left down for the page
    // changes that follow.
    Mouse(mid.x + 30, mid.y, 2);

    // The selection survives a trip to the quick page and back.
    ASSERT_EQ(eq.GetSelectedPoint(), 1);
    model().SetEqLimiterPage(2);
    model().SetEqLimiterPage(0);
    EXPECT_EQ(eq.GetSelectedPoint(), 1);
}

// Tests the level calculation by itself and then the path from the live effect to the meter, which
// is brought up to date by a tick.
TEST_F(MasterPages, TheLimiterMeterShowsTheGainTakenAway)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double db;
        uint32_t level;
    };
    // The levels fit 255 × (1 - gain), rounded, with gain = 10^(dB / 20). At -6 dB the gain is
    // 0.501, giving 127; at -12 dB it is 0.251, giving 191. Positive values and NaN count as no
    // reduction, and very large reductions end at 255.
    for (const Case& c : {Case{-6.0, 127}, Case{0.0, 0}, Case{3.0, 0}, Case{nan, 0}, Case{-inf, 255},
                          Case{-12.0, 191}, Case{-1000.0, 255}})
        EXPECT_EQ(MasterLimiterEditForm::ReductionLevel(c.db, 255), c.level) << c.db;

    model().SetEqLimiterPage(1);
    MasterLimiterEditForm& limiter = page<MasterLimiterEditForm>(LIMITER_EDIT);
    Tick();
    EXPECT_EQ(limiter.GetMeter()->GetLevel(), 0u) << "no limiter";

    InstallLimiter(-6.0f);
    Tick();
    EXPECT_EQ(limiter.GetMeter()->GetLevel(), 127u);
}

// One key press moves the stored volume by 100, a tenth of its range of 1000, and stops at the
// ends: 950 goes to 1000, not 1050. A value such as 456 goes to 556 and is not rounded to a step.
TEST_F(MasterPages, UpAndDownMoveTheVolumeFaderByATenth)
{
    MasterVolumeQuickForm& quick = page<MasterVolumeQuickForm>(VOLUME_QUICK);
    struct Case
    {
        int32_t stored;
        uint32_t key;
        int32_t expected;
    };
    for (const Case& c : {Case{950, MasterPage::KEY_UP, 1000}, Case{50, MasterPage::KEY_DOWN, 0},
                          Case{1000, MasterPage::KEY_UP, 1000}, Case{456, MasterPage::KEY_UP, 556},
                          Case{456, MasterPage::KEY_DOWN, 356}})
    {
        Store(1, ParamKind::KNOB, "Volume", c.stored);
        // Store bypasses the fader; the refresh brings it to the stored value before the key moves
        // it.
        editor.Refresh();
        Key(c.key);
        EXPECT_EQ(Stored(1, ParamKind::KNOB, "Volume"), c.expected) << c.stored;
        EXPECT_FLOAT_EQ(quick.GetFader()->GetValue(), static_cast<float>(c.expected) / 1000.0f);
    }
    Store(1, ParamKind::KNOB, "Volume", 500);
    editor.SetKeyControl(page<MasterVolumeEditForm>(VOLUME_EDIT).FindControl(15), true);
    Key(MasterPage::KEY_UP);
    editor.SetKeyControl(nullptr, false);
    EXPECT_EQ(Stored(1, ParamKind::KNOB, "Volume"), 500) << "keys go to the field being typed into";

    // The peak is scaled and cut, not rounded: 0.5 × 255 = 127.5 gives 127. Peaks above 1 end at
    // 255; negative ones and NaN give 0.
    for (const auto& [peak, level] : {std::pair{0.5, 127u}, std::pair{1.5, 255u}, std::pair{-0.2, 0u},
                                      std::pair{std::numeric_limits<double>::quiet_NaN(), 0u}})
        EXPECT_EQ(MasterVolumeQuickForm::PeakLevel(peak, 255), level) << peak;
}

// Transpose moves by 1 within -24 to 24 and tuning by 100 within -10000 to 9900. A step that would
// pass the end lands on it: 9850 plus 100 becomes 9900.
TEST_F(MasterPages, TransposeAndTuningStepsStopAtTheirEnds)
{
    model().SetVolumePage(0);
    MasterVolumeEditForm& edit = page<MasterVolumeEditForm>(VOLUME_EDIT);
    struct Case
    {
        const char* name;
        int32_t stored;
        int32_t control;
        int32_t expected;
    };
    const Case cases[] = {
        {"Transp", 24, MasterVolumeEditForm::TRANSP_PLUS, 24},    {"Transp", 23, MasterVolumeEditForm::TRANSP_PLUS, 24},
        {"Transp", -24, MasterVolumeEditForm::TRANSP_MINUS, -24}, {"Transp", 0, MasterVolumeEditForm::TRANSP_MINUS, -1},
        {"Tuning", 9900, MasterVolumeEditForm::TUNING_PLUS, 9900}, {"Tuning", 9850, MasterVolumeEditForm::TUNING_PLUS, 9900},
        {"Tuning", -10000, MasterVolumeEditForm::TUNING_MINUS, -10000},
        {"Tuning", 250, MasterVolumeEditForm::TUNING_MINUS, 150},
    };
    for (const Case& c : cases)
    {
        Store(1, ParamKind::VALUE_EDIT, c.name, c.stored);
        // Follows the store without a refresh, so the step has to start from the stored value and
        // not from what the field last displayed.
        Click(edit, c.control);
        EXPECT_EQ(Stored(1, ParamKind::VALUE_EDIT, c.name), c.expected) << c.name << " " << c.stored;
    }
}

// The plus and minus buttons change the engine's limit for the moment only; a typed value also
// goes to the settings store and sets the number of streaming slots.
TEST_F(MasterPages, VoiceLimitStepsStayInRangeAndOnlyTypingStoresTheSetting)
{
    testsupport::ConfigDir config;
    // Creates a store only when the program has none, and remembers this so that a store belonging
    // to someone else is not released at the end.
    const bool ownStore = GP_GetSettingsStore() == nullptr;
    if (ownStore)
        ASSERT_EQ(GP_CreateSettingsStore("Quaverly"), 1);
    // Puts back the process-wide setting and releases the store in its destructor, so this also
    // happens when an ASSERT leaves the test early. It is declared after the config folder and so
    // runs before that folder goes away.
    struct Restore
    {
        int32_t slots;
        bool releaseStore;
        ~Restore()
        {
            Settings::Values().qsxNumChannelSlots = slots;
            if (releaseStore)
                GP_ReleaseSettingsStore();
        }
    } restore{Settings::Values().qsxNumChannelSlots, ownStore};
    // Both starting values, 30 slots here and 10 voices below, differ from anything the clicks
    // could produce, so an unwanted write would be noticed.
    Settings::Values().qsxNumChannelSlots = 30;
    GP_GetSettingsStore()->SetInt("maxGlobalVoices", 10, GP_SettingsStore::SCOPE_USER);
    // Reads the store itself and not a cached setting; without a stored value it returns 0.
    auto storedSetting = [] {
        int32_t value = 0;
        GP_GetSettingsStore()->GetInt("maxGlobalVoices", 0, value, GP_SettingsStore::SCOPE_USER);
        return value;
    };

    model().SetVolumePage(0);
    MasterVolumeEditForm& edit = page<MasterVolumeEditForm>(VOLUME_EDIT);
    // A reference into the engine: assigning to it changes the live limit without telling the
    // page, which lets the final check prove that a refresh fetches it.
    int32_t& limit = engine.rack.engineVoiceGroup.maxNumVoices;
    struct Case
    {
        int32_t before;
        int32_t control;
        int32_t after;
    };
    // The limit stays within 1 to 256, and a button at its end leaves it unchanged.
    for (const Case& c : {Case{256, MasterVolumeEditForm::VOICES_PLUS, 256}, Case{1, MasterVolumeEditForm::VOICES_MINUS, 1},
                          Case{40, MasterVolumeEditForm::VOICES_PLUS, 41}, Case{40, MasterVolumeEditForm::VOICES_MINUS, 39}})
    {
        limit = c.before;
        Click(edit, c.control);
        EXPECT_EQ(limit, c.after) << c.before;
        EXPECT_EQ(edit.GetVoiceLimitEdit()->GetValue().ToInt(), c.after);
    }
    EXPECT_EQ(storedSetting(), 10);
    EXPECT_EQ(Settings::Values().qsxNumChannelSlots, 30);

    // Typing 64 into the field stores the setting and sizes streaming.
    ValueEditControl_Kelt* field = edit.GetVoiceLimitEdit();
    // Passes a key event as the cause, which marks the change as typed, in contrast to the button
    // clicks above.
    field->SetValue(Value_Kelt(64, Value_Kelt::KIND_INT), true, UIA_Event::KEY_DOWN, nullptr, true);
    EXPECT_EQ(limit, 64);
    EXPECT_EQ(storedSetting(), 64);
    // Three slots for each voice: 3 × 64 = 192.
    EXPECT_EQ(Settings::Values().qsxNumChannelSlots, 192);
    // A refresh shows the engine's limit.
    limit = 12;
    editor.Refresh();
    EXPECT_EQ(field->GetValue().ToInt(), 12);
}

// Clicks go through the modes 0, 1, 2 and back to 0. The switch is off in mode 0, blinks in mode 1
// and stays on in mode 2. A tick goes before each reading of the switch, since the timer sets its
// state.
TEST_F(MasterPages, PurgeButtonCyclesAndBlinksWhileLearning)
{
    model().SetVolumePage(0);
    MasterVolumeEditForm& edit = page<MasterVolumeEditForm>(VOLUME_EDIT);
    Tick();
    EXPECT_EQ(edit.GetPurgeSwitch()->GetState(), 0);
    Click(edit, MasterVolumeEditForm::PURGE_SWITCH);
    EXPECT_EQ(model().GetSampleMemoryMode(), 1);
    std::vector<int32_t> states;
    // 52 ticks cover two full periods of 21 and part of a third, enough to compare each state with
    // the one a period later.
    for (int32_t i = 0; i < 52; ++i)
    {
        Tick();
        states.push_back(edit.GetPurgeSwitch()->GetState());
    }
    // On from the first tick; then a period of 21 ticks, 11 of them on.
    EXPECT_EQ(states[0], 1);
    // Slides a window of 21 ticks over the record. Finding 11 lit ticks at every start, together
    // with equal states 21 ticks apart, fixes both the period and the share of lit ticks without
    // fixing where the lit run ends.
    for (size_t start = 0; start + 21 <= states.size(); ++start)
    {
        int32_t on = 0;
        for (size_t i = start; i < start + 21; ++i)
            on += states[i];
        EXPECT_EQ(on, 11) << start;
        if (start + 21 < states.size())
            EXPECT_EQ(states[start], states[start + 21]) << start;
    }
    Click(edit, MasterVolumeEditForm::PURGE_SWITCH);
    EXPECT_EQ(model().GetSampleMemoryMode(), 2);
    Tick();
    EXPECT_EQ(edit.GetPurgeSwitch()->GetState(), 1);
    Click(edit, MasterVolumeEditForm::PURGE_SWITCH);
    EXPECT_EQ(model().GetSampleMemoryMode(), 0);
    Tick();
    EXPECT_EQ(edit.GetPurgeSwitch()->GetState(), 0);

    // The figures of an idle engine.
    EXPECT_EQ(edit.GetLabel(MasterVolumeEditForm::VOICES_LABEL)->GetPanel().GetText(), "0");
    EXPECT_EQ(edit.GetLabel(MasterVolumeEditForm::STREAMING_LABEL)->GetPanel().GetText(), "0%");
    EXPECT_EQ(edit.GetLabel(MasterVolumeEditForm::LOAD_LABEL)->GetPanel().GetText(), "0%");
    EXPECT_EQ(edit.GetLabel(MasterVolumeEditForm::MEMORY_LABEL)->GetPanel().GetText(), "0");
}

using editortest::HeldEditorLock;

// While the engine's worker holds the editor lock the pages read nothing of
// the engine: the figures, the limiter meter and the response stay as they
// were, and come back once it is free.
TEST_F(MasterPages, EngineReadsWaitForTheEditorLock)
{
    InstallEqualiser();
    InstallLimiter(-6.0f);
    model().SetVolumePage(0);
    model().SetEqLimiterPage(0);
    MasterEqEditForm& eq = page<MasterEqEditForm>(EQ_EDIT);
    MasterVolumeEditForm& volume = page<MasterVolumeEditForm>(VOLUME_EDIT);
    LabelControl_Kelt* voices = volume.GetLabel(MasterVolumeEditForm::VOICES_LABEL);
    GP_Rect display = eq.GetDisplay()->GetRect();
    eq.MapRectToWindow(display);
    // Redraws the whole editor and counts line-coloured pixels inside the display, which come from
    // the curve and the marker outlines.
    auto whitePixels = [&] {
        UIA_PixelSurface& surface = Drawn();
        int32_t white = 0;
        for (int32_t y = display.top; y < display.bottom; ++y)
            for (int32_t x = display.left; x < display.right; ++x)
                white += surface.Pixel(x, y) == eqdisplay::LINE_COLOUR ? 1 : 0;
        return white;
    };
    // A hidden page would not be drawn or updated, and the checks under the lock would then pass
    // without testing anything.
    ASSERT_TRUE(eq.IsFormShown());
    {
        // The constructor returns only once the second thread holds the lock, and the end of the
        // block releases it and joins the thread. The ticks inside therefore meet a held lock and
        // the one after the block a free one.
        HeldEditorLock lock(editor);
        // A marker text the page would never write itself: any tick that read the engine would
        // replace it with the voice count, as the tick after the block does.
        voices->SetText("busy");
        Tick(3);
        EXPECT_EQ(voices->GetPanel().GetText(), "busy");
        EXPECT_EQ(whitePixels(), 0) << "no response read under a busy lock";
    }
    Tick();
    EXPECT_EQ(voices->GetPanel().GetText(), "0");
    // Each of the 128 columns has at least one curve pixel and the marker outlines add more, so
    // the count must exceed the width.
    EXPECT_GT(whitePixels(), display.Width());

    model().SetEqLimiterPage(1);
    MasterLimiterEditForm& limiter = page<MasterLimiterEditForm>(LIMITER_EDIT);
    ASSERT_TRUE(limiter.IsFormShown());
    {
        HeldEditorLock lock(editor);
        Tick(3);
        // The limiter already has its 6 dB reduction, but no tick has run with this page shown and
        // the lock free, so the meter still stands at 0. The tick after the block brings it to
        // 127.
        EXPECT_EQ(limiter.GetMeter()->GetLevel(), 0u);
    }
    Tick();
    EXPECT_EQ(limiter.GetMeter()->GetLevel(), 127u);
}

} // namespace
