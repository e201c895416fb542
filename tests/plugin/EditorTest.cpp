// The editor base's paced idle, the plug-in editor's rectangle, opening and
// closing, the frame's keys, wheel and drawing, and the frame's lifetime.

#include "tests/plugin/EditorFixture.h"

#include "plugin/EditorFrame.h"
#include "tests/plugin/RecordingEditor.h"
#include "uia/src/UIA_Events.h"

#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace plugintest
{

// One state for the whole program; the fixture replaces it before and after each test, so neither
// counts nor the onIdle hook leak into the next one.
EditorHostCalls& EditorHost()
{
    static EditorHostCalls calls;
    return calls;
}

// Plays the host: it reports version 2400, counts idle calls and then runs the test's hook, and
// answers 0 to other opcodes. The hook may call back into the editor while the editor is still
// inside its own call.
intptr_t EditorHostCallback(platform::vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    namespace vst = platform::vst;
    if (opcode == vst::audioMasterVersion)
        return 2400;
    if (opcode == vst::audioMasterIdle)
    {
        ++EditorHost().idles;
        if (EditorHost().onIdle)
            EditorHost().onIdle();
    }
    return 0;
}

} // namespace plugintest

namespace
{
namespace vst = platform::vst;
using namespace plugintest;
using plugintest::RecordingEditor;

// A plug-in editor over the player's placeholder content that counts its hooks.
class CountingEditor : public PluginEditor
{
public:
    // The 7 is handed to the base class and comes back from GetValue.
    explicit CountingEditor(PluginBase* effect) : PluginEditor(effect, 7, new RecordingEditor) {}
    void CreateContent() override { ++contents; }
    void OnOpened() override { ++opened; }
    // Counts first and then lets the base class do its own closing work.
    void OnClosing() override
    {
        ++closings;
        PluginEditor::OnClosing();
    }
    void Update() override { ++updates; }
    // The cast holds because the constructor installs a RecordingEditor as the content.
    RecordingEditor& Content() { return *static_cast<RecordingEditor*>(GetFormWindow()); }

    int contents = 0;
    int opened = 0;
    int closings = 0;
    int updates = 0;
};

class Editor : public EditorWindows
{
protected:
    void SetUp() override
    {
        EditorWindows::SetUp();
        effect = std::make_unique<BareEffect>();
        editor = new CountingEditor(effect.get()); // the effect owns it
    }
    void TearDown() override
    {
        // The editor goes with its effect, and must do so before the base fixture resets the
        // window system and shuts the application layer down.
        effect.reset();
        EditorWindows::TearDown();
    }

    // Adopts a host window under the given id before Open, which finds it by that id. Returns the
    // host so that a test can compare parents.
    platform::WindowHandle OpenIn(uint64_t nativeId)
    {
        const platform::WindowHandle host = HostWindow(nativeId);
        EXPECT_EQ(editor->Open(NativeParent(nativeId)), 1);
        return host;
    }

    std::unique_ptr<BareEffect> effect;
    CountingEditor* editor = nullptr;
};

// Looks through the whole record, so it tells that an event came at some time, not that it came
// last.
bool Has(const RecordingEditor& content, uint32_t id, uint32_t code)
{
    for (const RecordingEditor::Event& e : content.GetEvents())
        if (e.id == id && e.code == code)
            return true;
    return false;
}
} // namespace

TEST_F(Editor, RegistersWithItsEffect)
{
    EXPECT_EQ(effect->GetEditor(), editor);
    EXPECT_EQ(effect->GetAEffect()->flags & vst::effFlagsHasEditor, vst::effFlagsHasEditor);
    EXPECT_EQ(editor->GetFormWindow()->GetHost(), editor);
    EXPECT_EQ(editor->GetValue(), 7);
    EXPECT_EQ(editor->SetKnobMode(0), 1);
    EXPECT_EQ(editor->SetKnobMode(2), 1);
}

// The virtual clock makes the sleeps exact: time moves when the code sleeps, so the difference of
// two readings is the time slept.
TEST_F(Editor, DoIdleStuffSleepsWhenEarlyAndIdlesAtMostOncePerPeriod)
{
    platform::ScopedVirtualClock clock;
    struct Case
    {
        int32_t early; // ms before the due time at the call
        bool idles;
        uint32_t slept;
    };
    // An early call sleeps 4 ms once and then idles if at most 50 ms are left. 54 early leaves 50
    // and idles; 55 leaves 51 and does not. A call that is due or late doesn't sleep.
    const Case cases[] = {{60, false, 4}, {55, false, 4}, {54, true, 4},
                          {30, true, 4},  {0, true, 0},   {-500, true, 0}};
    for (const Case& c : cases)
    {
        const uint32_t now = clock.Now();
        // A negative value wraps in the unsigned sum, so -500 gives a due time 500 ms in the past.
        editor->SetNextIdleTime(now + static_cast<uint32_t>(c.early));
        const int32_t idlesBefore = EditorHost().idles;
        // The posted update makes an idle visible: the counter moves only if the editor really
        // idled.
        editor->PostUpdate();
        const int updatesBefore = editor->updates;
        editor->DoIdleStuff();
        EXPECT_EQ(clock.Now() - now, c.slept) << c.early;
        EXPECT_EQ(editor->updates - updatesBefore, c.idles ? 1 : 0) << c.early;
        EXPECT_EQ(EditorHost().idles - idlesBefore, c.idles ? 1 : 0) << c.early;
        // The next due time counts from the moment of the idle, not from the old due time: 54
        // early gives now + 4 + 100. A call that didn't idle leaves the due time alone.
        if (c.idles)
            EXPECT_EQ(editor->GetNextIdleTime(), now + c.slept + 100) << c.early;
        else
            EXPECT_EQ(editor->GetNextIdleTime(), now + static_cast<uint32_t>(c.early)) << c.early;
        editor->Idle(); // take a posted update that was left
    }
}

TEST_F(Editor, IdleInsideTheHostsIdleDoesNothing)
{
    bool inIdleSeen = false;
    // Starts at -1 so that the 0 expected below also proves that the hook ran.
    int updatesInside = -1;
    EditorHost().onIdle = [&]
    {
        inIdleSeen = editor->IsInIdle();
        editor->PostUpdate();
        editor->Idle(); // the host idles the editor from inside its own idle
        updatesInside = editor->updates;
    };
    // Due right now, so DoIdleStuff idles at once without sleeping.
    editor->SetNextIdleTime(platform::GetTickCount());
    editor->DoIdleStuff();
    EXPECT_TRUE(inIdleSeen);
    EXPECT_EQ(updatesInside, 0) << "no update ran inside the host's idle";
    EXPECT_FALSE(editor->IsInIdle());
    editor->Idle();
    EXPECT_EQ(editor->updates, 1) << "the update posted inside runs at the next idle";
    editor->Idle();
    EXPECT_EQ(editor->updates, 1) << "and only once";
}

TEST_F(Editor, GetRectMakesTheContentOnceAndGivesItsExtent)
{
    EXPECT_EQ(editor->GetRect(nullptr), 0);
    EXPECT_EQ(editor->contents, 0) << "a null pointer changes nothing";
    vst::ERect* rect = nullptr;
    ASSERT_EQ(editor->GetRect(&rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(editor->contents, 1);
    // An ERect is ordered top, left, bottom, right, so the height comes before the width.
    EXPECT_EQ((std::vector<int16_t>{rect->top, rect->left, rect->bottom, rect->right}),
              (std::vector<int16_t>{0, 0, RecordingEditor::HEIGHT, RecordingEditor::WIDTH}));
    editor->GetRect(&rect);
    OpenIn(0x4242);
    // Neither a second GetRect nor Open makes the content again, since it exists already.
    EXPECT_EQ(editor->contents, 1) << "the content is made once";
}

TEST_F(Editor, OpenMakesAVisibleChildOfTheHostWindowWithTheContentsSize)
{
    const platform::WindowHandle host = OpenIn(0x4242);
    EXPECT_EQ(editor->contents, 1);
    EXPECT_EQ(editor->opened, 1);
    EXPECT_EQ(editor->GetWindowListener().GetLastDescription().flags, 0x25u);
    const platform::WindowHandle child = editor->GetWindowListener().GetHandle();
    ASSERT_TRUE(child);
    EXPECT_EQ(platform::GetParent(child), host);
    EXPECT_TRUE(platform::IsWindowVisible(child));
    // The style is masked because only these two bits matter here; others may be set.
    EXPECT_EQ(platform::GetWindowLongPtr(child, platform::GWL_STYLE) &
                  (platform::WS_CHILD | platform::WS_VISIBLE),
              platform::WS_CHILD | platform::WS_VISIBLE);
    platform::Rect client;
    platform::GetClientRect(child, client);
    // The client area has exactly the content's size, so the child has no frame that takes space
    // from it.
    EXPECT_EQ(client, (platform::Rect{0, 0, RecordingEditor::WIDTH, RecordingEditor::HEIGHT}));
    EXPECT_NE(editor->GetFrame(), nullptr);

    editor->Close();
    // Close destroys the editor's child window and forgets the frame, but must leave the host's
    // window, which the editor doesn't own.
    EXPECT_FALSE(platform::IsWindow(child));
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_EQ(editor->closings, 1);
    EXPECT_TRUE(platform::IsWindow(host)) << "the host's own adoption of its window stays";
    EXPECT_EQ(platform::FindForeignWindow(0x4242), host);

    // The second Open gets a new window in the same host, while the content from the first one is
    // used again.
    editor->Open(NativeParent(0x4242));
    EXPECT_TRUE(editor->GetWindowListener().GetHandle()) << "reopened";
    EXPECT_EQ(editor->contents, 1);
}

TEST_F(Editor, WithoutAHostWindowTheEditorOpensAWindowOfItsOwn)
{
    ASSERT_EQ(editor->Open(nullptr), 1);
    const platform::WindowHandle window = editor->GetWindowListener().GetHandle();
    ASSERT_TRUE(window);
    // With no native parent given, the window is top-level, yet it has the same client size as a
    // child would.
    EXPECT_EQ(platform::GetParent(window), platform::WindowHandle{});
    platform::Rect client;
    platform::GetClientRect(window, client);
    EXPECT_EQ(client, (platform::Rect{0, 0, RecordingEditor::WIDTH, RecordingEditor::HEIGHT}));
}

TEST_F(Editor, KeysWithoutAWindowAreLeftToTheHostAndTheWheelNeverTaken)
{
    vst::VstKeyCode key{'a', 0, 0};
    // -1 tells the host that the key was not used, so that the host can handle it itself.
    EXPECT_EQ(editor->OnKeyDown(key), -1);
    EXPECT_EQ(editor->OnKeyUp(key), -1);
    EXPECT_FALSE(editor->OnWheel(1.0f));
    editor->Close(); // only OnClosing runs
    EXPECT_EQ(editor->closings, 1);
    // Opening after a Close that had no window to close still works.
    OpenIn(0x77);
    EXPECT_FALSE(editor->OnWheel(1.0f)) << "also with a window";
}

TEST_F(Editor, HostKeysReachTheContentAsFrameworkKeys)
{
    OpenIn(0x4242);
    RecordingEditor& content = editor->Content();
    struct Case
    {
        vst::VstKeyCode key;
        uint32_t code;
    };
    // Letters map to one code whatever their case: 'a' and 'A' both give 65, and Shift comes from
    // the modifier, not from the letter. Keypad keys carry a flag of their own, so keypad 8 is 152
    // with KEYPAD and can't be taken for another 8.
    const Case cases[] = {{{'a', 0, 0}, 65},
                          {{'A', 0, vst::MODIFIER_SHIFT}, 65 | UIA_Modifier::SHIFT},
                          {{0, vst::VKEY_UP, 0}, 129},
                          {{0, vst::VKEY_NUMPAD0 + 8, 0}, 152 | UIA_Modifier::KEYPAD},
                          {{0, vst::VKEY_F1 + 4, vst::MODIFIER_CONTROL}, 165 | UIA_Modifier::CTRL},
                          {{'-', 0, vst::MODIFIER_ALTERNATE}, 3 | UIA_Modifier::ALT}};
    for (const Case& c : cases)
    {
        vst::VstKeyCode key = c.key;
        EXPECT_EQ(editor->OnKeyDown(key), -1) << "the content leaves keys to the host";
        EXPECT_TRUE(Has(content, UIA_Event::KEY_DOWN, c.code)) << std::hex << c.code;
        EXPECT_EQ(editor->OnKeyUp(key), -1);
        EXPECT_TRUE(Has(content, UIA_Event::KEY_UP, c.code)) << std::hex << c.code;
    }
    EXPECT_TRUE(Has(content, UIA_Event::CHARACTER, 'a')) << "an untaken key gives its character";
    // From here the content takes keys, so the same call answers 1 and the character event is left
    // out.
    content.SetTakesKeys(true);
    vst::VstKeyCode b{'b', 0, 0};
    EXPECT_EQ(editor->OnKeyDown(b), 1);
    EXPECT_FALSE(Has(content, UIA_Event::CHARACTER, 'b')) << "a taken key gives no character";
    vst::VstKeyCode unknown{0, vst::VKEY_SHIFT, 0};
    // Shift on its own is left to the host even though the content takes keys now.
    EXPECT_EQ(editor->OnKeyDown(unknown), -1);
}

TEST_F(Editor, TheFrameWheelAndDrawReachTheWindow)
{
    OpenIn(0x4242);
    EditorFrame* frame = editor->GetFrame();
    ASSERT_NE(frame, nullptr);
    // One wheel step is 120, so -2.0 arrives as -240. The event's code is unsigned and is cast
    // back to read the sign.
    EXPECT_TRUE(frame->OnWheel(-2.0f));
    const auto& events = editor->Content().GetEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, UIA_Event::MOUSE_WHEEL);
    EXPECT_EQ(static_cast<int32_t>(events.back().code), -240);
    // NaN has no step count, so the frame refuses it.
    EXPECT_FALSE(frame->OnWheel(std::numeric_limits<float>::quiet_NaN()));

    // Draw paints the whole content now: the screen shows the content's surface.
    editor->Draw(vst::ERect{0, 0, 0, 0});
    const platform::WindowHandle child = editor->GetWindowListener().GetHandle();
    const platform::ScreenImage* image = platform::GetHeadlessBackend().Image(child);
    ASSERT_NE(image, nullptr);
    UIA_PixelSurface& surface = editor->GetFormWindow()->GetSurface();
    // The points include the first and the last row and column, so a picture that is short or
    // shifted by one pixel is likely to show.
    for (int32_t y : {0, 20, 350, RecordingEditor::HEIGHT - 1})
        for (int32_t x : {0, 17, 320, RecordingEditor::WIDTH - 1})
            EXPECT_EQ(image->At(x, y), surface.Pixel(x, y)) << x << "," << y;
}

TEST_F(Editor, TheFrameIsForgottenWhenTheWindowIsDestroyedElsewhere)
{
    OpenIn(0x4242);
    ASSERT_NE(editor->GetFrame(), nullptr);
    // The window is destroyed behind the editor's back, not through Close, so the frame and the
    // listener have to notice it themselves.
    platform::DestroyWindow(editor->GetWindowListener().GetHandle());
    EXPECT_EQ(editor->GetFrame(), nullptr);
    EXPECT_EQ(editor->GetWindowListener().GetWindow(), nullptr);
    vst::VstKeyCode key{'a', 0, 0};
    // The qualified calls skip the overrides of PluginEditor and reach the base class, which would
    // pass keys and wheel to the frame and must cope without one.
    EXPECT_EQ(editor->EditorBase::OnKeyDown(key), -1);
    EXPECT_FALSE(editor->EditorBase::OnWheel(1.0f));
    // Draw, Idle and Close have to work with neither frame nor window, and Close still runs
    // OnClosing once.
    editor->Draw(vst::ERect{0, 0, 10, 10});
    editor->Idle();
    editor->Close();
    EXPECT_EQ(editor->closings, 1);
}

TEST_F(Editor, TheContentsInvalidationsRepaintTheWindow)
{
    OpenIn(0x4242);
    // Paints left from opening are dispatched and their records thrown away, so that the puts read
    // below come from the press alone.
    platform::DispatchPendingMessages();
    platform::GetHeadlessBackend().TakePuts();
    RecordingEditor& content = editor->Content();
    UIA_MouseButtonEvent press{100, 200, 0, 1, 1};
    EXPECT_TRUE(editor->GetWindowListener().HandleEvent(UIA_Event::MOUSE_BUTTON, &press));
    // The next tick draws what became dirty and invalidates it in the window.
    editor->GetWindowListener().HandleEvent(UIA_Event::TIMER, nullptr);
    // The invalidated part is painted when its message is dispatched; before that nothing has been
    // put on the screen.
    platform::DispatchPendingMessages();
    const auto puts = platform::GetHeadlessBackend().TakePuts();
    ASSERT_FALSE(puts.empty());
    EXPECT_TRUE(std::any_of(puts.begin(), puts.end(), [](const auto& put) { return put.rect.Contains(100, 200); }));
    // The point (100, 350) lies away from the press at (100, 200), so a put that contains it would
    // mean that too much was repainted.
    for (const auto& put : puts)
        EXPECT_FALSE(put.rect.Contains(100, 350)) << "only what changed is shown again";
    const platform::ScreenImage* image =
        platform::GetHeadlessBackend().Image(editor->GetWindowListener().GetHandle());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->At(100, 200), content.GetSurface().Pixel(100, 200));
    // Compares the pressed point with one 50 pixels to its right, to be sure that the press
    // changed the picture at all.
    EXPECT_NE(content.GetSurface().Pixel(100, 200), content.GetSurface().Pixel(150, 200)) << "the mark shows";
}

namespace
{
// Kept outside the functions because the timer's callback captures nothing and still needs the
// dialog and its own timer id.
platform::WindowHandle modalDialog;
uint32_t escTimer = 0;

// Runs the dialog without a user: the start message sets a timer, the timer posts Esc, the
// dialog's keyboard handling turns Esc into an IDCANCEL command, and that command ends the dialog
// with 5.
intptr_t CancelOnEscDialog(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == platform::WM_INITDIALOG)
    {
        modalDialog = dialog;
        // After a while the user presses Esc.
        escTimer = platform::SetTimer(300,
                                      [](uint32_t)
                                      {
                                          // The timer would go on firing, so it is stopped first
                                          // and Esc is posted once.
                                          platform::KillTimer(escTimer);
                                          // Posted to the queue, not sent to the procedure, so
                                          // that the key passes through the dialog's message loop,
                                          // which is what the test is about.
                                          platform::PostMessage(modalDialog, platform::WM_KEYDOWN,
                                                                platform::VK_ESCAPE, 1);
                                      });
        return 1;
    }
    if (message == platform::WM_COMMAND && wParam == static_cast<uintptr_t>(platform::IDCANCEL))
    {
        // The 5 becomes the result of DialogBoxIndirectParam, which tells this way out from a
        // failure to open.
        platform::EndDialog(dialog, 5);
        return 1;
    }
    return 0;
}
} // namespace

TEST_F(Editor, AModalDialogKeepsTheHostIdlingThroughTheFrameAndKeepsItsKeys)
{
    // Set up before the window opens, so that the timer and the pacing run on the same virtual
    // time.
    platform::ScopedVirtualClock clock;
    OpenIn(0x4242);
    // The editor is due from the start, so the first idle needn't wait for a period to pass.
    editor->SetNextIdleTime(clock.Now());
    // A template: WS_POPUP, 40 x 20 dialog units.
    uint8_t dialogTemplate[24] = {0, 0, 0,  0x80, 0,  0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 40, 0,    20, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(platform::DialogBoxIndirectParam(nullptr, dialogTemplate, {}, &CancelOnEscDialog, 0), 5)
        << "Esc reached the dialog's keyboard interface";
    EXPECT_GE(EditorHost().idles, 2) << "the host idled while the dialog ran";
    // The dialog lasts 300 ms. An idle sets the next due time 100 ms ahead and may come up to 50
    // ms early, so two idles are at least 50 ms apart: 300 / 50 = 6, and one more at the start
    // makes 7.
    EXPECT_LE(EditorHost().idles, 300 / 50 + 1) << "paced: not at every turn of the dialog's loop";
}
