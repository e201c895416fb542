#pragma once

// The window system's screen: a backend puts what windows draw on a real or
// simulated display and feeds the display's input back in.
//
// Outward, the window system tells the installed backend what changed; the
// backend reads the rest (rectangles, visibility, parent, foreign ids)
// through platform/window/PF_Window.h. Inward, the backend's Poll hands the
// display's events to the Inject functions of platform/window/PF_Input.h
// and PF_Paint.h (InjectExpose), so a display backend and a test produce
// the same messages.
//
// Every call comes on the GUI thread. The window system owns the windows;
// a backend keeps only what it needs per handle and forgets it at
// WindowDestroyed.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

namespace platform
{

class WindowBackend
{
public:
    virtual ~WindowBackend() = default;

    // A window exists (after WM_CREATE answered) or was adopted.
    virtual void WindowCreated(WindowHandle window) = 0;
    // The window's record is about to be freed.
    virtual void WindowDestroyed(WindowHandle window) = 0;
    // Its rectangle, client area, visibility or z-order changed.
    virtual void WindowChanged(WindowHandle window) = 0;
    // Pixels drawn into the window: rect in client coordinates, rows top-down,
    // one 0xAARRGGBB word per pixel, strideWords words from row to row. The
    // rectangle lies inside the client area.
    virtual void PutImage(WindowHandle window, const Rect& rect, const uint32_t* pixels,
                          int32_t strideWords) = 0;
    virtual void CursorChanged(CursorHandle cursor) = 0;
    virtual void CaptureChanged(WindowHandle window) = 0;
    virtual void FocusChanged(WindowHandle window) = 0;
    // Hands the display's pending events in; the message loop calls it.
    virtual void Poll() = 0;
    // True when a person sees the windows (a real display): dialogs of the
    // desktop may then ask them (platform/user/PF_MessageBox.h).
    virtual bool HasDisplay() const { return false; }
    // The screen rectangle of a window of another program by its native id;
    // false when the backend cannot tell.
    virtual bool GetNativeWindowRect(uint64_t nativeId, Rect& screenRect)
    {
        (void)nativeId;
        (void)screenRect;
        return false;
    }
};

// Installs a backend (null: the headless one) and answers the previous one.
// The window system does not own it. Install it before creating windows:
// windows that exist already are announced to it with WindowCreated.
WindowBackend* SetWindowBackend(WindowBackend* backend);
WindowBackend& GetWindowBackend();

} // namespace platform
