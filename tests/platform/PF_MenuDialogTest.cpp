// Menus, adopted windows and dialogs of the window system.

#include "tests/platform/WindowSystemFixture.h"

#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using namespace wstest;

namespace
{
// A modal template: WS_POPUP | WS_CAPTION, 40 x 20 dialog units, centred.
std::vector<uint8_t> Template(uint32_t style)
{
    // The bytes follow the Win32 DLGTEMPLATE layout. The zeros mean no controls, position 0, 0,
    // and no menu, class or title. The size fields are 16 bits wide with the low byte first, so
    // setting one byte is enough for 40 and 20.
    std::vector<uint8_t> t(24, 0);
    std::memcpy(t.data(), &style, 4);
    t[14] = 40;
    t[16] = 20;
    return t;
}

struct DialogLog
{
    std::vector<uint32_t> messages;
    std::function<intptr_t(platform::WindowHandle, uint32_t, uintptr_t, intptr_t)> answer;
};

// One log for the whole process, because LoggingDialogProc is passed as a plain function pointer
// and can reach its test only through shared state.
DialogLog& Log()
{
    static DialogLog log;
    return log;
}

intptr_t LoggingDialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Log().messages.push_back(message);
    // Without an answer function the result is 0, which tells the dialog code that the message was
    // not handled.
    return Log().answer ? Log().answer(dialog, message, wParam, lParam) : 0;
}

class WindowMenus : public WindowSystem
{
};

class Dialogs : public WindowSystem
{
protected:
    void SetUp() override
    {
        WindowSystem::SetUp();
        Log() = DialogLog{};
    }
    void TearDown() override
    {
        // The answer function may refer to locals of the test body, which are gone by now. It is
        // dropped before the base class tears down, so that no late message can call it.
        Log() = DialogLog{};
        WindowSystem::TearDown();
    }
};
} // namespace

TEST_F(WindowMenus, AWindowTakesItsMenusWithIt)
{
    platform::WindowHandle w =
        platform::CreateWindowEx(0, CLASS, "menus", platform::WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, {}, {},
                                 platform::CurrentModule(), nullptr);
    const platform::MenuHandle bar = platform::CreateMenu();
    const platform::MenuHandle sub = platform::CreatePopupMenu();
    platform::AppendMenu(sub, platform::MF_STRING, 7, "Seven");
    // With MF_POPUP the item's ID argument carries the handle of the submenu.
    platform::AppendMenu(bar, platform::MF_POPUP, sub.id, "Sub");
    ASSERT_TRUE(platform::SetMenu(w, bar));
    const platform::MenuHandle system = platform::GetSystemMenu(w, false);
    ASSERT_TRUE(platform::IsMenu(system));
    EXPECT_EQ(platform::GetSystemMenu(w, false), system) << "one system menu per window";
    EXPECT_EQ(platform::GetMenuItemID(system, 0), platform::SC_CLOSE);
    platform::AppendMenu(system, platform::MF_STRING, 99, "Extra");
    // Passing true puts the system menu back to its default and returns an empty handle, not the
    // menu.
    EXPECT_EQ(platform::GetSystemMenu(w, true), platform::MenuHandle{});
    EXPECT_EQ(platform::GetMenuItemCount(system), 1) << "revert leaves the close item only";
    // For an item that opens a submenu, the bits above the low eight hold that submenu's item
    // count, here the single item Seven.
    EXPECT_EQ(platform::GetMenuState(bar, 0, platform::MF_BYPOSITION) >> 8, 1u) << "submenu item count";
    // Item 7 is in sub, not in bar. The search does not go down into submenus, so the answer is
    // -1.
    EXPECT_EQ(platform::EnableMenuItem(bar, 7, platform::MF_BYCOMMAND | platform::MF_GRAYED), -1)
        << "by command only in the menu itself";
    platform::DestroyWindow(w);
    // The submenu goes too, although only bar was set on the window.
    EXPECT_FALSE(platform::IsMenu(bar));
    EXPECT_FALSE(platform::IsMenu(sub));
    EXPECT_FALSE(platform::IsMenu(system));

    platform::WindowHandle plain = TopLevel(platform::Rect{0, 0, 50, 50});
    EXPECT_EQ(platform::GetSystemMenu(plain, false), platform::MenuHandle{})
        << "no WS_SYSMENU, no system menu";
}

TEST_F(WindowMenus, AdoptionsAreCountedAndTheLastReleaseDestroysTheStandIn)
{
    const platform::WindowHandle host = platform::AdoptForeignWindow(0xABC, platform::Rect{10, 10, 410, 310});
    ASSERT_TRUE(host);
    // A second adoption of the same foreign window returns the same handle and raises the count to
    // 2. The first release below brings it to 1 and the second to 0.
    EXPECT_EQ(platform::AdoptForeignWindow(0xABC, platform::Rect{}), host);
    EXPECT_EQ(platform::FindForeignWindow(0xABC), host);
    platform::WindowHandle child = Child(host, platform::Rect{0, 0, 100, 100});
    ASSERT_TRUE(child);
    EXPECT_TRUE(platform::ReleaseForeignWindow(host));
    EXPECT_TRUE(platform::IsWindow(host));
    EXPECT_TRUE(platform::ReleaseForeignWindow(host));
    EXPECT_FALSE(platform::IsWindow(host));
    EXPECT_FALSE(platform::IsWindow(child)) << "its children go with it";
    EXPECT_FALSE(platform::ReleaseForeignWindow(host));
    EXPECT_EQ(platform::FindForeignWindow(0xABC), platform::WindowHandle{});
    EXPECT_FALSE(platform::ReleaseForeignWindow(TopLevel(platform::Rect{0, 0, 10, 10}))) << "not adopted";
}

TEST_F(Dialogs, AModalDialogRunsUntilEndDialogAndAnswersItsResult)
{
    platform::WindowHandle owner = TopLevel(platform::Rect{100, 100, 500, 400});
    std::vector<uint8_t> t = Template(platform::WS_POPUP | platform::WS_CAPTION | platform::DS_CENTER);
    platform::WindowHandle seen;
    bool ownerEnabled = true;
    int idles = 0;
    auto onIdle = [](void* count) { ++*static_cast<int*>(count); };
    // The listener is named by function and pointer together, and the same pair removes it. It
    // must be removed before idles goes out of scope.
    platform::AddModalIdleListener(onIdle, &idles);
    Log().answer = [&](platform::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                       intptr_t) -> intptr_t
    {
        if (message == platform::WM_INITDIALOG)
        {
            seen = dialog;
            // Read during the dialog's start-up, which shows that the owner is disabled before the
            // modal loop begins.
            ownerEnabled = platform::IsWindowEnabled(owner);
            EXPECT_EQ(platform::GetModalLoopDepth(), 0) << "the loop starts after the dialog's start-up";
            // Posted and not sent, so it waits in the queue until the loop runs. Returning 0 for
            // WM_CLOSE then lets the default handling turn it into the IDCANCEL command below.
            platform::PostMessage(dialog, platform::WM_CLOSE, 0, 0);
            return 1;
        }
        if (message == platform::WM_COMMAND && wParam == static_cast<uintptr_t>(platform::IDCANCEL))
        {
            EXPECT_EQ(platform::GetModalLoopDepth(), 1);
            // Ends the loop; 42 becomes the return value of DialogBoxIndirectParam.
            platform::EndDialog(dialog, 42);
            return 1;
        }
        return 0;
    };
    EXPECT_EQ(
        platform::DialogBoxIndirectParam(platform::CurrentModule(), t.data(), owner, &LoggingDialogProc, 5),
        42);
    platform::RemoveModalIdleListener(onIdle, &idles);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(platform::IsWindowEnabled(owner));
    EXPECT_FALSE(platform::IsWindow(seen)) << "the loop destroys the dialog";
    EXPECT_NE(std::find(Log().messages.begin(), Log().messages.end(), platform::WM_CLOSE),
              Log().messages.end())
        << "the close button became WM_COMMAND IDCANCEL";
    EXPECT_EQ(platform::GetModalLoopDepth(), 0);
    // A null template and an unknown resource number both give -1 at once, without a dialog.
    EXPECT_EQ(
        platform::DialogBoxIndirectParam(platform::CurrentModule(), nullptr, owner, &LoggingDialogProc, 0),
        -1);
    EXPECT_EQ(platform::DialogBoxParam(platform::CurrentModule(), 12345, owner, &LoggingDialogProc, 0), -1);
}

TEST_F(Dialogs, ModalLoopsWaitOnTheVirtualClockAndTellTheirIdleListeners)
{
    // Under the virtual clock the loop's waits move the time forward instead of sleeping, so the
    // half second costs no real time.
    platform::ScopedVirtualClock clock;
    const uint32_t start = clock.Now();
    std::vector<uint8_t> t = Template(platform::WS_POPUP);
    // These are static because the timer callback is a plain function pointer that cannot capture.
    // The count is set to 0 again for repeated runs.
    static platform::WindowHandle running;
    static int fired = 0;
    fired = 0;
    // Fires at 250 and 500 ms. The second call ends the dialog with 7, so at least 500 ms must
    // have passed on the clock.
    const uint32_t timer = platform::SetTimer(250,
                                              [](uint32_t)
                                              {
                                                  if (++fired == 2)
                                                      platform::EndDialog(running, 7);
                                              });
    int idles = 0;
    auto onIdle = [](void* count) { ++*static_cast<int*>(count); };
    platform::AddModalIdleListener(onIdle, &idles);
    Log().answer = [&](platform::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) -> intptr_t
    {
        // The timer callback needs the handle before the modal call returns, and WM_INITDIALOG is
        // the first chance to store it.
        if (message == platform::WM_INITDIALOG)
            running = dialog;
        return 0;
    };
    EXPECT_EQ(
        platform::DialogBoxIndirectParam(platform::CurrentModule(), t.data(), {}, &LoggingDialogProc, 0), 7);
    platform::RemoveModalIdleListener(onIdle, &idles);
    platform::KillTimer(timer);
    EXPECT_EQ(fired, 2);
    EXPECT_GE(clock.Now() - start, 500u);
    EXPECT_GE(idles, 2) << "the loop told its listeners before each wait";
}

TEST_F(Dialogs, ModelessDialogsTakeTheirSizeInDialogUnitsAndEscBecomesCancel)
{
    platform::WindowSystemSettings settings = platform::GetWindowSystemSettings();
    settings.dialogBaseUnitX = 6;
    settings.dialogBaseUnitY = 12;
    platform::SetWindowSystemSettings(settings);
    // The height is in the upper 16 bits and the width in the lower 16.
    EXPECT_EQ(platform::GetDialogBaseUnits(), (12 << 16) | 6);
    std::vector<uint8_t> t = Template(platform::WS_POPUP | platform::WS_VISIBLE);
    t[10] = 8;  // x
    t[12] = 16; // y
    platform::WindowHandle owner = TopLevel(platform::Rect{100, 50, 500, 400});
    std::vector<uintptr_t> commands;
    Log().answer = [&](platform::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) -> intptr_t
    {
        if (message == platform::WM_COMMAND)
            commands.push_back(wParam);
        return 0;
    };
    const platform::WindowHandle dialog = platform::CreateDialogIndirectParam(
        platform::CurrentModule(), t.data(), owner, &LoggingDialogProc, 0);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(platform::IsWindowVisible(dialog));
    platform::Rect outer, client;
    platform::GetWindowRect(dialog, outer);
    platform::GetClientRect(dialog, client);
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height: 40 * 6 / 4 = 60 and 20 * 12 / 8 = 30 pixels. The template's size is that of the
    // client area.
    EXPECT_EQ(client, (platform::Rect{0, 0, 40 * 6 / 4, 20 * 12 / 8}));
    // The offset is 12 pixels across and 24 down, which puts the corner at 112, 74.
    EXPECT_EQ((platform::Point{outer.left, outer.top}), (platform::Point{100 + 8 * 6 / 4, 50 + 16 * 12 / 8}))
        << "placed from the owner's client area";
    platform::Msg esc{dialog, platform::WM_KEYDOWN, platform::VK_ESCAPE, 1, 0, {}};
    EXPECT_TRUE(platform::IsDialogMessage(dialog, esc));
    platform::Msg enter{dialog, platform::WM_KEYDOWN, platform::VK_RETURN, 1, 0, {}};
    EXPECT_TRUE(platform::IsDialogMessage(dialog, enter));
    // 2 is IDCANCEL from Escape and 1 is IDOK from Enter, which is sent although the template has
    // no buttons.
    EXPECT_EQ(commands, (std::vector<uintptr_t>{2, 1}));
    platform::Msg other{owner, platform::WM_KEYDOWN, platform::VK_ESCAPE, 1, 0, {}};
    EXPECT_FALSE(platform::IsDialogMessage(dialog, other)) << "a message of another window";
    EXPECT_FALSE(platform::EndDialog(owner, 1)) << "not a dialog";
}
