#pragma once

// The framework's top-level or child window over one window-system window.
//
// Create makes the window from a UIA_WindowSpec (uia/src/UIA_WindowSpec.h)
// with one of the four window classes (uia/src/UIA_WindowClasses.h); every
// message of the window then reaches WindowProc through the classes' common
// entry, which binds the window to this object while it is created and
// marks the object for deletion once the window is destroyed (the object is
// deleted when its outermost message has returned, with its controller when
// it owns it).
//
// WindowProc turns the messages that matter to the framework into events
// (uia/src/UIA_Events.h) and routes them (UIA_View::RouteEvent): a drag in
// progress first, then the controller, then, for keys, characters, commands
// and menu updates, the application. What nobody handles goes to the
// default procedure of the window's kind (CallDefaultProc):
//   mouse 1000 to 1002 (a right-button press raises the window first),
//   keys 1100 and 1101 with framework key codes (UIA_TranslateKey; a held
//   key repeats 1100 with firstPress 0, and an unhandled first press looks
//   up the application's key-command map and sends the command as 1200),
//   characters 1102, commands 1200, menu updates 1201 and 1202, paint
//   1000002 with the window's drawing context, size 1000003 (1 when
//   maximised, none while minimised), raised 1000004, activation 1000005
//   and 1000006, capture and focus loss 1000007 and 1000008, size limits
//   1000009, close request 1000011 (a handler clearing allow keeps the
//   window), application activation 10000 and 10001 (straight to the
//   application), volumes arriving and leaving (GP_Volumes) and files
//   dropped from the desktop (one drag of type 0x8000 carrying a
//   UIA_FileList, when the drag engine has types).
//
// The GUI library builds its form windows on this class and overrides its
// operations. GUI thread only.

#include "uia/src/UIA_WindowBase.h"

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <memory>

class UIA_WindowSpec;

class UIA_Window : public UIA_WindowBase
{
public:
    explicit UIA_Window(UIA_WindowController* controller);
    // Deletes the drawing context.
    ~UIA_Window() override;

    // Creates the window; the controller's GetHandle tells whether it worked.
    // kind: UIA_WINDOW_KIND_*; style, exStyle: window-system styles;
    // sizable: false fixes the tracking size of an MDI child; mdiClient: the
    // multiple-document client to create the window in, or none. A Create
    // while another window is being created does nothing.
    void Create(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle, bool sizable,
                platform::WindowHandle mdiClient);
    // The same inside a window that is not a framework window (a host's):
    // parent is its window-system handle and takes the place of the description's
    // parent controller.
    void CreateInWindow(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle,
                        platform::WindowHandle parent);

    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The default procedure of the window's kind with the message.
    virtual intptr_t CallDefaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    UIA_DrawContext* GetDC() override;
    void ReleaseDC() override;
    // A new drawing context for a new handle; none without a handle.
    void SetHandle(platform::WindowHandle window) override;

    UIA_DrawContext* GetDrawContext() const { return drawContext.get(); }
    platform::GdiHandle GetBackgroundBrush() const { return backgroundBrush; }
    // The window-system window is gone (the common message entry).
    void OnDestroyed();

private:
    void CreateWindow(const UIA_WindowSpec& spec, uint32_t kind, uint32_t style, uint32_t exStyle,
                      bool sizable, platform::WindowHandle mdiClient, platform::WindowHandle parentHandle);
    intptr_t OnPaint();
    intptr_t OnKeyDown(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnKeyUp(uint32_t message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnMenuPopup(uintptr_t wParam);
    void OnSizeLimits(platform::MinMaxInfo& info);
    void OnDeviceChange(uintptr_t event, intptr_t lParam);
    void OnDropFiles(uintptr_t wParam);
    bool Route(uint32_t id, void* record, bool toApplication)
    {
        return RouteEvent(id, record, toApplication);
    }

    std::unique_ptr<UIA_DrawContext> drawContext;
    platform::GdiHandle backgroundBrush;
    platform::WindowProc defaultProc = nullptr;
    int32_t fixedWidth = -1;
    int32_t fixedHeight = -1;
};

// The window being created (bound by the classes' common entry to the first
// message of the new window), or null.
UIA_Window* UIA_GetCreatingWindow();
void UIA_SetCreatingWindow(UIA_Window* window);

// The desktop's work area.
void UIA_GetWorkArea(GP_Rect& rect);

// A key message's virtual key and key data as a framework key code with the
// keypad bit and the current modifiers, and the physical key code (the key
// code of the scan code, keypad +0x80); -1 for a key without a code.
int32_t UIA_TranslateKey(uint32_t virtualKey, intptr_t lParam, uint32_t& physicalKey);
