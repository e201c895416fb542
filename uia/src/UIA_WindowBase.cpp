/*
 * Implements the window operations that work straight on the handle: title, menu, cursor,
 * geometry, placement and final deletion. Geometry comes in client and outer form, and
 * CurrentFrame supplies the difference that ClientToOuter and the setters add and GetNormalRect
 * takes away. Setters branch on CanZoom: one path leaves SIZE_CHANGED to the window's own
 * messages, while on the other SetRect and SetSize change the normal rectangle and route that
 * event themselves. Changes made through a window placement take their show command from
 * KeepShowCommand unless a state is asked for, so moving a window does not reveal or activate it.
 */
#include "uia/src/UIA_WindowBase.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Menu.h"
#include "uia/src/UIA_Window.h"
#include "uia/src/UIA_WindowController.h"

#include "platform/window/PF_Input.h"
#include "platform/window/PF_Menu.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"

#include <algorithm>

namespace
{
// All three sets also contain 0x0200, which leaves the owner's z-order alone. Since the z-order is
// excluded, the HWND_TOP passed along with them has no effect.
constexpr uint32_t MOVE_FLAGS = 0x0215; // no size, no z-order, no activation
constexpr uint32_t SIZE_FLAGS = 0x0216; // no move, no z-order, no activation
constexpr uint32_t RECT_FLAGS = 0x0214; // no z-order, no activation
// Pixels of a window that SetPosition keeps inside the right and bottom edges of the work area.
constexpr int32_t REACHABLE_MARGIN = 4;
// Coordinates at or below this value count as absent in SetPlacement.
constexpr int32_t NOT_GIVEN = -10000;

uint32_t StyleOf(platform::WindowHandle window)
{
    return static_cast<uint32_t>(platform::GetWindowLongPtr(window, platform::GWL_STYLE));
}

uint32_t ExStyleOf(platform::WindowHandle window)
{
    return static_cast<uint32_t>(platform::GetWindowLongPtr(window, platform::GWL_EXSTYLE));
}

// The order of the tests decides: an MDI child is 3 whatever else it is, and a popup tool window
// is 5 or 10 even when it is topmost as well. Zero means no special kind, for which GetPlacement
// counts no stack index.
int32_t StackKindOf(platform::WindowHandle window)
{
    const uint32_t style = StyleOf(window);
    const uint32_t ex = ExStyleOf(window);
    if ((ex & platform::WS_EX_MDICHILD) != 0)
        return 3;
    if ((style & platform::WS_POPUP) != 0 && (ex & platform::WS_EX_TOOLWINDOW) != 0)
        return (ex & platform::WS_EX_NOACTIVATE) != 0 ? 10 : 5;
    if ((ex & platform::WS_EX_TOPMOST) != 0)
        return 4;
    return 0;
}
} // namespace

bool UIA_WindowBase::IsVisible()
{
    return platform::IsWindowVisible(handle);
}

void UIA_WindowBase::ShowTitle()
{
    // The asterisk is added only to the text on display. The stored title stays free of it, so
    // clearing the flag brings back the plain title.
    const std::string shown = modified ? title + "*" : title;
    platform::SetWindowText(handle, shown.c_str());
}

void UIA_WindowBase::SetTitle(const char* text)
{
    title = text != nullptr ? text : "";
    ShowTitle();
}

void UIA_WindowBase::SetModified(bool flag)
{
    if (flag == modified)
        return;
    modified = flag;
    // A window whose title was never stored takes over its current text first; otherwise the
    // caption would shrink to a lone asterisk.
    if (title.empty())
        title = platform::GetWindowText(handle);
    ShowTitle();
}

void UIA_WindowBase::SetMenu(UIA_Menu* newMenu)
{
    // Child windows cannot have a menu bar.
    if ((StyleOf(handle) & platform::WS_CHILD) != 0)
        return;
    GP_Size clientSize;
    // Measured before the menu goes in, because a menu bar takes its height from the client area.
    GetSize(clientSize, true);
    const platform::MenuHandle old = menu;
    menu = newMenu != nullptr ? newMenu->GetHandle() : platform::MenuHandle{};
    platform::SetMenu(handle, menu);
    platform::DrawMenuBar(handle);
    // The first menu makes the window grow so that the client area keeps its size. On a
    // replacement the old menu must be destroyed here, since SetMenu does not do it; setting the
    // same menu again keeps it alive.
    if (!old)
        SetSize(clientSize, true);
    else if (old != menu)
        platform::DestroyMenu(old);
}

// The module argument is ignored: the icon comes from the application's own module. If loading
// fails, the present icon stays.
void UIA_WindowBase::SetIcon(platform::ModuleHandle, uint16_t iconId)
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    const platform::IconHandle icon =
        platform::LoadIcon(entry != nullptr ? entry->GetModuleHandle() : nullptr, iconId);
    if (!icon)
        return;
    // The same icon serves as the large one (1) and the small one (0).
    platform::SendMessage(handle, platform::WM_SETICON, 1, static_cast<intptr_t>(icon.id));
    platform::SendMessage(handle, platform::WM_SETICON, 0, static_cast<intptr_t>(icon.id));
}

void UIA_WindowBase::SetCursor(platform::CursorHandle newCursor)
{
    // Stored for WM_SETCURSOR, which sets it again on later mouse movement; the direct call makes
    // the change visible at once.
    cursor = newCursor;
    platform::SetCursor(newCursor);
}

void UIA_WindowBase::ClearCursor()
{
    if (!cursor)
        return;
    cursor = platform::CursorHandle{};
    platform::SetCursor(UIA_GetCursor(UIA_CursorId::ARROW));
}

void UIA_WindowBase::Show(bool visible)
{
    platform::ShowWindow(handle, visible ? platform::SW_SHOW : platform::SW_HIDE);
}

void UIA_WindowBase::BringToTop()
{
    platform::BringWindowToTop(handle);
}

// Destroys the window without sending WM_CLOSE, so handlers get no CLOSE_REQUEST and cannot
// prevent it. Once the handle is cleared, a further call does nothing.
void UIA_WindowBase::Close()
{
    if (handle)
        platform::DestroyWindow(handle);
}

void UIA_WindowBase::Maximize()
{
    platform::ShowWindow(handle, platform::SW_MAXIMIZE);
}

void UIA_WindowBase::Minimize()
{
    platform::ShowWindow(handle, platform::SW_MINIMIZE);
}

void UIA_WindowBase::Restore()
{
    platform::ShowWindow(handle, platform::SW_RESTORE);
}

bool UIA_WindowBase::IsMaximized()
{
    return platform::IsZoomed(handle);
}

bool UIA_WindowBase::IsMinimized()
{
    return platform::IsIconic(handle);
}

void UIA_WindowBase::Invalidate()
{
    // False means that the background is not erased before the next paint.
    platform::InvalidateRect(handle, nullptr, false);
}

void UIA_WindowBase::InvalidateRect(const GP_Rect& rect)
{
    platform::InvalidateRect(handle, &rect, false);
}

void UIA_WindowBase::Update()
{
    platform::UpdateWindow(handle);
}

bool UIA_WindowBase::GetUpdateRect(GP_Rect& rect)
{
    return platform::GetUpdateRect(handle, rect, false);
}

// Measures how far the client corner lies inside the outer corner (dx, dy) and how much larger the
// outer size is in total (extraWidth, extraHeight).
UIA_WindowBase::Frame UIA_WindowBase::CurrentFrame()
{
    Frame f;
    if (platform::IsIconic(handle))
    {
        // A minimised window has no client area to measure: the frame its styles ask for.
        GP_Rect r;
        const uint32_t style = StyleOf(handle);
        // Adjusting an empty rectangle leaves just the frame: {-8,-31,8,8} gives dx 8, dy 31,
        // extraWidth 16 and extraHeight 39.
        platform::AdjustWindowRectEx(r, style, menu && (style & platform::WS_CHILD) == 0, ExStyleOf(handle));
        f.dx = -r.left;
        f.dy = -r.top;
        f.extraWidth = r.Width();
        f.extraHeight = r.Height();
        return f;
    }
    GP_Rect outer;
    GP_Rect client;
    platform::GetWindowRect(handle, outer);
    platform::GetClientRect(handle, client);
    GP_Point origin{0, 0};
    platform::ClientToScreen(handle, origin);
    f.dx = origin.x - outer.left;
    f.dy = origin.y - outer.top;
    f.extraWidth = outer.Width() - client.Width();
    f.extraHeight = outer.Height() - client.Height();
    return f;
}

// With that frame, a client rectangle {100,100,400,300} becomes {92,69,408,308}: the size grows
// from 300 by 200 to 316 by 239.
GP_Rect UIA_WindowBase::ClientToOuter(const GP_Rect& rect)
{
    const Frame f = CurrentFrame();
    return GP_Rect{rect.left - f.dx, rect.top - f.dy, rect.right - f.dx + f.extraWidth,
                   rect.bottom - f.dy + f.extraHeight};
}

// SetWindowPlacement applies a show command with every call. This one keeps a hidden window hidden
// and a visible one visible without activating it.
int32_t UIA_WindowBase::KeepShowCommand()
{
    return (StyleOf(handle) & platform::WS_VISIBLE) != 0 ? platform::SW_SHOWNA : platform::SW_HIDE;
}

// Takes the origin from the window placement and the size from the live window. If a query fails,
// the result is an empty rectangle.
void UIA_WindowBase::GetRect(GP_Rect& rect, bool client)
{
    platform::WindowPlacement wp;
    GP_Rect outer;
    GP_Rect inner;
    if (!platform::GetWindowPlacement(handle, wp) || !platform::GetWindowRect(handle, outer) ||
        !platform::GetClientRect(handle, inner))
    {
        rect = GP_Rect{};
        return;
    }
    GP_Point origin{wp.normalPosition.left, wp.normalPosition.top};
    // A maximised window's stored corner can be negative, so it is raised to 0.
    if (platform::IsZoomed(handle))
        origin = GP_Point{std::max(wp.maxPosition.x, 0), std::max(wp.maxPosition.y, 0)};
    else if (platform::IsIconic(handle))
        origin = wp.minPosition;
    if (!client)
    {
        rect = GP_Rect{origin.x, origin.y, origin.x + outer.Width(), origin.y + outer.Height()};
        return;
    }
    GP_Point at{0, 0};
    platform::ClientToScreen(handle, at);
    // Adds the distance from the outer corner to the client corner, both measured on screen, to
    // the origin chosen above.
    origin.x += at.x - outer.left;
    origin.y += at.y - outer.top;
    rect = GP_Rect{origin.x, origin.y, origin.x + inner.Width(), origin.y + inner.Height()};
}

void UIA_WindowBase::SetRect(const GP_Rect& rect, bool client)
{
    const GP_Rect r = client ? ClientToOuter(rect) : rect;
    if (CanZoom())
    {
        platform::WindowPlacement wp;
        // A placement changes the normal rectangle, so a maximised window gets the new bounds once
        // it is restored. SetWindowPos is the fallback when the placement cannot be read.
        if (platform::GetWindowPlacement(handle, wp))
        {
            wp.flags = 0;
            wp.normalPosition = r;
            wp.showCmd = KeepShowCommand();
            platform::SetWindowPlacement(handle, wp);
        }
        else
        {
            platform::SetWindowPos(handle, platform::HWND_TOP, r.left, r.top, r.Width(), r.Height(),
                                   RECT_FLAGS);
        }
        return;
    }
    SetNormalRect(r, false);
    uint32_t maximised = 0;
    // Handlers are told from here, with 0 for not maximised, in addition to whatever WM_SIZE
    // brings.
    RouteEvent(UIA_Event::SIZE_CHANGED, &maximised, false);
}

void UIA_WindowBase::SetPosition(const GP_Point& point, bool client)
{
    GP_Point p = point;
    if (client)
    {
        const Frame f = CurrentFrame();
        p.x -= f.dx;
        p.y -= f.dy;
    }
    GP_Rect work;
    UIA_GetWorkArea(work);
    // Applied after the client conversion, so it limits the outer corner. With a right edge at
    // 1920, x = 3000 becomes 1916. Positions beyond the left or top edge are not limited.
    p.x = std::min(p.x, work.right - REACHABLE_MARGIN);
    p.y = std::min(p.y, work.bottom - REACHABLE_MARGIN);
    if (CanZoom())
    {
        platform::WindowPlacement wp;
        if (platform::GetWindowPlacement(handle, wp))
        {
            const GP_Rect n = wp.normalPosition;
            wp.flags = 0;
            // Carries the old width and height over, so only the corner moves.
            wp.normalPosition = GP_Rect{p.x, p.y, p.x + n.Width(), p.y + n.Height()};
            wp.showCmd = KeepShowCommand();
            platform::SetWindowPlacement(handle, wp);
        }
        else
        {
            platform::SetWindowPos(handle, platform::HWND_TOP, p.x, p.y, 0, 0, MOVE_FLAGS);
        }
        return;
    }
    GP_Rect n;
    GetNormalRect(n, false);
    SetNormalRect(GP_Rect{p.x, p.y, p.x + n.Width(), p.y + n.Height()}, false);
}

void UIA_WindowBase::SetSize(const GP_Size& size, bool client)
{
    GP_Size s = size;
    if (client)
    {
        const Frame f = CurrentFrame();
        s.width += f.extraWidth;
        s.height += f.extraHeight;
    }
    if (CanZoom())
    {
        // Resizes the window as it stands, and the resulting WM_SIZE reports the change; the
        // branch below edits the normal rectangle instead.
        platform::SetWindowPos(handle, platform::HWND_TOP, 0, 0, s.width, s.height, SIZE_FLAGS);
        return;
    }
    GP_Rect n;
    GetNormalRect(n, false);
    SetNormalRect(GP_Rect{n.left, n.top, n.left + s.width, n.top + s.height}, false);
    uint32_t maximised = 0;
    RouteEvent(UIA_Event::SIZE_CHANGED, &maximised, false);
}

void UIA_WindowBase::GetNormalRect(GP_Rect& rect, bool client)
{
    platform::WindowPlacement wp;
    if (!platform::GetWindowPlacement(handle, wp))
    {
        rect = GP_Rect{};
        return;
    }
    const GP_Rect n = wp.normalPosition;
    if (!client)
    {
        rect = n;
        return;
    }
    const Frame f = CurrentFrame();
    // The reverse of ClientToOuter: {92,69,408,308} with the frame above returns to
    // {100,100,400,300}. The frame is the one of the window's present state.
    rect =
        GP_Rect{n.left + f.dx, n.top + f.dy, n.right + f.dx - f.extraWidth, n.bottom + f.dy - f.extraHeight};
}

void UIA_WindowBase::SetNormalRect(const GP_Rect& rect, bool client)
{
    const GP_Rect r = client ? ClientToOuter(rect) : rect;
    platform::WindowPlacement wp;
    if (!platform::GetWindowPlacement(handle, wp))
        return;
    wp.flags = 0;
    wp.normalPosition = r;
    wp.showCmd = KeepShowCommand();
    platform::SetWindowPlacement(handle, wp);
}

void UIA_WindowBase::GetPlacement(UIA_WindowPlacement& placement)
{
    platform::WindowPlacement wp;
    platform::GetWindowPlacement(handle, wp);
    // Hidden is tested first, so a hidden window reports 0 even if it is maximised. SetPlacement
    // reads the same codes.
    if (!platform::IsWindowVisible(handle))
        placement.state = 0;
    else if (platform::IsZoomed(handle))
        placement.state = 3;
    else if (platform::IsIconic(handle))
        placement.state = 2;
    else
        placement.state = 1;
    const uint32_t style = StyleOf(handle);
    GP_Rect frame;
    // The frame around an empty rectangle is subtracted from the outer size, so width and height
    // are stored as client sizes while x and y remain the outer corner.
    platform::AdjustWindowRectEx(frame, style, static_cast<bool>(menu), ExStyleOf(handle));
    placement.x = wp.normalPosition.left;
    placement.y = wp.normalPosition.top;
    placement.width = wp.normalPosition.Width() - frame.Width();
    placement.height = wp.normalPosition.Height() - frame.Height();
    // The system uses -1,-1 for an icon position that was never set; the caller's values then stay
    // untouched.
    if (wp.minPosition.x >= 0 || wp.minPosition.y >= 0)
    {
        placement.minX = wp.minPosition.x;
        placement.minY = wp.minPosition.y;
    }
    placement.stackKind = StackKindOf(handle);
    placement.stackIndex = 0;
    if (placement.stackKind != 0)
    {
        // Counts the windows of the same kind directly below this one and stops at the first other
        // kind, so the lowest of a run has index 0.
        for (platform::WindowHandle next = platform::GetWindow(handle, platform::GW_HWNDNEXT);
             next && StackKindOf(next) == placement.stackKind;
             next = platform::GetWindow(next, platform::GW_HWNDNEXT))
            ++placement.stackIndex;
    }
}

void UIA_WindowBase::SetPlacement(const UIA_WindowPlacement& placement)
{
    platform::WindowPlacement wp;
    if (!platform::GetWindowPlacement(handle, wp))
        return;
    wp.flags = 0;
    GP_Rect& n = wp.normalPosition;
    // Both coordinates must be given for a move, and the size is kept. This comes before the size
    // step, which measures from the new corner.
    if (placement.x > NOT_GIVEN && placement.y > NOT_GIVEN)
        n = GP_Rect{placement.x, placement.y, placement.x + n.Width(), placement.y + n.Height()};
    if (placement.width >= 1 || placement.height >= 1)
    {
        GP_Rect outer{0, 0, placement.width, placement.height};
        // Adds the frame that GetPlacement took off, so a saved client width of 300 returns to an
        // outer width of 316 with 16 pixels of border.
        platform::AdjustWindowRectEx(outer, StyleOf(handle), static_cast<bool>(menu), ExStyleOf(handle));
        n.right = n.left + outer.Width();
        n.bottom = n.top + outer.Height();
    }
    if (placement.minX > NOT_GIVEN && placement.minY > NOT_GIVEN)
    {
        wp.minPosition = GP_Point{placement.minX, placement.minY};
        // Without this flag SetWindowPlacement ignores minPosition.
        wp.flags |= platform::WPF_SETMINPOSITION;
    }
    switch (placement.state)
    {
    case 0:
        wp.showCmd = platform::SW_HIDE;
        break;
    case 1:
        wp.showCmd = platform::SW_RESTORE;
        break;
    case 2:
        wp.showCmd = platform::SW_SHOWMINIMIZED;
        break;
    case 3:
        wp.showCmd = platform::SW_SHOWMAXIMIZED;
        break;
    default:
        // An unknown state changes only the geometry and keeps the window shown or hidden as it
        // is.
        wp.showCmd = KeepShowCommand();
        break;
    }
    platform::SetWindowPlacement(handle, wp);
}

void UIA_WindowBase::ClientToScreenRect(GP_Rect& rect)
{
    GP_Point bottomRight{rect.right, rect.bottom};
    platform::ClientToScreen(handle, bottomRight);
    GP_Point topLeft{rect.left, rect.top};
    platform::ClientToScreen(handle, topLeft);
    rect = GP_Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void UIA_WindowBase::ClientToScreen(GP_Point& point)
{
    platform::ClientToScreen(handle, point);
}

void UIA_WindowBase::SetCapture()
{
    platform::SetCapture(handle);
}

bool UIA_WindowBase::ReleaseCapture()
{
    // Works without the handle: it releases the capture of whichever window of this thread holds
    // it.
    return platform::ReleaseCapture();
}

void UIA_WindowBase::SetFocus()
{
    platform::SetFocus(handle);
}

void UIA_WindowBase::AcceptDragType(uint32_t typeId)
{
    // File drops are the one type that needs registering with the window system, which then sends
    // WM_DROPFILES.
    if (typeId == UIA_DRAG_TYPE_FILES)
        platform::DragAcceptFiles(handle, true);
}

// Deletes the object only after OnDestroyed has marked it, its handle is gone and no message is
// being dispatched. A caller must not touch the object afterwards.
void UIA_WindowBase::DeleteIfDone()
{
    if (!deletePending || handle || GetDispatchDepth() > 0)
        return;
    // Cleared first, so a call that comes back here while the controller is being deleted returns
    // at once.
    deletePending = false;
    // The controller goes before the window, because the ownership flag and the pointer are read
    // from this object.
    delete (OwnsController() ? GetController() : nullptr);
    delete this;
}
