#pragma once

// A form window puts a stack of forms on the screen. It owns a 32-bit
// off-screen surface into which its forms draw, pushes the redrawn
// rectangles to the window of its host (kelt/src/Forms/FormHost_Kelt.h)
// and ends every request chain of its forms: focus, keyboard input,
// capture, cursor and coordinates.
//
// Layout: the shown forms lie one below the other, flush left, in stack
// order; the surface and (while autoSize is on) the host window's client
// area follow the stack's extent. With exactly one resizable form (one with
// a minimum size) the form follows the window instead and answers the size
// queries.
//
// Overlay: a root form lies over all stacked forms at (0, 0) and carries one
// overlay control at a time (popup menus and editors); while it is shown,
// mouse and key events reach it first, and the wheel reaches the overlay
// control first.
//
// Keyboard: the keyboard control (a text being typed) gets key events
// before anybody else; a press that nobody takes, or the loss of the
// window's focus, ends its input.
//
// Drawing happens on the tick (event 2): the forms first get the tick, then
// what became dirty is drawn, each form clipped to its dirty region (a
// region of more than 200 rectangles is drawn as its bounding box), and
// the rectangles are invalidated in the host window, whose paint copies the
// surface. A tick that arrives while another is drawing does nothing.
//
// GUI thread only.

#include "kelt/src/Forms/FormStack_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

#include <cstdint>
#include <memory>

class FormHost_Kelt;
class UIA_WindowController;

class FormWindow_Kelt : public FormStack_Kelt
{
public:
    static constexpr uint32_t MAX_DIRTY_RECTS = 200;

    FormWindow_Kelt();
    ~FormWindow_Kelt() override;

    bool HandleEvent(uint32_t id, void* param) override;
    bool OnEvent(uint32_t id, void* param) override;
    void LayoutChanged(Form_Kelt* form) override;
    void OnControlEnabledChanged(Control_Kelt* control) override;
    void OnControlVisibleChanged(Control_Kelt* control) override;
    void SetFocusControl(Control_Kelt* control, Form_Kelt* form, bool take) override;
    void SetKeyControl(Control_Kelt* control, bool on) override;
    bool SetCaptureForm(Form_Kelt* form) override;
    bool ReleaseCaptureForm() override;
    void SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor) override;
    void ClearCursorForm() override;
    void EndKeyControl() override;
    void InvalidateAllForms(Form_Kelt* from) override;
    void Tick(void* param) override;
    bool MapRectToScreen(Form_Kelt* form, GP_Rect& rect) override;
    bool MapRectToWindow(Form_Kelt* form, GP_Rect& rect) override;
    bool MapPointToScreen(Form_Kelt* form, GP_Point& point) override;
    bool MapPointToWindow(Form_Kelt* form, GP_Point& point) override;
    FormHost_Kelt* GetResourceOwner() override { return host; }

    // Called with the paint record after each copy of the surface; empty.
    virtual void OnPainted(void*) {}
    virtual bool ShowOverlay(Control_Kelt* control);
    virtual bool HideOverlay();
    // Gives a single resizable form the size.
    virtual void FitSingleForm(const GP_Size& size);

    // Redraws into the surface: everything, or only what is dirty. False
    // while drawing is suppressed (busy).
    bool UpdateLayout(UIA_PixelSurface& surface, bool onlyDirty);
    void GiveFocus(Control_Kelt* control, Form_Kelt* form);
    void ClearFocus();

    void SetHost(FormHost_Kelt* value) { host = value; }
    FormHost_Kelt* GetHost() const { return host; }
    // The host's window controller; null without host.
    UIA_WindowController* GetHostWindow() const;
    UIA_PixelSurface& GetSurface() { return *surface; }
    Form_Kelt& GetRootForm() { return rootForm; }
    bool IsAutoSize() const { return autoSize; }
    Control_Kelt* GetFocusControl() const { return focusControl; }
    Form_Kelt* GetFocusForm() const { return focusForm; }
    Control_Kelt* GetKeyboardControl() const { return keyboardControl; }
    void SetMaxDirtyRects(uint32_t value) { maxDirtyRects = value; }
    // Drawing is suppressed while the busy depth is raised (the paint copy).
    void RaiseBusyDepth() { ++busyDepth; }
    void LowerBusyDepth() { --busyDepth; }

private:
    // The single form of the stack when it has a minimum size; else null.
    Form_Kelt* SingleResizableForm() const;
    void FollowClientSize();

    bool autoSize = true;
    uint32_t maxDirtyRects = MAX_DIRTY_RECTS;
    FormHost_Kelt* host = nullptr;
    std::unique_ptr<UIA_PixelSurface> surface;
    bool inFormChanged = false;
    Form_Kelt* focusForm = nullptr;
    Control_Kelt* focusControl = nullptr;
    Control_Kelt* keyboardControl = nullptr;
    Form_Kelt rootForm;
    int32_t overlayControlId = 0;
};
