/*
 * Links the controls of a form to script parameters in both directions and keeps a tree of forms
 * up to date. Refresh and UpdateBoundControls go down the shown children, then RefreshBinding
 * copies each record's parameter from the model into its control. OnControlEvent takes the
 * opposite way, from a moved control to the model. Both refresh passes are bracketed by EnterModel
 * and LeaveModel, which take and release the editor lock found through GetEditor. A form needs its
 * model set and its controls bound before a refresh shows anything.
 */
#include "VODivevoUI/Forms/BaseForm.h"

#include "VODivevoUI/Forms/PlayerEditor.h"
#include "VODivevoUI/Forms/PlayerUIModel.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_Error.h"
#include "kelt/src/Controls/LabelControl_Kelt.h"
#include "kelt/src/Controls/SelectorControl_Kelt.h"
#include "kelt/src/Controls/SubFormControl_Kelt.h"
#include "kelt/src/Controls/SwitchControl_Kelt.h"
#include "kelt/src/Controls/ValueEditControl_Kelt.h"
#include "kelt/src/Controls/Value_Kelt.h"
#include "kelt/src/Forms/NestedForm_Kelt.h"
#include "kelt/src/Menus/ButtonMenu_Kelt.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <cstdio>
#include <string>

const char* BaseForm::TypeOfKind(ParamKind kind)
{
    switch (kind)
    {
    case ParamKind::BUTTON:
        return SwitchControl_Kelt::GetTypeNameStatic();
    case ParamKind::KNOB:
        return SelectorControl_Kelt::GetTypeNameStatic();
    case ParamKind::MENU:
        return ButtonMenu_Kelt::GetTypeNameStatic();
    case ParamKind::VALUE_EDIT:
        return ValueEditControl_Kelt::GetTypeNameStatic();
    case ParamKind::LABEL:
        return LabelControl_Kelt::GetTypeNameStatic();
    }
    return "";
}

BaseForm::~BaseForm()
{
    children.clear();
    bindings.clear();
}

// Reaches the children present at the time of the call. AddChildForm does not hand the model on,
// so a child added later needs a SetModel of its own or one more on the parent.
void BaseForm::SetModel(PlayerUIModel* value)
{
    model = value;
    for (BaseForm* child : children)
        child->SetModel(value);
}

Engine* BaseForm::GetEngine() const
{
    return model == nullptr ? nullptr : model->GetEngine();
}

void BaseForm::AddChildForm(BaseForm* form)
{
    // Null is accepted and ignored, so a caller may pass the result of a failed dynamic_cast.
    // Duplicates are not detected: a form added twice is refreshed twice.
    if (form == nullptr)
        return;
    children.push_back(form);
    form->parent = this;
}

void BaseForm::AddStackedPage(SubFormControl_Kelt* stacked, BaseForm* page, int32_t frmId)
{
    if (stacked == nullptr || page == nullptr)
        return;
    auto* nested = dynamic_cast<NestedForm_Kelt*>(stacked->GetContentForm());
    if (nested == nullptr)
        return;
    // Must come before the append, which loads the page from its resources.
    page->SetResourceContainer(GetResourceContainer());
    nested->AppendFormFromResource(page, frmId, true);
    AddChildForm(page);
}

void BaseForm::ShowStackedPage(SubFormControl_Kelt* stacked, int32_t frmId)
{
    if (stacked == nullptr)
        return;
    auto* nested = dynamic_cast<NestedForm_Kelt*>(stacked->GetContentForm());
    if (nested == nullptr)
        return;
    nested->SelectChildById(frmId);
    // A hidden page is left out of the refreshes, so what it shows may be out of date at the
    // moment it appears.
    if (auto* page = dynamic_cast<BaseForm*>(nested->GetCurrentChild()))
        page->Refresh();
}

void BaseForm::SetControlShown(Control_Kelt* control, bool on)
{
    if (control == nullptr)
        return;
    control->SetEnabled(on);
    control->SetVisible(on);
}

PlayerEditor* BaseForm::GetEditor() const
{
    // Up through the stacks: a sub-form control leads to the form holding
    // it, a nested form to its own stack, the form window ends the walk.
    const Form_Kelt* form = this;
    // The depth limit ends the walk even if the stacks should lead back to themselves; the model's
    // editor is then the answer, as it is for a form that lies in no stack.
    for (int32_t depth = 0; form != nullptr && depth < 64; ++depth)
    {
        FormStack_Kelt* stack = form->GetHost();
        if (stack == nullptr)
            break;
        if (auto* editor = dynamic_cast<PlayerEditor*>(stack))
            return editor;
        if (auto* control = dynamic_cast<SubFormControl_Kelt*>(stack))
            form = control->GetContainer();
        else
            form = dynamic_cast<Form_Kelt*>(stack);
    }
    return model == nullptr ? nullptr : model->GetEditor();
}

void BaseForm::RequestEditorRefresh()
{
    if (PlayerEditor* editor = GetEditor())
        editor->Refresh();
}

bool BaseForm::IsFormShown() const
{
    return IsShown() && (parent == nullptr || parent->IsFormShown());
}

// Looks at the whole chain above the child, not just at the child. Refresh called on a form that
// is itself hidden therefore updates that form's own bindings but skips its children.
bool BaseForm::ChildTakesPart(const BaseForm* child) const
{
    return child->IsShown() && (child->parent == nullptr || child->parent->IsFormShown());
}

// The return value and leave differ in one case: without an editor the caller may go on, but holds
// no lock and must not unlock. Hand leave unchanged to LeaveModel.
bool BaseForm::EnterModel(bool& leave) const
{
    leave = false;
    PlayerEditor* editor = GetEditor();
    if (editor == nullptr)
        return true;
    leave = editor->TryLock(false);
    return leave;
}

void BaseForm::LeaveModel(bool leave) const
{
    if (!leave)
        return;
    // The editor is looked up afresh, so the form must not be moved out of its stacks between
    // EnterModel and LeaveModel, or the lock taken would not be released.
    if (PlayerEditor* editor = GetEditor())
        editor->Unlock();
}

Control_Kelt* BaseForm::RequireControl(int32_t id, const char* typeName) const
{
    Control_Kelt* control = FindControl(id);
    // A null typeName accepts a control of any type; BindControl uses that for the main control,
    // whose type RefreshBinding checks later.
    if (control == nullptr || (typeName != nullptr && control->GetTypeName() != typeName))
    {
        char message[160];
        std::snprintf(message, sizeof message, "BaseForm: control %d of form %d is missing or not a %s", id,
                      GetResourceId(), typeName == nullptr ? "control" : typeName);
        GP_Error(__FILE__, __LINE__, message);
    }
    return control;
}

SubFormControl_Kelt* BaseForm::RequireSubForm(int32_t id, const char* className) const
{
    auto* control = dynamic_cast<SubFormControl_Kelt*>(FindControl(id));
    if (control == nullptr || control->GetClassName() != className)
    {
        char message[160];
        std::snprintf(message, sizeof message, "BaseForm: control %d of form %d is missing or not a %s", id,
                      GetResourceId(), className);
        GP_Error(__FILE__, __LINE__, message);
    }
    return control;
}

void BaseForm::BindControl(const ParamBinding& binding)
{
    // The address is kept, not a copy: the record must live as long as the form.
    bindings.push_back(&binding);
    RequireControl(binding.controlId, nullptr)->AddListener(this);
    for (int32_t id : {binding.upSwitchId, binding.downSwitchId})
        if (id != 0)
            RequireControl(id, SwitchControl_Kelt::GetTypeNameStatic())->AddListener(this);
}

void BaseForm::Refresh()
{
    // The lock is taken again by each child and by UpdateBoundControls while it is held here, so
    // TryLock has to nest on one thread. Each level that got it gives it back once.
    bool leave = false;
    if (!EnterModel(leave))
        return;
    for (BaseForm* child : children)
        if (ChildTakesPart(child))
            child->Refresh();
    UpdateBoundControls();
    LeaveModel(leave);
}

void BaseForm::UpdateBoundControls()
{
    bool leave = false;
    if (!EnterModel(leave))
        return;
    for (BaseForm* child : children)
        if (ChildTakesPart(child))
            child->UpdateBoundControls();
    for (const ParamBinding* binding : bindings)
        RefreshBinding(*binding);
    LeaveModel(leave);
}

void BaseForm::RefreshBinding(const ParamBinding& binding)
{
    // Checked ahead of the model test, so a wrong form resource shows up even without a model. The
    // check is also what the static casts below rest on.
    Control_Kelt* control = RequireControl(binding.controlId, TypeOfKind(binding.kind));
    if (model == nullptr)
        return;
    const int32_t p = GetProgramIndex();
    const float value = model->GetParameter(binding, p, false);
    switch (binding.kind)
    {
    case ParamKind::BUTTON:
        static_cast<SwitchControl_Kelt*>(control)->SetState(static_cast<int32_t>(value));
        break;
    case ParamKind::KNOB:
        static_cast<SelectorControl_Kelt*>(control)->SetValue(value);
        if (binding.valueLabelId != 0)
        {
            auto* label = static_cast<LabelControl_Kelt*>(
                RequireControl(binding.valueLabelId, LabelControl_Kelt::GetTypeNameStatic()));
            char text[32];
            // The label uses a second read, with true as last argument. %g drops needless zeros:
            // 64.0 shows as 64, 0.5 as 0.5.
            std::snprintf(text, sizeof text, "%g", static_cast<double>(model->GetParameter(binding, p, true)));
            label->SetText(text);
        }
        break;
    case ParamKind::VALUE_EDIT:
        static_cast<ValueEditControl_Kelt*>(control)->SetValue(Value_Kelt(value), false, 0, nullptr, true);
        break;
    case ParamKind::MENU: {
        auto* menu = static_cast<ButtonMenu_Kelt*>(control);
        // An open menu is being chosen from: rebuilding it would close it
        // under the pointer. The choice writes the value anyway.
        if (menu->GetMenu().IsOpen())
            break;
        // Emptied before the lookup, so that a parameter that is not found leaves an empty menu
        // and not the items of the previous one.
        menu->SetItems("");
        menu->SetText("");
        int32_t slot = 0;
        int32_t index = 0;
        Engine* engine = GetEngine();
        if (engine == nullptr || !model->FindParameter(binding, p, slot, index))
            break;
        const int32_t kind = static_cast<int32_t>(binding.kind);
        // Three selectors are used here: 6 gives the number of items, 7 the text of item i as a
        // pointer carried in the number, and 1 the selection set at the end.
        const auto count = static_cast<int32_t>(engine->GetScriptUiValue(p, slot, kind, index, 6, 0));
        std::string items;
        for (int32_t i = 0; i < count; ++i)
        {
            const auto* text = reinterpret_cast<const char*>(engine->GetScriptUiValue(p, slot, kind, index, 7, i));
            if (i > 0)
                items += ',';
            // A null text still takes its place between the commas, so later items keep their
            // index: A, null, C becomes "A,,C".
            items += text == nullptr ? "" : text;
        }
        menu->SetItems(items.c_str());
        menu->SetSelection(static_cast<int32_t>(value));
        menu->ShowSelectedItem();
        // Comes after ShowSelectedItem, so the text follows the parameter's value while the
        // selection left in the menu is the engine's own.
        menu->SetSelection(static_cast<int32_t>(engine->GetScriptUiValue(p, slot, kind, index, 1, 0)));
        break;
    }
    case ParamKind::LABEL:
        static_cast<LabelControl_Kelt*>(control)->SetText(model->GetParameterText(binding, p).c_str());
        break;
    }
}

// A record whose control matches ends the search and answers true. A step switch does not: the
// loop runs on, so one switch may serve several records, and the answer stays false.
bool BaseForm::OnControlEvent(int32_t controlId, uint32_t eventId, void*)
{
    if (eventId != UIA_Event::CONTROL_CHANGED)
        return false;
    for (const ParamBinding* binding : bindings)
    {
        const int32_t p = GetProgramIndex();
        if (binding->controlId == controlId && binding->kind != ParamKind::LABEL)
        {
            Control_Kelt* control = RequireControl(controlId, TypeOfKind(binding->kind));
            float value = 0.0f;
            switch (binding->kind)
            {
            case ParamKind::BUTTON:
            case ParamKind::MENU:
                // A menu is read through the same cast as a button, so this depends on
                // ButtonMenu_Kelt being a SwitchControl_Kelt.
                value = static_cast<float>(static_cast<uint32_t>(static_cast<SwitchControl_Kelt*>(control)->GetState()));
                break;
            case ParamKind::KNOB:
                value = static_cast<SelectorControl_Kelt*>(control)->GetValue();
                break;
            case ParamKind::VALUE_EDIT:
                value = static_cast<ValueEditControl_Kelt*>(control)->GetValue().ToFloat();
                break;
            case ParamKind::LABEL:
                break;
            }
            if (model != nullptr)
                model->SetParameter(*binding, p, value);
            return true;
        }
        const bool up = binding->upSwitchId != 0 && binding->upSwitchId == controlId;
        const bool down = binding->downSwitchId != 0 && binding->downSwitchId == controlId;
        if (up || down)
        {
            auto* edit = static_cast<ValueEditControl_Kelt*>(
                RequireControl(binding->controlId, ValueEditControl_Kelt::GetTypeNameStatic()));
            const float current = edit->GetValue().ToFloat();
            // Held to the edit's own limits: with a maximum of 127, a step up from 126.5 gives 127
            // and the next one stays there.
            const float stepped = up ? std::min(current + 1.0f, edit->GetMaximum().ToFloat())
                                     : std::max(current - 1.0f, edit->GetMinimum().ToFloat());
            // The model is not written in this branch; CONTROL_CHANGED goes along with the value
            // so that the edit's own event can do it through the branch above.
            edit->SetValue(Value_Kelt(stepped), true, UIA_Event::CONTROL_CHANGED, nullptr, true);
        }
    }
    return false;
}
