#pragma once

// The channel form (FRM 3, "Channel") and its 16 channel strips (FRM 8,
// "ChannelSub"): each strip tells what its MIDI channel plays (the family
// icon and a quick-edit page), whether it plays (a flash that fades over 15
// ticks), is selected, soloed or muted. A click selects the channel; a
// dragged instrument (a drum kit on the drum channel) dropped on a strip is
// loaded on its channel. One row of switches chooses the quick-edit page
// of every strip, two more the all-channels state.
//
// GUI thread only.

#include "VODivevoUI/Forms/ChannelBoundForm.h"

#include <array>
#include <memory>

class LabelControl_Kelt;
class QuickEditPage;
class SelectorControl_Kelt;
class SubFormControl_Kelt;
class SwitchControl_Kelt;

class ChannelSubForm : public ChannelBoundForm
{
public:
    static constexpr int32_t SELECTION_FRAME = 9;
    static constexpr int32_t DROP_HIGHLIGHT = 1;
    static constexpr int32_t ACTIVITY = 11;
    static constexpr int32_t FAMILY_ICON = 6;
    static constexpr int32_t PAGE_STACK = 12;
    static constexpr int32_t SOLO = 3;
    static constexpr int32_t MUTE = 4;
    static constexpr int32_t PAGES = 8;
    static constexpr int32_t INFO_PAGE_FORM = 16;
    static constexpr int32_t FLASH_LEVEL = ActivityFlash::FLASH_LEVEL;

    ChannelSubForm();
    ~ChannelSubForm() override;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;
    bool OnEvent(uint32_t id, void* param) override;
    bool HandleMouse(uint32_t id, void* param) override;

    // The form of the page the strip shows for a page number (the info page
    // for numbers without a page).
    static int32_t PageForm(int32_t page);

    bool IsDropHighlighted() const { return dropHighlight; }
    SubFormControl_Kelt* GetPageStack() const { return pageStack; }
    SelectorControl_Kelt* GetFamilyIcon() const { return familyIcon; }
    LabelControl_Kelt* GetSelectionFrame() const { return selectionFrame; }
    SwitchControl_Kelt* GetSoloSwitch() const { return soloSwitch; }
    SwitchControl_Kelt* GetMuteSwitch() const { return muteSwitch; }
    // The page of the position (info 0, parameter pages 1..6, MIDI 7).
    QuickEditPage* GetPage(int32_t index) const;

private:
    bool dropHighlight = false;
    SwitchControl_Kelt* soloSwitch = nullptr;
    SwitchControl_Kelt* muteSwitch = nullptr;
    LabelControl_Kelt* selectionFrame = nullptr;
    LabelControl_Kelt* dropFrame = nullptr;
    LabelControl_Kelt* activity = nullptr;
    SubFormControl_Kelt* pageStack = nullptr;
    SelectorControl_Kelt* familyIcon = nullptr;
    // The quick-edit pages: info, the six parameter pages, MIDI channel.
    std::array<std::unique_ptr<QuickEditPage>, PAGES> pages;
};

class ChannelForm : public BaseForm
{
public:
    // The strip control of channel c: left to right, then top to bottom.
    static constexpr std::array<int32_t, 16> STRIP_IDS{17, 19, 18, 20, 21, 22, 23, 24,
                                                       25, 26, 27, 28, 29, 30, 31, 32};
    static constexpr int32_t ALL_OFF = 33;
    static constexpr int32_t ALL_ON = 34;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    ChannelSubForm* GetStrip(int32_t channel) const;
    SubFormControl_Kelt* GetStripControl(int32_t channel) const;
    // The page number a page switch chooses; 0 for another control.
    static int32_t PageOfSwitch(int32_t controlId);

private:
    std::array<SubFormControl_Kelt*, 16> strips{};
    std::array<SwitchControl_Kelt*, 9> switches{};
};
