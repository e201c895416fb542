#pragma once

// Painting: each window keeps an update region, the part of its client area
// that needs drawing. InvalidateRect adds to it, showing or resizing a
// window adds its whole client area, and the backend adds what the screen
// lost (InjectExpose). While the region is not empty the message loop sends
// the window WM_PAINT, whose handler draws between BeginPaint and EndPaint:
// BeginPaint hands out a device context clipped to the region (after
// WM_ERASEBKGND when the region asked for erasing) and empties the region.
// What is drawn through a window's device context goes to the backend
// (platform/gdi/PF_Gdi.h). GUI thread only.

#include "platform/window/PF_WindowTypes.h"

namespace platform
{

// The record BeginPaint fills.
struct PaintStruct
{
    DcHandle dc;
    bool erase = false; // the background still needs erasing (WM_ERASEBKGND answered 0)
    Rect paint;         // bounds of the region being painted, client coordinates
};

// Adds the rectangle (null: the whole client area) to the update region;
// erase asks for WM_ERASEBKGND before the paint.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
// Removes the rectangle (null: everything) from the update region.
bool ValidateRect(WindowHandle window, const Rect* rect);
// The bounds of the update region; false (and an all-zero rectangle) when
// there is nothing to paint.
bool GetUpdateRect(WindowHandle window, Rect& rect, bool erase);
// Sends WM_PAINT at once when the update region is not empty.
bool UpdateWindow(WindowHandle window);
// A device context clipped to the update region; none for a window that
// does not exist.
DcHandle BeginPaint(WindowHandle window, PaintStruct& paint);
bool EndPaint(WindowHandle window, const PaintStruct& paint);
// A device context for the whole client area.
DcHandle GetDC(WindowHandle window);
bool ReleaseDC(WindowHandle window, DcHandle dc);
// The backend's screen lost the rectangle of the window's client area.
void InjectExpose(WindowHandle window, const Rect& rect);

} // namespace platform
