/*
 * Injects mouse, key, wheel, drop and volume events and checks which window gets which message.
 * Most tests clear the fixture's record, inject, let DispatchPendingMessages run the queue and
 * then read Rec().seen, so that only the messages of the step under test count. Hooks are tested
 * as a stage in front of the windows that can stop an event. The last two tests look at the
 * message queue itself: the order of posted messages, the place of the quit message and posting
 * from a second thread.
 */
#include "tests/platform/WindowSystemFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace platform;
using wstest::Rec;

namespace
{
class Input : public wstest::WindowSystem
{
};

struct Mouse
{
    WindowHandle window;
    uint32_t message;
    Point client;
    uintptr_t flags;
};

// Picks the move and button messages out of the record in the order they came. The range ends
// before WM_MOUSEWHEEL, whose lParam holds a screen point and not a client point.
std::vector<Mouse> MouseMessages()
{
    std::vector<Mouse> out;
    for (const wstest::Seen& s : Rec().seen)
        if ((s.message >= WM_MOUSEMOVE && s.message <= WM_MBUTTONDBLCLK))
            out.push_back(Mouse{s.window, s.message, Point{ParamX(s.lParam), ParamY(s.lParam)}, s.wParam});
    return out;
}

// Hooks record what they saw and may swallow.
struct HookLog
{
    std::vector<std::pair<uintptr_t, intptr_t>> calls;
    // When set, the newer hook returns 1 and does not call the next hook.
    bool swallow = false;
    HookHandle self;
};
// Globals, because the hooks are lambdas turned into plain function pointers and so cannot capture
// anything.
HookLog olderHook, newerHook;
} // namespace

TEST_F(Input, MouseGoesToTheWindowUnderItOrToTheCapture)
{
    WindowHandle top = TopLevel(Rect{100, 100, 300, 300});
    WindowHandle child = Child(top, Rect{50, 50, 100, 100});
    Rec().seen.clear();
    // The child's corner is at 150, 150 on the screen (100 + 50), so this point is 10, 20 inside
    // it. The button point 120, 110 misses the child and is 20, 10 in the top window.
    InjectMouseMove(160, 170);
    InjectMouseButton(120, 110, MouseButton::LEFT, true);
    InjectMouseButton(120, 110, MouseButton::LEFT, false);
    InjectMouseMove(900, 900); // over no window of ours
    DispatchPendingMessages();
    std::vector<Mouse> got = MouseMessages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].window, child);
    EXPECT_EQ(got[0].client, (Point{10, 20}));
    EXPECT_EQ(got[1].window, top);
    EXPECT_EQ(got[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[1].client, (Point{20, 10}));
    EXPECT_EQ(got[1].flags & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(got[2].message, WM_LBUTTONUP);
    // The flags describe the buttons after the event, so the release no longer carries its own
    // button.
    EXPECT_EQ(got[2].flags & MK_LBUTTON, 0u);
    EXPECT_EQ(Rec().Count(child, WM_SETCURSOR), 1) << "the window under the mouse sets the cursor first";
    EXPECT_EQ(GetHeadlessBackend().ShownCursor(), LoadCursor(nullptr, IDC_ARROW));

    // With the capture, mouse input goes to the capturing window in its own
    // coordinates, wherever the mouse is, and no cursor is asked for.
    SetCapture(child);
    Rec().seen.clear();
    InjectMouseMove(10, 20);
    DispatchPendingMessages();
    got = MouseMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, child);
    // Points outside the window come out negative: 10 - 150 = -140 and 20 - 150 = -130. The
    // coordinates must therefore be read as signed.
    EXPECT_EQ(got[0].client, (Point{-140, -130}));
    EXPECT_EQ(Rec().Count(child, WM_SETCURSOR), 0);
}

TEST_F(Input, DoubleClicksNeedTheClassStyleTimeAndPlace)
{
    WindowHandle plain = TopLevel(Rect{0, 0, 100, 100});
    WindowHandle dbl = TopLevel(Rect{200, 0, 300, 100}, wstest::DBL_CLASS);
    struct Case
    {
        WindowHandle window;
        int32_t x;
        // The time is absolute. The first press is at 1000, so 1300 means 300 ms later and 1600
        // means 600 ms later.
        uint32_t secondTime, secondX;
        uint32_t expected;
    };
    const Case cases[] = {
        {dbl, 210, 1300, 210, WM_LBUTTONDBLCLK},
        {plain, 10, 1300, 10, WM_LBUTTONDOWN}, // the class does not take double clicks
        {dbl, 210, 1600, 210, WM_LBUTTONDOWN}, // too late
        {dbl, 210, 1300, 220, WM_LBUTTONDOWN}, // too far
    };
    for (const Case& c : cases)
    {
        InjectMouseButton(c.x, 10, MouseButton::LEFT, true, 1000);
        InjectMouseButton(c.x, 10, MouseButton::LEFT, false, 1050);
        DispatchPendingMessages();
        // Drops the first click's messages, so that got[0] below is the second press.
        Rec().seen.clear();
        InjectMouseButton(static_cast<int32_t>(c.secondX), 10, MouseButton::LEFT, true, c.secondTime);
        InjectMouseButton(static_cast<int32_t>(c.secondX), 10, MouseButton::LEFT, false, c.secondTime + 50);
        DispatchPendingMessages();
        std::vector<Mouse> got = MouseMessages();
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].window, c.window);
        EXPECT_EQ(got[0].message, c.expected);
        InjectMouseMove(500, 500, c.secondTime + 5000); // forget the last press
    }
}

TEST_F(Input, KeysGoToTheFocusWithTheirData)
{
    WindowHandle top = TopLevel(Rect{0, 0, 100, 100});
    WindowHandle child = Child(top, Rect{0, 0, 10, 10});
    SetFocus(child);
    Rec().seen.clear();
    InjectKey('A', 30, false, true);
    // A second press with no release in between is what marks the key as held.
    InjectKey('A', 30, false, true); // held: a repeat
    InjectKey('A', 30, false, false);
    DispatchPendingMessages();
    std::vector<wstest::Seen> keys;
    for (const wstest::Seen& s : Rec().seen)
        if (s.message == WM_KEYDOWN || s.message == WM_KEYUP || s.message == WM_CHAR)
            keys.push_back(s);
    // Each of the two presses gives a WM_KEYDOWN and a WM_CHAR, and the release gives only a
    // WM_KEYUP: 2 + 2 + 1 = 5.
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].window, child);
    EXPECT_EQ(keys[0].wParam, 'A');
    // Bits 16 to 23 of lParam hold the scan code given to InjectKey.
    EXPECT_EQ((static_cast<uint32_t>(keys[0].lParam) >> 16) & 0xFF, 30u);
    EXPECT_EQ(static_cast<uint32_t>(keys[0].lParam) & KEY_WAS_DOWN, 0u);
    EXPECT_EQ(keys[1].message, WM_CHAR);
    EXPECT_EQ(keys[1].wParam, 'a');
    EXPECT_EQ(keys[2].message, WM_KEYDOWN);
    EXPECT_NE(static_cast<uint32_t>(keys[2].lParam) & KEY_WAS_DOWN, 0u) << "auto-repeat";
    EXPECT_EQ(keys[3].message, WM_CHAR);
    EXPECT_EQ(keys[4].message, WM_KEYUP);
    EXPECT_NE(static_cast<uint32_t>(keys[4].lParam) & KEY_RELEASED, 0u);
}

TEST_F(Input, SystemKeysAndCharacters)
{
    WindowHandle top = TopLevel(Rect{0, 0, 100, 100});
    SetFocus(top);
    struct Case
    {
        std::vector<uint32_t> held; // pressed before, released after
        uint32_t key;
        uint32_t message;
        int32_t character; // the WM_CHAR or WM_SYSCHAR, or -1
    };
    // The expected characters are those of a US keyboard. Ctrl turns a letter into its control
    // code, so C, the third letter, gives 3. Alt alone makes the press a system key, and so does
    // F10 without Alt.
    const Case cases[] = {
        {{}, 'Q', WM_KEYDOWN, 'q'},
        {{VK_LSHIFT}, 'Q', WM_KEYDOWN, 'Q'},
        {{VK_LSHIFT}, '2', WM_KEYDOWN, '@'},
        {{VK_LCONTROL}, 'C', WM_KEYDOWN, 3},
        {{VK_LMENU}, 'X', WM_SYSKEYDOWN, 'x'},
        {{VK_LCONTROL, VK_LMENU}, 'X', WM_KEYDOWN, -1}, // Ctrl+Alt is not a system key
        {{}, VK_F10, WM_SYSKEYDOWN, -1},
        {{}, VK_UP, WM_KEYDOWN, -1},
        {{}, VK_RETURN, WM_KEYDOWN, '\r'},
        {{}, 0xBA, WM_KEYDOWN, ';'},
    };
    for (const Case& c : cases)
    {
        for (uint32_t k : c.held)
            InjectKey(k, 0, false, true);
        DispatchPendingMessages();
        // The held keys make messages too. They are dispatched and dropped first, so that seen[0]
        // belongs to the key under test.
        Rec().seen.clear();
        InjectKey(c.key, 0, false, true);
        DispatchPendingMessages();
        ASSERT_FALSE(Rec().seen.empty()) << c.key;
        EXPECT_EQ(Rec().seen[0].message, c.message) << c.key;
        const wstest::Seen* ch = Rec().Last(c.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR);
        if (c.character < 0)
            EXPECT_EQ(ch, nullptr) << c.key;
        else
            EXPECT_EQ(ch != nullptr ? static_cast<int32_t>(ch->wParam) : -1, c.character) << c.key;
        // Everything is released again, or a modifier would still be down in the next case and in
        // the key state checks after the loop.
        InjectKey(c.key, 0, false, false);
        for (uint32_t k : c.held)
            InjectKey(k, 0, false, false);
        DispatchPendingMessages();
    }
    // Key state: the side keys set the common key; the toggle flips per press.
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    // No dispatch is needed between these injections and the checks, as the key state changes at
    // the injection itself.
    InjectKey(VK_RSHIFT, 0x36, false, true);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    InjectKey(VK_LSHIFT, 0x2A, false, true);
    InjectKey(VK_RSHIFT, 0x36, false, false);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0) << "the left one is still down";
    InjectKey(VK_LSHIFT, 0x2A, false, false);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    InjectKey(VK_CAPITAL, 0x3A, false, true);
    InjectKey(VK_CAPITAL, 0x3A, false, false);
    // Bit 0 is the toggle. After one press and release it is on, while the down bit 0x8000 is
    // clear again, so the whole value is 1.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
}

TEST_F(Input, HooksSeeInputFirstAndMaySwallowIt)
{
    WindowHandle top = TopLevel(Rect{0, 0, 100, 100});
    SetFocus(top);
    // The logs are globals, so they are emptied before the hooks are installed.
    olderHook = newerHook = HookLog{};
    olderHook.self = SetWindowsHookEx(
        WH_KEYBOARD,
        +[](int32_t code, uintptr_t wp, intptr_t lp) -> intptr_t
        {
            olderHook.calls.emplace_back(wp, lp);
            return CallNextHookEx(olderHook.self, code, wp, lp);
        },
        nullptr, 0);
    newerHook.self = SetWindowsHookEx(
        WH_KEYBOARD,
        +[](int32_t code, uintptr_t wp, intptr_t lp) -> intptr_t
        {
            newerHook.calls.emplace_back(wp, lp);
            // A result other than 0 swallows the key: neither the older hook nor the window gets
            // it. Calling the next hook keeps it moving down the chain.
            return newerHook.swallow ? 1 : CallNextHookEx(newerHook.self, code, wp, lp);
        },
        nullptr, 0);
    EXPECT_EQ(CountHooks(WH_KEYBOARD), 2);

    Rec().seen.clear();
    InjectKey('K', 37, false, true);
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Count(top, WM_KEYDOWN), 1);
    ASSERT_EQ(newerHook.calls.size(), 1u);
    EXPECT_EQ(olderHook.calls.size(), 1u) << "the newer hook passed the key on";
    EXPECT_EQ(newerHook.calls[0].first, 'K');

    newerHook.swallow = true;
    Rec().seen.clear();
    InjectKey('K', 37, false, false);
    DispatchPendingMessages();
    EXPECT_EQ(Rec().Count(top, WM_KEYUP), 0) << "swallowed";
    // Still the one call from the press, since the swallowed release never got as far as the older
    // hook.
    EXPECT_EQ(olderHook.calls.size(), 1u);
    EXPECT_NE(static_cast<uint32_t>(newerHook.calls.back().second) & KEY_RELEASED, 0u);

    EXPECT_TRUE(UnhookWindowsHookEx(newerHook.self));
    EXPECT_FALSE(UnhookWindowsHookEx(newerHook.self));
    EXPECT_TRUE(UnhookWindowsHookEx(olderHook.self));
    EXPECT_EQ(CountHooks(WH_KEYBOARD), 0);
    // 99 is no known kind of hook, so the returned handle is empty.
    EXPECT_FALSE(SetWindowsHookEx(
        99, +[](int32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, nullptr, 0));

    // A low-level mouse hook sees the wheel with its screen point and delta.
    static MouseLowLevelRecord wheel;
    HookHandle mouse = SetWindowsHookEx(
        WH_MOUSE_LL,
        +[](int32_t, uintptr_t msg, intptr_t lp) -> intptr_t
        {
            if (msg != WM_MOUSEWHEEL)
                return 0;
            // The record is copied while the hook runs, because the checks come after it has
            // returned.
            wheel = *reinterpret_cast<const MouseLowLevelRecord*>(lp);
            return 1;
        },
        nullptr, 0);
    Rec().seen.clear();
    InjectMouseWheel(30, 40, -WHEEL_DELTA);
    DispatchPendingMessages();
    EXPECT_EQ(wheel.point, (Point{30, 40}));
    // The delta is a signed 16-bit number in the upper half of mouseData. Without the cast, -120
    // would read as 65416.
    EXPECT_EQ(static_cast<int16_t>(wheel.mouseData >> 16), -WHEEL_DELTA);
    EXPECT_EQ(Rec().Count(top, WM_MOUSEWHEEL), 0);
    UnhookWindowsHookEx(mouse);
    InjectMouseWheel(30, 40, 2 * WHEEL_DELTA);
    DispatchPendingMessages();
    const wstest::Seen* got = Rec().Last(WM_MOUSEWHEEL);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(static_cast<int16_t>(HighWord(got->wParam)), 2 * WHEEL_DELTA);
    EXPECT_EQ(got->lParam, MakeParam(30, 40)) << "the wheel carries the screen point";
}

TEST_F(Input, FilesDroppedOnAWindowThatTakesThem)
{
    WindowHandle top = TopLevel(Rect{100, 100, 300, 300});
    WindowHandle child = Child(top, Rect{0, 0, 50, 50});
    EXPECT_FALSE(InjectFileDrop(Point{110, 110}, {"/a"})) << "nobody takes files";
    DragAcceptFiles(top, true);
    Rec().seen.clear();
    // The point is inside the child, which does not accept files, so the search goes on to its
    // parent.
    ASSERT_TRUE(InjectFileDrop(Point{110, 120}, {"/tmp/one.wav", "/tmp/two", "/x"}));
    DispatchPendingMessages();
    const wstest::Seen* drop = Rec().Last(WM_DROPFILES);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->window, top) << "the child passes the drop to the parent that takes files";
    (void)child;
    DropHandle h = HandleFromParam<DropHandle>(drop->wParam);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFile(h, 0xFFFFFFFFu, nullptr, 0), 3u);
    // A null buffer asks for the length without the terminator; /tmp/one.wav has 12 characters.
    EXPECT_EQ(DragQueryFile(h, 0, nullptr, 0), 12u);
    char small[5];
    // Five bytes hold four characters and the terminator, so the name is cut to /tmp and 4 is
    // returned.
    EXPECT_EQ(DragQueryFile(h, 0, small, sizeof small), 4u);
    EXPECT_EQ(std::string(small), "/tmp");
    char big[64];
    DragQueryFile(h, 1, big, sizeof big);
    EXPECT_EQ(std::string(big), "/tmp/two");
    Point p;
    ASSERT_TRUE(DragQueryPoint(h, p));
    // The point is relative to the window that takes the drop: 110 - 100 = 10 and 120 - 100 = 20.
    EXPECT_EQ(p, (Point{10, 20}));
    DragFinish(h);
    // DragFinish ends the life of the handle, after which it reports no files. All queries must
    // come before it.
    EXPECT_EQ(DragQueryFile(h, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(Input, VolumeChangesReachEveryTopLevelWindow)
{
    WindowHandle a = TopLevel(Rect{0, 0, 10, 10});
    WindowHandle b = TopLevel(Rect{0, 0, 10, 10});
    static uint32_t mask;
    mask = 0;
    Rec().handler = [](WindowHandle, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t>
    {
        if (msg == WM_DEVICECHANGE)
            mask = reinterpret_cast<const DeviceBroadcastVolume*>(lp)->unitMask;
        return std::nullopt;
    };
    // Bit 0 stands for drive A, so bit 4 is drive E and the mask is 0x10. The windows have the
    // message when this call returns, so nothing is dispatched here.
    InjectVolumeChange(false, 1u << 4);
    EXPECT_EQ(Rec().Count(a, WM_DEVICECHANGE), 1);
    EXPECT_EQ(Rec().Count(b, WM_DEVICECHANGE), 1);
    EXPECT_EQ(Rec().Last(WM_DEVICECHANGE)->wParam, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(mask, 0x10u);
}

TEST_F(Input, PostedMessagesComeInOrderAndQuitLast)
{
    WindowHandle w = TopLevel(Rect{0, 0, 10, 10});
    DispatchPendingMessages();
    // Quit is posted first on purpose: GetMessage holds it back until the two ordinary messages
    // have been taken.
    PostQuitMessage(3);
    PostMessage(w, WM_USER, 1, 0);
    PostMessage(w, WM_USER + 1, 2, 0);
    Msg m;
    ASSERT_TRUE(GetMessage(m, {}, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(GetMessage(m, {}, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_FALSE(GetMessage(m, {}, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    // The quit message is handed out once and does not stay in the queue.
    EXPECT_FALSE(PeekMessage(m, {}, 0, 0, PM_REMOVE));
}

TEST_F(Input, OtherThreadsMayPostWhileTheLoopRuns)
{
    WindowHandle w = TopLevel(Rect{0, 0, 10, 10});
    DispatchPendingMessages();
    std::vector<uintptr_t> got;
    // The handler runs in the loop below, on this thread, so got needs no lock although the posts
    // come from another thread.
    Rec().handler = [&](WindowHandle, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t>
    {
        if (msg == WM_USER)
            got.push_back(wp);
        return std::nullopt;
    };
    constexpr uintptr_t COUNT = 2000;
    std::thread poster(
        [w]
        {
            for (uintptr_t i = 0; i < COUNT; ++i)
                PostMessage(w, WM_USER, i, 0);
            // Comes after the thread's last post, so the loop cannot end before all COUNT messages
            // are dispatched.
            PostQuitMessage(0);
        });
    Msg m;
    while (GetMessage(m, {}, 0, 0))
        DispatchMessage(m);
    // Join before the assertions: one that fails leaves the function, and destroying a thread that
    // is still joinable ends the program.
    poster.join();
    ASSERT_EQ(got.size(), COUNT);
    for (uintptr_t i = 0; i < COUNT; ++i)
        ASSERT_EQ(got[i], i) << "in the order posted";
}
