#pragma once

// The quick-edit pages a channel strip shows in its page stack (106 x 39
// each), one at a time by the model's page number: the info page (FRM 16:
// channel number, instrument name, a switch that removes the channel's
// program), six pages of two parameters each (FRM 21, 20, 30, 18, 17, 19),
// and the MIDI channel page (FRM 15: the input channel of the channel's
// slot and its mono mode). Each page belongs to its strip, which sets
// itself as the owner before the page is loaded; every bound parameter
// addresses the program on the owner's channel. The parameter pages'
// bindings follow the all-channels state: a value set while it is 1 goes
// to the same-named parameter of every channel.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <string>

class ButtonMenu_Kelt;
class ChannelSubForm;
class Engine;
class LabelControl_Kelt;
class SwitchControl_Kelt;

// The shown name of the program at the global index (its name without the
// leading number, underscores as blanks); "" when there is none.
std::string ProgramDisplayName(Engine* engine, int32_t programIndex);

// What the three pages share: the owning strip and its program index.
class QuickEditPage : public BaseForm
{
public:
    void SetOwner(ChannelSubForm* value) { owner = value; }
    ChannelSubForm* GetOwner() const { return owner; }
    // The owner's program index; -1 without owner.
    int32_t GetProgramIndex() const override;

protected:
    int32_t OwnerChannel() const;
    int32_t OwnerSlot() const;

private:
    ChannelSubForm* owner = nullptr;
};

class QuickEditInfoForm : public QuickEditPage
{
public:
    static constexpr int32_t FRM = 16;
    static constexpr int32_t REMOVE = 2;
    static constexpr int32_t CHANNEL_LABEL = 7;
    static constexpr int32_t NAME_LABEL = 8;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    LabelControl_Kelt* GetChannelLabel() const { return channelLabel; }
    LabelControl_Kelt* GetNameLabel() const { return nameLabel; }
    SwitchControl_Kelt* GetRemoveSwitch() const { return removeSwitch; }

private:
    SwitchControl_Kelt* removeSwitch = nullptr;
    LabelControl_Kelt* channelLabel = nullptr;
    LabelControl_Kelt* nameLabel = nullptr;
};

// One class for the six parameter pages: the bindings are those of the FRM
// the page was loaded from (none for another FRM).
class QuickEditParamForm : public QuickEditPage
{
public:
    // The "Param.:" page, whose parameter label sits further left than its
    // resource places it.
    static constexpr int32_t HUMANIZE_FRM = 17;
    static constexpr int32_t HUMANIZE_LABEL = 3;

    void OnLoaded() override;
};

class QuickEditMidiChannelForm : public QuickEditPage
{
public:
    static constexpr int32_t FRM = 15;
    static constexpr int32_t CHANNEL_MENU = 1;
    static constexpr int32_t MODE_MENU = 4;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    ButtonMenu_Kelt* GetChannelMenu() const { return channelMenu; }

private:
    // 0 omni, 1..16 the channels of the first input port.
    void ShowMidiChannel(int32_t midiChannel);

    ButtonMenu_Kelt* channelMenu = nullptr;
};
