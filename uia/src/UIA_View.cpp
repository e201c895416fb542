/*
 * Supplies the view defaults that need no window system, built on operations the window classes
 * implement. Position and size are read and written through GetRect and SetRect, so overriding
 * those two changes all four. The zoom pair asks for a preferred client size through RouteEvent,
 * which stops at the first receiver returning true.
 */
#include "uia/src/UIA_View.h"

#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_WindowController.h"

#include "gp/src/Common/GP_Region.h"

void UIA_View::Zoom()
{
    if (!CanZoom())
        return;
    UIA_PreferredSizeEvent size; // filled by the receiver that answers
    if (RouteEvent(UIA_Event::PREFERRED_SIZE_QUERY, &size, false))
        SetSize(GP_Size{size.width, size.height}, true);
}

bool UIA_View::IsAtZoomSize()
{
    if (!CanZoom())
        return false;
    UIA_PreferredSizeEvent size;
    if (!RouteEvent(UIA_Event::PREFERRED_SIZE_QUERY, &size, false))
        return true;
    GP_Size now;
    GetSize(now, true);
    return now.width == size.width && now.height == size.height;
}

void UIA_View::InvalidateRegion(const GP_Region& region)
{
    // Bounds also cover gaps between listed rectangles, so they serve only when there is no list.
    if (region.GetHead() != nullptr)
    {
        for (const GP_RegionNode* n = region.GetHead(); n != nullptr; n = n->next)
            InvalidateRect(GP_Rect{n->left, n->top, n->right, n->bottom});
        return;
    }
    if (!region.GetBounds().IsEmpty())
        InvalidateRect(region.GetBounds());
}

void UIA_View::GetPosition(GP_Point& point, bool client)
{
    GP_Rect r;
    GetRect(r, client);
    point = GP_Point{r.left, r.top};
}

void UIA_View::SetPosition(const GP_Point& point, bool client)
{
    GP_Rect r;
    GetRect(r, client);
    // Keeps the size: (10, 10, 110, 60) moved to (30, 40) becomes (30, 40, 130, 90).
    SetRect(GP_Rect{point.x, point.y, point.x + r.Width(), point.y + r.Height()}, client);
}

void UIA_View::GetSize(GP_Size& size, bool client)
{
    GP_Rect r;
    GetRect(r, client);
    size = GP_Size{r.Width(), r.Height()};
}

void UIA_View::SetSize(const GP_Size& size, bool client)
{
    GP_Rect r;
    GetRect(r, client);
    SetRect(GP_Rect{r.left, r.top, r.left + size.width, r.top + size.height}, client);
}

bool UIA_View::RouteEvent(uint32_t id, void* record, bool toApplication)
{
    // The id constants must ascend from MOUSE_BUTTON through KEY_DOWN and COMMAND to DRAG_OVER,
    // since each branch tests only its upper bound. Ids outside that range are routed normally
    // even during a drag.
    if (UIA_DragDrop::IsActive() && id >= UIA_Event::MOUSE_BUTTON)
    {
        if (id < UIA_Event::KEY_DOWN)
        {
            if (UIA_DragDrop::RouteMouse(controller, id, record))
                return true;
        }
        else if (id < UIA_Event::COMMAND)
        {
            // Esc pressed ends the drag; other keys wait for the drop.
            if (id == UIA_Event::KEY_DOWN && record != nullptr &&
                (static_cast<const UIA_KeyDownEvent*>(record)->keyCode & 0xFFFF) == UIA_KEY_ESCAPE)
            {
                UIA_DragDrop::End();
                return true;
            }
            // True reports the key as handled, so neither controller nor application sees it
            // before the drop.
            if (!UIA_DragDrop::IsDropped())
                return true;
        }
        else if (id < UIA_Event::DRAG_OVER)
        {
            if (!UIA_DragDrop::IsDropped())
                return true;
        }
    }
    if (controller != nullptr && controller->HandleEvent(id, record))
        return true;
    if (!toApplication)
        return false;
    UIA_Application* app = UIA_GetApplication();
    return app != nullptr && app->HandleEvent(id, record);
}
