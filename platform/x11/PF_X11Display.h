#pragma once

// The X11 display backend of the window system (platform/window/
// PF_WindowBackend.h), over xcb.
//
// Every window of ours becomes an X window the size of its client area: a
// top-level window a window of the root (with the window manager's close
// button posting SC_CLOSE), a child window an X child of its parent's X
// window, an adopted window (the host's, platform/window/PF_Window.h) its
// own native window, which is never changed. Drawing is put with
// xcb_put_image; the mouse capture grabs the pointer; the focus sets the X
// input focus; cursors come from the X cursor font. Poll hands the
// display's events to the window system as the same input a test injects:
// exposures, buttons (4 and 5 as the wheel), motion, keys (key symbol to
// virtual key, X key code to scan code; an auto-repeated key arrives as
// repeated presses) and focus.
//
// Shared by reference: AcquireX11Display connects to the display that
// $DISPLAY names and installs the backend on the first call; each true
// answer needs one ReleaseX11Display, and the last one puts the previous
// backend back and disconnects. Without a display (or with
// QUAVERLY_HEADLESS=1 in the environment) the answer is false, nothing is
// held, and the window system stays headless.
//
// Pixels go out as 24-bit colour in 32-bit words; a display of another
// depth shows nothing drawn.
//
// GUI thread only.

namespace platform
{

bool AcquireX11Display();
void ReleaseX11Display();
bool IsX11DisplayActive();
// A round trip to the display: every request the backend sent before has
// been handled by it. Nothing without the backend.
void SyncX11Display();

} // namespace platform
