#pragma once

// What the X11 backend and the plain X11 client share: opening a connection
// to the display and naming atoms. Not for use outside the platform module.

#include <xcb/xcb.h>

namespace platform::x11
{

// Connects to the display that $DISPLAY names and finds its screen; null
// (nothing left open) without a display, when QUAVERLY_HEADLESS=1 asks for
// none, or when the connection fails.
xcb_connection_t* ConnectToDisplay(xcb_screen_t*& screen);
// The atom of the name; XCB_ATOM_NONE when the display gives none.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

} // namespace platform::x11
