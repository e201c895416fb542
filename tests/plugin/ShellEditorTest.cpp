// The shell editor's window events (layout, timer, paint) and the host input
// hooks with their settings.

#include "tests/plugin/EditorFixture.h"
#include "tests/plugin/StartedModule.h"

#include "engine/content/Settings.h"
#include "plugin/ShellEditor.h"
#include "tests/plugin/RecordingEditor.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Timer.h"

#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Input.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
namespace vst = platform::vst;
using namespace plugintest;
using plugintest::RecordingEditor;

// Two effects with a shell editor each, and the two hook settings as a test
// sets them (put back afterwards).
class ShellEditors : public EditorWindows
{
protected:
    // The base fixture comes first, since windows and editors rely on what it sets up. The
    // settings are read before a test can change them, and the effects are made before the
    // editors, which take an effect pointer.
    void SetUp() override
    {
        EditorWindows::SetUp();
        savedKeyboard = Settings::Values().catchHostKeyboard;
        savedWheel = Settings::Values().catchHostMouseWheel;
        for (auto& e : effects)
            e = std::make_unique<BareEffect>();
        for (size_t i = 0; i < 2; ++i)
            editors[i] = new ShellEditor(effects[i].get(), nullptr);
    }
    // Undoes SetUp in the opposite order: the effects go while the base fixture is still up, then
    // the two settings get their old values back, and the base is torn down last. The settings are
    // shared by the whole process, so a value left behind would reach later tests.
    void TearDown() override
    {
        for (auto& e : effects)
            e.reset();
        Settings::Values().catchHostKeyboard = savedKeyboard;
        Settings::Values().catchHostMouseWheel = savedWheel;
        EditorWindows::TearDown();
    }

    // Tests call this before opening an editor, because the hooks are chosen from the settings at
    // the time of opening.
    void Catch(bool keyboard, bool wheel)
    {
        Settings::Values().catchHostKeyboard = keyboard;
        Settings::Values().catchHostMouseWheel = wheel;
    }
    RecordingEditor& Content(int i) { return *RecordingContent(editors[i]); }
    // Counts over the whole recording, which is not cleared between steps. Expected numbers
    // therefore add up within a test: a second key press is checked as 2, not 1.
    int Count(int i, uint32_t id)
    {
        int n = 0;
        for (const RecordingEditor::Event& e : Content(i).GetEvents())
            n += e.id == id ? 1 : 0;
        return n;
    }

    // Constructed with the fixture, so it is already in force when SetUp makes the editors.
    // Content() depends on that to find a recording content in them.
    ScopedRecordingEditors recording;
    std::unique_ptr<BareEffect> effects[2];
    ShellEditor* editors[2] = {};
    bool savedKeyboard = true;
    bool savedWheel = false;
};
} // namespace

TEST_F(ShellEditors, TwoEditorsInstallTheHooksOnceAndClosingBothRemovesThem)
{
    Catch(true, true);
    HostWindow(0x10);
    HostWindow(0x20);
    // Both editors are listed from construction on, before either has a window. The open window
    // count below is a separate number.
    EXPECT_EQ(ShellEditor::GetEditors().size(), 2u);
    editors[0]->Open(NativeParent(0x10));
    editors[1]->Open(NativeParent(0x20));
    EXPECT_EQ(ShellEditor::GetOpenWindowCount(), 2);
    EXPECT_TRUE(ShellEditor::AreHostHooksInstalled());
    EXPECT_EQ(platform::CountHooks(platform::WH_KEYBOARD), 1);
    EXPECT_EQ(platform::CountHooks(platform::WH_MOUSE_LL), 1);
    // Closing the first of two must leave the hooks in place; they go with the last window.
    editors[0]->Close();
    EXPECT_TRUE(ShellEditor::AreHostHooksInstalled()) << "one window is still open";
    EXPECT_EQ(platform::CountHooks(platform::WH_KEYBOARD), 1);
    editors[1]->Close();
    EXPECT_FALSE(ShellEditor::AreHostHooksInstalled());
    EXPECT_EQ(platform::CountHooks(platform::WH_KEYBOARD), 0);
    EXPECT_EQ(platform::CountHooks(platform::WH_MOUSE_LL), 0);
    EXPECT_EQ(ShellEditor::GetOpenWindowCount(), 0);
}

TEST_F(ShellEditors, ADestroyWithoutACreateKeepsTheCountAtZero)
{
    uint32_t nothing = 0;
    // The destroy event is sent by hand to an editor that was never opened. The payload is a
    // dummy.
    editors[0]->OnWindowEvent(UIA_Event::WINDOW_DESTROYED, &nothing);
    EXPECT_EQ(ShellEditor::GetOpenWindowCount(), 0);
    EXPECT_FALSE(ShellEditor::AreHostHooksInstalled());
    HostWindow(0x10);
    editors[0]->Open(NativeParent(0x10));
    // Had the count dropped to -1, this open would bring it to 0 instead of 1, and the hooks would
    // be out of step with the windows.
    EXPECT_EQ(ShellEditor::GetOpenWindowCount(), 1) << "the count was not driven below zero";
}

TEST_F(ShellEditors, EachSettingDecidesItsHook)
{
    struct Case
    {
        bool keyboard, wheel;
        int keyboardHooks, wheelHooks;
    };
    // The case with both settings on is covered by the two-editor test above.
    for (const Case& c : {Case{true, false, 1, 0}, Case{false, true, 0, 1}, Case{false, false, 0, 0}})
    {
        Catch(c.keyboard, c.wheel);
        HostWindow(0x10);
        editors[0]->Open(NativeParent(0x10));
        // The flag tells that the install step has run, not that a hook exists: in the third case
        // it is true with 0 hooks of either kind.
        EXPECT_TRUE(ShellEditor::AreHostHooksInstalled()) << "installed also when no hook is wanted";
        EXPECT_EQ(platform::CountHooks(platform::WH_KEYBOARD), c.keyboardHooks);
        EXPECT_EQ(platform::CountHooks(platform::WH_MOUSE_LL), c.wheelHooks);
        // Closing the last window takes the hooks out, so the next case installs afresh from its
        // own settings.
        editors[0]->Close();
    }
}

TEST_F(ShellEditors, AKeyTakenAsKeyDownGivesNoCharacterToAnyEditor)
{
    Catch(true, false);
    const platform::WindowHandle host = HostWindow(0x10);
    // Both editors open in the same host window. With the focus on that window, both count as
    // inside it and both are served by the keyboard hook.
    editors[0]->Open(NativeParent(0x10));
    editors[1]->Open(NativeParent(0x10));
    platform::SetFocus(host);

    platform::InjectKey('A', 30, false, true);
    platform::DispatchPendingMessages();
    for (int i : {0, 1})
    {
        EXPECT_EQ(Count(i, UIA_Event::KEY_DOWN), 1) << i;
        EXPECT_EQ(Count(i, UIA_Event::CHARACTER), 1) << i << ": nobody took the key";
    }
    // Only the first editor takes the key. The second still sees the key down, but the character
    // is withheld from both, so the character counts stay at 1 from the 'A' before.
    Content(0).SetTakesKeys(true);
    platform::InjectKey('B', 48, false, true);
    platform::DispatchPendingMessages();
    for (int i : {0, 1})
    {
        EXPECT_EQ(Count(i, UIA_Event::KEY_DOWN), 2) << i << ": every editor inside the focus gets the key";
        EXPECT_EQ(Count(i, UIA_Event::CHARACTER), 1) << i;
    }
    // The 'B' from above was never released, so this press counts as a repeat. The release on the
    // next line ends it.
    platform::InjectKey('B', 48, false, true); // held: repeats
    platform::InjectKey('B', 48, false, false);
    platform::DispatchPendingMessages();
    const auto& events = Content(1).GetEvents();
    // Guards the index below: the last two events should be the repeated press and then the
    // release.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].extra, 0u) << "an auto-repeated press comes with first press clear";
    EXPECT_EQ(events.back().id, UIA_Event::KEY_UP);
    EXPECT_EQ(events.back().code, 66u);
}

TEST_F(ShellEditors, TheWheelHookServesEditorsInsideTheFocusedWindowOnly)
{
    Catch(false, true);
    const platform::WindowHandle host = HostWindow(0x10);
    editors[0]->Open(NativeParent(0x10));
    const platform::WindowHandle window = editors[0]->GetWindowListener().GetHandle();
    platform::SetFocus(host);
    // The wheel is injected in screen coordinates, so the client point (10, 20) is converted
    // first. The editor should report it as client coordinates again.
    platform::Point at{10, 20};
    platform::ClientToScreen(window, at);
    platform::InjectMouseWheel(at.x, at.y, 120);
    // Checked before any message is dispatched, so the event can only have come through the hook.
    ASSERT_EQ(Count(0, UIA_Event::MOUSE_WHEEL), 1) << "taken by the hook at once";
    const RecordingEditor::Event first = Content(0).GetEvents().back();
    // The wheel distance travels in the event's code, and the cast lets it share one signed vector
    // with the position.
    EXPECT_EQ((std::vector<int32_t>{first.x, first.y, static_cast<int32_t>(first.code)}),
              (std::vector<int32_t>{10, 20, 120}));
    platform::DispatchPendingMessages();
    EXPECT_EQ(Count(0, UIA_Event::MOUSE_WHEEL), 1) << "and swallowed";

    platform::SetFocus(window); // the editor's own window has the focus: its own messages bring the wheel
    platform::InjectMouseWheel(at.x, at.y, -120);
    // Still 1 right after the injection: this time the hook leaves the wheel alone, and the count
    // rises to 2 once the messages are dispatched.
    EXPECT_EQ(Count(0, UIA_Event::MOUSE_WHEEL), 1);
    platform::DispatchPendingMessages();
    EXPECT_EQ(Count(0, UIA_Event::MOUSE_WHEEL), 2);
}

TEST_F(ShellEditors, PaintBlitsThenDrawsOverWithoutTheContentsHandler)
{
    HostWindow(0x10);
    editors[0]->Open(NativeParent(0x10));
    // The paint arrives as a window message, so nothing is drawn until this call.
    platform::DispatchPendingMessages();
    EXPECT_EQ(Content(0).GetDrawOverCount(), 1);
    EXPECT_EQ(Content(0).GetDrawOverDepth(), 1) << "drawn over while painting";
    EXPECT_EQ(Content(0).GetBusyDepth(), 0);
    // The window paints from the content's surface by itself; the content's event handler must not
    // see a paint event.
    EXPECT_EQ(Count(0, UIA_Event::PAINT), 0);
    const platform::ScreenImage* image =
        platform::GetHeadlessBackend().Image(editors[0]->GetWindowListener().GetHandle());
    ASSERT_NE(image, nullptr);
    // Two points far apart are compared, so a blit of just one region would not pass.
    EXPECT_EQ(image->At(30, 330), Content(0).GetSurface().Pixel(30, 330));
    EXPECT_EQ(image->At(600, 10), Content(0).GetSurface().Pixel(600, 10));
}

// Uses a module started through its entry point instead of the fixture, because the timer belongs
// to the module's application. Without the fixture, the test resets the window system itself,
// before and after.
TEST(ShellEditorInstance, TheWindowsTimerTicksTheContentUntilTheWindowCloses)
{
    platform::ResetWindowSystem();
    ScopedRecordingEditors recording;
    StartedModule module;
    ASSERT_TRUE(module.IsStarted());
    vst::AEffect* effect = module.NewInstance();
    ASSERT_NE(effect, nullptr);
    ShellEditor* editor = StartedModule::Shell(effect)->GetShellEditor();
    ASSERT_NE(editor, nullptr);
    UIA_Application* app = UIA_GetApplication();
    ASSERT_NE(app, nullptr);
    {
        // Time moves only through Advance inside this block, so the tick counts do not depend on
        // the speed of the machine.
        platform::ScopedVirtualClock clock;
        vst::ERect* rect = nullptr;
        ASSERT_EQ(effect->dispatcher(effect, vst::effEditGetRect, 0, 0, &rect, 0.0f), 1);
        HostWindow(0x99);
        ASSERT_EQ(effect->dispatcher(effect, vst::effEditOpen, 0, 0, NativeParent(0x99), 0.0f), 1);
        UIA_TimerEntry* timer = editor->GetTimer();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->orderKey, -10);
        EXPECT_EQ(timer->periodMs, app->GetTickPeriod()) << "period 0: the application's tick";
        EXPECT_EQ(timer->receiver, &editor->GetWindowListener());
        // Each round moves the clock by 40 ms and then lets the host's idle call run the due
        // timer: three rounds, three ticks.
        for (int i = 0; i < 3; ++i)
        {
            clock.Advance(40);
            effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        }
        EXPECT_EQ(RecordingContent(editor)->GetTicks(), 3);
        // This closes the editor window, not the instance, so the content is still there to be
        // asked for its tick count below.
        effect->dispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->GetTimer(), nullptr);
        EXPECT_EQ(app->GetFirstTimer(), nullptr) << "the timer stopped with the window";
        // 200 ms would be enough for five more rounds of 40 ms; the count must stay at 3.
        clock.Advance(200);
        effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(RecordingContent(editor)->GetTicks(), 3);
    }
    EXPECT_EQ(platform::CountHooks(platform::WH_KEYBOARD), 0);
    StartedModule::CloseInstance(effect);
    platform::ResetWindowSystem();
}
