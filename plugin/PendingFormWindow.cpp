/*
 * Holds a form window's pixels and extent and passes its redraw requests to a linked host, with
 * empty base steps for derived classes to override.
 */
#include "plugin/PendingFormWindow.h"

#include <algorithm>

namespace placeholder
{

FormWindow::FormWindow(int32_t width, int32_t height)
    : extentWidth(std::max(width, 0)), extentHeight(std::max(height, 0))
{
    if (surface.SetSize(extentWidth, extentHeight, false))
        surface.FillRect(0, 0, extentWidth, extentHeight, 0xFF000000u);
}

void FormWindow::GetExtent(int32_t& width, int32_t& height) const
{
    width = extentWidth;
    height = extentHeight;
}

void FormWindow::DrawOver(UIA_DrawContext&) {}

void FormWindow::CancelCapture()
{
    captured = false;
}

void FormWindow::UpdateLayout(int32_t) {}

void FormWindow::UpdateForForm(void*) {}

void FormWindow::ClearForms() {}

void FormWindow::InvalidateRect(const GP_Rect& rect)
{
    // Without a host the request is dropped. FormHost's constructor sets no link back, so SetHost
    // has to be called separately.
    if (host != nullptr)
        host->InvalidateFormWindow(rect);
}

FormHost::FormHost(void* companion, FormWindow* window, bool owning)
    : companion(companion), formWindow(window != nullptr ? window : new FormWindow(0, 0)), owning(owning),
      made(window == nullptr)
{
}

FormHost::~FormHost()
{
    // A window passed in with owning false stays the caller's to delete.
    if (owning || made)
        delete formWindow;
}

void FormHost::InvalidateFormWindow(const GP_Rect&) {}

} // namespace placeholder
