/*
 * Builds a dialog from a header, a bar of switches and a set of pages, with the ids supplied by
 * virtual getters. Setup loads the about form, whose OnLoaded calls back into OnFormLoaded to find
 * the areas, append the header and page forms and attach one shared listener to the switches. A
 * changed switch then travels through OnNotify to ShowPage, which updates the switches and selects
 * the page. A page's number is also its position in the page area's stack, so pages must be
 * appended in GetPage order.
 */
#include "kelt/src/Framework/AboutDialog_Kelt.h"

#include "kelt/src/Controls/AboutContentSubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"

#include "gp/src/Common/GP_Error.h"

namespace
{
constexpr const char* SOURCE = "kelt/src/Framework/AboutDialog_Kelt";

void Check(bool condition, int32_t line)
{
    if (!condition)
        GP_Error(SOURCE, line, nullptr);
}

// Takes the caller's line so that the error points to the place that needed the switch. A null
// form counts as a missing control.
SwitchControl_Kelt* SwitchOf(Form_Kelt* form, int32_t id, int32_t line)
{
    auto* control = dynamic_cast<SwitchControl_Kelt*>(form != nullptr ? form->FindControl(id) : nullptr);
    Check(control != nullptr, line);
    return control;
}
} // namespace

AboutDialog_Kelt::AboutDialog_Kelt() : FormDialog_Kelt(nullptr, nullptr, true) {}

AboutDialog_Kelt::~AboutDialog_Kelt()
{
    // The about form is a member: the window lets go of it before it goes.
    if (GetFormWindow() != nullptr)
        GetFormWindow()->RemoveForm(&aboutForm);
}

// Has to run before Setup, because reading a form record stops at an entry whose type is not
// registered, and the areas would then not be found.
void AboutDialog_Kelt::RegisterTypes()
{
    Control_Kelt::RegisterTypeByGetter(&AboutContentSubFormControl_Kelt::GetTypeNameStatic,
                                       &AboutContentSubFormControl_Kelt::Create);
}

// The container is stored before loading, since loading leads to OnFormLoaded, which takes it from
// GetResources for the header and page forms.
void AboutDialog_Kelt::Setup(ResourceContainer_Kelt* container)
{
    SetResources(container);
    aboutForm.SetResourceContainer(container);
    GetFormWindow()->AppendFormFromResource(&aboutForm, GetMainFormId(), true);
}

void AboutDialog_Kelt::AboutForm::OnLoaded()
{
    // Read before the base step so that the areas are filled on the first load only; filling them
    // again would append the headers and pages a second time.
    const bool first = !IsLoaded();
    Form_Kelt::OnLoaded();
    if (first)
        dialog.OnFormLoaded();
}

AboutContentSubFormControl_Kelt* AboutDialog_Kelt::FindContentArea(int32_t id)
{
    auto* area = dynamic_cast<AboutContentSubFormControl_Kelt*>(aboutForm.FindControl(id));
    Check(area != nullptr, __LINE__);
    Check(area->GetNestedForm() != nullptr, __LINE__);
    return area;
}

void AboutDialog_Kelt::OnFormLoaded()
{
    currentPage = -1;
    highlightedPage = -1;
    pageArea = FindContentArea(GetPageAreaId());
    buttonBar = dynamic_cast<SubFormControl_Kelt*>(aboutForm.FindControl(GetButtonBarId()));
    // The cast alone would also accept a derived control, so the type name is compared as well.
    Check(buttonBar != nullptr && buttonBar->GetTypeName() == SubFormControl_Kelt::GetTypeNameStatic(),
          __LINE__);
    Check(buttonBar->GetContentForm() != nullptr, __LINE__);
    OnAboutFormLoaded(buttonBar->GetContentForm());

    headerArea = FindContentArea(GetHeaderAreaId());
    NestedForm_Kelt* header = headerArea->GetNestedForm();
    ResourceContainer_Kelt* container = GetResources();
    for (const int32_t id : {GetHeaderFormId(), GetSecondHeaderFormId()})
    {
        if (id == 0)
            continue;
        auto* form = new Form_Kelt;
        form->SetResourceContainer(container);
        // Both headers are appended as shown, so when a second one exists it is the current child
        // until the first page is selected.
        header->AppendFormFromResource(form, id, true);
    }
    // Nothing here deletes the forms made with new; this flag hands them to the nested form.
    header->SetOwnsForms(true);

    NestedForm_Kelt* pages = pageArea->GetNestedForm();
    Form_Kelt* bar = buttonBar->GetContentForm();
    int32_t frmId = 0;
    int32_t switches[3] = {0, 0, 0};
    for (int32_t i = 0; GetPage(bar, i, frmId, switches[0], switches[1], switches[2]); ++i)
    {
        auto* form = new Form_Kelt;
        form->SetResourceContainer(container);
        pages->AppendFormFromResource(form, frmId, i == 0);
        pages->SetOwnsForms(true);
        OnAboutFormLoaded(form);
        for (const int32_t id : switches)
            if (id != 0)
                SwitchOf(bar, id, __LINE__)->AddListener(&pageListener);
    }
    // Page 0 is already the shown child, but currentPage is still -1, so the call goes through and
    // lights that page's switches.
    ShowPage(0);
}

Form_Kelt* AboutDialog_Kelt::GetButtonBarForm() const
{
    return buttonBar != nullptr ? buttonBar->GetContentForm() : nullptr;
}

Form_Kelt* AboutDialog_Kelt::GetShownPage() const
{
    return pageArea != nullptr && pageArea->GetNestedForm() != nullptr
               ? pageArea->GetNestedForm()->GetCurrentChild()
               : nullptr;
}

Form_Kelt* AboutDialog_Kelt::GetShownHeader() const
{
    return headerArea != nullptr && headerArea->GetNestedForm() != nullptr
               ? headerArea->GetNestedForm()->GetCurrentChild()
               : nullptr;
}

// Finds the page by searching the switch ids of each page in turn; if two pages name the same
// switch, the lower page wins. Ids of 0 are skipped because they mean no switch.
bool AboutDialog_Kelt::OnNotify(int32_t controlId, uint32_t eventId, void* payload)
{
    (void)payload;
    if (eventId != ControlListener_Kelt::CHANGED)
        return false;
    int32_t frmId = 0;
    int32_t switches[3] = {0, 0, 0};
    for (int32_t i = 0; GetPage(GetButtonBarForm(), i, frmId, switches[0], switches[1], switches[2]); ++i)
    {
        for (const int32_t id : switches)
        {
            if (id != 0 && id == controlId)
            {
                ShowPage(i);
                return true;
            }
        }
    }
    return false;
}

// The highlight moves only when the new page has a switch to light. Going from page 1 to a page 2
// without switches gives currentPage 2 and highlightedPage 1; going on to page 0 then dims page 1.
void AboutDialog_Kelt::ShowPage(int32_t i)
{
    if (i == currentPage || pageArea == nullptr)
        return;
    if (SetPageSelected(i, true))
    {
        if (highlightedPage >= 0 && highlightedPage != i)
            SetPageSelected(highlightedPage, false);
        highlightedPage = i;
    }
    currentPage = i;
    NestedForm_Kelt* pages = pageArea->GetNestedForm();
    if (Form_Kelt* page = pages->GetForm(static_cast<uint32_t>(i)))
        pages->SelectChildById(page->GetResourceId());
}

bool AboutDialog_Kelt::SetPageSelected(int32_t i, bool on)
{
    if (on && !KeepsHeader(i) && headerArea != nullptr)
    {
        NestedForm_Kelt* header = headerArea->GetNestedForm();
        // Selecting the current child does nothing, so the detour through the second header makes
        // the first one be shown anew. Without a second header the first call finds no child, and
        // the first header simply stays.
        header->SelectChildById(GetSecondHeaderFormId());
        header->SelectChildById(GetHeaderFormId());
    }
    Form_Kelt* bar = GetButtonBarForm();
    int32_t frmId = 0;
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    // Answers false before any switch is touched when the page has no first switch in the bar,
    // which tells ShowPage to leave the highlight where it is.
    if (!GetPage(bar, i, frmId, first, second, third) || first == 0 || bar->FindControl(first) == nullptr)
        return false;
    SwitchOf(bar, first, __LINE__)->SetState(on ? 1 : 0);
    if (second != 0)
    {
        SwitchControl_Kelt* button = SwitchOf(bar, second, __LINE__);
        button->SetState(on ? 1 : 0);
        button->SetPicture(GetPageButtonPicture(on));
    }
    if (third != 0)
        SwitchOf(bar, third, __LINE__)->SetState(on ? 1 : 0);
    return true;
}

// True when the page has no first switch, or when the page after it exists and has none. With
// first switches 11, 0 and 12, pages 0 and 1 keep the header and page 2 does not, as no page
// follows it.
bool AboutDialog_Kelt::KeepsHeader(int32_t i)
{
    Form_Kelt* bar = GetButtonBarForm();
    int32_t frmId = 0;
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    if (!GetPage(bar, i, frmId, first, second, third))
        return false;
    if (first == 0)
        return true;
    return GetPage(bar, i + 1, frmId, first, second, third) && first == 0;
}
