#pragma once

// One strip of the mix view (FRM 10, "MixerSub"): the channel's number,
// its note activity and family icon, its instrument with a menu that loads
// another one, its equaliser preset, chorus and reverb sends, volume and
// pan (bound script parameters of the channel's program, never extended to
// the other channels), solo and mute, and the two level meters of the
// channel's slot.
//
// The instrument menu is built once, on the first refresh, for the channel
// the strip has then: 16 family sub-menus of 8 programs, or on the drum
// channel the flat list of the 9 drum kits. A choice loads the item on
// this strip's channel; it does not select the channel.
//
// The periodic tick reads the slot's meters and note activity. The meter
// reads run only while the editor lock could be taken (a busy lock skips
// that tick's update), so that they never meet the engine's worker
// changing the rack.
//
// GUI thread only.

#include "VODivevoUI/Forms/ChannelBoundForm.h"

class ButtonMenu_Kelt;
class LabelControl_Kelt;
class LevelMonitorControl_Kelt;
class SelectorControl_Kelt;
class SwitchControl_Kelt;

class MixerSubForm : public ChannelBoundForm
{
public:
    static constexpr int32_t CHANNEL_LABEL = 10;
    static constexpr int32_t ACTIVITY = 13;
    static constexpr int32_t FAMILY_ICON = 9;
    static constexpr int32_t INSTRUMENT_MENU = 8;
    static constexpr int32_t EQ_PRESET_MENU = 1;
    static constexpr int32_t CHORUS = 5;
    static constexpr int32_t REVERB = 2;
    static constexpr int32_t VOLUME = 7;
    static constexpr int32_t PAN = 6;
    static constexpr int32_t SOLO = 3;
    static constexpr int32_t MUTE = 4;
    static constexpr int32_t LEFT_METER = 11;
    static constexpr int32_t RIGHT_METER = 12;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;
    bool OnEvent(uint32_t id, void* param) override;

    // A channel outside 0..15 is ignored; otherwise the strip shows it as
    // "%02d" of channel + 1.
    void SetChannel(int32_t value);

    // A meter's level for a peak of the slot's level array: the peak times
    // the meter's maximum, truncated; 0 for a peak that is not a finite
    // number, and never outside 0..maximum.
    static uint32_t MeterLevel(float peak, uint32_t maximum);

    bool IsMenuBuilt() const { return menuBuilt; }
    LabelControl_Kelt* GetChannelLabel() const { return channelLabel; }
    ButtonMenu_Kelt* GetInstrumentMenu() const { return instrumentMenu; }
    SwitchControl_Kelt* GetSoloSwitch() const { return soloSwitch; }
    SwitchControl_Kelt* GetMuteSwitch() const { return muteSwitch; }
    LevelMonitorControl_Kelt* GetMeter(int32_t index) const { return meters[index == 0 ? 0 : 1]; }
    SelectorControl_Kelt* GetFamilyIcon() const { return familyIcon; }

private:
    void BuildInstrumentMenu();
    // The meters from the slot's levels; the caller holds the editor lock.
    void UpdateMeters();

    bool menuBuilt = false;
    LabelControl_Kelt* channelLabel = nullptr;
    LabelControl_Kelt* activity = nullptr;
    ButtonMenu_Kelt* instrumentMenu = nullptr;
    SwitchControl_Kelt* soloSwitch = nullptr;
    SwitchControl_Kelt* muteSwitch = nullptr;
    LevelMonitorControl_Kelt* meters[2] = {nullptr, nullptr};
    SelectorControl_Kelt* familyIcon = nullptr;
};
