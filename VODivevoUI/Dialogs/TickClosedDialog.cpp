/*
 * Opens a modal popup centred over its host and turns down requests to close it, leaving closing
 * to the tick.
 */
#include "VODivevoUI/Dialogs/TickClosedDialog.h"

#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Listener.h"
#include "uia/src/UIA_WindowSpec.h"

TickClosedDialog::TickClosedDialog() : FormDialog_Kelt(nullptr, nullptr, true)
{
    SetCloseFlags(0);
}

bool TickClosedDialog::OnEvent(uint32_t id, void* param)
{
    // The base class handles the event first, so that the refusal below has the last word on the
    // flag behind param.
    const bool answer = FormDialog_Kelt::OnEvent(id, param);
    if ((id == UIA_Event::CLOSE_REQUEST || id == UIA_Event::DIALOG_CANCEL_REQUEST) && param != nullptr)
    {
        *static_cast<bool*>(param) = false;
        return true;
    }
    if (id == UIA_Event::WINDOW_CREATED && !GetView().IsTicking())
        CloseDialog();
    return answer;
}

bool TickClosedDialog::RunModal(UIA_WindowController* host)
{
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::BACKGROUND_GIVEN;
    spec.styleFlags = POPUP_STYLE;
    if (host != nullptr)
    {
        // x = host x + (host width / 2 - form width / 2), y likewise, each
        // half rounded toward zero.
        GP_Rect hostRect;
        host->GetRect(hostRect, false);
        GP_Size extent;
        GetFormWindow()->GetExtent(extent);
        spec.parent = host;
        // For a host from x 100 to 900 and a form 301 wide: 100 + (400 - 150) = 350. Without a
        // host neither position nor POSITION_GIVEN is set.
        spec.rect.left = hostRect.left + ((hostRect.right - hostRect.left) / 2 - extent.width / 2);
        spec.rect.top = hostRect.top + ((hostRect.bottom - hostRect.top) / 2 - extent.height / 2);
        spec.flags |= UIA_WindowSpec::PARENT_GIVEN | UIA_WindowSpec::POSITION_GIVEN;
    }
    return Open(spec, UIA_Listener::MODE_MODAL);
}
