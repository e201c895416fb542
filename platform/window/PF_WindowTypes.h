#pragma once

// The vocabulary of the window system (platform/window/PF_Window.h): handles,
// window procedures, message ids, styles and the records that messages carry.
//
// Numbers follow the conventions the framework was designed against, so
// that message ids, style bits, show commands and key codes mean the same as
// in its documentation. Every record that carries a pointer is a typed
// struct passed by address in a message parameter; parameters are
// pointer-sized (uintptr_t/intptr_t), so no pointer is ever cut to 32 bits.

#include "platform/window/PF_Geometry.h"

#include <cstdint>

namespace platform
{

// A handle is a 32-bit id that the window system checks before use; id 0 is
// none. Each kind is its own type.
template <typename Tag> struct Handle
{
    uint32_t id = 0;
    constexpr explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const Handle&) const = default;
};

using WindowHandle = Handle<struct WindowTag>;
using DcHandle = Handle<struct DcTag>;
using GdiHandle = Handle<struct GdiTag>;       // pen, brush or font
using CursorHandle = Handle<struct CursorTag>; // system cursors carry their cursor id
using IconHandle = Handle<struct IconTag>;
using MenuHandle = Handle<struct MenuTag>;
using HookHandle = Handle<struct HookTag>;
using DropHandle = Handle<struct DropTag>;

// Handles travel in message parameters as their id.
template <typename Tag> constexpr uintptr_t ToParam(Handle<Tag> h)
{
    return h.id;
}
template <typename H> constexpr H HandleFromParam(uintptr_t value)
{
    return H{static_cast<uint32_t>(value)};
}

// Pseudo windows for the insert-after argument of SetWindowPos.
inline constexpr WindowHandle HWND_TOP{0};
inline constexpr WindowHandle HWND_BOTTOM{1};
inline constexpr WindowHandle HWND_TOPMOST{0xFFFFFFFFu};
inline constexpr WindowHandle HWND_NOTOPMOST{0xFFFFFFFEu};

// A window procedure: (window, message, first parameter, second parameter).
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The low and high 16 bits of a parameter, and a parameter made of two
// 16-bit halves (signed values keep their sign in their half).
constexpr uint16_t LowWord(uintptr_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}
constexpr uint16_t HighWord(uintptr_t v)
{
    return static_cast<uint16_t>((v >> 16) & 0xFFFF);
}
constexpr intptr_t MakeParam(int32_t low, int32_t high)
{
    return static_cast<intptr_t>(
        static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFFu) | (static_cast<uint32_t>(high) << 16)));
}
// The signed x and y of a point packed by MakeParam.
constexpr int32_t ParamX(intptr_t v)
{
    return static_cast<int16_t>(LowWord(static_cast<uintptr_t>(v)));
}
constexpr int32_t ParamY(intptr_t v)
{
    return static_cast<int16_t>(HighWord(static_cast<uintptr_t>(v)));
}

// Messages.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001; // lParam: CreateStruct*; -1 fails the creation
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;      // lParam: client origin in parent coordinates
inline constexpr uint32_t WM_SIZE = 0x0005;      // wParam: SIZE_*; lParam: client width, height
inline constexpr uint32_t WM_ACTIVATE = 0x0006;  // wParam: WA_* (high word: minimised); lParam: other window
inline constexpr uint32_t WM_SETFOCUS = 0x0007;  // wParam: window that lost the focus
inline constexpr uint32_t WM_KILLFOCUS = 0x0008; // wParam: window that gets the focus
inline constexpr uint32_t WM_ENABLE = 0x000A;    // wParam: enabled
inline constexpr uint32_t WM_SETTEXT = 0x000C;   // lParam: const char*
inline constexpr uint32_t WM_GETTEXT = 0x000D;   // wParam: buffer size; lParam: char*; answers length
inline constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;        // wParam: exit code
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;  // wParam: DcHandle id; answer non-zero when erased
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;  // wParam: shown
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C; // wParam: active
inline constexpr uint32_t WM_CANCELMODE = 0x001F;
inline constexpr uint32_t WM_SETCURSOR = 0x0020; // wParam: window under the mouse; lParam: hit test, message
inline constexpr uint32_t WM_CHILDACTIVATE = 0x0022;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024; // lParam: MinMaxInfo*
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_DELETEITEM = 0x002D;
inline constexpr uint32_t WM_VKEYTOITEM = 0x002E;
inline constexpr uint32_t WM_CHARTOITEM = 0x002F;
inline constexpr uint32_t WM_COMPAREITEM = 0x0039;
inline constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046; // lParam: WindowPos*, may be changed
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;  // lParam: WindowPos*
inline constexpr uint32_t WM_SETICON = 0x0080;           // wParam: 1 big, 0 small; lParam: IconHandle id
inline constexpr uint32_t WM_NCCREATE = 0x0081;          // lParam: CreateStruct*; 0 fails the creation
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_NCCALCSIZE = 0x0083; // wParam 1: lParam NcCalcSizeParams*; 0: lParam Rect*
inline constexpr uint32_t WM_NCHITTEST = 0x0084;  // lParam: screen point; answers HT*
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_GETDLGCODE = 0x0087;
inline constexpr uint32_t WM_KEYDOWN = 0x0100; // wParam: virtual key; lParam: key data
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102; // wParam: character
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;    // wParam: low word id, high word notification
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112; // wParam: SC_* or a menu command
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_INITMENUPOPUP = 0x0117; // wParam: MenuHandle id
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;     // wParam: MK_*; lParam: client point
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr uint32_t WM_MOUSEWHEEL =
    0x020A; // wParam: high word delta, low word MK_*; lParam: screen point
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215; // lParam: the window taking the capture, or 0
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;   // wParam: DBT_*; lParam: DeviceBroadcastVolume*
inline constexpr uint32_t WM_MDICREATE = 0x0220;
inline constexpr uint32_t WM_MDIGETACTIVE = 0x0229;
inline constexpr uint32_t WM_DROPFILES = 0x0233; // wParam: DropHandle id
inline constexpr uint32_t WM_USER = 0x0400;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000; // child windows: the same bit
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr uint32_t DS_MODALFRAME = 0x00000080;
inline constexpr uint32_t DS_CENTER = 0x00000800;

// Extended styles.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr uint32_t WS_EX_MDICHILD = 0x00000040;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

// Class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// Default position or size for CreateWindowEx.
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);

// ShowWindow commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_MAXIMIZE = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;
// Set by the window system in WM_WINDOWPOSCHANGED when the client area kept
// its size or its place.
inline constexpr uint32_t SWP_NOCLIENTSIZE = 0x0800;
inline constexpr uint32_t SWP_NOCLIENTMOVE = 0x1000;

// WM_SIZE types.
inline constexpr uintptr_t SIZE_RESTORED = 0;
inline constexpr uintptr_t SIZE_MINIMIZED = 1;
inline constexpr uintptr_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states.
inline constexpr uint32_t WA_INACTIVE = 0;
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;

// WM_NCCALCSIZE answers.
inline constexpr intptr_t WVR_VALIDRECTS = 0x0400;
inline constexpr intptr_t WVR_REDRAW = 0x0300;

// Hit-test codes.
inline constexpr int32_t HTNOWHERE = 0;
inline constexpr int32_t HTCLIENT = 1;
inline constexpr int32_t HTCAPTION = 2;
inline constexpr int32_t HTBORDER = 18;

// WM_SYSCOMMAND commands.
inline constexpr uint32_t SC_SIZE = 0xF000;
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_RESTORE = 0xF120;

// Mouse-key flags of mouse messages.
inline constexpr uintptr_t MK_LBUTTON = 0x0001;
inline constexpr uintptr_t MK_RBUTTON = 0x0002;
inline constexpr uintptr_t MK_SHIFT = 0x0004;
inline constexpr uintptr_t MK_CONTROL = 0x0008;
inline constexpr uintptr_t MK_MBUTTON = 0x0010;

inline constexpr int32_t WHEEL_DELTA = 120;

// GetWindowLongPtr and SetWindowLongPtr indices; 0 and up address the
// class's extra bytes.
inline constexpr int32_t GWLP_WNDPROC = -4;
inline constexpr int32_t GWLP_HINSTANCE = -6;
inline constexpr int32_t GWLP_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWLP_USERDATA = -21;

// GetWindow relations.
inline constexpr uint32_t GW_HWNDFIRST = 0;
inline constexpr uint32_t GW_HWNDLAST = 1;
inline constexpr uint32_t GW_HWNDNEXT = 2;
inline constexpr uint32_t GW_HWNDPREV = 3;
inline constexpr uint32_t GW_OWNER = 4;
inline constexpr uint32_t GW_CHILD = 5;

// Device-change events and device types.
inline constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_VOLUME = 2;

// Virtual keys the window system itself interprets.
inline constexpr uint32_t VK_LBUTTON = 0x01;
inline constexpr uint32_t VK_RBUTTON = 0x02;
inline constexpr uint32_t VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_CLEAR = 0x0C;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12; // Alt
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t VK_F10 = 0x79;
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_LSHIFT = 0xA0;
inline constexpr uint32_t VK_RSHIFT = 0xA1;
inline constexpr uint32_t VK_LCONTROL = 0xA2;
inline constexpr uint32_t VK_RCONTROL = 0xA3;
inline constexpr uint32_t VK_LMENU = 0xA4;
inline constexpr uint32_t VK_RMENU = 0xA5;

// Key-data bits of key messages (lParam).
inline constexpr uint32_t KEY_EXTENDED = 1u << 24;
inline constexpr uint32_t KEY_ALT_DOWN = 1u << 29;
inline constexpr uint32_t KEY_WAS_DOWN = 1u << 30;
inline constexpr uint32_t KEY_RELEASED = 1u << 31;

// The record of WM_NCCREATE and WM_CREATE.
struct CreateStruct
{
    void* createParam;
    const void* module;
    MenuHandle menu;
    WindowHandle parent;
    int32_t height;
    int32_t width;
    int32_t y;
    int32_t x;
    uint32_t style;
    const char* name;
    const char* className;
    uint32_t exStyle;
};

// The record of WM_MDICREATE, sent to a multiple-document client (the
// window system has none of its own: a window without one answers 0).
// WM_MDIGETACTIVE: lParam points to a bool that receives whether the active
// child is maximised; the answer is that child's handle id.
struct MdiCreateStruct
{
    const char* className;
    const char* title;
    const void* owner; // the module
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t style;
    intptr_t param;
};

// The record of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED. x, y, width
// and height are the window's outer rectangle in its parent's client
// coordinates (the screen for a top-level window).
struct WindowPos
{
    WindowHandle window;
    WindowHandle insertAfter;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t flags;
};

// WM_NCCALCSIZE with wParam 1: rects[0] holds the proposed outer rectangle
// (parent coordinates) and receives the client rectangle.
struct NcCalcSizeParams
{
    Rect rects[3];
    WindowPos* pos;
};

// WM_GETMINMAXINFO: outer sizes and the maximised position.
struct MinMaxInfo
{
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

inline constexpr uint32_t WPF_SETMINPOSITION = 0x0001;

// Window placement: the normal (restored) rectangle and the minimised and
// maximised positions, in parent coordinates.
struct WindowPlacement
{
    uint32_t length = sizeof(WindowPlacement);
    uint32_t flags = 0;
    int32_t showCmd = SW_SHOWNORMAL;
    Point minPosition{-1, -1};
    Point maxPosition{-1, -1};
    Rect normalPosition;
};

// A queued message.
struct Msg
{
    WindowHandle window;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t timeMs = 0;
    Point point; // the mouse position when the message was posted
};

// The record of WM_DEVICECHANGE for a volume.
struct DeviceBroadcastVolume
{
    uint32_t size = sizeof(DeviceBroadcastVolume);
    uint32_t deviceType = DBT_DEVTYP_VOLUME;
    uint32_t reserved = 0;
    uint32_t unitMask = 0; // bit 0 drive A, bit 1 drive B, ...
    uint16_t flags = 0;
};

} // namespace platform
