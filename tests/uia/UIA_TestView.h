#pragma once

// A view that records what is asked of it, for tests of the parts that talk
// to windows through views and controllers (routing, zoom, invalidation,
// drag and drop). It links itself to its controller like a window does.

#include "uia/src/UIA_View.h"
#include "uia/src/UIA_WindowController.h"

#include <vector>

class RecordingView : public UIA_View
{
public:
    explicit RecordingView(UIA_WindowController* controller) : UIA_View(controller)
    {
        controller->SetWindow(this);
    }
    ~RecordingView() override { Unlink(); }
    // The window is gone: the controller answers as without a window.
    void Unlink()
    {
        if (linked)
            GetController()->SetWindow(nullptr);
        linked = false;
    }

    bool IsVisible() override { return true; }
    UIA_DrawContext* GetDC() override { return nullptr; }
    void ReleaseDC() override {}
    void SetTitle(const char*) override {}
    void SetMenu(UIA_Menu*) override {}
    void SetIcon(platform::ModuleHandle, uint16_t) override {}
    void SetCursor(platform::CursorHandle c) override
    {
        cursor = c;
        ++cursorSets;
    }
    void ClearCursor() override
    {
        cursor = platform::CursorHandle{};
        ++cursorClears;
    }
    void Show(bool) override {}
    void BringToTop() override {}
    // Closing destroys the window, which unlinks its controller.
    void Close() override
    {
        ++closes;
        Unlink();
    }
    void Maximize() override { maximized = true; }
    bool IsMaximized() override { return maximized; }
    bool IsMinimized() override { return minimized; }
    void Invalidate() override { invalidated.push_back(GP_Rect{0, 0, -1, -1}); }
    void InvalidateRect(const GP_Rect& r) override { invalidated.push_back(r); }
    void Update() override {}
    bool GetUpdateRect(GP_Rect& r) override
    {
        r = GP_Rect{};
        return false;
    }
    void GetRect(GP_Rect& r, bool client) override { r = client ? clientRect : outerRect; }
    void SetRect(const GP_Rect& r, bool client) override
    {
        (client ? clientRect : outerRect) = r;
        ++setRects;
    }
    void GetPlacement(UIA_WindowPlacement&) override {}
    void SetPlacement(const UIA_WindowPlacement&) override {}
    void ClientToScreenRect(GP_Rect& r) override { r = r.Offset(1000, 2000); }
    void ClientToScreen(GP_Point& p) override
    {
        p.x += 1000;
        p.y += 2000;
    }
    void SetCapture() override { ++captures; }
    bool ReleaseCapture() override
    {
        ++releases;
        return true;
    }
    void SetFocus() override {}
    bool ReleaseFocus() override { return true; }
    void EmptyOperation(uint32_t) override {}
    void SetModified(bool) override {}

    bool linked = true;
    platform::CursorHandle cursor;
    int cursorSets = 0;
    int cursorClears = 0;
    int closes = 0;
    int captures = 0;
    int releases = 0;
    int setRects = 0;
    bool maximized = false;
    bool minimized = false;
    std::vector<GP_Rect> invalidated;
    GP_Rect clientRect{0, 0, 100, 50};
    GP_Rect outerRect{10, 10, 120, 80};
};
