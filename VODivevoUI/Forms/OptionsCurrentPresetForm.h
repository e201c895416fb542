#pragma once

// The options dialog's Current Preset page (FRM 33, 421 x 214): seven
// switches bound to the receive filters of the multi's "Load / MIDI-Filter"
// script, which are saved with the current preset: program changes (1),
// mixer (8), performance (6) and sound settings (7), the filters as a whole
// (2, "Global Settings": the script's "PM_On_Off", off receives
// everything), effect settings (3) and system reset (4).
//
// GUI thread only.

#include "VODivevoUI/Forms/OptionsPage.h"

class OptionsCurrentPresetForm : public OptionsPage
{
public:
    static constexpr int32_t FORM_ID = 33;

    void OnLoaded() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;
};
