#pragma once

// A framework dialog: a window-system dialog (platform/window/PF_Dialog.h)
// wrapped like any framework window, whose controller is a UIA_Listener
// (uia/src/UIA_Listener.h). Its contents are drawn by the GUI library, not
// by dialog controls.
//
// Opening (through UIA_WindowController::OpenDialog): a modal dialog is
// built from an in-memory template with no controls (UIA_BuildDialogTemplate:
// 100 x 100 dialog units, centred, unless the description gives size or position),
// or from the module's dialog resource (description flag 0x80); it runs the dialog's
// modal loop and the call returns when it has been closed. A modeless dialog
// comes from the module's dialog resource and returns at once; it is entered
// in the application's list of open dialogs.
//
// The first message the dialog procedure sees binds the window to this
// object and subclasses it, so that the dialog sends the framework's events:
// created 1000000 (record -1), close request 1000011 (the window's close
// button) and cancel request 1000012 (Esc), each ending the dialog when a
// receiver handled it and left allow set; destroyed 1000001, capture and
// focus loss, size 1000003 (always 0, also when minimised) and size limits
// 1000009. Unhandled requests leave the dialog open.
//
// When the window is destroyed the dialog detaches (its listener forgets it)
// and is deleted once its last message has returned, with the listener when
// the view owns it. GUI thread only.

#include "uia/src/UIA_WindowBase.h"

#include "platform/window/PF_WindowTypes.h"

#include <cstddef>
#include <cstdint>

class UIA_Listener;
class UIA_WindowSpec;

class UIA_Dialog : public UIA_WindowBase
{
public:
    explicit UIA_Dialog(UIA_WindowController* controller) : UIA_WindowBase(controller) {}

    // Opens the dialog for its listener; see the design note. False when
    // another dialog is being opened or the dialog cannot be made; the
    // dialog object is then deleted and the listener has no window. After a
    // modal dialog (true or false) the object is gone.
    bool Open(uint32_t modeFlags, const UIA_WindowSpec& spec);
    // A modal dialog ends its loop (result 1); a modeless one is destroyed.
    void EndModal();
    // The window is gone: the listener forgets the dialog, which is marked
    // for deletion.
    void Detach();
    intptr_t CallSavedProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    void Show(bool) override {}
    void Maximize() override {}
    void Minimize() override {}
    void Restore() override {}
    // Modeless dialogs only.
    void BringToTop() override;
    void Close() override;
    bool IsMaximized() override { return false; }
    bool IsMinimized() override { return false; }
    bool CanZoom() override { return true; }
    void GetNormalRect(GP_Rect& rect, bool) override { rect = GP_Rect{}; }
    void SetNormalRect(const GP_Rect&, bool) override {}

    UIA_Listener* GetListener() const;
    bool IsModeless() const;

private:
    friend intptr_t UIA_DialogProc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);
    friend intptr_t UIA_DialogSubclassProc(platform::WindowHandle, uint32_t, uintptr_t, intptr_t);

    platform::WindowProc savedProc = nullptr;
};

// The dialog procedure given to the window system, and the procedure the
// dialog's window is subclassed with.
intptr_t UIA_DialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t UIA_DialogSubclassProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);

// The dialog being opened, or null.
UIA_Dialog* UIA_GetCreatingDialog();

// The buffer a template is built in.
inline constexpr size_t UIA_DIALOG_TEMPLATE_BYTES = 552;
// Fills a dialog template without controls from the description: style DS_CENTER
// with WS_POPUP (styleFlags 0x08) or WS_CAPTION; unless styleFlags 0x80,
// WS_THICKFRAME (0x02) or DS_MODALFRAME; WS_SYSMENU with 0x10. Size (flag
// 0x01) and position (flag 0x02, which removes DS_CENTER; with 0x40
// relative to the parent window's outer position) in dialog units from
// pixels by the dialog base units, truncated toward zero; 100 x 100 when no
// size is given. The title (flag 0x10) in UTF-16, at most 255 units.
void UIA_BuildDialogTemplate(uint8_t* buffer, const UIA_WindowSpec& spec);
