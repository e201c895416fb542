/*
 * Checks window behaviour by comparing what the calls return with the messages the fixture's
 * recording procedure saw. Rec() holds that shared record: seen keeps the messages in order of
 * arrival, and tests clear it just before the step they look at. A handler placed in it can answer
 * a message itself, while an empty optional leaves the message to its usual treatment. Top-level
 * rectangles are in screen coordinates, child rectangles count from the parent's client area, and
 * right and bottom edges are excluded throughout.
 */
#include "tests/platform/WindowSystemFixture.h"

#include <gtest/gtest.h>

using namespace platform;
using wstest::Rec;

namespace
{
class Windows : public wstest::WindowSystem
{
};
} // namespace

TEST_F(Windows, ClassesAreUniquePerModule)
{
    WindowClassSpec spec;
    spec.name = wstest::CLASS;
    spec.module = CurrentModule();
    spec.proc = &wstest::RecordingProc;
    EXPECT_EQ(RegisterClass(spec), 0) << "the name is taken in this module";
    // Only the address is used here, as the identity of a second module.
    int otherModule = 0;
    spec.module = &otherModule;
    EXPECT_NE(RegisterClass(spec), 0) << "another module may use the name";
    // Taken out again before the local whose address names the module goes out of scope.
    EXPECT_TRUE(UnregisterClass(wstest::CLASS, &otherModule));

    WindowHandle w = TopLevel(Rect{0, 0, 10, 10});
    EXPECT_FALSE(UnregisterClass(wstest::CLASS, CurrentModule())) << "a window of the class exists";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass(wstest::CLASS, CurrentModule()));
    EXPECT_FALSE(IsClassRegistered(wstest::CLASS, CurrentModule()));
    EXPECT_FALSE(
        CreateWindowEx(0, wstest::CLASS, "", WS_POPUP, 0, 0, 5, 5, {}, {}, CurrentModule(), nullptr));
}

TEST_F(Windows, CreationSendsItsMessagesAndMayBeRefused)
{
    // Created without WS_VISIBLE, so no messages about showing or activation mix into the list
    // checked below.
    WindowHandle w = CreateWindowEx(0, wstest::CLASS, "title", WS_OVERLAPPEDWINDOW, 100, 50, 300, 200, {}, {},
                                    CurrentModule(), nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(Rec().Messages(w),
              (std::vector<uint32_t>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(GetWindowText(w), "title");
    EXPECT_FALSE(IsWindowVisible(w));

    // The frame of a sizable captioned window surrounds its client area.
    const WindowSystemSettings& m = GetWindowSystemSettings();
    Rect outer, client;
    GetWindowRect(w, outer);
    GetClientRect(w, client);
    EXPECT_EQ(outer, (Rect{100, 50, 400, 250}));
    // The frame counts on both sides, the caption only in the height. With a frame of 4 and a
    // caption of 20, a 300 by 200 window would have a client area of 292 by 172.
    EXPECT_EQ(client.Width(), 300 - 2 * m.sizingFrameWidth);
    EXPECT_EQ(client.Height(), 200 - 2 * m.sizingFrameWidth - m.captionHeight);
    // Moves the client rectangle to its place on the screen; AdjustWindowRectEx then has to grow
    // it back to the outer rectangle, the reverse of the calculation above.
    Rect adjusted = client.Offset(100 + m.sizingFrameWidth, 50 + m.sizingFrameWidth + m.captionHeight);
    AdjustWindowRectEx(adjusted, WS_OVERLAPPEDWINDOW, false, 0);
    EXPECT_EQ(adjusted, outer);
    Point origin{0, 0};
    ClientToScreen(w, origin);
    EXPECT_EQ(origin, (Point{100 + m.sizingFrameWidth, 50 + m.sizingFrameWidth + m.captionHeight}));

    // WM_CREATE answering -1, or WM_NCCREATE answering 0, refuses the window.
    for (uint32_t refusing : {WM_CREATE, WM_NCCREATE})
    {
        // A new record drops the messages of the windows before it and the handler of the previous
        // round, so the last entry belongs to the window being refused.
        Rec() = wstest::Recorder{};
        Rec().handler = [refusing](WindowHandle, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t>
        {
            // The two messages refuse with different values: 0 is a normal answer to WM_CREATE but
            // stops WM_NCCREATE.
            if (msg == refusing)
                return refusing == WM_CREATE ? -1 : 0;
            return std::nullopt;
        };
        WindowHandle refused = TopLevel(Rect{0, 0, 10, 10});
        EXPECT_FALSE(refused);
        ASSERT_FALSE(Rec().seen.empty());
        // Even a refused window ends with WM_NCDESTROY, so data attached during creation can be
        // released there.
        EXPECT_EQ(Rec().seen.back().message, WM_NCDESTROY);
        EXPECT_FALSE(IsWindow(Rec().seen.back().window));
    }
}

TEST_F(Windows, ChildrenLiveInTheirParentsClientArea)
{
    WindowHandle top = TopLevel(Rect{200, 100, 600, 400});
    WindowHandle child = Child(top, Rect{10, 20, 110, 70});
    WindowHandle grandchild = Child(child, Rect{5, 5, 15, 15});
    Rect r;
    GetWindowRect(grandchild, r);
    // Offsets add up through the parents: 200 + 10 + 5 = 215 and 100 + 20 + 5 = 125.
    EXPECT_EQ(r, (Rect{215, 125, 225, 135}));
    Point p{1, 2};
    ClientToScreen(grandchild, p);
    EXPECT_EQ(p, (Point{216, 127}));
    // p holds screen coordinates by now. The child's client area starts at (210, 120), so (216,
    // 127) becomes (6, 7).
    ScreenToClient(child, p);
    EXPECT_EQ(p, (Point{6, 7}));
    EXPECT_EQ(GetParent(grandchild), child);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_FALSE(IsChild(grandchild, top));
    EXPECT_EQ(WindowFromPoint(Point{216, 127}), grandchild);
    // Inside the child, which starts at (210, 120), but left of and above the grandchild at (215,
    // 125).
    EXPECT_EQ(WindowFromPoint(Point{212, 122}), child);
    EXPECT_EQ(WindowFromPoint(Point{500, 300}), top);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(Point{216, 127}), top);
    EXPECT_FALSE(IsWindowVisible(grandchild)) << "a hidden parent hides its children";
}

TEST_F(Windows, DestructionOrderAndStaleHandles)
{
    WindowHandle top = TopLevel(Rect{0, 0, 100, 100});
    WindowHandle a = Child(top, Rect{0, 0, 10, 10});
    WindowHandle b = Child(a, Rect{0, 0, 5, 5});
    // Left waiting in the queue on purpose; the last check of this test is about what becomes of
    // it.
    PostMessage(a, WM_USER, 1, 2);
    Rec().seen.clear();
    EXPECT_TRUE(DestroyWindow(top));
    std::vector<std::pair<WindowHandle, uint32_t>> order;
    for (const wstest::Seen& s : Rec().seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY)
            order.emplace_back(s.window, s.message);
    // WM_DESTROY travels from the parent down, WM_NCDESTROY from the innermost child back up. A
    // parent therefore gets its final message only after its children have had theirs.
    EXPECT_EQ(order, (std::vector<std::pair<WindowHandle, uint32_t>>{{top, WM_DESTROY},
                                                                     {a, WM_DESTROY},
                                                                     {b, WM_DESTROY},
                                                                     {b, WM_NCDESTROY},
                                                                     {a, WM_NCDESTROY},
                                                                     {top, WM_NCDESTROY}}));
    // Handles outlive their windows in callers' hands, so each of these calls has to notice a dead
    // one and answer with failure, or with 0 in the case of SendMessage.
    for (WindowHandle w : {top, a, b})
    {
        EXPECT_FALSE(IsWindow(w));
        EXPECT_FALSE(DestroyWindow(w));
        EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
        EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
        Rect r;
        EXPECT_FALSE(GetWindowRect(w, r));
    }
    Rec().seen.clear();
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Messages({}, {WM_USER}).size(), 0u) << "queued messages of a dead window are dropped";
}

TEST_F(Windows, AWindowMayDestroyItselfInsideItsProcedure)
{
    WindowHandle w = TopLevel(Rect{0, 0, 50, 50});
    Rec().handler = [](WindowHandle h, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t>
    {
        if (msg == WM_USER)
        {
            DestroyWindow(h);
            // The record is still readable here; the handle is dead.
            EXPECT_FALSE(IsWindow(h));
            SetWindowText(h, "after");
            return 7;
        }
        return std::nullopt;
    };
    // The procedure's answer still reaches the sender although the window was destroyed in the
    // middle of the call.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 7);
    EXPECT_FALSE(IsWindow(w));

    // WM_CLOSE unanswered destroys the window.
    WindowHandle closing = TopLevel(Rect{0, 0, 50, 50});
    // The handler above is still installed but leaves WM_CLOSE alone, so the default treatment
    // takes over.
    SendMessage(closing, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(closing));
}

TEST_F(Windows, FocusActivationAndCaptureTellBothSides)
{
    WindowHandle one = TopLevel(Rect{0, 0, 100, 100});
    WindowHandle two = TopLevel(Rect{200, 0, 300, 100});
    WindowHandle child = Child(two, Rect{0, 0, 10, 10});
    EXPECT_EQ(GetActiveWindow(), two) << "showing activates";
    Rec().seen.clear();
    // The result is the window that had the focus before: window two received it when it was
    // activated.
    EXPECT_EQ(SetFocus(child), two);
    const wstest::Seen* kill = Rec().Last(WM_KILLFOCUS);
    const wstest::Seen* set = Rec().Last(WM_SETFOCUS);
    ASSERT_NE(kill, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(kill->window, two);
    // Each message names the other side: WM_KILLFOCUS the window that gains the focus, WM_SETFOCUS
    // the one that loses it.
    EXPECT_EQ(kill->wParam, ToParam(child));
    EXPECT_EQ(set->window, child);
    EXPECT_EQ(set->wParam, ToParam(two));

    // Focus on a window of another top-level window activates that one.
    Rec().seen.clear();
    SetFocus(one);
    EXPECT_EQ(GetActiveWindow(), one);
    EXPECT_EQ(Rec().Count(two, WM_ACTIVATE), 1);
    EXPECT_EQ(Rec().Count(one, WM_ACTIVATE), 1);
    // The focus was on the child, so the child is told of the loss, while WM_ACTIVATE goes to its
    // top-level window.
    EXPECT_EQ(Rec().Count(child, WM_KILLFOCUS), 1);

    // Capture.
    Rec().seen.clear();
    // SetCapture returns the previous holder, and there is none yet.
    EXPECT_FALSE(SetCapture(one));
    EXPECT_EQ(SetCapture(child), one);
    ASSERT_NE(Rec().Last(WM_CAPTURECHANGED), nullptr);
    EXPECT_EQ(Rec().Last(WM_CAPTURECHANGED)->window, one);
    // The loser learns who took the capture; after ReleaseCapture the same field is 0, because
    // nobody did.
    EXPECT_EQ(Rec().Last(WM_CAPTURECHANGED)->lParam, static_cast<intptr_t>(child.id));
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(Rec().Last(WM_CAPTURECHANGED)->window, child);
    EXPECT_EQ(Rec().Last(WM_CAPTURECHANGED)->lParam, 0);
    EXPECT_FALSE(GetCapture());
    EXPECT_EQ(GetHeadlessBackend().CaptureWindow(), WindowHandle{});

    // Destroying the window with the focus and the capture gives both up.
    SetFocus(child);
    SetCapture(child);
    DestroyWindow(two);
    EXPECT_FALSE(GetFocus());
    EXPECT_FALSE(GetCapture());
    // Activation is not passed on to window one, although that one still exists.
    EXPECT_FALSE(GetActiveWindow());
}

TEST_F(Windows, MaximiseMinimiseAndRestore)
{
    WindowSystemSettings m;
    // A fixed work area makes the maximised size below predictable; the other settings keep their
    // defaults.
    m.workArea = Rect{0, 0, 1280, 1024};
    SetWindowSystemSettings(m);
    WindowHandle w = CreateWindowEx(0, wstest::CLASS, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                                    300, {}, {}, CurrentModule(), nullptr);
    struct Step
    {
        int32_t command;
        uintptr_t sizeType;
        bool zoomed, iconic;
    };
    // Each step starts from the state the one before it left, so the order matters:
    // SW_SHOWMAXIMIZED is tried on a minimised window, and the last step brings back the normal
    // size.
    const Step steps[] = {
        {SW_MAXIMIZE, SIZE_MAXIMIZED, true, false},   {SW_RESTORE, SIZE_RESTORED, false, false},
        {SW_MINIMIZE, SIZE_MINIMIZED, false, true},   {SW_SHOWMAXIMIZED, SIZE_MAXIMIZED, true, false},
        {SW_SHOWNORMAL, SIZE_RESTORED, false, false},
    };
    for (const Step& s : steps)
    {
        Rec().seen.clear();
        ShowWindow(w, s.command);
        const wstest::Seen* size = Rec().Last(WM_SIZE);
        ASSERT_NE(size, nullptr) << s.command;
        EXPECT_EQ(size->wParam, s.sizeType) << s.command;
        EXPECT_EQ(IsZoomed(w), s.zoomed);
        EXPECT_EQ(IsIconic(w), s.iconic);
        if (s.zoomed)
        {
            Rect client;
            GetClientRect(w, client);
            // The sizing frame takes nothing from a maximised client area: the width is the full
            // 1280, and only the caption comes off the height.
            EXPECT_EQ(client.Width(), 1280);
            EXPECT_EQ(client.Height(), 1024 - m.captionHeight);
        }
    }
    Rect r;
    GetWindowRect(w, r);
    EXPECT_EQ(r, (Rect{100, 100, 500, 400})) << "the restored rectangle comes back";

    // The placement keeps the restored rectangle while maximised.
    ShowWindow(w, SW_MAXIMIZE);
    WindowPlacement p;
    GetWindowPlacement(w, p);
    EXPECT_EQ(p.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(p.normalPosition, (Rect{100, 100, 500, 400}));
    p.normalPosition = Rect{10, 20, 210, 170};
    // SW_SHOWNA does not change the state, so the window stays maximised and the new normal
    // rectangle is merely kept. It takes effect at SW_RESTORE, as a window of 200 by 150.
    p.showCmd = SW_SHOWNA;
    SetWindowPlacement(w, p);
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, r);
    EXPECT_EQ(r, (Rect{10, 20, 210, 170}));
}

TEST_F(Windows, SizeLimitsComeFromTheWindow)
{
    WindowHandle w = CreateWindowEx(0, wstest::CLASS, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                    {}, {}, CurrentModule(), nullptr);
    Rec().handler = [](WindowHandle, uint32_t msg, uintptr_t, intptr_t lParam) -> std::optional<intptr_t>
    {
        if (msg != WM_GETMINMAXINFO)
            return std::nullopt;
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        // Equal lower and upper limits leave one possible size, so the 600 by 500 asked for below
        // becomes 250 by 150. The limits are written into the sender's structure through lParam,
        // and they apply to the outer rectangle.
        info->minTrackSize = info->maxTrackSize = Point{250, 150};
        return 0;
    };
    // SWP_NOZORDER makes the call ignore HWND_TOP, and SWP_NOMOVE the two zeros after it.
    SetWindowPos(w, HWND_TOP, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
    Rect r;
    GetWindowRect(w, r);
    EXPECT_EQ(r.Width(), 250);
    EXPECT_EQ(r.Height(), 150);
}

TEST_F(Windows, ZOrderAndRelations)
{
    WindowHandle top = TopLevel(Rect{0, 0, 100, 100});
    WindowHandle a = Child(top, Rect{0, 0, 50, 50});
    WindowHandle b = Child(top, Rect{0, 0, 50, 50});
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it. Both children cover the
    // same area, so WindowFromPoint shows the order as well.
    EXPECT_EQ(GetWindow(top, GW_CHILD), b) << "the newest child is on top";
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
    EXPECT_EQ(WindowFromPoint(Point{10, 10}), b);
    WindowPos seenPos{};
    Rec().handler = [&](WindowHandle h, uint32_t msg, uintptr_t, intptr_t lParam) -> std::optional<intptr_t>
    {
        // Copies the structure while the message is being handled, since the pointer in lParam is
        // not to be relied on after that.
        if (msg == WM_WINDOWPOSCHANGED && h == a)
            seenPos = *reinterpret_cast<const WindowPos*>(lParam);
        return std::nullopt;
    };
    BringWindowToTop(a);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(WindowFromPoint(Point{10, 10}), a);
    EXPECT_EQ(seenPos.window, a);
    EXPECT_EQ(seenPos.insertAfter, HWND_TOP);
    // With SWP_NOZORDER clear the message reports a change of order, and insertAfter tells where
    // the window went.
    EXPECT_EQ(seenPos.flags & SWP_NOZORDER, 0u);
    EXPECT_NE(seenPos.flags & SWP_NOCLIENTSIZE, 0u) << "raising changes no size";
}

TEST_F(Windows, LongValuesTextAndMenus)
{
    WindowHandle w = TopLevel(Rect{0, 0, 100, 100});
    // The setter returns the value it replaces, which is 0 for a slot not used before.
    EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 1234);
    EXPECT_EQ(SetWindowLongPtr(w, 8, -5), 0);
    EXPECT_EQ(GetWindowLongPtr(w, 8), -5);
    // On a 64-bit platform the value at offset 8 fills bytes 8 to 15; one at offset 9 would need
    // byte 16. The refused write leaves nothing behind, so the read gives 0.
    EXPECT_EQ(SetWindowLongPtr(w, 9, 1), 0) << "past the extra bytes";
    EXPECT_EQ(GetWindowLongPtr(w, 9), 0);
    EXPECT_EQ(GetWindowLongPtr(w, GWLP_WNDPROC), reinterpret_cast<intptr_t>(&wstest::RecordingProc));

    // Subclassing: a new procedure sees the messages and passes them on.
    static int subclassed;
    // The counter is static because a lambda with captures cannot become a plain WindowProc. It is
    // reset here since a static keeps its value when the test is repeated in one process.
    subclassed = 0;
    WindowProc old = reinterpret_cast<WindowProc>(SetWindowLongPtr(
        w, GWLP_WNDPROC,
        reinterpret_cast<intptr_t>(+[](WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
                                   {
                                       ++subclassed;
                                       // Passing the message on keeps the window working: without
                                       // it the new text would not be stored.
                                       return CallWindowProc(&wstest::RecordingProc, h, msg, wp, lp);
                                   })));
    EXPECT_EQ(old, &wstest::RecordingProc);
    EXPECT_TRUE(SetWindowText(w, "new"));
    EXPECT_EQ(GetWindowText(w), "new");
    // A lower bound, so that further messages sent by the text calls do no harm.
    EXPECT_GE(subclassed, 3);

    // A menu bar takes room from the client area.
    Rect before, after;
    WindowHandle framed = CreateWindowEx(0, wstest::CLASS, "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, {}, {},
                                         CurrentModule(), nullptr);
    GetClientRect(framed, before);
    // The client area is expected to shrink at once, with no resize in between; the outer size
    // stays, so the menu's height comes off the client area.
    SetMenu(framed, MenuHandle{42});
    GetClientRect(framed, after);
    EXPECT_EQ(GetMenu(framed), MenuHandle{42});
    EXPECT_EQ(before.Height() - after.Height(), GetWindowSystemSettings().menuHeight);
}
