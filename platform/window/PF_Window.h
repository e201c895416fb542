#pragma once

// The window system: our stand-in for the operating system's windowing
// interface (window classes, windows, messages, focus, capture and
// activation). The framework's application layer (uia/) builds its windows,
// views and dialogs on it.
//
// Model:
//   - A window class is a name, a module, a style, a window procedure, a
//     cursor and a count of extra bytes. Classes are registered per module;
//     a name is unique within its module.
//   - A window is a record in a table, named by a WindowHandle that the
//     system checks on every call: a stale handle is refused, never followed.
//     Top-level windows are placed in screen coordinates, child windows
//     (WS_CHILD) in their parent's client coordinates. Each window has an
//     outer rectangle and a client rectangle inside it, which its procedure
//     computes on WM_NCCALCSIZE (the default subtracts the frame that its
//     styles ask for; see AdjustWindowRectEx and WindowSystemSettings).
//   - Windows talk through messages: SendMessage calls the procedure at
//     once; PostMessage queues, and PeekMessage/DispatchMessage deliver.
//     Input from the backend (platform/window/PF_Input.h) is queued like
//     posted messages. A window with something to repaint receives WM_PAINT
//     when the queue is otherwise empty.
//   - What the windows show is put on the screen by a backend
//     (platform/window/PF_WindowBackend.h): headless by default, where each
//     window's screen image is kept in memory for tests to read.
//
// Life: CreateWindowEx sends WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE (either
// creation message can refuse); DestroyWindow hides the window, gives up its
// focus, capture and activation, sends WM_DESTROY, destroys its owned and
// child windows, then sends WM_NCDESTROY and frees the record. A window may
// be destroyed from inside its own procedure: the handle then answers false
// to IsWindow, and every later call on it is refused.
//
// Threads: everything here runs on the GUI thread, except PostMessage and
// PostQuitMessage, which any thread may call.

#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <string>

namespace platform
{

// What a class registration gives.
struct WindowClassSpec
{
    const char* name = nullptr;
    ModuleHandle module = nullptr;
    uint32_t style = 0; // CS_*
    WindowProc proc = nullptr;
    IconHandle icon;
    CursorHandle cursor;    // shown over the client area by the default WM_SETCURSOR
    GdiHandle background;   // erases the background by the default WM_ERASEBKGND; none: nothing
    int32_t extraBytes = 0; // per-window bytes for GetWindowLongPtr offsets 0 and up
};

// Registers a class; answers its atom (never 0), or 0 when the name is
// already registered for that module or the class description is incomplete.
uint16_t RegisterClass(const WindowClassSpec& spec);
// False when no such class exists or a window of it still exists.
bool UnregisterClass(const char* name, ModuleHandle module);
bool IsClassRegistered(const char* name, ModuleHandle module);

// Creates a window of a class (looked up by name for the module, else among
// the classes of any module). x, y, width and height may be CW_USEDEFAULT.
// A child window needs a parent; a top-level window may name an owner as
// parent. None when the class is unknown or a creation message refused.
WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                            int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                            MenuHandle menu, ModuleHandle module, void* createParam);
// Stands for a window of another program (the host's editor window): a
// visible top-level window at the given screen rectangle with the default
// procedure, which the backend maps to its native id. Its children are ours.
// Adopting a native id that is adopted already answers the same window (its
// rectangle unchanged) and counts one more adoption.
WindowHandle AdoptForeignWindow(uint64_t nativeId, const Rect& screenRect);
// Ends one adoption; the last destroys the stand-in (with its children; the
// native window is not touched). False for a window that is not adopted.
bool ReleaseForeignWindow(WindowHandle window);
// The adopted window of a native id; none when it is not adopted.
WindowHandle FindForeignWindow(uint64_t nativeId);
// The native id of an adopted window; 0 for our own.
uint64_t GetForeignWindowId(WindowHandle window);
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// The root of every top-level window; its client area is the screen.
WindowHandle GetDesktopWindow();

// Messages.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any thread. False when the window does not exist.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any thread. Posts WM_QUIT; GetMessage then answers false.
void PostQuitMessage(int32_t exitCode);
inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;
// The next message for the window (or any window when none) within
// [minMessage, maxMessage] (both 0: all): queued messages first, then
// WM_PAINT for a window that needs painting. False when there is none.
// Polls the backend first.
bool PeekMessage(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage, uint32_t remove);
// Waits for a message (up to maxWaitMs per wait, running due timers in
// between) and answers false for WM_QUIT.
bool GetMessage(Msg& msg, WindowHandle window, uint32_t minMessage, uint32_t maxMessage);
// Queues WM_CHAR (WM_SYSCHAR) for a key-down message of a character key.
bool TranslateMessage(const Msg& msg);
intptr_t DispatchMessage(const Msg& msg);
// Runs the message loop until nothing is left: polls the backend, delivers
// every queued message, paints each window that needs it once and runs the
// timers that are due (platform/user/PF_MessageLoop.h). Answers the number
// of messages delivered. A WM_QUIT found in the queue stays there.
int32_t DispatchPendingMessages();
// Blocks until a message is posted or maxWaitMs has passed.
void WaitMessage(uint32_t maxWaitMs);

// The default procedure: what a window does with a message its own
// procedure passes on.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The default procedure of a multiple-document child; the system has no
// multiple-document frames, so it is the ordinary default.
intptr_t DefMDIChildProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls a procedure as the system would (for subclassing).
intptr_t CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);

// Geometry. Outer rectangles are in screen coordinates; the client
// rectangle is (0, 0, width, height).
bool GetWindowRect(WindowHandle window, Rect& rect);
bool GetClientRect(WindowHandle window, Rect& rect);
bool ClientToScreen(WindowHandle window, Point& point);
bool ScreenToClient(WindowHandle window, Point& point);
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool GetWindowPlacement(WindowHandle window, WindowPlacement& placement);
bool SetWindowPlacement(WindowHandle window, const WindowPlacement& placement);
// Grows the client rectangle to the outer rectangle of a window with these
// styles (and a menu bar when hasMenu).
bool AdjustWindowRectEx(Rect& rect, uint32_t style, bool hasMenu, uint32_t exStyle);
// The deepest visible, enabled window whose area holds the screen point.
WindowHandle WindowFromPoint(Point screenPoint);

// State.
// Answers whether the window was visible before.
bool ShowWindow(WindowHandle window, int32_t command);
// Visible, and every parent too.
bool IsWindowVisible(WindowHandle window);
bool IsZoomed(WindowHandle window);
bool IsIconic(WindowHandle window);
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
// Raises the window to the top of its siblings and activates a top-level one.
bool BringWindowToTop(WindowHandle window);
// The parent of a child window, else the owner.
WindowHandle GetParent(WindowHandle window);
WindowHandle GetWindow(WindowHandle window, uint32_t relation);
// True when window is a child, grandchild, ... of parent.
bool IsChild(WindowHandle parent, WindowHandle window);
bool SetWindowText(WindowHandle window, const char* text);
// The text, through WM_GETTEXT.
std::string GetWindowText(WindowHandle window);
intptr_t GetWindowLongPtr(WindowHandle window, int32_t index);
// Answers the previous value; 0 for an index the window does not have.
intptr_t SetWindowLongPtr(WindowHandle window, int32_t index, intptr_t value);
bool SetMenu(WindowHandle window, MenuHandle menu);
MenuHandle GetMenu(WindowHandle window);
// The class name of a window; empty for none.
std::string GetClassName(WindowHandle window);

// Icons. System icons (a null module) are named by their id; a module's icon
// is its resource of type ICON_RESOURCE_TYPE. None when there is no such icon.
inline constexpr uint32_t IDI_APPLICATION = 32512;
inline constexpr const char* ICON_RESOURCE_TYPE = "ICON";
IconHandle LoadIcon(ModuleHandle module, uint32_t iconId);
// The icons set with WM_SETICON (big true: the large one).
IconHandle GetWindowIcon(WindowHandle window, bool big);

// Focus, activation and capture.
// Answers the window that had the focus.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// Top-level windows only; answers the window that was active.
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// Answers the window that had the capture.
WindowHandle SetCapture(WindowHandle window);
// True; the window that had the capture receives WM_CAPTURECHANGED.
bool ReleaseCapture();
WindowHandle GetCapture();

// Settings of the simulated screen and window frames. Tests change them to
// describe the screen they need; the defaults are a 1920 x 1080 screen.
struct WindowSystemSettings
{
    Rect screen{0, 0, 1920, 1080};
    Rect workArea{0, 0, 1920, 1040};
    int32_t captionHeight = 20;
    int32_t borderWidth = 1;      // WS_BORDER alone
    int32_t fixedFrameWidth = 3;  // WS_DLGFRAME (and so WS_CAPTION), a modal frame
    int32_t sizingFrameWidth = 4; // WS_THICKFRAME
    int32_t menuHeight = 20;
    int32_t minTrackWidth = 112;
    int32_t minTrackHeight = 27;
    Size minimisedSize{160, 24};
    uint32_t doubleClickMs = 500;
    int32_t doubleClickDistance = 4;
    int32_t dialogBaseUnitX = 8;
    int32_t dialogBaseUnitY = 16;
};
const WindowSystemSettings& GetWindowSystemSettings();
void SetWindowSystemSettings(const WindowSystemSettings& settings);

// System metrics by their customary index.
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CYCAPTION = 4;
inline constexpr int32_t SM_CXBORDER = 5;
inline constexpr int32_t SM_CYBORDER = 6;
inline constexpr int32_t SM_CXDLGFRAME = 7;
inline constexpr int32_t SM_CYDLGFRAME = 8;
inline constexpr int32_t SM_CYMENU = 15;
inline constexpr int32_t SM_CXFRAME = 32;
inline constexpr int32_t SM_CYFRAME = 33;
inline constexpr int32_t SM_CXMINTRACK = 34;
inline constexpr int32_t SM_CYMINTRACK = 35;
int32_t GetSystemMetrics(int32_t index);
Rect GetWorkArea();

// Destroys every window and forgets every class, hook, drop, queued message
// and input state, and restores the default settings: a clean window system
// for the next test. The backend stays installed and is told of each
// destroyed window.
void ResetWindowSystem();

} // namespace platform
