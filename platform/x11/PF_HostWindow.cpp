/*
 * Ties one native window id to an adopted window and, where possible, to one reference on the
 * shared X11 display, which Detach gives back.
 */
#include "platform/x11/PF_HostWindow.h"

#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowBackend.h"
#include "platform/x11/PF_X11Display.h"

namespace platform
{

WindowHandle HostWindowLink::Attach(uint64_t nativeId, const Size& fallbackSize)
{
    Detach();
    if (nativeId == 0)
        return {};
    if (WindowHandle known = FindForeignWindow(nativeId))
    {
        window = AdoptForeignWindow(nativeId, Rect{});
        holdsDisplay = IsX11DisplayActive() && AcquireX11Display();
        return window == known ? window : WindowHandle{};
    }
    Rect screen;
    if (AcquireX11Display())
    {
        // The display must be acquired first, because only then is the X11 backend the one that
        // GetWindowBackend answers.
        if (GetWindowBackend().GetNativeWindowRect(nativeId, screen))
            holdsDisplay = true;
        else
            ReleaseX11Display();
    }
    if (!holdsDisplay)
        screen = Rect{0, 0, fallbackSize.width, fallbackSize.height};
    window = AdoptForeignWindow(nativeId, screen);
    return window;
}

void HostWindowLink::Detach()
{
    // The window goes before the display, so the backend is still installed during its release.
    if (window)
        ReleaseForeignWindow(window);
    window = WindowHandle{};
    if (holdsDisplay)
        ReleaseX11Display();
    holdsDisplay = false;
}

} // namespace platform
