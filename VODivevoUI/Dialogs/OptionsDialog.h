#pragma once

// The options dialog: a form dialog that creates and owns its form window
// and shows one OptionsForm (FRM 31) with the General and Current Preset
// pages. It lives only while the editor's Options command runs: built,
// initialised, run modally and destroyed each time. "Close" ends it with
// result 1.
//
// GUI thread only.

#include "kelt/src/Forms/FormDialog_Kelt.h"

#include <cstdint>
#include <memory>

class OptionsForm;
class PlayerUIModel;
class ResourceContainer_Kelt;
class UIA_WindowController;

class OptionsDialog : public FormDialog_Kelt
{
public:
    static constexpr uint32_t PICTURE_MAP = 1;
    static constexpr uint32_t FONT_MAP = 1;

    OptionsDialog();
    ~OptionsDialog() override;

    // Hands the resources and the model to the form and loads it (FRM 31)
    // into the dialog's form window, shown. Call once, before Open.
    void Init(ResourceContainer_Kelt* resources, PlayerUIModel* model);
    OptionsForm& GetOptionsForm() const { return *form; }

private:
    std::unique_ptr<OptionsForm> form;
};

// Runs the options dialog modally, titled "Options" and centred on the host
// window when there is one (none: a top-level dialog), over the player's
// picture map 1 and font map 1. Answers the dialog's result: 1 after
// Close, -1 when it was closed otherwise or could not be opened.
int32_t ShowOptionsDialog(PlayerUIModel* model, UIA_WindowController* host);
