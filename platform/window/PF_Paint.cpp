/*
 * Keeps each window's update region, a list of rectangles in client coordinates, and turns it into
 * device contexts for painting. Invalidating adds to the region and validating cuts from it;
 * BeginPaint takes the whole region away from the window and creates a context clipped to it,
 * which EndPaint deletes. The erase flag travels with the region and is cleared when the region is
 * taken or becomes empty.
 */
#include "platform/window/PF_Paint.h"

#include "platform/gdi/PF_Gdi.h"
#include "platform/gdi/PF_WindowDc.h"
#include "platform/window/PF_WindowSystemState.h"

namespace platform
{

using namespace windowsystem;

namespace
{
Rect ClientArea(const WindowRecord& w)
{
    return Rect{0, 0, w.client.Width(), w.client.Height()};
}

// The smallest box around all rectangles: {0,0,10,10} and {20,5,30,15} give {0,0,30,15}. It may
// cover area that needs no painting.
Rect Bounds(const std::vector<Rect>& region)
{
    if (region.empty())
        return Rect{};
    Rect box = region.front();
    for (const Rect& r : region)
        box = Rect{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
    return box;
}
} // namespace

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    if ((w->style & WS_VISIBLE) == 0)
        return true; // a hidden window is painted whole when it is shown
    Rect area = ClientArea(*w);
    Rect r = rect != nullptr ? rect->Intersection(area) : area;
    if (!r.IsEmpty())
    {
        AddRect(w->update, r);
        // Once one call has asked for erasing, later calls without it do not take the request
        // back.
        w->erase = w->erase || erase;
    }
    return true;
}

bool ValidateRect(WindowHandle window, const Rect* rect)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    if (rect == nullptr)
        w->update.clear();
    else
        RemoveRect(w->update, *rect);
    if (w->update.empty())
        w->erase = false;
    return true;
}

bool GetUpdateRect(WindowHandle window, Rect& rect, bool)
{
    WindowRecord* w = Find(window);
    rect = w != nullptr ? Bounds(w->update) : Rect{};
    return !rect.IsEmpty();
}

bool UpdateWindow(WindowHandle window)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return false;
    if (!w->update.empty() && (w->style & WS_VISIBLE) != 0)
        SendMessage(window, WM_PAINT, 0, 0);
    return true;
}

DcHandle BeginPaint(WindowHandle window, PaintStruct& paint)
{
    paint = PaintStruct{};
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return {};
    std::vector<Rect> region;
    // The region is emptied before any message goes out, so what a WM_ERASEBKGND handler
    // invalidates is kept for the next paint.
    region.swap(w->update);
    ClipRegion(region, ClientArea(*w));
    const bool erase = w->erase;
    w->erase = false;
    paint.paint = Bounds(region);
    paint.dc = CreateWindowDc(window, region);
    // The handler may destroy the window, so the record is not touched after this call.
    if (erase)
        paint.erase = SendMessage(window, WM_ERASEBKGND, ToParam(paint.dc), 0) == 0;
    return paint.dc;
}

bool EndPaint(WindowHandle, const PaintStruct& paint)
{
    return DeleteWindowDc(paint.dc);
}

DcHandle GetDC(WindowHandle window)
{
    WindowRecord* w = Find(window);
    if (w == nullptr)
        return {};
    return CreateWindowDc(window, std::vector<Rect>{ClientArea(*w)});
}

bool ReleaseDC(WindowHandle, DcHandle dc)
{
    return DeleteWindowDc(dc);
}

void InjectExpose(WindowHandle window, const Rect& rect)
{
    InvalidateRect(window, &rect, false);
}

} // namespace platform
