/*
 * Drives real window-system windows through UIA_Window and checks what their controllers are told.
 * A test opens a window for a recording controller, then injects input or sends messages. Injected
 * input waits until the pending messages are dispatched, while a sent message is handled before
 * the call returns. The controller's handler can answer an event, and the tests compare the
 * recorded words with the window's state afterwards. A UIA_Window is deleted once its system
 * window is destroyed, so tests that destroy one keep the handle and do not touch the object
 * again.
 */
#include "tests/uia/UIA_WindowFixture.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_DrawContext.h"
#include "uia/src/UIA_Menu.h"
#include "uia/src/UIA_PixelSurface.h"

#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Volumes.h"
#include "platform/kernel/PF_Files.h"
#include "platform/window/PF_HeadlessBackend.h"
#include "platform/window/PF_Menu.h"
#include "platform/window/PF_Paint.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uiatest;

namespace
{
constexpr uint32_t TOP_LEVEL = platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE;
constexpr uint32_t CHILD = platform::WS_CHILD | platform::WS_VISIBLE;

// A window that tells when it is deleted.
class TrackedWindow : public UIA_Window
{
public:
    // The flag is held by reference and written from the destructor, so it must outlive the
    // window.
    TrackedWindow(UIA_WindowController* controller, bool& deleted) : UIA_Window(controller), deleted(deleted)
    {
    }
    ~TrackedWindow() override { deleted = true; }

private:
    bool& deleted;
};

// The point is a local copy that ClientToScreen changes in place; injected mouse input needs
// screen coordinates.
platform::Point ScreenOf(platform::WindowHandle window, int32_t x, int32_t y)
{
    platform::Point p{x, y};
    platform::ClientToScreen(window, p);
    return p;
}

// Press and release use one screen point worked out beforehand, so both land on the same place
// even if the press changes the stacking order.
void Click(platform::WindowHandle window, int32_t x, int32_t y, platform::MouseButton button)
{
    const platform::Point p = ScreenOf(window, x, y);
    platform::InjectMouseButton(p.x, p.y, button, true);
    platform::InjectMouseButton(p.x, p.y, button, false);
    platform::DispatchPendingMessages();
}
} // namespace

// A close request carries a bool that allows the close. Left alone, the window is destroyed;
// cleared by the handler, it stays. WM_CLOSE returns 0 either way.
TEST_F(Windows, CloseWithoutHandlerDestroysAndAClearedAllowKeepsTheWindow)
{
    RecordingController plain;
    Open(plain, GP_Rect{10, 10, 210, 110});
    // Kept in a variable because the controller has no handle any more once the window is
    // destroyed.
    const platform::WindowHandle first = plain.GetHandle();
    EXPECT_EQ(platform::SendMessage(first, platform::WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(platform::IsWindow(first));
    EXPECT_EQ(plain.GetWindow(), nullptr) << "the controller forgets a destroyed window";
    EXPECT_EQ(plain.Count(UIA_Event::CLOSE_REQUEST), 1);
    EXPECT_EQ(plain.Count(UIA_Event::WINDOW_DESTROYED), 1);

    RecordingController keeper;
    keeper.handler = [](uint32_t id, void* param)
    {
        if (id != UIA_Event::CLOSE_REQUEST)
            return false;
        *static_cast<bool*>(param) = false;
        return true;
    };
    Open(keeper, GP_Rect{10, 10, 210, 110});
    EXPECT_EQ(platform::SendMessage(keeper.GetHandle(), platform::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(platform::IsWindow(keeper.GetHandle()));
}

// The size event's word is 1 for maximised and 0 for restored. Minimising sends none, while coming
// back from minimised sends 0 again. The steps build on each other, so their order must stay.
TEST_F(Windows, SizeEventsTellMaximisedAndNothingWhileMinimised)
{
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    struct Step
    {
        void (UIA_Window::*act)();
        std::vector<std::vector<uint32_t>> sizes;
    };
    const Step steps[] = {{&UIA_Window::Maximize, {{1}}},
                          {&UIA_Window::Restore, {{0}}},
                          {&UIA_Window::Minimize, {}},
                          {&UIA_Window::Restore, {{0}}}};
    for (const Step& step : steps)
    {
        // Drops the events of opening and of the step before, so that the sizes compared belong to
        // this step alone.
        c.events.clear();
        (w->*step.act)();
        std::vector<std::vector<uint32_t>> sizes;
        for (const SeenEvent& e : c.Of(UIA_Event::SIZE_CHANGED))
            sizes.push_back(e.words);
        EXPECT_EQ(sizes, step.sizes);
    }
}

// Three presses without a release between them act as a held key: the third word, firstPress, is 1
// once and then 0. The mapped command 4242 is asked for at the first press only, but a character
// comes for all three.
TEST_F(Windows, AHeldKeyRepeatsWithFirstPressClearedAndAsksForItsCommandOnce)
{
    installed.app.MapKey(65, 4242);
    RecordingController c;
    Open(c, GP_Rect{10, 10, 310, 210});
    // Injected keys go to the window that has the focus.
    platform::SetFocus(c.GetHandle());
    for (int i = 0; i < 3; ++i)
        platform::InjectKey('A', 30, false, true);
    platform::InjectKey('A', 30, false, false);
    platform::DispatchPendingMessages();
    std::vector<std::vector<uint32_t>> downs;
    for (const SeenEvent& e : c.Of(UIA_Event::KEY_DOWN))
        downs.push_back(e.words);
    EXPECT_EQ(downs, (std::vector<std::vector<uint32_t>>{{65, 65, 1}, {65, 65, 0}, {65, 65, 0}}));
    ASSERT_EQ(c.Count(UIA_Event::COMMAND), 1);
    EXPECT_EQ(c.Of(UIA_Event::COMMAND)[0].words, std::vector<uint32_t>{4242});
    EXPECT_EQ(c.Of(UIA_Event::KEY_UP)[0].words, (std::vector<uint32_t>{65, 65}));
    EXPECT_EQ(c.Count(UIA_Event::CHARACTER), 3) << "each press makes its character";
}

// Both Up keys share the virtual key and scan code 0x48; only the extended flag, the third
// argument, tells them apart. Without it the key is on the keypad and reports 129 with the KEYPAD
// bit and 152 as its second word; with it both words are 129.
TEST_F(Windows, KeypadKeysCarryTheKeypadBitAndKeysWithoutACodeMakeNoEvent)
{
    RecordingController c;
    Open(c, GP_Rect{10, 10, 310, 210});
    platform::SetFocus(c.GetHandle());
    platform::InjectKey(platform::VK_UP, 0x48, false, true); // keypad 8, Num Lock off
    // The release in between lets the arrow key count as a first press too, hence the 1 at the end
    // of both records.
    platform::InjectKey(platform::VK_UP, 0x48, false, false);
    platform::InjectKey(platform::VK_UP, 0x48, true, true); // the arrow key
    platform::InjectKey(platform::VK_UP, 0x48, true, false);
    platform::InjectKey(platform::VK_CLEAR, 0x4C, false, true); // keypad 5, Num Lock off
    platform::InjectKey(platform::VK_CLEAR, 0x4C, false, false);
    platform::DispatchPendingMessages();
    std::vector<std::vector<uint32_t>> downs;
    for (const SeenEvent& e : c.Of(UIA_Event::KEY_DOWN))
        downs.push_back(e.words);
    // Two records for three presses: keypad 5 without Num Lock has no key code, so it makes no
    // event.
    EXPECT_EQ(downs,
              (std::vector<std::vector<uint32_t>>{{129 | UIA_Modifier::KEYPAD, 152, 1}, {129, 129, 1}}));
}

TEST_F(Windows, SystemKeysAltF4ClosesAltAloneIsLeftF10IsTaken)
{
    RecordingController c;
    Open(c, GP_Rect{10, 10, 310, 210});
    const platform::WindowHandle h = c.GetHandle();
    platform::SetFocus(h);
    platform::InjectKey(platform::VK_F10, 68, false, true);
    platform::InjectKey(platform::VK_F10, 68, false, false);
    platform::DispatchPendingMessages(); // the modifiers are read as the messages are handled
    // Alt is pressed and not released, so the F4 below arrives as Alt+F4.
    platform::InjectKey(platform::VK_LMENU, 0x38, false, true);
    platform::DispatchPendingMessages();
    std::vector<std::vector<uint32_t>> downs;
    for (const SeenEvent& e : c.Of(UIA_Event::KEY_DOWN))
        downs.push_back(e.words);
    EXPECT_EQ(downs, (std::vector<std::vector<uint32_t>>{{170, 170, 1}})) << "Alt alone makes no key event";
    platform::InjectKey(platform::VK_F4, 62, false, true);
    platform::DispatchPendingMessages();
    ASSERT_EQ(c.Count(UIA_Event::KEY_DOWN), 2);
    // The modifier is part of the key code: 164 for F4 combined with the ALT bit.
    EXPECT_EQ(c.Of(UIA_Event::KEY_DOWN)[1].words[0], 164u | UIA_Modifier::ALT);
    EXPECT_FALSE(platform::IsWindow(h)) << "nobody took Alt+F4: the default closes the window";
    EXPECT_EQ(c.Count(UIA_Event::CLOSE_REQUEST), 1);
}

// A position beyond the screen is pulled back until 4 pixels remain: 5000 becomes 1280 - 4 = 1276
// across and 1024 - 4 = 1020 down. Negative positions pass unchanged.
TEST_F(Windows, SetPositionKeepsTheWindowReachable)
{
    platform::WindowSystemSettings settings = platform::GetWindowSystemSettings();
    // A fixed screen size makes the expected limits independent of the defaults.
    settings.screen = platform::Rect{0, 0, 1280, 1024};
    settings.workArea = platform::Rect{0, 0, 1280, 1024};
    platform::SetWindowSystemSettings(settings);
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    GP_Point at;
    w->SetPosition(GP_Point{5000, 5000}, false);
    w->GetPosition(at, false);
    EXPECT_EQ(at, (GP_Point{1276, 1020}));
    w->SetPosition(GP_Point{-30, -40}, false);
    w->GetPosition(at, false);
    EXPECT_EQ(at, (GP_Point{-30, -40})) << "no lower bound";
    GP_Size size;
    w->GetSize(size, false);
    EXPECT_EQ(size, (GP_Size{300, 200})) << "moving keeps the size";
}

TEST_F(Windows, ClientGeometryRoundTripsThroughTheFrame)
{
    RecordingController c;
    UIA_WindowSpec spec;
    // With CLIENT_SIZE the 320 by 200 is the client area and the frame is added around it. The
    // position still means the outer window, whose left edge is therefore 100.
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::CLIENT_SIZE;
    spec.rect = GP_Rect{100, 80, 100 + 320, 80 + 200};
    auto* w = new UIA_Window(&c);
    w->Create(spec, UIA_WINDOW_KIND_NORMAL, TOP_LEVEL, 0, true, platform::WindowHandle{});
    GP_Size client;
    w->GetSize(client, true);
    EXPECT_EQ(client, (GP_Size{320, 200})) << "a client size makes that client area";
    GP_Rect outer, inner;
    w->GetRect(outer, false);
    w->GetRect(inner, true);
    EXPECT_EQ(outer.left, 100);
    EXPECT_TRUE(outer.Contains(inner));
    // With true the rectangle describes the client area, position included, so reading it back
    // gives the same numbers and the frame lies outside them.
    w->SetRect(GP_Rect{50, 60, 50 + 400, 60 + 300}, true);
    w->GetRect(inner, true);
    EXPECT_EQ(inner, (GP_Rect{50, 60, 450, 360}));
    w->SetSize(GP_Size{123, 45}, true);
    w->GetSize(client, true);
    EXPECT_EQ(client, (GP_Size{123, 45}));
}

// While the window is maximised, position and size go into the rectangle it will be restored to.
// The 300 by 200 window moved to 40,50 ends at 340,250; the new size of 200 by 100 makes that
// 240,150.
TEST_F(Windows, MovingAMaximisedWindowKeepsItsRestoredSize)
{
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    w->Maximize();
    c.events.clear();
    w->SetPosition(GP_Point{40, 50}, false);
    GP_Rect normal;
    w->GetNormalRect(normal, false);
    EXPECT_EQ(normal, (GP_Rect{40, 50, 340, 250}));
    w->SetSize(GP_Size{200, 100}, false);
    // The events were cleared after Maximize, so a count of 1 also shows that the move alone
    // announced nothing.
    EXPECT_EQ(c.Count(UIA_Event::SIZE_CHANGED), 1) << "a resize while maximised is announced";
    EXPECT_TRUE(w->IsMaximized());
    w->Restore();
    GP_Rect now;
    w->GetRect(now, false);
    EXPECT_EQ(now, (GP_Rect{40, 50, 240, 150}));
}

// The states are 0 hidden, 1 normal, 2 minimised and 3 maximised. Hidden is reported even if the
// window is maximised as well.
TEST_F(Windows, PlacementOfHiddenAndMaximisedWindows)
{
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    UIA_WindowPlacement p;
    w->GetPlacement(p);
    EXPECT_EQ(p.state, 1);
    EXPECT_EQ(p.x, 10);
    GP_Size client;
    w->GetSize(client, true);
    EXPECT_EQ(p.width, client.width) << "the client size of the normal rectangle";
    w->Maximize();
    w->GetPlacement(p);
    EXPECT_EQ(p.state, 3);
    w->Show(false);
    w->GetPlacement(p);
    EXPECT_EQ(p.state, 0) << "hidden counts before maximised";
    // Show and Restore bring back the opening rectangle, which the checks below start from.
    w->Show(true);
    w->Restore();

    // After the state come position, size and the minimised position. -10000 marks a coordinate,
    // and 0 a size, that is to stay as it is.
    UIA_WindowPlacement keep{1, -10000, -10000, 0, 0, -10000, -10000, 0, 0};
    w->SetPlacement(keep);
    GP_Rect r;
    w->GetRect(r, false);
    EXPECT_EQ(r, (GP_Rect{10, 10, 310, 210})) << "-10000 and 0 keep position and size";
    UIA_WindowPlacement move{1, 70, 80, 0, 0, -10000, -10000, 0, 0};
    w->SetPlacement(move);
    w->GetRect(r, false);
    // Only the position was given, so the 300 by 200 size carries over: 70 + 300 = 370 and 80 +
    // 200 = 280.
    EXPECT_EQ(r, (GP_Rect{70, 80, 370, 280}));
    UIA_WindowPlacement minimise{2, -10000, -10000, 0, 0, 5, 6, 0, 0};
    w->SetPlacement(minimise);
    EXPECT_TRUE(w->IsMinimized());
    w->GetPlacement(p);
    EXPECT_EQ(p.state, 2);
    EXPECT_EQ(p.minX, 5);
    EXPECT_EQ(p.minY, 6);
}

// The modified marker is a star after the title. It is added to the text the window has at that
// moment, and clearing the flag takes off the star alone.
TEST_F(Windows, TitleShowsTheModifiedMarker)
{
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    // Set through the window system and not through SetTitle, so a title kept by the window object
    // would be out of date here.
    platform::SetWindowText(c.GetHandle(), "Set by the system");
    w->SetModified(true);
    EXPECT_EQ(platform::GetWindowText(c.GetHandle()), "Set by the system*");
    w->SetModified(false);
    EXPECT_EQ(platform::GetWindowText(c.GetHandle()), "Set by the system");
    w->SetModified(true);
    // A new title set while the window is modified gets the star again; a null title leaves the
    // star alone.
    w->SetTitle("Song");
    EXPECT_EQ(platform::GetWindowText(c.GetHandle()), "Song*");
    w->SetTitle(nullptr);
    EXPECT_EQ(platform::GetWindowText(c.GetHandle()), "*");
}

// The handler runs inside WM_COMMAND and destroys its own window through a nested WM_CLOSE. The
// system window goes at once, but the object must live until WM_COMMAND returns, because code of
// that object is still on the stack.
TEST_F(Windows, AnObjectIsDeletedOnlyAfterItsOutermostMessageReturns)
{
    bool deleted = false;
    RecordingController c;
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN;
    spec.rect = GP_Rect{10, 10, 310, 210};
    auto* w = new TrackedWindow(&c, deleted);
    w->Create(spec, UIA_WINDOW_KIND_NORMAL, TOP_LEVEL, 0, true, platform::WindowHandle{});
    const platform::WindowHandle h = c.GetHandle();
    // Starts as true so that the check below fails if the handler does not run at all.
    bool deletedInside = true;
    c.handler = [&](uint32_t id, void*)
    {
        if (id != UIA_Event::COMMAND)
            return false;
        // A nested message that destroys the window.
        platform::SendMessage(h, platform::WM_CLOSE, 0, 0);
        deletedInside = deleted;
        EXPECT_FALSE(platform::IsWindow(h));
        // The object can still be called here because its deletion waits for the outer message.
        EXPECT_EQ(w->GetHandle(), platform::WindowHandle{}) << "still readable, without a handle";
        return true;
    };
    platform::SendMessage(h, platform::WM_COMMAND, 77, 0);
    EXPECT_FALSE(deletedInside);
    EXPECT_TRUE(deleted);
}

// Controller and window are both on the heap and the test deletes neither; destroying the system
// window ends them. Neither pointer may be used after that call.
TEST_F(Windows, AControllerHandedToTheWindowGoesWithIt)
{
    bool deleted = false;
    auto* c = new RecordingController;
    c->SetDeleteWithWindow(true);
    auto* w = new TrackedWindow(c, deleted);
    UIA_WindowSpec spec;
    w->Create(spec, UIA_WINDOW_KIND_NORMAL, TOP_LEVEL, 0, true, platform::WindowHandle{});
    ASSERT_TRUE(c->GetHandle());
    EXPECT_TRUE(w->OwnsController());
    platform::DestroyWindow(c->GetHandle());
    EXPECT_TRUE(deleted);
}

TEST_F(Windows, ThreeDroppedFilesBecomeOneDragOfThreePaths)
{
    testsupport::TempDir dir;
    const std::string a = dir.WriteFile("a.wav", "RIFF").string();
    const std::string b = dir.WriteFile("b.mid", "MThd").string();
    const std::string folder = (dir / "kit").string();
    // The folder must exist on disk before the drop, as the dropped path itself is only text.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(UIA_DragDrop::Init());
    uint32_t type = 0;
    UIA_DragDrop::RegisterType(type, "window drop test");
    RecordingController c;
    std::vector<std::vector<GP_Path>> drops;
    std::vector<uint32_t> dropTypes;
    c.handler = [&](uint32_t id, void* param)
    {
        if (id == UIA_Event::DRAG_OVER)
        {
            // The controller has to name itself as the target while the drag is over it, or it
            // would get no DROP.
            static_cast<UIA_DragInfo*>(param)->target = &c;
            return true;
        }
        if (id == UIA_Event::DROP)
        {
            const auto* info = static_cast<UIA_DragInfo*>(param);
            dropTypes.push_back(info->typeId);
            // Copies the paths during the event, so the checks do not depend on how long the
            // payload lives.
            drops.push_back(static_cast<UIA_FileList*>(info->payload)->paths);
            return true;
        }
        return false;
    };
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    // The window must accept the file type before the drop is injected, and the drop is given in
    // screen coordinates.
    w->AcceptDragType(UIA_DRAG_TYPE_FILES);
    ASSERT_TRUE(platform::InjectFileDrop(ScreenOf(c.GetHandle(), 20, 20), {a, b, folder}));
    platform::DispatchPendingMessages();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(dropTypes[0], UIA_DRAG_TYPE_FILES);
    ASSERT_EQ(drops[0].size(), 3u);
    EXPECT_EQ(drops[0][0].GetFileType(), GP_FileTypes::GetType(GP_FileTypes::WAV));
    EXPECT_EQ(drops[0][1].GetFileType(), GP_FileTypes::GetType(GP_FileTypes::MIDI));
    // The name comes without its extension.
    EXPECT_EQ(drops[0][1].GetName(), "b");
    EXPECT_EQ(drops[0][2].GetKind(), GP_Path::KIND_FOLDER) << "a folder is set as a folder";
    EXPECT_EQ(c.Count(UIA_Event::DRAG_FINISHED), 1);
    EXPECT_FALSE(UIA_DragDrop::IsActive());
    UIA_DragDrop::Exit();
}

// The later child starts on top. The children overlap from 50 to 100, so the click at 10,10 hits
// the lower one without being covered. A left click leaves the order alone; a right click brings
// the child to the front.
TEST_F(Windows, RightButtonRaisesAChildBeforeTheEventLeftDoesNot)
{
    RecordingController parent, lower, upper;
    Open(parent, GP_Rect{10, 10, 410, 310});
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::PARENT_GIVEN;
    spec.parent = &parent;
    spec.rect = GP_Rect{0, 0, 100, 100};
    (new UIA_Window(&lower))->Create(spec, UIA_WINDOW_KIND_NORMAL, CHILD, 0, true, platform::WindowHandle{});
    spec.rect = GP_Rect{50, 50, 150, 150};
    (new UIA_Window(&upper))->Create(spec, UIA_WINDOW_KIND_NORMAL, CHILD, 0, true, platform::WindowHandle{});
    ASSERT_TRUE(lower.GetHandle() && upper.GetHandle());
    // The style given to the parent does not ask for this flag, so the framework must have added
    // it.
    EXPECT_EQ(platform::GetWindowLongPtr(parent.GetHandle(), platform::GWL_STYLE) & platform::WS_CLIPCHILDREN,
              platform::WS_CLIPCHILDREN);
    // GW_CHILD gives the topmost child, so this reads the current stacking order on each call.
    auto top = [&] { return platform::GetWindow(parent.GetHandle(), platform::GW_CHILD); };
    ASSERT_EQ(top(), upper.GetHandle());
    Click(lower.GetHandle(), 10, 10, platform::MouseButton::LEFT);
    EXPECT_EQ(top(), upper.GetHandle());
    ASSERT_EQ(lower.Count(UIA_Event::MOUSE_BUTTON), 2);
    // The words are x, y, modifiers, button and action: button 1 is left and 2 is right, action 1
    // is the press and 2 the release.
    EXPECT_EQ(lower.Of(UIA_Event::MOUSE_BUTTON)[0].words, (std::vector<uint32_t>{10, 10, 0, 1, 1}));
    EXPECT_EQ(lower.Of(UIA_Event::MOUSE_BUTTON)[1].words, (std::vector<uint32_t>{10, 10, 0, 1, 2}));
    // Cleared so that the first recorded event belongs to the right click, which lets the check
    // see that raising comes first.
    lower.events.clear();
    Click(lower.GetHandle(), 10, 10, platform::MouseButton::RIGHT);
    EXPECT_EQ(top(), lower.GetHandle());
    EXPECT_EQ(lower.Ids().front(), UIA_Event::RAISED) << "raised before the button event";
    EXPECT_EQ(lower.Of(UIA_Event::MOUSE_BUTTON)[0].words, (std::vector<uint32_t>{10, 10, 0, 2, 1}));
}

// The times are given explicitly so that the result does not depend on the speed of the machine.
// The second press comes 90 ms after the first at the same point and is reported as a double
// click, action 3, in place of a press.
TEST_F(Windows, MouseMovesDoubleClicksAndTheWheel)
{
    RecordingController c;
    Open(c, GP_Rect{10, 10, 310, 210});
    const platform::WindowHandle h = c.GetHandle();
    platform::SetFocus(h);
    const platform::Point p = ScreenOf(h, 30, 40);
    platform::InjectMouseMove(p.x, p.y, 1000);
    platform::InjectMouseButton(p.x, p.y, platform::MouseButton::MIDDLE, true, 1010);
    platform::InjectMouseButton(p.x, p.y, platform::MouseButton::MIDDLE, false, 1020);
    platform::InjectMouseButton(p.x, p.y, platform::MouseButton::MIDDLE, true, 1100);
    platform::InjectMouseWheel(p.x, p.y, -2 * UIA_GetWheelDelta(), 1200);
    platform::DispatchPendingMessages();
    EXPECT_EQ(c.Of(UIA_Event::MOUSE_MOVE).at(0).words, (std::vector<uint32_t>{30, 40, 0}));
    std::vector<uint32_t> actions;
    for (const SeenEvent& e : c.Of(UIA_Event::MOUSE_BUTTON))
        actions.push_back(e.words[4]);
    EXPECT_EQ(actions, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(c.Of(UIA_Event::MOUSE_BUTTON)[0].words[3], 4u) << "middle button";
    // Two notches back: -2 * 120 = -240, kept in an unsigned word. The position was injected in
    // screen coordinates and arrives as client coordinates, like that of the move.
    EXPECT_EQ(c.Of(UIA_Event::MOUSE_WHEEL).at(0).words,
              (std::vector<uint32_t>{30, 40, 0, static_cast<uint32_t>(-240)}));
}

// A popup without a frame has a client area of the full 300 by 200, so the surface covers it and a
// pixel near the corner can be checked.
TEST_F(Windows, PaintBlitsThroughTheWindowsDrawingContext)
{
    RecordingController c;
    UIA_PixelSurface surface;
    ASSERT_TRUE(surface.SetSize(300, 200, false));
    surface.FillRect(0, 0, 300, 200, 0xFF112233);
    c.handler = [&](uint32_t id, void* param)
    {
        if (id != UIA_Event::PAINT)
            return false;
        auto* context = static_cast<UIA_DrawContext*>(param);
        // The drawing context holds the paint record only for the length of the PAINT event.
        EXPECT_NE(context->GetPaint(), nullptr);
        context->BlitSurface(surface);
        return true;
    };
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210}, platform::WS_POPUP | platform::WS_VISIBLE);
    platform::DispatchPendingMessages();
    const platform::ScreenImage* image = platform::GetHeadlessBackend().Image(c.GetHandle());
    ASSERT_NE(image, nullptr);
    // The mask drops the top byte, so only the colour is compared.
    EXPECT_EQ(image->At(5, 5) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(c.Count(UIA_Event::PAINT), 1);
    EXPECT_EQ(w->GetDrawContext()->GetPaint(), nullptr) << "the paint record is withdrawn afterwards";
}

TEST_F(Windows, BackgroundBrushErasesInTheSpecsColour)
{
    RecordingController c;
    UIA_WindowSpec spec;
    spec.flags =
        UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::BACKGROUND_GIVEN;
    spec.rect = GP_Rect{10, 10, 110, 60};
    spec.backgroundColour = 0x00336699; // a colour reference: blue 0x33, green 0x66, red 0x99
    (new UIA_Window(&c))
        ->Create(spec, UIA_WINDOW_KIND_FRAMELESS, platform::WS_POPUP | platform::WS_VISIBLE, 0, true,
                 platform::WindowHandle{});
    // The true asks for the background to be erased. No handler paints over it, so the pixel shows
    // the brush.
    platform::InvalidateRect(c.GetHandle(), nullptr, true);
    platform::DispatchPendingMessages();
    const platform::ScreenImage* image = platform::GetHeadlessBackend().Image(c.GetHandle());
    ASSERT_NE(image, nullptr);
    // A colour reference has red in its low byte and a screen pixel has it in the high one, so
    // 336699 reads back as 996633.
    EXPECT_EQ(image->At(50, 25) & 0xFFFFFF, 0x996633u);
}

// When a menu opens, the controller is asked about each item in menu order. It answers for 500
// only and leaves the zoom item to the window, which greys it while maximised.
TEST_F(Windows, MenuUpdatesAskForEachItemAndGreyZoomWhileMaximised)
{
    RecordingController c;
    UIA_Window* w = Open(c, GP_Rect{10, 10, 310, 210});
    const platform::MenuHandle menu = platform::CreatePopupMenu();
    platform::AppendMenu(menu, platform::MF_STRING, 500, "Play");
    platform::AppendMenu(menu, platform::MF_STRING, UIA_Command::TOGGLE_ZOOM, "&Zoom Window");
    c.handler = [](uint32_t id, void* param)
    { return id == UIA_Event::MENU_ITEM_STATE && static_cast<UIA_MenuEvent*>(param)->itemId == 500; };
    EXPECT_EQ(platform::SendMessage(c.GetHandle(), platform::WM_INITMENUPOPUP, menu.id, 0), 0);
    std::vector<uint32_t> asked;
    for (const SeenEvent& e : c.Of(UIA_Event::MENU_ITEM_STATE))
        asked.push_back(e.words[0]);
    EXPECT_EQ(asked, (std::vector<uint32_t>{500, 30301}));
    EXPECT_EQ(c.Of(UIA_Event::MENU_OPENING).at(0).words, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(platform::GetMenuState(menu, 30301, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
    w->Maximize();
    platform::SendMessage(c.GetHandle(), platform::WM_INITMENUPOPUP, menu.id, 0);
    EXPECT_EQ(platform::GetMenuState(menu, 30301, platform::MF_BYCOMMAND) & platform::MF_GRAYED,
              platform::MF_GRAYED);
    // The menu was not attached to a window, so the test has to destroy it.
    platform::DestroyMenu(menu);
}

TEST_F(Windows, SystemMenuItemsAndTheirCommands)
{
    RecordingController c;
    c.handler = [](uint32_t id, void* param)
    {
        if (id != UIA_Event::PREFERRED_SIZE_QUERY)
            return false;
        *static_cast<UIA_PreferredSizeEvent*>(param) = UIA_PreferredSizeEvent{222, 111};
        return true;
    };
    UIA_WindowSpec spec;
    // The two extra items are appended in this order: the toolbar item is second from last and the
    // zoom item is last.
    spec.styleFlags = UIA_WindowSpec::TOOLBAR_MENU_ITEM | UIA_WindowSpec::ZOOM_MENU_ITEM;
    auto* w = new UIA_Window(&c);
    w->Create(spec, UIA_WINDOW_KIND_NORMAL, TOP_LEVEL, 0, true, platform::WindowHandle{});
    const platform::MenuHandle system = platform::GetSystemMenu(c.GetHandle(), false);
    const int32_t count = platform::GetMenuItemCount(system);
    ASSERT_GE(count, 3);
    EXPECT_EQ(platform::GetMenuString(system, static_cast<uint32_t>(count - 2), platform::MF_BYPOSITION),
              "Show &Toolbar");
    EXPECT_EQ(platform::GetMenuItemID(system, count - 1), 30301u);
    // The window turns this system command into a COMMAND event for its controller.
    platform::SendMessage(c.GetHandle(), platform::WM_SYSCOMMAND, 30311, 0);
    EXPECT_EQ(c.Of(UIA_Event::COMMAND).at(0).words, std::vector<uint32_t>{30311});
    // The handler answers only the size query, so the window carries out the zoom itself and takes
    // the 222 by 111 it is given.
    platform::SendMessage(c.GetHandle(), platform::WM_SYSCOMMAND, 30301, 0);
    GP_Size client;
    w->GetSize(client, true);
    EXPECT_EQ(client, (GP_Size{222, 111})) << "zoom takes the preferred client size";
}

TEST_F(Windows, AFixedSizeMdiChildCannotBeResized)
{
    RecordingController c;
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN;
    spec.rect = GP_Rect{0, 0, 240, 160};
    auto* w = new UIA_Window(&c);
    // The false before the last argument makes the size fixed; the other tests pass true there.
    w->Create(spec, UIA_WINDOW_KIND_MDI_CHILD, TOP_LEVEL, 0, false, platform::WindowHandle{});
    ASSERT_TRUE(c.GetHandle());
    // Goes past UIA_Window and straight to the window system, so the fixed size has to hold in the
    // window's message handling. The two flags make the position and the order given here
    // irrelevant.
    platform::SetWindowPos(c.GetHandle(), platform::HWND_TOP, 0, 0, 500, 400,
                           platform::SWP_NOMOVE | platform::SWP_NOZORDER);
    GP_Size size;
    w->GetSize(size, false);
    EXPECT_EQ(size, (GP_Size{240, 160}));
}

// The handler is set before the window opens, so queries made during creation are answered as
// well. A request for 10 by 10 must then give at least 300 by 200.
TEST_F(Windows, ASizeQueryAnswerBecomesTheMinimumTrackingSize)
{
    RecordingController c;
    c.handler = [](uint32_t id, void* param)
    {
        if (id != UIA_Event::SIZE_LIMITS_QUERY)
            return false;
        auto* limits = static_cast<UIA_SizeLimitsEvent*>(param);
        limits->flags = 0x1;
        limits->minWidth = 300;
        limits->minHeight = 200;
        return true;
    };
    UIA_Window* w = Open(c, GP_Rect{10, 10, 510, 410});
    w->SetSize(GP_Size{10, 10}, false);
    GP_Size size;
    w->GetSize(size, false);
    EXPECT_GE(size.width, 300);
    EXPECT_GE(size.height, 200);
}

// The drive is set up before Init, which builds the volume list. Letters are bits counted from A
// as bit 0, so B is bit 1 and E is bit 4.
TEST_F(Windows, AVolumeThatGoesIsToldToTheVolumeList)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "stick");
    platform::SetDrive('E', (dir / "stick").string(), platform::DriveType::REMOVABLE);
    GP_Volumes::Init();
    GP_Volume v;
    ASSERT_TRUE(GP_Volumes::Find("E:", v));
    RecordingController c;
    Open(c, GP_Rect{10, 10, 110, 110});
    platform::InjectVolumeChange(false, 1u << 1); // B: is not listed: nothing changes
    EXPECT_TRUE(GP_Volumes::Find("E:", v));
    platform::InjectVolumeChange(false, 1u << 4);
    // The drive itself is still set in the platform layer; only the message took it off the list.
    // That is why the arrival below can find it again.
    EXPECT_FALSE(GP_Volumes::Find("E:", v));
    platform::InjectVolumeChange(true, 1u << 4);
    EXPECT_TRUE(GP_Volumes::Find("E:", v)) << "an arrival rebuilds the list";
    GP_Volumes::Exit();
    // The drive is reset before the temporary directory it points to is removed.
    platform::ResetDrives();
}

// A right click with Ctrl and Alt held goes to the parent, in the parent's client coordinates: the
// child stands at 30,20, so 5,6 becomes 35,26.
TEST_F(Windows, HostChildPassesCtrlAltRightClicksToItsParent)
{
    RecordingController parent, child;
    Open(parent, GP_Rect{10, 10, 410, 310});
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::PARENT_GIVEN;
    spec.parent = &parent;
    spec.rect = GP_Rect{30, 20, 130, 120};
    (new UIA_Window(&child))
        ->Create(spec, UIA_WINDOW_KIND_HOST_CHILD, CHILD, 0, true, platform::WindowHandle{});
    const platform::WindowHandle h = child.GetHandle();
    EXPECT_EQ(platform::SendMessage(h, platform::WM_RBUTTONDOWN, 0, platform::MakeParam(5, 6)), 0);
    EXPECT_EQ(child.Count(UIA_Event::MOUSE_BUTTON), 1) << "without Ctrl and Alt the child takes it";
    EXPECT_EQ(parent.Count(UIA_Event::MOUSE_BUTTON), 0);
    // The keys are injected but not dispatched, and the message's key word is 0, so the child must
    // read the current state of the keys.
    platform::InjectKey(platform::VK_LCONTROL, 0x1D, false, true);
    platform::InjectKey(platform::VK_LMENU, 0x38, false, true);
    EXPECT_EQ(platform::SendMessage(h, platform::WM_RBUTTONDOWN, 0, platform::MakeParam(5, 6)), 0);
    EXPECT_EQ(child.Count(UIA_Event::MOUSE_BUTTON), 1);
    ASSERT_EQ(parent.Count(UIA_Event::MOUSE_BUTTON), 1);
    EXPECT_EQ(parent.Of(UIA_Event::MOUSE_BUTTON)[0].words[0], 35u);
    EXPECT_EQ(parent.Of(UIA_Event::MOUSE_BUTTON)[0].words[1], 26u);
}

// Only one window can be in creation at a time, and a global pointer marks it. A refused Create
// must leave that mark as it was.
TEST_F(Windows, CreationIsRefusedWhileAnotherRunsAndAnUnknownKindIsNormal)
{
    RecordingController busy, refused;
    UIA_Window pending(&busy);
    UIA_SetCreatingWindow(&pending);
    UIA_WindowSpec spec;
    auto* nested = new UIA_Window(&refused);
    nested->Create(spec, UIA_WINDOW_KIND_NORMAL, TOP_LEVEL, 0, true, platform::WindowHandle{});
    EXPECT_FALSE(refused.GetHandle()) << "no window while another is being made";
    EXPECT_EQ(UIA_GetCreatingWindow(), &pending);
    UIA_SetCreatingWindow(nullptr);
    // No system window was made whose end would delete this object, so the test does it.
    delete nested;

    RecordingController odd;
    (new UIA_Window(&odd))->Create(spec, 7, TOP_LEVEL, 0, true, platform::WindowHandle{});
    ASSERT_TRUE(odd.GetHandle());
    EXPECT_EQ(platform::GetClassName(odd.GetHandle()), UIA_GetWindowClassName(UIA_WINDOW_KIND_NORMAL));
    // A finished creation clears the mark, so that the next one is not refused.
    EXPECT_EQ(UIA_GetCreatingWindow(), nullptr);
}
