#pragma once

// The controller of a framework dialog (uia/src/UIA_Dialog.h). It answers
// the dialog's close request (1000011) and cancel request (1000012, Esc) by
// its closeFlags: bit 0x1 allows closing, 0x2 cancelling; both by default.
// Every other event is left to derived listeners (the GUI library's form
// dialogs).
//
// A listener is opened once, through UIA_WindowController::OpenDialog; a
// listener that has a window refuses. Its destructor closes a modeless
// dialog that is still open (a modal dialog's Close does nothing). GUI
// thread only.

#include "uia/src/UIA_WindowController.h"

#include <cstdint>

class UIA_Listener : public UIA_WindowController
{
public:
    static constexpr uint32_t MODE_MODAL = 0x1;
    static constexpr uint32_t MODE_MODELESS = 0x2;
    static constexpr uint32_t ALLOW_CLOSE = 0x1;
    static constexpr uint32_t ALLOW_CANCEL = 0x2;

    UIA_Listener() = default;
    ~UIA_Listener() override;

    // False when the listener has a window or the flags ask for both modes;
    // otherwise the mode (modal unless 0x2 is given) and true.
    bool SetDialogMode(uint32_t modeFlags);
    bool OnEvent(uint32_t id, void* param) override;

    uint32_t GetCloseFlags() const { return closeFlags; }
    void SetCloseFlags(uint32_t flags) { closeFlags = flags; }
    uint32_t GetMode() const { return mode; }
    bool IsModeless() const { return (mode & MODE_MODELESS) != 0; }
    int32_t GetResult() const { return result; }
    void SetResult(int32_t value) { result = value; }

private:
    uint32_t closeFlags = ALLOW_CLOSE | ALLOW_CANCEL;
    uint32_t mode = 0;
    int32_t result = -1;
};
