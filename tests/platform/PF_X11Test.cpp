// The X11 display backend: its key and cursor tables (no display needed),
// and on a real display (CI runs the tests under xvfb-run; skipped without
// one) a window of ours inside a client's window: pixels, input, hiding.

#include "tests/platform/WindowSystemFixture.h"

#include "platform/gdi/PF_Gdi.h"
#include "platform/window/PF_WindowBackend.h"
#include "platform/x11/PF_X11Client.h"
#include "platform/x11/PF_X11Display.h"
#include "platform/x11/PF_X11Keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace wstest;

namespace
{
// One row of the keysym table: the inputs of VirtualKeyOfKeysym and the virtual key it must give.
struct KeysymCase
{
    uint32_t keysym;
    bool numLock;
    // The other keysym on the same key. For the keypad it is the digit or separator keysym, which
    // Num Lock selects; 0 stands for a key that has none.
    uint32_t second;
    uint32_t virtualKey;
};

class X11Keysyms : public testing::TestWithParam<KeysymCase>
{
};

// One row of the keycode table. The scan code alone can't name a key, so the extended flag is
// compared as well.
struct KeycodeCase
{
    uint32_t keycode;
    uint32_t scan;
    bool extended;
};

class X11Keycodes : public testing::TestWithParam<KeycodeCase>
{
};

// Polls the window system (which reads the display) until the condition
// holds or ten seconds have passed.
bool PumpUntil(platform::X11Client& display, const std::function<bool()>& done)
{
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end)
    {
        // Our side goes first: queued messages may draw or move windows, and the sync brings the
        // backend's view and the display together. The client syncs last, so that the condition
        // sees the state after both.
        platform::DispatchPendingMessages();
        platform::SyncX11Display();
        display.Sync();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST_P(X11Keysyms, BecomeVirtualKeys)
{
    const KeysymCase& c = GetParam();
    EXPECT_EQ(platform::x11::VirtualKeyOfKeysym(c.keysym, c.numLock, c.second), c.virtualKey)
        << std::hex << c.keysym;
}

// Both cases of a letter give the same key: 0x61 and 0x41 become 'A'. The function keys run on
// without a gap, so 0xFFBE gives 0x70 and 0xFFC9, eleven further, gives 0x7B. A keysym with no
// virtual key, such as 0x1234, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, X11Keysyms,
    testing::Values(KeysymCase{0x61, false, 0x41, 'A'}, KeysymCase{0x41, false, 0, 'A'},
                    KeysymCase{0x35, false, 0x25, '5'}, KeysymCase{0xFFBE, false, 0, 0x70},
                    KeysymCase{0xFFC9, false, 0, 0x7B}, KeysymCase{0xFF52, false, 0, platform::VK_UP},
                    KeysymCase{0xFF97, false, 0xFFB8, platform::VK_UP},    // keypad 8, Num Lock off
                    KeysymCase{0xFF97, true, 0xFFB8, 0x68},                // keypad 8, Num Lock on
                    KeysymCase{0xFF9D, false, 0xFFB5, platform::VK_CLEAR}, // keypad 5, Num Lock off
                    KeysymCase{0xFF9F, true, 0xFFAE, platform::VK_DECIMAL},
                    KeysymCase{0xFF8D, false, 0, platform::VK_RETURN},
                    KeysymCase{0xFFE9, false, 0, platform::VK_LMENU},
                    KeysymCase{0xFFE4, false, 0, platform::VK_RCONTROL}, KeysymCase{0x2D, false, 0x5F, 0xBD},
                    KeysymCase{0x60, false, 0x7E, 0xC0}, KeysymCase{0x1234, false, 0, 0}));

TEST_P(X11Keycodes, BecomeScanCodes)
{
    const KeycodeCase& c = GetParam();
    const platform::x11::ScanCode scan = platform::x11::ScanCodeOfKeycode(c.keycode);
    EXPECT_EQ(scan.code, c.scan) << c.keycode;
    EXPECT_EQ(scan.extended, c.extended) << c.keycode;
}

// For the plain keys the scan code is the keycode less 8: 38 gives 30 and 96 gives 88. Up (111)
// and keypad 8 (80) share 0x48, and just the extended flag tells them apart. A keycode below 8 or
// one without a key, such as 255, gives 0.
INSTANTIATE_TEST_SUITE_P(Table, X11Keycodes,
                         testing::Values(KeycodeCase{38, 30, false},   // A
                                         KeycodeCase{9, 1, false},     // Esc
                                         KeycodeCase{111, 0x48, true}, // Up
                                         KeycodeCase{80, 0x48, false}, // keypad 8
                                         KeycodeCase{104, 0x1C, true}, // keypad Enter
                                         KeycodeCase{106, 0x35, true}, // keypad /
                                         KeycodeCase{96, 88, false},   // F12
                                         KeycodeCase{5, 0, false}, KeycodeCase{255, 0, false}));

// An id that is no system cursor, here 12345, falls back to glyph 68, the one of the arrow.
TEST(X11Cursors, SystemCursorsHaveGlyphsAndOthersTheArrow)
{
    EXPECT_EQ(platform::x11::CursorGlyphOf(platform::IDC_ARROW), 68);
    EXPECT_EQ(platform::x11::CursorGlyphOf(platform::IDC_IBEAM), 152);
    EXPECT_EQ(platform::x11::CursorGlyphOf(platform::IDC_SIZEWE), 108);
    EXPECT_EQ(platform::x11::CursorGlyphOf(12345), 68);
}

TEST_F(WindowSystem, OnX11AChildWindowShowsWhatItDrawsAndTakesTheDisplaysInput)
{
    // The client connects for itself and stands in for the program that owns the parent window;
    // the backend gets its own display through AcquireX11Display.
    platform::X11Client display;
    if (!display.Connect())
        GTEST_SKIP() << "no X11 display";
    const uint64_t parent = display.CreateWindow(300, 200, "client");
    ASSERT_NE(parent, 0u);
    display.MapWindow(parent);
    // Requests wait in a client's own buffer, so the parent has to reach the server before the
    // backend asks for its rectangle.
    display.Sync();
    // Paired with ReleaseX11Display at the end, after which the display must be inactive again.
    ASSERT_TRUE(platform::AcquireX11Display());
    platform::Rect screen;
    ASSERT_TRUE(platform::GetWindowBackend().GetNativeWindowRect(parent, screen));
    EXPECT_EQ(screen.Width(), 300);
    EXPECT_TRUE(platform::GetWindowBackend().HasDisplay());
    const platform::WindowHandle host = platform::AdoptForeignWindow(parent, screen);
    // The colour is laid out as 0x00BBGGRR: blue 0x33, green 0x66, red 0x99. The display's pixel
    // has red on top, so the same colour is read back below as 0x996633.
    const platform::GdiHandle brush = platform::CreateSolidBrush(0x00336699);
    // Only WM_PAINT is answered here; the rest goes on to the default procedure. The brush is
    // captured by reference, so the handler must not outlive the test body; TearDown clears it
    // before it resets the window system.
    Rec().handler = [&](platform::WindowHandle w, uint32_t message, uintptr_t,
                        intptr_t) -> std::optional<intptr_t>
    {
        if (message != platform::WM_PAINT)
            return std::nullopt;
        platform::PaintStruct ps;
        const platform::DcHandle dc = platform::BeginPaint(w, ps);
        // Covers the whole client area of the child made below: 130 - 10 = 120 wide and 100 - 20 =
        // 80 high.
        platform::FillRect(dc, platform::Rect{0, 0, 120, 80}, brush);
        platform::EndPaint(w, ps);
        return 0;
    };
    const platform::WindowHandle child = Child(host, platform::Rect{10, 20, 130, 100}, DBL_CLASS);
    ASSERT_TRUE(child);
    platform::SyncX11Display();
    display.Sync();
    std::vector<uint64_t> children = display.Children(parent);
    ASSERT_EQ(children.size(), 1u);
    // The parent had no children before, so the single one listed is the native window behind the
    // child.
    const uint64_t native = children[0];
    platform::Rect geometry;
    ASSERT_TRUE(display.Geometry(native, geometry));
    // The native geometry is relative to the parent, so it equals the rectangle the child was
    // created with.
    EXPECT_EQ(geometry, (platform::Rect{10, 20, 130, 100}));

    std::vector<uint32_t> pixels;
    // One pixel from the middle is enough. Viewability is tested first because X11 refuses to read
    // the image of a window that is not viewable.
    EXPECT_TRUE(PumpUntil(display,
                          [&]
                          {
                              return display.IsViewable(native) &&
                                     display.GetImage(native, platform::Rect{60, 40, 61, 41}, pixels) &&
                                     pixels[0] == 0x996633;
                          }))
        << "the drawing never showed";

    // Both the press and the release are sent, at (7, 9) in the child's own coordinates.
    display.SendButton(native, 7, 9, 1, true);
    display.SendButton(native, 7, 9, 1, false);
    display.SendButton(native, 7, 9, 4, true); // the wheel away from the user
    display.SendKey(native, 0x61, true);
    display.SendKey(native, 0x61, false);
    // The key release was sent last and events arrive in order, so once it is recorded the earlier
    // ones have been recorded too.
    EXPECT_TRUE(PumpUntil(display, [&] { return Rec().Last(platform::WM_KEYUP) != nullptr; }));
    const Seen* press = Rec().Last(platform::WM_LBUTTONDOWN);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->window, child);
    EXPECT_EQ((platform::Point{platform::ParamX(press->lParam), platform::ParamY(press->lParam)}),
              (platform::Point{7, 9}));
    const Seen* wheel = Rec().Last(platform::WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr) << "the wheel turn came to the window with the focus";
    // One turn of button 4 is one notch, +120, in the signed high word of wParam.
    EXPECT_EQ(static_cast<int16_t>(platform::HighWord(wheel->wParam)), 120);
    const Seen* key = Rec().Last(platform::WM_KEYDOWN);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->wParam, static_cast<uintptr_t>('A'));
    // Bits 16 to 23 of lParam hold the scan code; 30 is the value the keycode table gives for A.
    EXPECT_EQ((static_cast<uint32_t>(key->lParam) >> 16) & 0xFF, 30u) << "the scan code of A";
    // No line of this test calls SetFocus, so the focus must have come through the display.
    EXPECT_EQ(platform::GetFocus(), child) << "the display gave the window the keyboard";

    platform::ShowWindow(child, platform::SW_HIDE);
    platform::SyncX11Display(); // the window system's requests are handled before the client looks
    display.Sync();
    EXPECT_FALSE(display.IsViewable(native));
    platform::DestroyWindow(child);
    platform::SyncX11Display();
    display.Sync();
    EXPECT_TRUE(display.Children(parent).empty());
    // Teardown runs inwards out: the child is gone already, then the adoption of the parent ends,
    // then the display is released, and the client destroys its own window last.
    platform::ReleaseForeignWindow(host);
    platform::ReleaseX11Display();
    EXPECT_FALSE(platform::IsX11DisplayActive());
    EXPECT_FALSE(platform::GetWindowBackend().HasDisplay());
    display.DestroyWindow(parent);
}
