#pragma once

// The mix view (FRM 5, 745 x 618): one mixer strip per MIDI channel.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <array>

class MixerSubForm;
class SubFormControl_Kelt;

class MixViewForm : public BaseForm
{
public:
    // The strip control of channel c (id 4 is not used).
    static constexpr std::array<int32_t, 16> STRIP_IDS{2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

    void OnLoaded() override;
    SubFormControl_Kelt* GetStrip(int32_t channel) const;
    MixerSubForm* GetMixerStrip(int32_t channel) const;

private:
    std::array<SubFormControl_Kelt*, 16> strips{};
};
