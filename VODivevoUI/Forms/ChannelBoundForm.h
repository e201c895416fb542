#pragma once

// What the channel strip and the mixer strip share: a form that belongs to
// one MIDI channel (0..15, none until assigned), addresses the program on
// it (channel x 128) and the channel's instrument slot, shows the slot's
// solo flag and effective mute on two switches and writes them back.
//
// GUI thread only.

#include "VODivevoUI/Forms/ActivityFlash.h"
#include "VODivevoUI/Forms/BaseForm.h"

class LabelControl_Kelt;
class SwitchControl_Kelt;

class ChannelBoundForm : public BaseForm
{
public:
    // A channel outside 0..15 is ignored.
    void SetChannel(int32_t value);
    // The channel, or -1 when none is assigned.
    int32_t GetChannel() const;
    // The channel's instrument slot, or -1.
    int32_t GetSlot() const;
    // The channel's program index, or -1.
    int32_t GetProgramIndex() const override;
    int32_t GetActivityLevel() const { return activityFlash.GetLevel(); }

protected:
    // The solo switch shows the slot's solo flag, the mute switch its
    // effective mute (lit too while another channel is soloed).
    void ShowSoloAndMute(SwitchControl_Kelt* solo, SwitchControl_Kelt* mute) const;
    // A press of one of the two switches sets the slot's solo or mute to
    // the switch's new state and refreshes the editor: true. False for
    // another control.
    bool PressSoloOrMute(const SwitchControl_Kelt* control, SwitchControl_Kelt* solo, SwitchControl_Kelt* mute);
    // One tick of the activity flash from the slot's note activity, shown
    // as the label's highlight level.
    void UpdateActivity(LabelControl_Kelt* label);

private:
    int32_t channel = -1;
    ActivityFlash activityFlash;
};
