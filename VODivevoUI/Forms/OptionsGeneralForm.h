#pragma once

// The options dialog's General page (FRM 32, 421 x 214).
//
// Bound to the multi's scripts: the "VelocityCurve" menu (1) of "Master
// Control", and the buttons "Auto_Prg_C" (2) and "Auto_Mixer_S" (5) of
// "Load / MIDI-Filter".
//
// Process-wide settings, changed in memory at once and stored with all
// settings when the library exits:
//   - "soloMode": switch 13 (Latch, 1: solos add up) and 12 (In Place, 0:
//     a solo clears the others), always one of them on;
//   - "ContentDir": the content folder, shown as native path text in text
//     edit 3 and chosen with the folder browser behind switch 4; typed text
//     is never read back;
//   - "qsxChannelSlotSize": the size of one disk-streaming channel slot,
//     24576 + 368640 x the position of slider 8 (0..1, 1024 steps of 360
//     bytes, 24 to 384 kB), shown in kilobytes by label 9. Moving the slider
//     changes the size at once; the engines rebuild their streaming memory
//     only when the left button is released on it, never while it is
//     dragged or turned with the wheel.
//
// GUI thread only.

#include "VODivevoUI/Forms/OptionsPage.h"

#include <cstdint>
#include <string>

class LabelControl_Kelt;
class SelectorControl_Kelt;
class SwitchControl_Kelt;
class TextEditControl_Kelt;

class OptionsGeneralForm : public OptionsPage
{
public:
    static constexpr int32_t FORM_ID = 32;
    static constexpr int32_t VELOCITY_MENU = 1;
    static constexpr int32_t AUTO_PROGRAM_SWITCH = 2;
    static constexpr int32_t FOLDER_TEXT = 3;
    static constexpr int32_t BROWSE_SWITCH = 4;
    static constexpr int32_t AUTO_MIXER_SWITCH = 5;
    static constexpr int32_t SLOT_SLIDER = 8;
    static constexpr int32_t SLOT_LABEL = 9;
    static constexpr int32_t SOLO_IN_PLACE_SWITCH = 12;
    static constexpr int32_t SOLO_LATCH_SWITCH = 13;
    static constexpr int32_t SLOT_SIZE_MIN = 24576;
    static constexpr int32_t SLOT_SIZE_SPAN = 368640;

    // The slot size in bytes at a slider position (clamped to 0..1; not a
    // number counts as 0).
    static int32_t SlotSizeAt(float position);
    // The slider position of a slot size, clamped to 0..1.
    static float PositionOfSlotSize(int32_t bytes);
    // The size in kilobytes as label 9 shows it ("120.00").
    static std::string SlotSizeText(int32_t bytes);
    // The content folder as the text field shows it: native text, or
    // backslash text for a drive-letter folder; empty when none is set.
    static std::string ContentFolderText();

    void OnLoaded() override;
    // The settings' controls, then the bound controls (while the editor
    // lock can be had).
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

private:
    void ShowSettings();
    void ChooseContentFolder();
    void SlotSliderMoved(const void* payload);

    SwitchControl_Kelt* soloLatch = nullptr;
    SwitchControl_Kelt* soloInPlace = nullptr;
    TextEditControl_Kelt* folderText = nullptr;
    SwitchControl_Kelt* browse = nullptr;
    SelectorControl_Kelt* slotSlider = nullptr;
    LabelControl_Kelt* slotLabel = nullptr;
};
