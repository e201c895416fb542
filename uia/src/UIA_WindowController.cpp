/*
 * Passes window operations on to the view the controller is attached to and opens and closes modal
 * dialogs. The window pointer may be null, before a view is attached for instance; commands then
 * do nothing and queries give a fixed answer. OpenDialog attaches a new dialog through the
 * listener side of the same object, and CloseDialog later finds it again through the window
 * pointer.
 */
#include "uia/src/UIA_WindowController.h"

#include "uia/src/UIA_Dialog.h"
#include "uia/src/UIA_Listener.h"
#include "uia/src/UIA_View.h"

// The derived parts are already destroyed here, so an override of Close in a derived class would
// not run.
UIA_WindowController::~UIA_WindowController()
{
    if (window != nullptr)
        Close();
}

void UIA_WindowController::SetCursor(platform::CursorHandle cursor)
{
    if (window != nullptr)
        window->SetCursor(cursor);
}

void UIA_WindowController::ResetCursor()
{
    if (window != nullptr)
        window->ClearCursor();
}

void UIA_WindowController::Close()
{
    if (window != nullptr)
        window->Close();
}

platform::WindowHandle UIA_WindowController::GetHandle() const
{
    return window != nullptr ? window->GetHandle() : platform::WindowHandle{};
}

void UIA_WindowController::Invalidate()
{
    if (window != nullptr)
        window->Invalidate();
}

void UIA_WindowController::InvalidateRect(const GP_Rect& rect)
{
    if (window != nullptr)
        window->InvalidateRect(rect);
}

void UIA_WindowController::GetRect(GP_Rect& rect, bool client) const
{
    if (window != nullptr)
        window->GetRect(rect, client);
    else
        rect = GP_Rect{};
}

void UIA_WindowController::GetPosition(GP_Point& point, bool client) const
{
    // Without a window the answer is (-1, -1), unlike the value-initialised results of GetRect and
    // GetSize.
    if (window != nullptr)
        window->GetPosition(point, client);
    else
        point = GP_Point{-1, -1};
}

void UIA_WindowController::GetSize(GP_Size& size, bool client) const
{
    if (window != nullptr)
        window->GetSize(size, client);
    else
        size = GP_Size{};
}

void UIA_WindowController::SetSize(const GP_Size& size, bool client)
{
    if (window != nullptr)
        window->SetSize(size, client);
}

void UIA_WindowController::ClientToScreen(GP_Point& point) const
{
    // Without a window the point keeps the value the caller passed in.
    if (window != nullptr)
        window->ClientToScreen(point);
}

void UIA_WindowController::ClientToScreenRect(GP_Rect& rect) const
{
    if (window != nullptr)
        window->ClientToScreenRect(rect);
}

void UIA_WindowController::CaptureMouse()
{
    if (window != nullptr)
        window->SetCapture();
}

bool UIA_WindowController::ReleaseCapture()
{
    return window != nullptr && window->ReleaseCapture();
}

void UIA_WindowController::SetFocus()
{
    if (window != nullptr)
        window->SetFocus();
}

bool UIA_WindowController::ReleaseFocus()
{
    return window != nullptr && window->ReleaseFocus();
}

bool UIA_WindowController::OpenDialog(const UIA_WindowSpec& spec, uint32_t modeFlags)
{
    // A cross-cast: it succeeds only when the complete object is also a UIA_Listener. Both tests
    // come before the allocation, so a refused mode creates no dialog and leaves the current
    // window alone.
    auto* listener = dynamic_cast<UIA_Listener*>(this);
    if (listener == nullptr || !listener->SetDialogMode(modeFlags))
        return false;
    auto* dialog = new UIA_Dialog(listener);
    // Done before Open, so that code running while the dialog opens can already reach it through
    // the listener.
    listener->SetWindow(dialog);
    return dialog->Open(modeFlags, spec);
}

void UIA_WindowController::CloseDialog()
{
    // The cast gives null for a missing window and for one that is not a dialog, so an ordinary
    // window is left open.
    if (auto* dialog = dynamic_cast<UIA_Dialog*>(window))
        dialog->EndModal();
}
