#pragma once

// Everything on screen that the framework treats as a window: showing and
// hiding, title, menu, icon, cursor, zooming, invalidation, geometry in outer
// and client coordinates, placement, capture and focus, drag acceptance, and
// the routing of framework events. A view knows nothing of the window system
// itself: the window classes implement it over a window handle, and the GUI
// library derives its own windows from them and calls these operations.
//
// Every view belongs to one controller (uia/src/UIA_WindowController.h), the
// receiver that owns it and answers its events. RouteEvent decides who sees
// an event first: a drag in progress (uia/src/UIA_DragDrop.h), then the
// controller, then, when the caller asks for it, the application. Window
// events (1000000 on), mouse events and the zoom query are routed without
// the application; keys, characters, commands and menu updates with it.
//
// Geometry: the flag client selects the client area instead of the whole
// window with its frame. The normal rectangle is the one the window has when
// neither minimised nor maximised; the defaults here take the current one.
//
// GUI thread only.

#include "gp/src/Common/GP_Rect.h"
#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

class GP_Region;
class UIA_DrawContext;
class UIA_Menu;
class UIA_WindowController;

// A saved window placement: nine i32 fields.
struct UIA_WindowPlacement
{
    int32_t state = 0; // 0 hidden, 1 normal, 2 minimised, 3 maximised
    int32_t x = 0;     // top-left of the normal rectangle
    int32_t y = 0;
    int32_t width = 0; // client size of the normal rectangle
    int32_t height = 0;
    int32_t minX = 0; // position of the minimised window
    int32_t minY = 0;
    int32_t stackKind = 0;  // 0 ordinary, 3 MDI child, 4 topmost, 5 tool pop-up, 10 tool pop-up not activated
    int32_t stackIndex = 0; // windows directly after this one in the z-order with the same kind
};

class UIA_View
{
public:
    explicit UIA_View(UIA_WindowController* controller) : controller(controller) {}
    virtual ~UIA_View() = default;
    UIA_View(const UIA_View&) = delete;
    UIA_View& operator=(const UIA_View&) = delete;

    virtual bool IsVisible() = 0;
    virtual UIA_DrawContext* GetDC() = 0;
    virtual void ReleaseDC() = 0;
    // Null counts as empty.
    virtual void SetTitle(const char* text) = 0;
    virtual void SetMenu(UIA_Menu* menu) = 0;
    virtual void SetIcon(platform::ModuleHandle module, uint16_t iconId) = 0;
    virtual void SetCursor(platform::CursorHandle cursor) = 0;
    virtual void ClearCursor() = 0;
    virtual void Show(bool visible) = 0;
    virtual void BringToTop() = 0;
    virtual void Close() = 0;
    virtual void Maximize() {}
    virtual void Minimize() {}
    virtual void Restore() {}
    // When CanZoom: asks for the preferred client size (event 1000010, not
    // to the application) and takes it when a receiver answers.
    virtual void Zoom();
    virtual bool IsMaximized() { return false; }
    virtual bool IsMinimized() { return false; }
    virtual bool CanZoom() { return !IsMinimized() && !IsMaximized(); }
    // False when the view cannot zoom; true when nobody answers the zoom
    // query; otherwise whether the client size is the answered one.
    virtual bool IsAtZoomSize();
    virtual void Invalidate() = 0;
    virtual void InvalidateRect(const GP_Rect& rect) = 0;
    // Invalidates each rectangle of the region's list, or its bounds once
    // when it has no list; nothing for an empty region.
    virtual void InvalidateRegion(const GP_Region& region);
    virtual void Update() = 0;
    // False and an all-zero rectangle when nothing needs painting.
    virtual bool GetUpdateRect(GP_Rect& rect) = 0;
    virtual void GetRect(GP_Rect& rect, bool client) = 0;
    virtual void SetRect(const GP_Rect& rect, bool client) = 0;
    virtual void GetPosition(GP_Point& point, bool client);
    virtual void SetPosition(const GP_Point& point, bool client);
    virtual void GetSize(GP_Size& size, bool client);
    virtual void SetSize(const GP_Size& size, bool client);
    virtual void GetNormalRect(GP_Rect& rect, bool client) { GetRect(rect, client); }
    virtual void SetNormalRect(const GP_Rect& rect, bool client) { SetRect(rect, client); }
    virtual void GetPlacement(UIA_WindowPlacement& placement) = 0;
    virtual void SetPlacement(const UIA_WindowPlacement& placement) = 0;
    virtual void ClientToScreenRect(GP_Rect& rect) = 0;
    virtual void ClientToScreen(GP_Point& point) = 0;
    virtual void SetCapture() = 0;
    virtual bool ReleaseCapture() = 0;
    virtual void SetFocus() = 0;
    virtual bool ReleaseFocus() = 0;
    virtual void EmptyOperation(uint32_t word) = 0;
    virtual void SetModified(bool modified) = 0;
    // Only the files type (0x8000) means anything to the window classes.
    virtual void AcceptDragType(uint32_t) {}
    // See the design note above.
    virtual bool RouteEvent(uint32_t id, void* record, bool toApplication);
    // The window-system handle behind the view; none for a view without one.
    virtual platform::WindowHandle GetHandle() { return {}; }

    UIA_WindowController* GetController() const { return controller; }
    bool OwnsController() const { return ownsController; }
    void SetOwnsController(bool owns) { ownsController = owns; }
    // Messages of this view being processed; raised and lowered by the
    // message entries around each message.
    int32_t GetDispatchDepth() const { return dispatchDepth; }
    void RaiseDispatchDepth() { ++dispatchDepth; }
    void LowerDispatchDepth() { --dispatchDepth; }

private:
    UIA_WindowController* controller;
    bool ownsController = false;
    int32_t dispatchDepth = 0;
};
