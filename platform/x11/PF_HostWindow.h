#pragma once

// The window a host hands a plug-in's editor (effEditOpen; on Linux an X11
// window id), as the window system sees it: an adopted window
// (platform/window/PF_Window.h) under which the editor makes its own.
//
// Attach looks for the native id among the adopted windows first (a test or
// a second editor may have adopted it). Otherwise it tries the X11 display
// (platform/x11/PF_X11Display.h): when one is there and the id names a
// window on it, the display is held and the window adopted with its real
// place on the screen; else the window system stays headless and the id is
// adopted at the screen's top-left with the fallback size. Detach gives up
// the adoption and the display. GUI thread only.

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

namespace platform
{

class HostWindowLink
{
public:
    HostWindowLink() = default;
    ~HostWindowLink() { Detach(); }
    HostWindowLink(const HostWindowLink&) = delete;
    HostWindowLink& operator=(const HostWindowLink&) = delete;

    // Answers the adopted window; none for id 0. Detaches a window held before.
    WindowHandle Attach(uint64_t nativeId, const Size& fallbackSize);
    void Detach();
    WindowHandle Window() const { return window; }
    // The window lies on a real display.
    bool OnDisplay() const { return holdsDisplay; }

private:
    WindowHandle window;
    bool holdsDisplay = false;
};

} // namespace platform
