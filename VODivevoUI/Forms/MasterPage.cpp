/*
 * Runs a page from its three tables. OnLoaded checks and binds the controls once, OnControlEvent
 * turns a page switch into a selector write on the model, and OnEvent turns a free key press into
 * Toggle. These handlers call BaseForm first and pass on its answer unless a page switch matched.
 * The tables are held as spans, so the caller's arrays must outlive the page.
 */
#include "VODivevoUI/Forms/MasterPage.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "gp/src/Common/GP_Error.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <cstdio>

MasterPage::MasterPage(const char* source, int32_t line, std::span<const ParamBinding> bindings,
                       std::span<const PageSwitch> switches, std::span<const ToggleKey> keys)
    : source(source), line(line), bindings(bindings), switches(switches), keys(keys)
{
}

Control_Kelt* MasterPage::Require(int32_t id, const char* typeName) const
{
    Control_Kelt* control = FindControl(id);
    // The Require template casts the result without a check of its own and relies on this
    // comparison.
    if (control == nullptr || control->GetTypeName() != typeName)
    {
        char message[160];
        std::snprintf(message, sizeof message, "control %d of form %d is missing or not a %s", id, GetResourceId(),
                      typeName);
        GP_Error(source, line, message);
    }
    return control;
}

void MasterPage::OnLoaded()
{
    // Sampled before the base call to recognise a repeated load, which must not add the listeners
    // and bindings a second time.
    const bool loadedBefore = IsLoaded();
    BaseForm::OnLoaded();
    if (loadedBefore)
        return;
    for (const PageSwitch& s : switches)
        Require<SwitchControl_Kelt>(s.controlId)->AddListener(this);
    FindPageControls();
    for (const ParamBinding& binding : bindings)
    {
        Require(binding.controlId, TypeOfKind(binding.kind));
        if (binding.valueLabelId != 0)
            Require<LabelControl_Kelt>(binding.valueLabelId);
        BindControl(binding);
    }
}

uint32_t MasterPage::FreeKeyCode(uint32_t id, const void* param) const
{
    if (id != UIA_Event::KEY_DOWN || param == nullptr)
        return 0;
    const PlayerEditor* editor = GetEditor();
    // While a field takes typed input, keys belong to it and must not toggle effects.
    if (editor != nullptr && editor->HasKeyboardControl())
        return 0;
    // Only the low 16 bits count, so 0x100A5 still matches KEY_F5, which is 165 or 0xA5.
    return static_cast<const UIA_KeyDownEvent*>(param)->keyCode & 0xFFFFu;
}

bool MasterPage::OnEvent(uint32_t id, void* param)
{
    const bool answer = BaseForm::OnEvent(id, param);
    // A code of 0 means no usable key. A toggle leaves the answer as the base class gave it.
    if (const uint32_t code = FreeKeyCode(id, param); code != 0)
        for (const ToggleKey& key : keys)
            if (key.keyCode == code)
                Toggle(*key.binding);
    return answer;
}

void MasterPage::Toggle(const ParamBinding& binding)
{
    PlayerUIModel* model = GetModel();
    if (model == nullptr)
        return;
    const float v = model->GetParameter(binding, GetProgramIndex(), false);
    model->SetParameter(binding, GetProgramIndex(), v > 0.0f ? 0.0f : 1.0f);
}

bool MasterPage::OnControlEvent(int32_t controlId, uint32_t eventId, void* payload)
{
    const bool answer = BaseForm::OnControlEvent(controlId, eventId, payload);
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return answer;
    for (const PageSwitch& s : switches)
    {
        if (s.controlId != controlId)
            continue;
        if (PlayerUIModel* model = GetModel())
        {
            switch (s.slot)
            {
            case Slot::CHORUS_REVERB:
                model->SetChorusReverbPage(s.page);
                break;
            case Slot::EQ_LIMITER:
                model->SetEqLimiterPage(s.page);
                break;
            case Slot::VOLUME:
                model->SetVolumePage(s.page);
                break;
            }
        }
        // The event counts as handled even when there is no model to write to.
        return true;
    }
    return answer;
}
