/*
 * Guards bound controls with EnterModel: WriteBound either writes a change or marks a refresh,
 * which OnEvent runs on a later timer event.
 */
#include "VODivevoUI/Forms/OptionsPage.h"

#include "uia/src/UIA_Events.h"

void OptionsPage::BindAll(const ParamBinding* records, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        BindControl(records[i]);
}

bool OptionsPage::WriteBound(int32_t controlId, uint32_t eventId, void* payload)
{
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return false;
    bool bound = false;
    for (const ParamBinding* binding : GetBindings())
        bound = bound || binding->controlId == controlId;
    if (!bound)
        return false;
    bool leave = false;
    if (EnterModel(leave))
        BaseForm::OnControlEvent(controlId, eventId, payload);
    else
        refreshPending = true;
    // Called whether or not the model was entered; leave carries EnterModel's outcome to it.
    LeaveModel(leave);
    return true;
}

bool OptionsPage::OnEvent(uint32_t id, void* param)
{
    const bool handled = BaseForm::OnEvent(id, param);
    if (id == UIA_Event::TIMER && refreshPending)
    {
        bool leave = false;
        if (EnterModel(leave))
        {
            // Cleared only after entry, so a failed try keeps the request for the next tick.
            refreshPending = false;
            Refresh();
        }
        LeaveModel(leave);
    }
    return handled;
}
