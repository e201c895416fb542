#pragma once

// The master column (FRM 2, 177 x 506): three page slots, each showing the
// quick page or one of the edit pages that the model's page selectors
// choose: slot A chorus and reverb (FRM 25 quick, 28 chorus, 29 reverb),
// slot B equaliser and limiter (24 quick, 26 equaliser, 27 limiter), slot
// C volume (22 quick, 23 edit). The column owns its eight pages.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <array>
#include <memory>

class SubFormControl_Kelt;

class MasterForm : public BaseForm
{
public:
    static constexpr int32_t SLOT_A = 3;
    static constexpr int32_t SLOT_B = 2;
    static constexpr int32_t SLOT_C = 24;
    static constexpr int32_t PAGES = 8;

    MasterForm();
    ~MasterForm() override;
    void OnLoaded() override;
    void Refresh() override;

    SubFormControl_Kelt* GetSlot(int32_t index) const { return slots[static_cast<size_t>(index)]; }
    // The page a selector value shows in a slot (0..2); 0 for none.
    static int32_t PageOf(int32_t slot, int32_t selector);
    // The page forms in creation order: chorus/reverb quick, chorus edit,
    // reverb edit, EQ/limiter quick, EQ edit, limiter edit, volume edit,
    // volume quick.
    BaseForm* GetPage(int32_t index) const { return pages[static_cast<size_t>(index)].get(); }

private:
    std::array<SubFormControl_Kelt*, 3> slots{};
    std::array<std::unique_ptr<BaseForm>, PAGES> pages;
};
