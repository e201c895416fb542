// The player's editor: the default multi at the first engine refresh of a
// player switched on as a host does it (with the editor installed in the
// plug-in), the computer keyboard as note input, the function keys, and
// the editor lock held by another thread.

#include "VODivevoUI/Forms/PlayerEditor.h"

#include "VODivevoUI/Forms/PlayerUI.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/content/Settings.h"
#include "engine/core/DefaultInstrument.h"
#include "engine/core/Engine.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "engine/model/Program.h"
#include "engine/script/ScriptProgram.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "plugin/PlayerPlugin.h"
#include "plugin/PlayerUIHooks.h"
#include "plugin/ShellEditor.h"
#include "plugin/ShellPlugin.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/engine/core/NoteThroughEngine.h"
#include "tests/VODivevoUI/HeldEditorLock.h"
#include "tests/VODivevoUI/ModalDialogUser.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using plugintest::TestHost;

// Tests that count samples derive from this rate: the three seconds of silence after a load are 3
// * 44100 = 132300 samples.
constexpr float RATE = 44100.0f;

Path NativePath(const fs::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

// The player's user interface installed in the plug-in library for one
// test, the previous hooks back afterwards.
class InstalledPlayerUI
{
public:
    // The initializer saves the hooks before the body installs the player's. In the other order
    // the destructor would put the player's own hooks back and they would leak into later tests.
    InstalledPlayerUI() : previous(GetPlayerUIHooks()) { InstallPlayerUI(); }
    ~InstalledPlayerUI() { SetPlayerUIHooks(previous); }

private:
    PlayerUIHooks previous;
};

// Points the content directory at a temporary folder, so the default multi is whatever the test
// puts there. A test that needs a multi calls WriteMulti before SwitchOn, since switching on
// already triggers the first load; the other helpers need the player that SwitchOn creates.
class DefaultMulti : public testing::Test
{
protected:
    // Settings are global to the process, so the old directory is kept for TearDown. The Default
    // folder is created but left empty, which is the state the "Missing" failure case relies on.
    void SetUp() override
    {
        previousContent = Settings::Values().contentDir;
        fs::create_directories(dir / "Content" / "Default");
        Settings::Values().contentDir = (dir / "Content").string() + "/";
    }
    void TearDown() override
    {
        // The player goes first, while the settings still name the temporary content it was opened
        // with and the host and hooks are still alive.
        player.reset();
        Settings::Values().contentDir = previousContent;
    }

    // A multi of one instrument, "Piano" on slot 0, with one titled multi
    // script, saved with its sample as the content's GM.zqm.
    void WriteMulti()
    {
        // A separate engine builds the file, so nothing of it is shared with the player under
        // test; the multi reaches the player through the disk alone.
        Engine maker;
        maker.SetSampleRate(RATE);
        const fs::path wav = dir.WriteFile("tone.wav", testsupport::WavFloat32(1, 44100, enginetest::Sine()));
        // A fatal assertion ends just this helper, not the calling test, which then goes on
        // without a multi file and fails at its own checks.
        ASSERT_TRUE(enginetest::InstallSineProgram(maker, NativePath(wav)));
        maker.rack.GetProgram(0)->name = String("Piano");
        // Script slot 1, not 0: the load test looks for the compiled program, the description and
        // the single ui_button at this same index, so a script that came back in another slot
        // would be noticed.
        ScriptSource& script = maker.rack.multiScripts[1];
        script.sourceText = String("on init\ndeclare ui_button $On\nend on\n");
        script.description = String("Master Control");
        script.rebuildPending = 1;
        maker.RebuildMultiScripts();
        PatchSaveOptions options;
        options.mode = 1;
        ASSERT_EQ(maker.SavePatch(-1, NativePath(dir / "Content" / "Default" / "GM.zqm"), Path(), options, true), 0);
    }

    // The player as a host switches it on: rate, open (the editor), block
    // size, resume (the first activation attaches the editor and asks it
    // for a refresh). The message boxes it shows.
    std::vector<std::string> SwitchOn()
    {
        std::vector<std::string> boxes;
        // Answers each box at once with its first button, or NONE if it has no buttons, so no box
        // can hold up the test, and keeps the text for the caller. The responder ends with this
        // function; a box shown later needs another one.
        platform::ScopedMessageBoxResponder responder([&boxes](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons.front();
        });
        player = std::make_unique<PlayerPlugin>(TestHost::Callback);
        ShellPlugin* effect = player->GetEffect();
        EXPECT_NE(effect, nullptr);
        if (effect == nullptr)
            return boxes;
        effect->SetSampleRate(RATE);
        EXPECT_TRUE(player->Open(nullptr));
        effect->SetBlockSize(512);
        // By the time this returns, the first refresh has run and the default multi has been
        // loaded or has failed, so callers can check the rack right away.
        effect->Resume();
        return boxes;
    }

    Engine& TheEngine() const { return *player->GetEngine(); }
    PlayerEditor* Editor() const
    {
        // Gives null when the plug-in's editor service is of another type, which the tests check
        // before using the result.
        return dynamic_cast<PlayerEditor*>(player->GetEffect()->GetShellEditor()->GetService());
    }

    std::string ProgramName(int32_t slot) const
    {
        // Programs are addressed in steps of 128 per slot, so slot 9 is index 1152. An empty slot
        // gives an empty string, which lets a test tell "no program" from a wrong name.
        if (!TheEngine().ProgramExists(slot * 128))
            return "";
        String name;
        TheEngine().GetProgramName(name, slot * 128);
        return name.CStr();
    }

    static bool Shows(const std::vector<std::string>& boxes, const char* text)
    {
        // Compares whole texts: a box that merely contains the message does not count.
        return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
    }

    // Declared before the player, so the hooks are still installed when the player is destroyed,
    // even without the reset in TearDown.
    InstalledPlayerUI installed;
    TestHost host;
    testsupport::TempDir dir;
    std::string previousContent;
    std::unique_ptr<PlayerPlugin> player;
};

TEST_F(DefaultMulti, TheFirstRefreshLoadsTheContentsGMMultiAsTheEnginesMulti)
{
    WriteMulti();
    const std::vector<std::string> boxes = SwitchOn();
    EXPECT_FALSE(Shows(boxes, PlayerUIModel::DEFAULT_MULTI_ERROR));
    PlayerEditor* editor = Editor();
    ASSERT_NE(editor, nullptr) << "the plug-in shows the player's editor";
    EXPECT_EQ(editor->GetEngine(), &TheEngine());
    EXPECT_EQ(TheEngine().GetUiService(), editor);

    EXPECT_EQ(ProgramName(0), "Piano");
    EXPECT_EQ(ProgramName(1), "") << "the multi replaced the built-in instrument on every channel";
    EXPECT_STREQ(TheEngine().rack.name.CStr(), "") << "a default multi has no name";
    ASSERT_NE(TheEngine().rack.multiScriptPrograms[1], nullptr);
    EXPECT_STREQ(TheEngine().rack.multiScripts[1].description.CStr(), "Master Control");
    // The count of 1 is the one ui_button declared in the script that WriteMulti saved.
    EXPECT_EQ(TheEngine().GetScriptUiControlCount(-1, 1, 0), 1);
    // The output stays silent for three seconds after the load.
    EXPECT_EQ(player->GetSilenceCountdown(), static_cast<uint32_t>(3 * RATE));
    EXPECT_EQ(TheEngine().rack.editedProgram, 0) << "channel 0 is selected";

    // Later refreshes do not load again.
    TheEngine().rack.GetProgram(0)->name = String("Changed");
    // The changed name is the marker: a second load would read the file again and bring back
    // "Piano".
    TheEngine().RequestRefresh();
    EXPECT_EQ(ProgramName(0), "Changed");
}

// A service that notes the player's silence countdown each time the
// engine takes the editor lock, that is while a load changes the rack.
class CountdownProbe : public HeadlessEditorWindow
{
public:
    explicit CountdownProbe(const PlayerPlugin& player) : player(player) {}
    void LockEditor(bool locked) override
    {
        // Notes the countdown on taking the lock, not on releasing it, then passes both calls on
        // so that the headless window behaves as usual.
        if (locked)
            seen.push_back(player.GetSilenceCountdown());
        HeadlessEditorWindow::LockEditor(locked);
    }

    const PlayerPlugin& player;
    std::vector<uint32_t> seen;
};

TEST_F(DefaultMulti, ALoadKeepsTheOutputSilentUntilItEndsThenForThreeSeconds)
{
    WriteMulti();
    SwitchOn();
    PlayerEditor* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // Switching on has already left a three second countdown. Clearing it makes sure that the
    // values seen below come from this load.
    player->SetSilenceCountdown(0);

    CountdownProbe probe(*player);
    TheEngine().DetachUiService(false);
    // The probe takes the editor's place as the engine's service, while the load is still started
    // through the editor's own model.
    TheEngine().AttachUiService(&probe);
    const bool loaded = editor->GetModel()->LoadMulti("GM", true);
    TheEngine().DetachUiService(false);
    // The editor must be back before the probe goes out of scope at the end of the test, or the
    // engine would be left with a pointer to a destroyed service.
    TheEngine().AttachUiService(editor);

    EXPECT_TRUE(loaded);
    // With no entries the loop below would check nothing and pass, so at least one lock is
    // required first.
    ASSERT_FALSE(probe.seen.empty()) << "the load took the editor lock";
    for (uint32_t countdown : probe.seen)
        EXPECT_EQ(countdown, PlayerPlugin::SILENCE_UNTIL_SET);
    EXPECT_EQ(player->GetSilenceCountdown(), static_cast<uint32_t>(3.0 * RATE));
}

struct Failure
{
    // Becomes the last part of the test's name, so it may hold letters, digits and underscores
    // only.
    const char* name;
    const char* bytes; // null: no file
};

class DefaultMultiFailure : public DefaultMulti, public testing::WithParamInterface<Failure>
{
};

TEST_P(DefaultMultiFailure, ShowsTheErrorAndTheBuiltInInstrumentPlays)
{
    if (GetParam().bytes != nullptr)
        dir.WriteFile("Content/Default/GM.zqm", GetParam().bytes);
    const std::vector<std::string> boxes = SwitchOn();
    EXPECT_TRUE(Shows(boxes, PlayerUIModel::DEFAULT_MULTI_ERROR));
    // Samples several slots because the built-in instrument sits on more than the first one,
    // unlike the saved multi, which leaves slot 1 empty.
    for (int32_t slot : {0, 9, 15})
        EXPECT_EQ(ProgramName(slot), defaultinstrument::NAME) << slot;

    // Asked again, the load fails the same way and the instrument stays.
    PlayerEditor* editor = Editor();
    ASSERT_NE(editor, nullptr);
    std::vector<std::string> again;
    // The responder inside SwitchOn is gone by now, so the second attempt needs its own. It
    // collects into a new list, so the first error cannot satisfy the check below.
    platform::ScopedMessageBoxResponder responder([&again](const platform::MessageBoxRequest& box) {
        again.push_back(box.text);
        return platform::BoxButton::NONE;
    });
    EXPECT_FALSE(editor->GetModel()->LoadDefaultMulti());
    EXPECT_TRUE(Shows(again, PlayerUIModel::DEFAULT_MULTI_ERROR));
    EXPECT_EQ(ProgramName(0), defaultinstrument::NAME);
}

INSTANTIATE_TEST_SUITE_P(Content, DefaultMultiFailure,
                         testing::Values(Failure{"Missing", nullptr}, Failure{"NotAPatch", "this is no multi"}),
                         [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

// An editor attached to an engine, without the plug-in around it.
class EditorOnEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        // The dialogs the editor opens need the library's controls and the
        // player's forms, also when this suite runs alone.
        static const bool registered = [] {
            // Initializing a function's static runs once per process, so the types are registered
            // by the first SetUp and skipped by the later ones.
            Kelt_RegisterControlTypes();
            RegisterPlayerForms();
            return true;
        }();
        (void)registered;
        engine.SetSampleRate(44100);
        editor.AttachEngine(&engine);
    }

    // The injected MIDI entries in use: (message, value) pairs in table order.
    std::vector<std::pair<int32_t, int32_t>> Posted() const
    {
        // An entry with a negative message is free and is skipped. For notes the pair reads as
        // note and velocity, with velocity 0 for the release.
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const InjectedMidiMessage& entry : engine.injectedMidi)
            if (entry.message.load() >= 0)
                out.emplace_back(entry.message.load(), entry.value);
        return out;
    }
    void ClearPosted()
    {
        // Frees the entries by their message alone; the old values stay behind but Posted no
        // longer reports them.
        for (InjectedMidiMessage& entry : engine.injectedMidi)
            entry.message.store(-1);
    }

    bool KeyDown(uint32_t position, uint32_t modifiers, bool firstPress = true)
    {
        // The first field carries the key together with its modifier bits, the second the bare
        // key. The last is 1 for a real press and 0 for auto-repeat.
        UIA_KeyDownEvent key{position | modifiers, position, static_cast<uint8_t>(firstPress ? 1 : 0)};
        return editor.HandleEvent(UIA_Event::KEY_DOWN, &key);
    }
    bool KeyUp(uint32_t position, uint32_t modifiers)
    {
        UIA_KeyUpEvent key{position | modifiers, position};
        return editor.HandleEvent(UIA_Event::KEY_UP, &key);
    }
    void Tick()
    {
        UIA_TimerEvent timer{};
        editor.HandleEvent(UIA_Event::TIMER, &timer);
    }

    // Declared before the editor, so the editor is destroyed first, while the engine it is
    // attached to still exists.
    Engine engine;
    PlayerEditor editor;
};

constexpr uint32_t SHIFT = UIA_Modifier::SHIFT;
constexpr uint32_t CTRL = UIA_Modifier::CTRL;
constexpr uint32_t ALT = UIA_Modifier::ALT;

TEST_F(EditorOnEngine, ComputerKeysPlayNotesOnTheSelectedChannel)
{
    struct Case
    {
        uint32_t position;
        uint32_t modifiers;
        int32_t note; // -1: nothing
    };
    // Modifiers change the note of a key: 81 gives 72 with Shift, 24 with Shift and Ctrl, 48 with
    // Alt, and nothing with Ctrl alone.
    const Case cases[] = {{90, 0, 36},          {81, SHIFT, 72}, {81, SHIFT | CTRL, 24}, {81, CTRL, -1},
                          {81, ALT, 48},        {8, 0, 67},      {17, SHIFT, 76},        {15, 0, 48},
                          {65, 0, -1} /* A */, {300, 0, -1}};
    for (const Case& c : cases)
    {
        ClearPosted();
        KeyDown(c.position, c.modifiers);
        // Read between press and release to tell the two apart. For key 90 this holds (36, 100),
        // and after the release the table holds (36, 100) and (36, 0).
        const auto down = Posted();
        KeyUp(c.position, c.modifiers);
        const auto all = Posted();
        if (c.note < 0)
        {
            EXPECT_TRUE(all.empty()) << c.position;
            continue;
        }
        ASSERT_EQ(down.size(), 1u) << c.position;
        EXPECT_EQ(down[0], std::make_pair(c.note, 100)) << c.position;
        ASSERT_EQ(all.size(), 2u) << c.position;
        EXPECT_EQ(all[1], std::make_pair(c.note, 0)) << c.position;
    }
}

TEST_F(EditorOnEngine, AutoRepeatPlaysNothingAndTheReleaseEndsTheNoteThePressStarted)
{
    KeyDown(90, 0);
    KeyDown(90, 0, false);
    EXPECT_EQ(Posted().size(), 1u) << "auto-repeat";
    // Shift pressed and channel 3 selected before the release: the note of
    // the press ends, on the program of the press.
    editor.GetModel()->SelectChannel(3, false);
    KeyUp(90, SHIFT);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], std::make_pair(36, 0));
    // Entry 0 is the press and entry 1 the release. Equal channels show that selecting channel 3
    // in between did not redirect the release.
    EXPECT_EQ(engine.injectedMidi[1].channel, engine.injectedMidi[0].channel);
    // A second release sends nothing more.
    KeyUp(90, 0);
    EXPECT_EQ(Posted().size(), 2u);
}

TEST_F(EditorOnEngine, TheKeyVelocityComesFromTheSetting)
{
    const int32_t previous = Settings::Values().kbForMIDIVelo;
    Settings::Values().kbForMIDIVelo = 77;
    KeyDown(90, 0);
    // Restored before the first assertion, so a failure cannot leave the changed velocity to other
    // tests.
    Settings::Values().kbForMIDIVelo = previous;
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0].second, 77);
}

TEST_F(EditorOnEngine, FunctionKeysSwitchViewsAndStepTheBrowser)
{
    PlayerUIModel& model = *editor.GetModel();
    KeyDown(PlayerEditor::KEY_F3, 0);
    EXPECT_EQ(model.GetViewMode(), 1);
    KeyDown(PlayerEditor::KEY_F1, 0);
    EXPECT_EQ(model.GetViewMode(), 0);
    // F2 steps through three modes starting from 0; the third press wraps from 2 to 0 and the
    // fourth shows that the cycle goes on.
    const int32_t expected[] = {1, 2, 0, 1};
    for (int32_t mode : expected)
    {
        KeyDown(PlayerEditor::KEY_F2, 0);
        EXPECT_EQ(model.GetBrowserMode(), mode);
    }
    EXPECT_TRUE(Posted().empty()) << "function keys play nothing";
}

// A control that takes typed input and answers no key, so that every key
// also reaches the editor's own handling.
class TypingControl : public Control_Kelt
{
public:
    TypingControl() { rect = GP_Rect{0, 0, 50, 20}; }
    bool OnEvent(uint32_t id, void* param) override
    {
        if (id == UIA_Event::KEY_DOWN || id == UIA_Event::KEY_UP)
        {
            ++keys;
            // Returning false leaves the key unanswered, so silence in the test comes from the
            // editor's own check for a typing control and not from the field swallowing the key.
            return false;
        }
        return Control_Kelt::OnEvent(id, param);
    }

    int32_t keys = 0;
};

TEST_F(EditorOnEngine, WhileAControlTakesTypedInputKeysPlayNothingAndFunctionKeysWait)
{
    auto* form = new Form_Kelt;
    form->SetSize(GP_Size{50, 20});
    auto* field = new TypingControl;
    form->AddControl(field);
    form->OnLoaded();
    editor.AppendForm(form, true);
    editor.SetKeyControl(field, true);
    ASSERT_TRUE(editor.HasKeyboardControl());

    KeyDown(90, 0);
    KeyUp(90, 0);
    KeyDown(81, SHIFT);
    KeyDown(PlayerEditor::KEY_F3, 0);
    KeyDown(PlayerEditor::KEY_F2, 0);
    EXPECT_GT(field->keys, 0) << "the keys went to the field";
    EXPECT_TRUE(Posted().empty()) << "typing plays no notes";
    EXPECT_EQ(editor.GetModel()->GetViewMode(), 0);
    EXPECT_EQ(editor.GetModel()->GetBrowserMode(), 0);

    // The field done, the same keys play and switch again.
    editor.SetKeyControl(field, false);
    KeyDown(90, 0);
    KeyDown(PlayerEditor::KEY_F3, 0);
    EXPECT_EQ(Posted().size(), 1u);
    EXPECT_EQ(editor.GetModel()->GetViewMode(), 1);
    // Taken out of the editor before it is deleted, so that the editor is not left with a pointer
    // to a dead form.
    editor.RemoveForm(form);
    delete form;
}

// A form with one control over its whole area that counts the mouse events
// it gets.
class ClickCounter : public Control_Kelt
{
public:
    explicit ClickCounter(int32_t& clicks) : clicks(clicks) { rect = GP_Rect{0, 0, 100, 100}; }
    bool OnEvent(uint32_t id, void* param) override
    {
        if (id == UIA_Event::MOUSE_BUTTON)
        {
            ++clicks;
            return true;
        }
        return Control_Kelt::OnEvent(id, param);
    }

private:
    int32_t& clicks;
};

TEST_F(EditorOnEngine, WhileTheLockIsHeldElsewhereClicksAreDroppedAndRefreshesWait)
{
    int32_t clicks = 0;
    auto* form = new Form_Kelt;
    form->SetSize(GP_Size{100, 100});
    form->AddControl(new ClickCounter(clicks));
    form->OnLoaded();
    editor.AppendForm(form, true);

    // The form's place in the window is up to the editor, so the click is aimed 10 pixels inside
    // the rectangle it was actually given.
    const FormStack_Kelt::Entry* entry = editor.FindEntry(form);
    ASSERT_NE(entry, nullptr);
    UIA_MouseButtonEvent click{entry->rect.left + 10, entry->rect.top + 10, 0, 1, 1};
    editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &click);
    // Proves that the click hits while the lock is free; otherwise a missed target would look like
    // a dropped click below.
    ASSERT_EQ(clicks, 1);

    editortest::HeldEditorLock held(editor);

    editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &click);
    EXPECT_EQ(clicks, 1) << "the click does not reach the forms";
    editor.Refresh();
    EXPECT_TRUE(editor.IsRefreshPending());
    {
        // The Options and About commands still open their dialogs.
        dialogtest::DialogWindowSystem windows;
        ASSERT_TRUE(windows.IsReady());
        dialogtest::ModalDialogUser user;
        // Both answers are queued before the commands are sent, because a command returns only
        // after its modal dialog has ended. The first closes Options, the second About.
        for (int32_t i = 0; i < 2; ++i)
            user.Then([](platform::WindowHandle dialog) { platform::EndDialog(dialog, 1); });
        UIA_CommandEvent options{PlayerEditor::COMMAND_OPTIONS};
        UIA_CommandEvent about{PlayerEditor::COMMAND_ABOUT};
        editor.HandleEvent(UIA_Event::COMMAND, &options);
        editor.HandleEvent(UIA_Event::COMMAND, &about);
        EXPECT_EQ(user.Titles(), (std::vector<std::string>{"Options", "About Quaverly"}));
    }
    // Computer-keyboard notes still play; the function keys wait.
    KeyDown(90, 0);
    EXPECT_EQ(Posted().size(), 1u);
    KeyDown(PlayerEditor::KEY_F3, 0);
    EXPECT_EQ(editor.GetModel()->GetViewMode(), 0);
    Tick();
    EXPECT_TRUE(editor.IsRefreshPending()) << "still busy at this tick";

    held.Release();
    Tick();
    EXPECT_FALSE(editor.IsRefreshPending()) << "the next free tick runs the refresh";
    editor.HandleEvent(UIA_Event::MOUSE_BUTTON, &click);
    // One click from before the lock and one from now. A count of 3 would mean that the click made
    // under the lock had been kept and delivered late.
    EXPECT_EQ(clicks, 2);
    editor.RemoveForm(form);
    delete form;
}

TEST_F(EditorOnEngine, TasksRunInlineWithTheTaskFlagSet)
{
    struct Record
    {
        PlayerUIModel* model;
        bool sawRunning = false;
    } record{editor.GetModel()};
    // The record lives on this stack frame and is read right after the call, which works because
    // the task has finished when RunTask returns.
    editor.RunTask(
        [](TaskProgress*, void* data) -> int32_t {
            auto* r = static_cast<Record*>(data);
            r->sawRunning = r->model->IsTaskRunning();
            return 0;
        },
        &record);
    EXPECT_TRUE(record.sawRunning);
    EXPECT_FALSE(editor.GetModel()->IsTaskRunning());
}

} // namespace
