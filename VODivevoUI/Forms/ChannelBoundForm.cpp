/*
 * Resolves a strip's channel to its engine slot and program through PlayerUIModel, and every
 * engine access here first checks for an engine and a slot. Solo, mute and activity are not stored
 * here but read from the engine at each call.
 */
#include "VODivevoUI/Forms/ChannelBoundForm.h"

#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/core/Engine.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"

void ChannelBoundForm::SetChannel(int32_t value)
{
    // A rejected value leaves the former channel in place; it does not reset it to -1.
    if (value >= 0 && value < PlayerUIModel::CHANNELS)
        channel = value;
}

int32_t ChannelBoundForm::GetChannel() const
{
    return channel >= 0 && channel < PlayerUIModel::CHANNELS ? channel : -1;
}

int32_t ChannelBoundForm::GetSlot() const
{
    return PlayerUIModel::SlotOfChannel(GetChannel());
}

int32_t ChannelBoundForm::GetProgramIndex() const
{
    return PlayerUIModel::ProgramIndexOfChannel(GetChannel());
}

void ChannelBoundForm::ShowSoloAndMute(SwitchControl_Kelt* solo, SwitchControl_Kelt* mute) const
{
    bool effectiveMute = false;
    bool soloed = false;
    if (Engine* engine = GetEngine(); engine != nullptr && GetSlot() >= 0)
        engine->GetSlotMuteSolo(GetSlot(), effectiveMute, soloed);
    solo->SetState(soloed ? 1 : 0);
    mute->SetState(effectiveMute ? 1 : 0);
}

bool ChannelBoundForm::PressSoloOrMute(const SwitchControl_Kelt* control, SwitchControl_Kelt* solo,
                                       SwitchControl_Kelt* mute)
{
    if (control == nullptr || (control != solo && control != mute))
        return false;
    if (Engine* engine = GetEngine(); engine != nullptr && GetSlot() >= 0)
    {
        if (control == solo)
            engine->SetSlotSolo(GetSlot(), solo->GetState() != 0);
        else
            engine->SetSlotMute(GetSlot(), mute->GetState() != 0);
    }
    // This runs even when nothing could be written, so that ShowSoloAndMute puts the pressed
    // switch back to what the engine holds, or to 0 without a slot.
    RequestEditorRefresh();
    return true;
}

void ChannelBoundForm::UpdateActivity(LabelControl_Kelt* label)
{
    Engine* engine = GetEngine();
    // With no engine or slot the flash still gets its step, as an inactive one.
    const bool active = engine != nullptr && GetSlot() >= 0 && engine->TakeSlotNoteActivity(GetSlot()) != 0;
    label->SetHighlight(activityFlash.Step(active));
}
