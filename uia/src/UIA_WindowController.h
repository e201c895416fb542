#pragma once

// The event receiver that owns a framework window (a view,
// uia/src/UIA_View.h). The window reports its events to its controller, and
// every other party talks to the window through it, so that a closed window
// is simply a controller without one: each operation forwards to the window
// and gives a fixed answer when there is none. Forms, dialogs and listeners
// of the GUI library derive from it.
//
// The window links itself in when it is created and unlinks itself when its
// window-system window is destroyed. Deleting a controller closes its window
// first. GUI thread only.

#include "uia/src/UIA_EventReceiver.h"

#include "gp/src/Common/GP_Rect.h"
#include "platform/window/PF_WindowTypes.h"

class UIA_View;
class UIA_WindowSpec;

class UIA_WindowController : public UIA_EventReceiver
{
public:
    UIA_WindowController() = default;
    // Closes the window first, when there is one.
    ~UIA_WindowController() override;
    UIA_WindowController(const UIA_WindowController&) = delete;
    UIA_WindowController& operator=(const UIA_WindowController&) = delete;

    // The window keeps the cursor and shows it.
    virtual void SetCursor(platform::CursorHandle cursor);
    // The window forgets its cursor and shows the default one.
    virtual void ResetCursor();
    // The window destroys its window-system window.
    virtual void Close();

    // Answers without a window: none.
    platform::WindowHandle GetHandle() const;
    void Invalidate();
    void InvalidateRect(const GP_Rect& rect);
    // Without a window: (0, 0, 0, 0).
    void GetRect(GP_Rect& rect, bool client) const;
    // Without a window: (-1, -1).
    void GetPosition(GP_Point& point, bool client) const;
    // Without a window: (0, 0).
    void GetSize(GP_Size& size, bool client) const;
    void SetSize(const GP_Size& size, bool client);
    // Without a window the point or rectangle stays as it is.
    void ClientToScreen(GP_Point& point) const;
    void ClientToScreenRect(GP_Rect& rect) const;
    void CaptureMouse();
    // Without a window: false.
    bool ReleaseCapture();
    void SetFocus();
    // Without a window: false.
    bool ReleaseFocus();
    // On a listener (uia/src/UIA_Listener.h): sets its dialog mode (0 or 0x1
    // modal, 0x2 modeless), makes a new dialog its window and opens it
    // (uia/src/UIA_Dialog.h); a modal dialog returns when it has been
    // closed. False on a controller that is not a listener, for a refused
    // mode, or when the dialog cannot be opened.
    bool OpenDialog(const UIA_WindowSpec& spec, uint32_t modeFlags);
    // Ends the dialog of a listener that has one.
    void CloseDialog();

    UIA_View* GetWindow() const { return window; }
    // Set by the window when it is created, cleared when it is destroyed.
    void SetWindow(UIA_View* view) { window = view; }
    UIA_WindowController* GetParent() const { return parent; }
    void SetParent(UIA_WindowController* controller) { parent = controller; }
    // The controller asks to be deleted together with its window; window and
    // dialog creation hand its ownership to the view.
    bool DeletesWithWindow() const { return deleteWithWindow; }
    void SetDeleteWithWindow(bool value) { deleteWithWindow = value; }

private:
    UIA_View* window = nullptr;
    UIA_WindowController* parent = nullptr;
    bool deleteWithWindow = false;
};
