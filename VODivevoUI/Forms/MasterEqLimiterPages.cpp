/*
 * Defines the quick page and the limiter page as tables for MasterPage, and keeps the limiter's
 * meter moving. On a TIMER event the limiter page reads the reduction from the engine between
 * EnterModel and LeaveModel, then turns it into a meter level with ReductionLevel.
 */
#include "VODivevoUI/Forms/MasterEqLimiterPages.h"

#include "engine/core/Engine.h"
#include "kelt/src/Controls/LevelMonitorControl_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <cmath>

namespace
{
constexpr const char* MASTER = MasterPage::MASTER_CONTROL;
constexpr const char* EQUALIZER = MasterPage::MASTER_EQUALIZER;
using Slot = MasterPage::Slot;
using PageSwitch = MasterPage::PageSwitch;
using ToggleKey = MasterPage::ToggleKey;

// The slot's selector values.
constexpr int32_t EQ_EDIT = 0;
constexpr int32_t LIMITER_EDIT = 1;
// Index into row 1 of SELECTOR_FORMS in MasterForm.cpp, {26, 27, 24}, so 2 leads to form 24.
// MasterEqEditForm.cpp writes the same value as a plain 2, and both must agree.
constexpr int32_t QUICK = 2;

constexpr ParamBinding QUICK_BINDINGS[] = {
    {6, ParamKind::BUTTON, 0, EQUALIZER, "EQ_ON_OFF"},
    {5, ParamKind::MENU, 0, EQUALIZER, "EQPreset"},
    {7, ParamKind::BUTTON, 0, MASTER, "Limiter"},
    {8, ParamKind::MENU, 0, MASTER, "LimiterType"},
};
constexpr PageSwitch QUICK_SWITCHES[] = {{10, Slot::EQ_LIMITER, EQ_EDIT}, {11, Slot::EQ_LIMITER, LIMITER_EDIT}};
constexpr ToggleKey QUICK_KEYS[] = {{MasterPage::KEY_F7, &QUICK_BINDINGS[0]}, {MasterPage::KEY_F8, &QUICK_BINDINGS[2]}};

constexpr ParamBinding LIMITER_BINDINGS[] = {
    {7, ParamKind::BUTTON, 0, MASTER, "Limiter"},
    {8, ParamKind::KNOB, 0, MASTER, "IN_Gain"},
    {9, ParamKind::KNOB, 0, MASTER, "Release"},
    {11, ParamKind::KNOB, 0, MASTER, "OUT_Gain"},
};
constexpr ToggleKey LIMITER_KEYS[] = {{MasterPage::KEY_F8, &LIMITER_BINDINGS[0]}};
constexpr PageSwitch BACK_SWITCHES[] = {{10, Slot::EQ_LIMITER, QUICK}};
} // namespace

MasterEqLimiterQuickForm::MasterEqLimiterQuickForm()
    : MasterPage(__FILE__, __LINE__, QUICK_BINDINGS, QUICK_SWITCHES, QUICK_KEYS)
{
}

MasterLimiterEditForm::MasterLimiterEditForm()
    : MasterPage(__FILE__, __LINE__, LIMITER_BINDINGS, BACK_SWITCHES, LIMITER_KEYS)
{
}

void MasterLimiterEditForm::FindPageControls()
{
    meter = Require<LevelMonitorControl_Kelt>(METER);
}

uint32_t MasterLimiterEditForm::ReductionLevel(double reductionDb, uint32_t maximum)
{
    // For -12 dB this is 1 - 2^-2 = 0.75, so a maximum of 100 gives level 75.
    const double share = 1.0 - std::exp2(reductionDb / 6.0);
    // NaN compares false both ways and lands on 0 with the positive readings.
    if (!(share > 0.0))
        return 0;
    // Large finite reductions end here too: at -600 dB the power is too small to change 1.0.
    if (share >= 1.0)
        return maximum;
    return static_cast<uint32_t>(std::trunc(static_cast<double>(maximum) * share));
}

bool MasterLimiterEditForm::OnEvent(uint32_t id, void* param)
{
    const bool answer = MasterPage::OnEvent(id, param);
    if (id != UIA_Event::TIMER || meter == nullptr)
        return answer;
    Engine* engine = GetEngine();
    bool leave = false;
    // When EnterModel refuses, the meter simply keeps its last level until a later tick.
    if (engine == nullptr || !EnterModel(leave))
        return answer;
    const float reduction = engine->GetLimiterValue(OUTPUT_INDEX, -1, LIMITER_SLOT);
    LeaveModel(leave);
    meter->SetLevel(ReductionLevel(reduction, meter->GetMaximum()));
    return answer;
}
