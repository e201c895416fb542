/*
 * Ties seven switches to parameters of one script through a single table. The first load binds
 * them and then updates them, and later control events go straight to WriteBound, whose answer is
 * returned.
 */
#include "VODivevoUI/Forms/OptionsCurrentPresetForm.h"

#include <iterator>

namespace
{
constexpr const char* FILTER = "Load / MIDI-Filter";
constexpr ParamBinding PRESET_BINDINGS[] = {
    {1, ParamKind::BUTTON, 0, FILTER, "Program_C", 0, 0, 0},
    {8, ParamKind::BUTTON, 0, FILTER, "Mixer_Setting", 0, 0, 0},
    {6, ParamKind::BUTTON, 0, FILTER, "Perf_Setting", 0, 0, 0},
    {7, ParamKind::BUTTON, 0, FILTER, "Sound_Setting", 0, 0, 0},
    {2, ParamKind::BUTTON, 0, FILTER, "PM_On_Off", 0, 0, 0},
    {3, ParamKind::BUTTON, 0, FILTER, "Effect_Setting", 0, 0, 0},
    {4, ParamKind::BUTTON, 0, FILTER, "Filter_Sys_Re", 0, 0, 0},
};
} // namespace

void OptionsCurrentPresetForm::OnLoaded()
{
    const bool loadedBefore = IsLoaded();
    OptionsPage::OnLoaded();
    if (loadedBefore)
        return;
    // Binding comes first, because the update that follows works on the bound controls.
    BindAll(PRESET_BINDINGS, std::size(PRESET_BINDINGS));
    UpdateBoundControls();
}

bool OptionsCurrentPresetForm::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    return WriteBound(controlId, eventId, payload);
}
