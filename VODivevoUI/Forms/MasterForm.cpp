/*
 * Creates all eight pages up front, stacks them into three slots on the first load, and on Refresh
 * shows the page that each model selector names. The form only reads the selectors; the page
 * switches in MasterPage write them. Entry i of PAGE_TABLE gives the slot and form id of pages[i],
 * so the table and the constructor's list must keep the same order.
 */
#include "VODivevoUI/Forms/MasterForm.h"

#include "VODivevoUI/Forms/MasterChorusReverbPages.h"
#include "VODivevoUI/Forms/MasterEqEditForm.h"
#include "VODivevoUI/Forms/MasterEqLimiterPages.h"
#include "VODivevoUI/Forms/MasterVolumePages.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "VODivevoUI/Forms/StackedSubForm.h"

namespace
{
// The pages in their creation order, with their slot and form.
struct PageEntry
{
    int32_t slot;
    int32_t frmId;
};
constexpr PageEntry PAGE_TABLE[MasterForm::PAGES] = {{0, 25}, {0, 28}, {0, 29}, {1, 24},
                                                      {1, 26}, {1, 27}, {2, 23}, {2, 22}};
// Forms by selector value, per slot; 0 where the value shows nothing.
constexpr int32_t SELECTOR_FORMS[3][3] = {{28, 29, 25}, {26, 27, 24}, {23, 22, 0}};
} // namespace

MasterForm::MasterForm()
    : pages{std::make_unique<MasterChorusReverbQuickForm>(), std::make_unique<MasterChorusEditForm>(),
            std::make_unique<MasterReverbEditForm>(),        std::make_unique<MasterEqLimiterQuickForm>(),
            std::make_unique<MasterEqEditForm>(),            std::make_unique<MasterLimiterEditForm>(),
            std::make_unique<MasterVolumeEditForm>(),        std::make_unique<MasterVolumeQuickForm>()}
{
}

MasterForm::~MasterForm()
{
    // The stacks hold pages that this object owns, so they are emptied here, before the pages
    // member is destroyed. Slots are still null if the form was never loaded.
    for (SubFormControl_Kelt* slot : slots)
        if (slot != nullptr)
            if (auto* nested = dynamic_cast<FormStack_Kelt*>(slot->GetContentForm()))
                nested->RemoveAll();
}

int32_t MasterForm::PageOf(int32_t slot, int32_t selector)
{
    if (slot < 0 || slot > 2 || selector < 0 || selector > 2)
        return 0;
    return SELECTOR_FORMS[slot][selector];
}

void MasterForm::OnLoaded()
{
    // Read before the base call so that it tells of an earlier load; a repeated load must not
    // stack the pages again.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    const int32_t ids[3] = {SLOT_A, SLOT_B, SLOT_C};
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = RequireSubForm(ids[i], StackedSubForm::GetTypeNameStatic());
    for (size_t i = 0; i < pages.size(); ++i)
        AddStackedPage(slots[static_cast<size_t>(PAGE_TABLE[i].slot)], pages[i].get(), PAGE_TABLE[i].frmId);
}

void MasterForm::Refresh()
{
    BaseForm::Refresh();
    if (GetModel() == nullptr)
        return;
    const int32_t selectors[3] = {GetModel()->GetChorusReverbPage(), GetModel()->GetEqLimiterPage(),
                                  GetModel()->GetVolumePage()};
    // A selector without a page, such as 2 in the volume slot, leaves that slot as it is.
    for (int32_t s = 0; s < 3; ++s)
        if (const int32_t frm = PageOf(s, selectors[s]); frm != 0)
            ShowStackedPage(slots[static_cast<size_t>(s)], frm);
}
