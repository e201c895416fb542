// The options dialog over the module's own forms and pictures, with a real
// editor attached to a real engine whose multi carries small "Master
// Control" and "Load / MIDI-Filter" scripts: the pages and their tabs, the
// controls bound to the scripts, the solo mode, the streaming slot size and
// its reallocation, the content folder through the folder browser; and the
// editor's Options and About commands running their dialogs modally in the
// headless window system until the user closes them.

#include "VODivevoUI/Dialogs/AboutDialog.h"
#include "VODivevoUI/Dialogs/OptionsDialog.h"
#include "VODivevoUI/Forms/OptionsCurrentPresetForm.h"
#include "VODivevoUI/Forms/OptionsForm.h"
#include "VODivevoUI/Forms/OptionsGeneralForm.h"
#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/samples/StreamingWorker.h"
#include "engine/script/ScriptProgram.h"
#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "plugin/PluginModule.h"
#include "gp/src/Common/GP_Region.h"
#include "platform/kernel/PF_Module.h"
#include "platform/shell/PF_FileDialog.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/VODivevoUI/HeldEditorLock.h"
#include "tests/VODivevoUI/ModalDialogUser.h"
#include "tests/support/TempDir.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using dialogtest::DialogWindowSystem;
using dialogtest::ModalDialogUser;

// Tests the options dialog by feeding mouse, timer and wheel events to its form window and
// checking three places: the controls' own state, the process-wide settings and the script values
// held by the engine. The fixture saves those settings, builds two scripts into the engine's multi
// and attaches the editor; only then can a dialog be opened over the editor's model. Teardown
// undoes this from the dialog outwards. The later fixture adds a window system, measures where the
// switches lie, queues clicks at those points and lets the editor run its dialogs in their own
// modal loops.
constexpr const char* MASTER_SCRIPT = "on init\n"
                                      "declare ui_menu $VelocityCurve\n"
                                      "add_menu_item($VelocityCurve, \"Soft\", 0)\n"
                                      "add_menu_item($VelocityCurve, \"Linear\", 1)\n"
                                      "add_menu_item($VelocityCurve, \"Hard\", 2)\n"
                                      "$VelocityCurve := 1\n"
                                      "end on\n";
// Three of the nine buttons start at 1 and the rest keep the 0 they are declared with. The initial
// column in the bound switches test repeats these values, so a change here must be made there too.
constexpr const char* FILTER_SCRIPT = "on init\n"
                                      "declare ui_button $Auto_Prg_C\n"
                                      "declare ui_button $Auto_Mixer_S\n"
                                      "declare ui_button $PM_On_Off\n"
                                      "declare ui_button $Program_C\n"
                                      "declare ui_button $Mixer_Setting\n"
                                      "declare ui_button $Perf_Setting\n"
                                      "declare ui_button $Sound_Setting\n"
                                      "declare ui_button $Effect_Setting\n"
                                      "declare ui_button $Filter_Sys_Re\n"
                                      "$Auto_Mixer_S := 1\n"
                                      "$Program_C := 1\n"
                                      "$Sound_Setting := 1\n"
                                      "end on\n";
// Serves both as the title given to the script in slot 1 and as the section name in the bindings
// the tests look up, so the two cannot drift apart.
constexpr const char* FILTER = "Load / MIDI-Filter";

bool Registered(const char* typeName)
{
    // Asks the factory for a control and takes a null result to mean that the type is not
    // registered. The probe owns whatever was created, so the trial control is destroyed on
    // return.
    std::unique_ptr<Control_Kelt> probe(Control_Kelt::CreateByTypeName(typeName));
    return probe != nullptr;
}

// A streaming client that counts the rebuilds of its streaming memory.
class CountingStreamingClient : public StreamingClient
{
public:
    void ServeStreams() noexcept override {}
    // Only counts, so a test can tell exactly how many times a rebuild was requested and not
    // merely that one took place.
    void ReallocateStreamingMemory() override { ++reallocations; }
    int32_t reallocations = 0;
};

class OptionsDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The region node pool is taken before anything else in the setup and given back as the
        // last step of TearDown, so that it spans the whole life of the forms.
        ASSERT_TRUE(GP_AcquireRegionNodePool());
        // The resources are the test program's own.
        GetPluginModule();
        UIA_SetModuleHandle(platform::CurrentModule());
        // SetUp runs once for each test while registered types outlive a single test, so each
        // group is registered only if a type standing for it cannot be created yet. This keeps a
        // second test in the same process from registering the group again.
        if (!Registered("SubForm"))
            Kelt_RegisterControlTypes();
        if (!Registered("StackedSubForm"))
            RegisterPlayerForms();
        if (!Registered(AboutContentSubFormControl_Kelt::GetTypeNameStatic()))
            AboutDialog_Kelt::RegisterTypes();

        SettingsValues& settings = Settings::Values();
        // The values must be copied before the next lines overwrite them, as they are shared by
        // the whole process and TearDown writes them back. The order follows the fields of Saved:
        // solo mode, slot size, content folder.
        saved = Saved{settings.soloMode, settings.qsxChannelSlotSize, settings.contentDir};
        settings.soloMode = 0;
        settings.qsxChannelSlotSize = 122880;
        fs::create_directories(dir / "Library");
        // The trailing slash is part of the stored text. The folder test compares whole strings,
        // so a path without it would not match.
        settings.contentDir = (dir / "Library").string() + "/";

        engine.SetSampleRate(44100);
        SetMultiScript(0, "Master Control", MASTER_SCRIPT);
        SetMultiScript(1, FILTER, FILTER_SCRIPT);
        // SetMultiScript only stores the text and marks the slot as pending; this call turns both
        // into programs. It has to come after both slots are filled and before the loop below
        // looks at the programs.
        engine.RebuildMultiScripts();
        for (int32_t slot : {0, 1})
        {
            ASSERT_NE(engine.rack.multiScriptPrograms[slot], nullptr);
            // A program object can exist and still carry an error, so its error text is checked as
            // well. Otherwise a mistake in a script above would show up later as a puzzling
            // failure of a switch or menu.
            ASSERT_STREQ(engine.rack.multiScriptPrograms[slot]->errorText.CStr(), "") << slot;
        }
        engine.AttachUiService(&editor);
        ASSERT_TRUE(container.Init(OptionsDialog::PICTURE_MAP, OptionsDialog::FONT_MAP));
    }
    void TearDown() override
    {
        // The dialog goes first because it was initialised with the container and the editor's
        // model. Only then is the editor detached from the engine and the container released.
        dialog.reset();
        engine.DetachUiService(false);
        container.Release();
        SettingsValues& settings = Settings::Values();
        settings.soloMode = saved.soloMode;
        settings.qsxChannelSlotSize = saved.slotSize;
        settings.contentDir = saved.contentDir;
        GP_ReleaseRegionNodePool();
    }

    void SetMultiScript(int32_t slot, const char* title, const char* text)
    {
        ScriptSource& script = engine.rack.multiScripts[slot];
        script.sourceText = String(text);
        script.description = String(title);
        script.rebuildPending = 1;
    }

    OptionsForm& OpenDialog()
    {
        // Assigning here replaces a dialog left from an earlier call, so references to the old
        // one's forms or controls must not be kept across a second call.
        dialog = std::make_unique<OptionsDialog>();
        dialog->Init(&container, editor.GetModel());
        return dialog->GetOptionsForm();
    }
    OptionsForm& Form() { return dialog->GetOptionsForm(); }
    OptionsGeneralForm& General() { return *Form().GetGeneralPage(); }
    OptionsCurrentPresetForm& Preset() { return *Form().GetPresetPage(); }

    template <typename T> static T& Control(Form_Kelt& form, int32_t id)
    {
        // The cast gives null both for an id the form lacks and for a control of another type. As
        // a reference has to be returned, a null cannot be handed back: the failure is recorded
        // with the ids and the exception then ends the test.
        auto* control = dynamic_cast<T*>(form.FindControl(id));
        EXPECT_NE(control, nullptr) << "control " << id << " of form " << form.GetResourceId();
        if (control == nullptr)
            throw std::runtime_error("missing control");
        return *control;
    }
    static int32_t State(Form_Kelt& form, int32_t id) { return Control<SwitchControl_Kelt>(form, id).GetState(); }

    // The control's rectangle in the dialog's form window.
    static GP_Rect WindowRect(const Control_Kelt& control)
    {
        GP_Rect rect = control.GetRect();
        // A control's rectangle is relative to the form that contains it. For a control on a page,
        // the mapping through its container gives the window coordinates that mouse events need.
        control.GetContainer()->MapRectToWindow(rect);
        return rect;
    }
    void Mouse(int32_t x, int32_t y, uint32_t action, uint32_t button = 1)
    {
        // Action 1 is a press and 2 a release; button 1 is the left one and 2 the right one. The
        // event goes straight to the form window, so these tests need no platform window or input
        // queue.
        UIA_MouseButtonEvent e{x, y, 0, button, action};
        dialog->GetFormWindow()->HandleEvent(UIA_Event::MOUSE_BUTTON, &e);
    }
    void Tick()
    {
        UIA_TimerEvent timer{};
        dialog->GetFormWindow()->HandleEvent(UIA_Event::TIMER, &timer);
    }
    void MoveTo(int32_t x, int32_t y)
    {
        UIA_MouseMoveEvent e{x, y, 0};
        dialog->GetFormWindow()->HandleEvent(UIA_Event::MOUSE_MOVE, &e);
    }
    void Click(Form_Kelt& form, int32_t id)
    {
        // The click is sent to a point, not to the control, so the page that holds the control
        // must be showing. The id must exist on the form, because the result of the lookup is used
        // unchecked.
        const GP_Rect r = WindowRect(*form.FindControl(id));
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
        Mouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, 2);
    }

    // The integer a script control of the multi holds.
    int32_t Stored(const char* section, const char* name, ParamKind kind = ParamKind::BUTTON)
    {
        // Reads the value from the engine and not from the page, which lets a test tell a switch
        // that merely looks pressed from one whose change reached the script. The section and name
        // are resolved to a slot and index first; a failed lookup is reported but does not stop
        // the test.
        const ParamBinding binding{1, kind, 0, section, name, 0, 0, 0};
        int32_t slot = -1;
        int32_t index = -1;
        EXPECT_TRUE(editor.GetModel()->FindParameter(binding, -1, slot, index)) << name;
        return static_cast<int32_t>(engine.GetScriptUiValue(-1, slot, static_cast<int32_t>(kind), index, 1, 0));
    }

    std::string SlotLabel() { return Control<LabelControl_Kelt>(General(), 9).GetPanel().GetText(); }
    std::string FolderText() { return Control<TextEditControl_Kelt>(General(), 3).GetText(); }
    SelectorControl_Kelt& Slider() { return Control<SelectorControl_Kelt>(General(), 8); }

    struct Saved
    {
        int32_t soloMode;
        int32_t slotSize;
        std::string contentDir;
    };
    Saved saved;
    testsupport::TempDir dir;
    Engine engine;
    PlayerEditor editor;
    ResourceContainer_Kelt container;
    std::unique_ptr<OptionsDialog> dialog;
};

TEST_F(OptionsDialogTest, OpensOnTheGeneralPageAndTheTabsSwitchPages)
{
    OptionsForm& form = OpenDialog();
    EXPECT_EQ(form.GetShownPage(), OptionsGeneralForm::FORM_ID);
    EXPECT_EQ(State(form, 2), 1);
    EXPECT_EQ(State(form, 3), 0);

    struct Step
    {
        int32_t tab;
        int32_t page;
        int32_t generalState, presetState;
    };
    // A tab that is on already stays on.
    for (const Step& s : {Step{3, 33, 0, 1}, Step{3, 33, 0, 1}, Step{2, 32, 1, 0}, Step{2, 32, 1, 0}})
    {
        Click(form, s.tab);
        EXPECT_EQ(form.GetShownPage(), s.page) << "tab " << s.tab;
        EXPECT_EQ(State(form, 2), s.generalState) << "tab " << s.tab;
        EXPECT_EQ(State(form, 3), s.presetState) << "tab " << s.tab;
    }
}

TEST_F(OptionsDialogTest, BoundSwitchesShowAndWriteTheMultisScriptControls)
{
    OptionsForm& form = OpenDialog();
    struct Case
    {
        int32_t page;
        int32_t id;
        const char* name;
        int32_t initial;
    };
    const Case cases[] = {
        {32, 2, "Auto_Prg_C", 0},    {32, 5, "Auto_Mixer_S", 1}, {33, 1, "Program_C", 1},
        {33, 8, "Mixer_Setting", 0}, {33, 6, "Perf_Setting", 0}, {33, 7, "Sound_Setting", 1},
        {33, 2, "PM_On_Off", 0},     {33, 3, "Effect_Setting", 0}, {33, 4, "Filter_Sys_Re", 0},
    };
    for (const Case& c : cases)
    {
        // Has to come before the click, which reaches only what is on show at that point of the
        // window.
        form.ShowPage(c.page);
        // The two pages are of unrelated form classes, so both sides are cast to their common base
        // to give the conditional a single type.
        Form_Kelt& page = c.page == 32 ? static_cast<Form_Kelt&>(General()) : static_cast<Form_Kelt&>(Preset());
        EXPECT_EQ(State(page, c.id), c.initial) << c.name;
        Click(page, c.id);
        EXPECT_EQ(Stored(FILTER, c.name), 1 - c.initial) << c.name;
        EXPECT_EQ(State(page, c.id), 1 - c.initial) << c.name;
    }
    // Each switch drives its own control: the others kept their values.
    EXPECT_EQ(Stored(FILTER, "Sound_Setting"), 0);
    EXPECT_EQ(Stored(FILTER, "PM_On_Off"), 1);

    // A change made elsewhere shows at the page's next refresh.
    const ParamBinding effect{3, ParamKind::BUTTON, 0, FILTER, "Effect_Setting", 0, 0, 0};
    // The click in the loop left Effect_Setting at 1. Writing 0 through the model bypasses the
    // switch, and showing page 33 again refreshes it even though that page is already up.
    editor.GetModel()->SetParameterOn(effect, -1, 0.0f);
    form.ShowPage(33);
    EXPECT_EQ(State(Preset(), 3), 0);
}

TEST_F(OptionsDialogTest, TheVelocityMenuShowsTheScriptsEntriesAndWritesTheChosenOne)
{
    OpenDialog();
    auto& menu = Control<ButtonMenu_Kelt>(General(), 1);
    std::vector<std::string> items;
    for (const PopupMenu_Kelt::Item& item : menu.GetMenu().GetItems())
        items.push_back(item.text);
    EXPECT_EQ(items, (std::vector<std::string>{"Soft", "Linear", "Hard"})) << "the resource's items are replaced";
    EXPECT_EQ(menu.GetState(), 1);
    EXPECT_EQ(menu.GetPanel().GetText(), "Linear");

    // Open the menu with a press and choose the third item.
    Click(General(), 1);
    PopupMenu_Kelt& popup = menu.GetMenu();
    ASSERT_TRUE(popup.IsOpen());
    const GP_Rect area = popup.GetItemArea();
    const int32_t x = (area.left + area.right) / 2;
    // Skips two whole rows and half of the third to land in the middle of the third item. With
    // rows 20 high, that is 40 + 10 = 50 below the top of the item area.
    const int32_t y = area.top + popup.GetItemHeight() * 2 + popup.GetItemHeight() / 2;
    Mouse(x, y, 1);
    Mouse(x, y, 2);
    EXPECT_FALSE(popup.IsOpen());
    // The script gives its entries the values 0, 1 and 2 in order, so the third item stores 2.
    // Value and position are the same here, and the check cannot tell which of them was written.
    EXPECT_EQ(Stored("Master Control", "VelocityCurve", ParamKind::MENU), 2);
}

TEST_F(OptionsDialogTest, SoloModeSwitchesShowAndSetTheSetting)
{
    // Set before the dialog opens, so the first two checks show that the page takes its state from
    // the setting and not from the 0 set up by the fixture.
    Settings::Values().soloMode = 1;
    OpenDialog();
    EXPECT_EQ(State(General(), 13), 1);
    EXPECT_EQ(State(General(), 12), 0);
    struct Step
    {
        int32_t press;
        int32_t mode;
    };
    // Pressing the switch that is on already keeps it on.
    for (const Step& s : {Step{12, 0}, Step{12, 0}, Step{13, 1}, Step{13, 1}, Step{12, 0}})
    {
        Click(General(), s.press);
        EXPECT_EQ(Settings::Values().soloMode, s.mode) << "pressed " << s.press;
        EXPECT_EQ(State(General(), 13), s.mode) << "pressed " << s.press;
        EXPECT_EQ(State(General(), 12), 1 - s.mode) << "pressed " << s.press;
    }
}

TEST_F(OptionsDialogTest, TheSlotSizeFollowsTheSliderAndTheDefaultShowsAtItsPlace)
{
    OpenDialog();
    // The range runs from 24576 to 393216 bytes, a span of 368640, so 122880 lies at 98304 /
    // 368640 = 0.2667. That is about 273.07 steps of 360 bytes, not a whole number. The label must
    // still read 120.00, which shows that opening the dialog does not round the stored size: 273
    // steps would give 122856 bytes, or 119.98.
    EXPECT_NEAR(Slider().GetPosition(), 0.2667, 1e-4);
    EXPECT_EQ(SlotLabel(), "120.00");

    const GP_Rect r = WindowRect(Slider());
    const int32_t y = (r.top + r.bottom) / 2;
    struct Case
    {
        int32_t x;
        int32_t bytes;
        const char* label;
    };
    // The ends of the track give the ends of the range.
    for (const Case& c : {Case{r.right - 1, 393216, "384.00"}, Case{r.left, 24576, "24.00"}})
    {
        Mouse(c.x, y, 1);
        Mouse(c.x, y, 2);
        EXPECT_EQ(Settings::Values().qsxChannelSlotSize, c.bytes);
        EXPECT_EQ(SlotLabel(), c.label);
    }
    // In between, whole steps of 360 bytes.
    Mouse((r.left + r.right) / 2, y, 1);
    Mouse((r.left + r.right) / 2, y, 2);
    const int32_t middle = Settings::Values().qsxChannelSlotSize;
    EXPECT_GT(middle, 24576);
    EXPECT_LT(middle, 393216);
    // The span of 368640 bytes holds exactly 1024 steps of 360, so both ends lie on the step grid.
    // Steps count from 24576, hence the subtraction before the remainder is taken.
    EXPECT_EQ((middle - 24576) % 360, 0) << middle;

    struct Conversion
    {
        float position;
        int32_t bytes;
        const char* text;
    };
    // Positions outside 0 to 1 are held to the nearer end. Not-a-number gives the lower end; it
    // fails every ordered comparison, so a clamp built only on those could let it through to an
    // integer conversion that has no defined result.
    for (const Conversion& c : {Conversion{0.0f, 24576, "24.00"}, Conversion{1.0f, 393216, "384.00"},
                                Conversion{-3.0f, 24576, "24.00"}, Conversion{7.0f, 393216, "384.00"},
                                Conversion{std::nanf(""), 24576, "24.00"}})
    {
        EXPECT_EQ(OptionsGeneralForm::SlotSizeAt(c.position), c.bytes) << c.position;
        EXPECT_EQ(OptionsGeneralForm::SlotSizeText(c.bytes), c.text) << c.position;
    }
}

TEST_F(OptionsDialogTest, StreamingIsReallocatedOnlyWhenTheLeftButtonIsReleased)
{
    // The worker is shared by the process. Remembering whether it already ran lets this test stop
    // it only if it started it.
    const bool workerWasRunning = StreamingWorker::IsRunning();
    CountingStreamingClient client;
    struct Restore
    {
        bool stopWorker;
        CountingStreamingClient* client;
        // Runs on every way out of the test, including a failed assertion. The client is declared
        // earlier and so outlives this object, which means it is unregistered while it still
        // exists, and before the worker may be stopped.
        ~Restore()
        {
            StreamingWorker::UnregisterClient(client);
            if (stopWorker)
                StreamingWorker::Stop();
        }
    } restore{!workerWasRunning, &client};
    ASSERT_TRUE(workerWasRunning || StreamingWorker::Start());
    ASSERT_TRUE(StreamingWorker::RegisterClient(&client));

    OpenDialog();
    const GP_Rect r = WindowRect(Slider());
    const int32_t y = (r.top + r.bottom) / 2;

    // A drag changes the size at every step and reallocates at the release.
    Mouse(r.left + 20, y, 1);
    const int32_t pressed = Settings::Values().qsxChannelSlotSize;
    MoveTo(r.left + 120, y);
    const int32_t dragged = Settings::Values().qsxChannelSlotSize;
    EXPECT_GT(dragged, pressed);
    EXPECT_EQ(SlotLabel(), OptionsGeneralForm::SlotSizeText(dragged));
    EXPECT_EQ(client.reallocations, 0) << "nothing while the button is down";
    // Released at the point where the drag ended, so the count rises because of the release itself
    // and not because of a further change in size.
    Mouse(r.left + 120, y, 2);
    EXPECT_EQ(client.reallocations, 1);

    // The wheel changes the size without a reallocation.
    UIA_MouseWheelEvent wheel{r.left + 120, y, 0, 120};
    dialog->GetFormWindow()->HandleEvent(UIA_Event::MOUSE_WHEEL, &wheel);
    EXPECT_GT(Settings::Values().qsxChannelSlotSize, dragged);
    EXPECT_EQ(SlotLabel(), OptionsGeneralForm::SlotSizeText(Settings::Values().qsxChannelSlotSize));
    EXPECT_EQ(client.reallocations, 1);

    // The right button does not count as the release of a drag.
    Mouse(r.left + 60, y, 1, 2);
    Mouse(r.left + 60, y, 2, 2);
    EXPECT_EQ(client.reallocations, 1);
}

TEST_F(OptionsDialogTest, TheFolderBrowserChangesTheContentFolderOnlyWhenConfirmed)
{
    OpenDialog();
    const std::string library = (dir / "Library").string() + "/";
    EXPECT_EQ(FolderText(), library);

    const std::string chosen = (dir / "Other Library").string() + "/";
    struct Case
    {
        bool confirmed;
        std::string path;
        std::string expected; // the content folder's text afterwards
        bool message;
    };
    // With its two slashes the path is 302 characters long.
    const std::string tooLong = "/" + std::string(300, 'x') + "/";
    // The rows build on each other: the refused path in the last one must leave the folder chosen
    // in the row before it, not the library the test began with.
    const Case cases[] = {
        {false, "", library, false},
        {true, chosen, chosen, false},
        // A folder the settings cannot keep is refused with a message and
        // nothing is cut.
        {true, tooLong, chosen, true},
    };
    std::string selected;
    for (const Case& c : cases)
    {
        std::vector<std::string> boxes;
        // Answers a message with its first button and keeps the text, so the refusal can be
        // counted without anyone there to close the box. Both responders last for one row, and the
        // vector they fill starts empty each time.
        platform::ScopedMessageBoxResponder boxResponder([&boxes](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
        });
        int32_t asked = 0;
        platform::ScopedFileDialogResponder user([&](platform::FileDialogSession& session) {
            ++asked;
            EXPECT_EQ(session.Request().mode, platform::FileDialogMode::FOLDER);
            selected = session.Request().selectedFolder;
            return platform::FileDialogAnswer{c.confirmed, c.path};
        });
        // Must be read before the click, since a confirmed choice replaces the text that the
        // browser's starting folder is compared with.
        const std::string before = FolderText();
        Click(General(), 4);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(selected, before) << "the browser starts in the current folder";
        EXPECT_EQ(Settings::Values().contentDir, c.expected) << c.path;
        EXPECT_EQ(FolderText(), c.expected) << c.path;
        EXPECT_EQ(boxes.size(), c.message ? 1u : 0u) << c.path;
    }
}

TEST_F(OptionsDialogTest, WhileTheWorkerHoldsTheEditorLockBoundChangesAreNotWritten)
{
    OpenDialog();
    // Taken only after the dialog is open, so the switch starts out showing the script's 0. The
    // click then turns the switch on while the stored value stays 0, and the two disagree until a
    // tick can read the script again.
    editortest::HeldEditorLock held(editor);
    Click(General(), 2);
    EXPECT_EQ(Stored(FILTER, "Auto_Prg_C"), 0) << "the write waits for no lock and is dropped";
    Tick();
    EXPECT_EQ(State(General(), 2), 1) << "still busy at this tick";
    held.Release();
    Tick();
    EXPECT_EQ(State(General(), 2), 0) << "the first free tick shows the stored value again";

    // Repeats the click with the lock free. It starts from the restored 0, so this time switch and
    // script both reach 1, which shows that the dropped write left nothing behind that blocks
    // later ones.
    Click(General(), 2);
    EXPECT_EQ(State(General(), 2), 1);
    EXPECT_EQ(Stored(FILTER, "Auto_Prg_C"), 1);
}

// The editor's commands run their dialogs modally; the user closes them.
class EditorCommandsTest : public OptionsDialogTest
{
protected:
    // The centre of a control in the client area of a dialog.
    static platform::Point Centre(const Control_Kelt& control)
    {
        const GP_Rect r = WindowRect(control);
        return platform::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    platform::Point OptionsSwitch(int32_t id)
    {
        // Opens a dialog without a modal loop just to measure it, then drops it. The point also
        // fits the dialog the editor opens later, as long as both lay out the same forms in the
        // same way.
        OpenDialog();
        const platform::Point p = Centre(*Form().FindControl(id));
        dialog.reset();
        return p;
    }
    platform::Point AboutClose()
    {
        ResourceContainer_Kelt aboutResources;
        EXPECT_TRUE(aboutResources.Init(PlayerAboutDialog::PICTURE_MAP, PlayerAboutDialog::FONT_MAP));
        // The inner block ends the dialog before the container it was set up with is released.
        platform::Point p{};
        {
            PlayerAboutDialog about;
            about.Setup(&aboutResources);
            const GP_Rect bar = about.GetAboutForm().FindControl(about.GetButtonBarId())->GetRect();
            const GP_Rect r = about.GetButtonBarForm()->FindControl(PlayerAboutDialog::CLOSE_SWITCH)->GetRect();
            // The switch's rectangle is relative to the button bar's form, so the bar's own corner
            // is added. With the bar at left 10 and the switch from 20 to 40, x becomes 10 + 30 =
            // 40.
            p = platform::Point{bar.left + (r.left + r.right) / 2, bar.top + (r.top + r.bottom) / 2};
        }
        aboutResources.Release();
        return p;
    }

    // Being a member of the derived fixture, it is built before SetUp runs and destroyed after
    // TearDown, so the window system outlasts the dialogs. A constructor cannot use a fatal
    // assertion, which is why each test checks IsReady first.
    DialogWindowSystem windows;
};

TEST_F(EditorCommandsTest, OptionsRunsUntilCloseAndEndsWithOne)
{
    ASSERT_TRUE(windows.IsReady());
    const platform::Point close = OptionsSwitch(OptionsForm::CLOSE_SWITCH);
    const platform::Point preset = OptionsSwitch(OptionsForm::PRESET_SWITCH);
    ModalDialogUser user;
    // A page change first: the dialog takes input while it runs.
    user.ThenClick(preset.x, preset.y);
    user.ThenClick(close.x, close.y);
    // Blocks until the dialog ends, so both clicks had to be queued beforehand. The 1 comes from
    // the close switch; a dialog ended for being stuck would give -99.
    EXPECT_EQ(editor.ShowOptions(), 1);
    EXPECT_FALSE(user.EndedAStuckDialog());
    EXPECT_FALSE(user.StepsLeft());
    // Two steps ran but only one title is listed, because a title is added when the dialog on top
    // changes and not at each step.
    EXPECT_EQ(user.Titles(), std::vector<std::string>{"Options"});
}

TEST_F(EditorCommandsTest, AboutFromTheEditorOpensThePlayersAboutDialogAndCloseEndsItWithOne)
{
    ASSERT_TRUE(windows.IsReady());
    const platform::Point close = AboutClose();
    ModalDialogUser user;
    user.ThenClick(close.x, close.y);
    EXPECT_EQ(editor.ShowAbout("About"), 1);
    EXPECT_FALSE(user.EndedAStuckDialog());
    EXPECT_EQ(user.Titles(), std::vector<std::string>{"About Quaverly"});
}

TEST_F(EditorCommandsTest, TheCommandsReachTheEditorThroughItsEvents)
{
    ASSERT_TRUE(windows.IsReady());
    const platform::Point optionsClose = OptionsSwitch(OptionsForm::CLOSE_SWITCH);
    const platform::Point aboutClose = AboutClose();
    ModalDialogUser user;
    user.ThenClick(optionsClose.x, optionsClose.y);
    user.ThenClick(aboutClose.x, aboutClose.y);
    UIA_CommandEvent options{PlayerEditor::COMMAND_OPTIONS};
    UIA_CommandEvent about{PlayerEditor::COMMAND_ABOUT};
    // The call comes back once the Options dialog has closed, and only then is the About command
    // sent. One queue therefore serves both dialogs: its first click closes Options and its second
    // closes About.
    editor.HandleEvent(UIA_Event::COMMAND, &options);
    editor.HandleEvent(UIA_Event::COMMAND, &about);
    EXPECT_FALSE(user.EndedAStuckDialog());
    EXPECT_FALSE(user.StepsLeft());
    EXPECT_EQ(user.Titles(), (std::vector<std::string>{"Options", "About Quaverly"}));
}

} // namespace
