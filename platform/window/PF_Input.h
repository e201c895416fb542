#pragma once

// Input of the window system: the keyboard and mouse state, cursors, input
// hooks, files dropped from the desktop and volume changes.
//
// A backend (the X11 one, or a test) hands input in through the Inject
// functions, in screen coordinates. Each call updates the key and button
// state at once and queues the messages the input makes, which the message
// loop then delivers (platform/window/PF_Window.h):
//   - keys go to the window with the focus, else to the active window, as
//     WM_KEYDOWN/WM_KEYUP, or WM_SYSKEYDOWN/WM_SYSKEYUP while Alt is held
//     without Ctrl and for F10; TranslateMessage adds the characters;
//   - mouse input goes to the window with the capture, else to the window
//     under the mouse when the point lies in its client area. A button press
//     on a window of a class with CS_DBLCLKS that repeats the previous press
//     within the double-click time and distance becomes a double click. A
//     press activates the top-level window it falls in;
//   - the wheel goes to the focus window (else the window under the mouse),
//     with the screen point.
// Before a mouse message reaches a window that has no capture, the window
// is sent WM_SETCURSOR.
//
// Hooks: the registry keeps the hooks installed per kind, newest first.
// Low-level hooks (WH_KEYBOARD_LL, WH_MOUSE_LL) run when the input is
// injected; the keyboard hook (WH_KEYBOARD) runs when a key message is taken
// from the queue. A hook that answers non-zero swallows the input. Hooks of
// other kinds are recorded but never called.
//
// GUI thread only.

#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

// Key state, as GetKeyState reports it: bit 15 (0x8000, negative as int16)
// while the key is down, bit 0 toggled by each press.
int16_t GetKeyState(uint32_t virtualKey);
// The same for the physical state; the window system has no other.
int16_t GetAsyncKeyState(uint32_t virtualKey);
// 256 entries: 0x80 down, 0x01 toggled.
void GetKeyboardState(uint8_t state[256]);
// The character a key makes in the given key state (a US keyboard); answers
// the number of characters written (0 or 1).
int32_t ToAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t state[256], uint16_t* character,
                uint32_t flags);
Point GetCursorPos();

// Cursors. System cursors are named by their id and need no loading.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_UPARROW = 32516;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;
// A system cursor for a null module and a known id; none otherwise.
CursorHandle LoadCursor(ModuleHandle module, uint32_t cursorId);
// Shows the cursor (none hides it); answers the one shown before.
CursorHandle SetCursor(CursorHandle cursor);
CursorHandle GetCursor();

// Hooks.
inline constexpr int32_t WH_KEYBOARD = 2;
inline constexpr int32_t WH_GETMESSAGE = 3;
inline constexpr int32_t WH_CALLWNDPROC = 4;
inline constexpr int32_t WH_MOUSE = 7;
inline constexpr int32_t WH_KEYBOARD_LL = 13;
inline constexpr int32_t WH_MOUSE_LL = 14;
inline constexpr int32_t HC_ACTION = 0;
// (code, wParam, lParam): WH_KEYBOARD gets the virtual key and the key data;
// WH_KEYBOARD_LL the key message and a KeyboardLowLevelRecord*; WH_MOUSE_LL
// the mouse message and a MouseLowLevelRecord*.
using HookProc = intptr_t (*)(int32_t code, uintptr_t wParam, intptr_t lParam);
struct KeyboardLowLevelRecord
{
    uint32_t virtualKey;
    uint32_t scanCode;
    uint32_t flags; // 0x01 extended, 0x80 released
    uint32_t timeMs;
    uintptr_t extraInfo;
};
struct MouseLowLevelRecord
{
    Point point;        // screen
    uint32_t mouseData; // wheel: delta in the high 16 bits
    uint32_t flags;
    uint32_t timeMs;
    uintptr_t extraInfo;
};
// None for an unknown kind or a null procedure.
HookHandle SetWindowsHookEx(int32_t kind, HookProc proc, ModuleHandle module, uint32_t threadId);
bool UnhookWindowsHookEx(HookHandle hook);
// Calls the hook after this one in its chain; 0 at the end of the chain.
intptr_t CallNextHookEx(HookHandle hook, int32_t code, uintptr_t wParam, intptr_t lParam);
// The number of hooks of the kind installed.
int32_t CountHooks(int32_t kind);

// Input from the backend (screen coordinates). timeMs is the event's time
// on the input clock; EVENT_TIME_NOW takes the system's steady clock.
inline constexpr uint32_t EVENT_TIME_NOW = 0xFFFFFFFFu;
enum class MouseButton
{
    LEFT,
    RIGHT,
    MIDDLE
};
void InjectMouseMove(int32_t x, int32_t y, uint32_t timeMs = EVENT_TIME_NOW);
void InjectMouseButton(int32_t x, int32_t y, MouseButton button, bool down, uint32_t timeMs = EVENT_TIME_NOW);
// delta: WHEEL_DELTA per notch, positive away from the user.
void InjectMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t timeMs = EVENT_TIME_NOW);
// A key by its virtual key and keyboard scan code; extended for the keys of
// the arrow and editing block, the right Ctrl and Alt and the keypad's Enter
// and slash. The left and right Shift, Ctrl and Alt keys (VK_LSHIFT ...) also
// set the common key (VK_SHIFT ...), and the messages name the common key.
void InjectKey(uint32_t virtualKey, uint32_t scanCode, bool extended, bool down,
               uint32_t timeMs = EVENT_TIME_NOW);
// The backend lost the keyboard and mouse: every key and button counts as up.
void ReleaseAllKeys();

// Files dropped from the desktop onto the screen point: the window under it,
// or its nearest parent, that accepts files (DragAcceptFiles) receives
// WM_DROPFILES with a drop handle. False when no window takes them.
bool InjectFileDrop(Point screenPoint, const std::vector<std::string>& files);
// Whether the window takes files dropped from the desktop (WS_EX_ACCEPTFILES).
void DragAcceptFiles(WindowHandle window, bool accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies the file's name,
// cut to size - 1 characters and terminated, when a buffer is given, and
// answers the characters copied, or the name's length without a buffer.
uint32_t DragQueryFile(DropHandle drop, uint32_t index, char* buffer, uint32_t size);
// The drop point in the client coordinates of the window that got it.
bool DragQueryPoint(DropHandle drop, Point& point);
// Frees the drop.
void DragFinish(DropHandle drop);

// A volume came (arrival true) or went: every top-level window is sent
// WM_DEVICECHANGE with a DeviceBroadcastVolume of the unit mask.
void InjectVolumeChange(bool arrival, uint32_t unitMask);

} // namespace platform
