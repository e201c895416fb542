#pragma once

// The view operations (uia/src/UIA_View.h) over one window-system window:
// the common base of UIA_Window (uia/src/UIA_Window.h) and UIA_Dialog
// (uia/src/UIA_Dialog.h). It keeps the handle, the window's own cursor, its
// menu bar, a title with a modified marker ("*"), and geometry in outer and
// client coordinates that stays right while the window is minimised or
// maximised.
//
// Geometry: rectangles are in the coordinates in which the window system
// places the window (the parent's client area for a child window, the
// screen otherwise). The frame is derived from the current outer and client
// rectangles; while the window is minimised (its client area is empty) it
// is derived from the frame its styles ask for. The normal rectangle is the
// one the window has when restored: GetNormalRect answers it as kept by the
// window system, so moving or resizing a minimised or maximised window keeps
// the restored size it had.
//
// Deferred deletion: once the window-system window is gone, the derived
// class marks the object (MarkDeletePending) and the message entries call
// DeleteIfDone after every message; the object (with its controller, when
// it owns it) is deleted when the outermost message of it has returned.
//
// Every operation passes a missing handle to the window system, which
// refuses it quietly. GUI thread only.

#include "uia/src/UIA_View.h"

#include <string>

class UIA_WindowBase : public UIA_View
{
public:
    explicit UIA_WindowBase(UIA_WindowController* controller) : UIA_View(controller) {}
    // Does not close the window (the controller does).
    ~UIA_WindowBase() override = default;

    bool IsVisible() override;
    // None here; UIA_Window gives its drawing context.
    UIA_DrawContext* GetDC() override { return nullptr; }
    void ReleaseDC() override {}
    void SetTitle(const char* text) override;
    // A child window gets no menu. A first menu bar keeps the client size;
    // a replaced one is destroyed.
    void SetMenu(UIA_Menu* menu) override;
    // The icon comes from the framework's own module whatever module is given.
    void SetIcon(platform::ModuleHandle module, uint16_t iconId) override;
    void SetCursor(platform::CursorHandle cursor) override;
    void ClearCursor() override;
    void Show(bool visible) override;
    void BringToTop() override;
    void Close() override;
    void Maximize() override;
    void Minimize() override;
    void Restore() override;
    bool IsMaximized() override;
    bool IsMinimized() override;
    void Invalidate() override;
    void InvalidateRect(const GP_Rect& rect) override;
    void Update() override;
    bool GetUpdateRect(GP_Rect& rect) override;
    void GetRect(GP_Rect& rect, bool client) override;
    void SetRect(const GP_Rect& rect, bool client) override;
    // The point is kept reachable: x at most the work area's right - 4, y at
    // most its bottom - 4.
    void SetPosition(const GP_Point& point, bool client) override;
    void SetSize(const GP_Size& size, bool client) override;
    void GetNormalRect(GP_Rect& rect, bool client) override;
    void SetNormalRect(const GP_Rect& rect, bool client) override;
    void GetPlacement(UIA_WindowPlacement& placement) override;
    void SetPlacement(const UIA_WindowPlacement& placement) override;
    void ClientToScreenRect(GP_Rect& rect) override;
    void ClientToScreen(GP_Point& point) override;
    void SetCapture() override;
    bool ReleaseCapture() override;
    void SetFocus() override;
    bool ReleaseFocus() override { return true; }
    void EmptyOperation(uint32_t) override {}
    void SetModified(bool modified) override;
    // The files type (0x8000) lets the window take files dropped from the desktop.
    void AcceptDragType(uint32_t typeId) override;
    platform::WindowHandle GetHandle() override { return handle; }
    virtual void SetHandle(platform::WindowHandle window) { handle = window; }

    // The deferred deletion; see the design note.
    void DeleteIfDone();
    void MarkDeletePending() { deletePending = true; }
    bool IsDeletePending() const { return deletePending; }
    platform::CursorHandle GetCursor() const { return cursor; }
    platform::MenuHandle GetMenuHandle() const { return menu; }
    bool IsModified() const { return modified; }
    const std::string& GetStoredTitle() const { return title; }
    // Stores the title without touching the window's text.
    void StoreTitle(const char* text) { title = text != nullptr ? text : ""; }

protected:
    // The frame around the client area: left and top as distances inward,
    // right and bottom as the extra width and height of the outer rectangle.
    struct Frame
    {
        int32_t dx = 0, dy = 0; // client origin minus outer origin
        int32_t extraWidth = 0, extraHeight = 0;
    };
    Frame CurrentFrame();
    GP_Rect ClientToOuter(const GP_Rect& rect);
    // SW_SHOWNA for a visible window, SW_HIDE for a hidden one.
    int32_t KeepShowCommand();

private:
    void ShowTitle();

    platform::WindowHandle handle;
    platform::CursorHandle cursor;
    platform::MenuHandle menu;
    bool deletePending = false;
    bool modified = false;
    std::string title;
};
