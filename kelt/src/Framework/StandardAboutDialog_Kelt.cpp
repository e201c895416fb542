/*
 * Supplies the ids and the event handling of an about dialog with fixed numbering. GetPage turns a
 * page index into its form and switches, OnAboutFormLoaded prepares the texts of a loaded form and
 * attaches the listener to its switches, and the listener turns a changed switch back into a page
 * index through PageOfSwitch. The arithmetic of GetPage and PageOfSwitch has to stay matched.
 */
#include "kelt/src/Framework/StandardAboutDialog_Kelt.h"

#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_ResourceDataStream.h"

namespace
{
constexpr const char* SOURCE = "kelt/src/Framework/StandardAboutDialog_Kelt";
} // namespace

bool StandardAboutDialog_Kelt::GetPage(Form_Kelt* buttonBar, int32_t i, int32_t& frmId, int32_t& switch1,
                                       int32_t& switch2, int32_t& switch3)
{
    ResourceContainer_Kelt* container = GetResources();
    // The form is opened only to learn whether it exists; the temporary stream is freed within
    // this condition.
    if (container == nullptr || i < 0 ||
        !container->LoadResource(static_cast<uint32_t>(FIRST_PAGE_FORM + i), "FRM"))
        return false;
    frmId = FIRST_PAGE_FORM + i;
    switch1 = FIRST_SWITCH + 1 + i;
    switch2 = FIRST_SWITCH + 101 + i;
    switch3 = FIRST_SWITCH + 201 + i;
    // Only the first switch is looked up. Without it all three ids become 0, yet the page is still
    // reported as present.
    if (buttonBar == nullptr || buttonBar->FindControl(switch1) == nullptr)
        switch1 = switch2 = switch3 = 0;
    return true;
}

void StandardAboutDialog_Kelt::OnAboutFormLoaded(Form_Kelt* form)
{
    if (form == nullptr)
        return;
    // The loop runs over a copy, so a change to the form's own control list during preparation
    // cannot upset it.
    for (Control_Kelt* control : std::vector<Control_Kelt*>(form->GetControls()))
    {
        const int32_t id = control->GetId();
        if (control->GetTypeName() == SubFormControl_Kelt::GetTypeNameStatic())
        {
            // A null content form needs no test here, as the nested call returns at once for it.
            if (auto* sub = dynamic_cast<SubFormControl_Kelt*>(control))
                OnAboutFormLoaded(sub->GetContentForm());
        }
        else if (id >= FIRST_TEXT && id <= LAST_TEXT)
        {
            auto* text = dynamic_cast<TextEditControl_Kelt*>(control);
            if (text == nullptr)
                GP_Error(SOURCE, __LINE__, nullptr);
            text->SetReadOnly(true);
            text->SetMultiLine(true);
            text->SetTrimWrappedSpaces(true);
            text->SetMarginTop(3);
            text->SetMarginBottom(3);
            text->SetMarginLeft(3);
            text->SetMarginRight(3);
        }
        else if (id >= FIRST_SWITCH && id <= LAST_SWITCH)
        {
            if (dynamic_cast<SwitchControl_Kelt*>(control) == nullptr)
                GP_Error(SOURCE, __LINE__, nullptr);
            control->AddListener(&listener);
        }
    }
}

int32_t StandardAboutDialog_Kelt::PageOfSwitch(int32_t id)
{
    int32_t n = id - FIRST_SWITCH;
    // For 19703, n goes from 703 to 203, 103 and 3, which gives page 2. The second loop leaves 100
    // alone, so 19100 gives page 99 while 19101 gives page 0.
    while (n >= 700)
        n -= 500;
    while (n > 100)
        n -= 100;
    return n - 1;
}

bool StandardAboutDialog_Kelt::StandardListener::OnControlEvent(int32_t controlId, uint32_t eventId,
                                                                void* payload)
{
    (void)payload;
    if (eventId != ControlListener_Kelt::CHANGED || controlId < FIRST_SWITCH || controlId > LAST_SWITCH)
        return false;
    // The close switch is handled before PageOfSwitch, which would turn 19000 into page -1.
    if (controlId == CLOSE_SWITCH)
    {
        dialog.SetResult(1);
        dialog.CloseDialog();
        return true;
    }
    dialog.ShowPage(PageOfSwitch(controlId));
    return true;
}
