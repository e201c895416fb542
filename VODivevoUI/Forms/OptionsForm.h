#pragma once

// The options dialog's form (FRM 31, 441 x 280): a page stack (control 1)
// holding the General page (FRM 32) and the Current Preset page (FRM 33),
// the two tab switches "General" (2) and "Current Preset" (3) and "Close"
// (5), which ends the dialog with result 1. The form always opens on the
// General page. It owns both pages; they reach the engine through the
// model it hands them.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstdint>
#include <memory>

class OptionsCurrentPresetForm;
class OptionsDialog;
class OptionsGeneralForm;
class SubFormControl_Kelt;
class SwitchControl_Kelt;

class OptionsForm : public BaseForm
{
public:
    static constexpr int32_t FORM_ID = 31;
    static constexpr int32_t PAGE_STACK = 1;
    static constexpr int32_t GENERAL_SWITCH = 2;
    static constexpr int32_t PRESET_SWITCH = 3;
    static constexpr int32_t CLOSE_SWITCH = 5;
    static constexpr int32_t CLOSE_RESULT = 1;

    OptionsForm();
    ~OptionsForm() override;

    void SetDialog(OptionsDialog* value) { dialog = value; }
    void OnLoaded() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // Shows the page of the FRM id (32 or 33) and lights its tab.
    void ShowPage(int32_t frmId);
    // The FRM id of the page shown; 0 before the form is loaded.
    int32_t GetShownPage() const;
    OptionsGeneralForm* GetGeneralPage() const { return generalPage.get(); }
    OptionsCurrentPresetForm* GetPresetPage() const { return presetPage.get(); }

private:
    OptionsDialog* dialog = nullptr;
    SwitchControl_Kelt* closeSwitch = nullptr;
    SwitchControl_Kelt* generalSwitch = nullptr;
    SwitchControl_Kelt* presetSwitch = nullptr;
    SubFormControl_Kelt* pageStack = nullptr;
    std::unique_ptr<OptionsGeneralForm> generalPage;
    std::unique_ptr<OptionsCurrentPresetForm> presetPage;
};
