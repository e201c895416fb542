#pragma once

// The player's root form (FRM 11, 922 x 670): the header across the top
// (area 1), the master column (2) and the player panel (3) on the right, a
// progress area (4) shown while the engine loads, and the view stack (5)
// that shows the play view (FRM 12) or the mix view (FRM 5) by the model's
// view mode. Its periodic step shows the progress area and polls the
// scripts for changed pages.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <memory>

class MixViewForm;
class PlayViewForm;
class SubFormControl_Kelt;

class MainForm : public BaseForm
{
public:
    static constexpr int32_t HEADER_AREA = 1;
    static constexpr int32_t MASTER_AREA = 2;
    static constexpr int32_t PLAYER_AREA = 3;
    static constexpr int32_t PROGRESS_AREA = 4;
    static constexpr int32_t VIEW_STACK = 5;
    static constexpr int32_t PLAY_VIEW_FORM = 12;
    static constexpr int32_t MIX_VIEW_FORM = 5;

    MainForm();
    ~MainForm() override;

    void OnLoaded() override;
    void Refresh() override;
    bool OnEvent(uint32_t id, void* param) override;

    PlayViewForm* GetPlayView() const { return playView.get(); }
    MixViewForm* GetMixView() const { return mixView.get(); }
    SubFormControl_Kelt* GetViewStack() const { return viewStack; }
    SubFormControl_Kelt* GetProgressArea() const { return progressArea; }

private:
    std::unique_ptr<MixViewForm> mixView;
    std::unique_ptr<PlayViewForm> playView;
    SubFormControl_Kelt* viewStack = nullptr;
    SubFormControl_Kelt* headerArea = nullptr;
    SubFormControl_Kelt* masterArea = nullptr;
    SubFormControl_Kelt* playerArea = nullptr;
    SubFormControl_Kelt* progressArea = nullptr;
};
