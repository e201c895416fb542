#pragma once

// The base of the player's dialogs that close themselves by their tick once
// a worker has finished (the progress and render dialogs): a form dialog
// with no parent host and its own form window, shown modally as a popup
// without title bar or system menu, centred over the host window. The
// user cannot close it: close and cancel requests of its window are
// refused. A dialog whose view does not tick (its child window could not
// be made) closes at once, since nothing would ever close it; the caller
// then waits for its worker without the dialog.
//
// GUI thread only.

#include "kelt/src/Forms/FormDialog_Kelt.h"

#include <cstdint>

class TickClosedDialog : public FormDialog_Kelt
{
public:
    // Style of the window: a popup without title bar and system menu.
    static constexpr uint32_t POPUP_STYLE = 0x88;

    TickClosedDialog();

    bool OnEvent(uint32_t id, void* param) override;
    // Runs the dialog modally over the host window (none: top level),
    // centred on it, without title; true when it ran.
    bool RunModal(UIA_WindowController* host);
};
