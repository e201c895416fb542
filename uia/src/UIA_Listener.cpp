/*
 * Answers the two closing questions of a dialog from closeFlags, writing through the bool that
 * param points to, and passes the rest, a null param included, to UIA_WindowController. The mode
 * can change only while no window exists.
 */
#include "uia/src/UIA_Listener.h"

#include "uia/src/UIA_Events.h"

UIA_Listener::~UIA_Listener()
{
    if (GetWindow() != nullptr)
        Close();
}

bool UIA_Listener::SetDialogMode(uint32_t modeFlags)
{
    if (GetWindow() != nullptr)
        return false;
    if ((modeFlags & MODE_MODAL) != 0 && (modeFlags & MODE_MODELESS) != 0)
        return false;
    // Flags without a mode bit become modal; their other bits are kept.
    mode = (modeFlags & (MODE_MODAL | MODE_MODELESS)) != 0 ? modeFlags : modeFlags | MODE_MODAL;
    return true;
}

bool UIA_Listener::OnEvent(uint32_t id, void* param)
{
    if (id == UIA_Event::CLOSE_REQUEST && param != nullptr)
    {
        *static_cast<bool*>(param) = (closeFlags & ALLOW_CLOSE) != 0;
        return true;
    }
    if (id == UIA_Event::DIALOG_CANCEL_REQUEST && param != nullptr)
    {
        *static_cast<bool*>(param) = (closeFlags & ALLOW_CANCEL) != 0;
        return true;
    }
    return UIA_WindowController::OnEvent(id, param);
}
