#pragma once

// The play view (FRM 12, 745 x 618): the channel form (area 2), the
// category browser (area 1) and the keyboard (area 3). Left and Right step
// the selected channel's item: through the programs 0..127 on a melodic
// channel, through the drum kits 128..136 on the drum channel, wrapping at
// either end.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

class SubFormControl_Kelt;

class PlayViewForm : public BaseForm
{
public:
    static constexpr int32_t CATEGORY_AREA = 1;
    static constexpr int32_t CHANNEL_AREA = 2;
    static constexpr int32_t KEYBOARD_AREA = 3;
    static constexpr uint32_t KEY_LEFT = 131;
    static constexpr uint32_t KEY_RIGHT = 132;

    void OnLoaded() override;
    bool OnEvent(uint32_t id, void* param) override;

    // The item that Left (step -1) or Right (+1) gives for item p on the
    // channel; -1 stays -1.
    static int32_t StepItem(int32_t channel, int32_t p, int32_t step);

    SubFormControl_Kelt* GetArea(int32_t id) const;

private:
    SubFormControl_Kelt* areas[3] = {};
};
