#pragma once

// The base of every form of the player: a form of the GUI library that
// knows the UI model, its parent and child forms, and binds controls of its
// form resource to script parameters (ParamBinding). A bound control shows
// the parameter on every refresh and writes it when the user moves it.
//
// Refreshes walk the tree of child forms. The parts that read the engine's
// model (bound controls, and the overrides' own reads) run only while the
// editor lock could be taken: when it is busy the editor's deferred refresh
// is marked and the refresh of this tick is skipped, so that nothing reads
// a rack the engine's worker is changing.
//
// Children and binding records are not owned: sub-form controls own the
// child forms, the records are constants.
//
// GUI thread only.

#include "VODivevoUI/Forms/ParamBinding.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <cstdint>
#include <vector>

class Control_Kelt;
class Engine;
class PlayerEditor;
class PlayerUIModel;
class SubFormControl_Kelt;

class BaseForm : public Form_Kelt, public ControlListener_Kelt
{
public:
    BaseForm() = default;
    ~BaseForm() override;

    // Refreshes the child forms that are shown, then the bound controls.
    // Skipped (the editor's refresh deferred) while the editor lock is busy.
    virtual void Refresh();
    // Shows the bound parameters of the shown child forms and of this form;
    // skipped like Refresh.
    virtual void UpdateBoundControls();
    // The global program index the bindings address: -1 (the multi).
    virtual int32_t GetProgramIndex() const { return -1; }
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    void SetModel(PlayerUIModel* value);
    PlayerUIModel* GetModel() const { return model; }
    Engine* GetEngine() const;
    void AddChildForm(BaseForm* form);
    BaseForm* GetParentForm() const { return parent; }
    const std::vector<BaseForm*>& GetChildForms() const { return children; }
    // The page form takes this form's resources, is loaded from frmId into
    // the stacked control's nested form and becomes a child.
    void AddStackedPage(SubFormControl_Kelt* stacked, BaseForm* page, int32_t frmId);
    // Shows the page of frmId in the stacked control, then refreshes it.
    void ShowStackedPage(SubFormControl_Kelt* stacked, int32_t frmId);
    static void SetControlShown(Control_Kelt* control, bool on);
    // The editor that shows this form (through the stacks it lies in, else
    // through the model's engine); null when none.
    PlayerEditor* GetEditor() const;
    void RequestEditorRefresh();
    // The form is shown and so are its parents.
    bool IsFormShown() const;
    // Appends the record and listens to its control (and its step
    // switches). A missing control or a step control that is not a switch is
    // a fatal error of the form resource.
    void BindControl(const ParamBinding& binding);
    const std::vector<const ParamBinding*>& GetBindings() const { return bindings; }
    // The type name of the control that shows a parameter of the kind.
    static const char* TypeOfKind(ParamKind kind);

protected:
    // Tries the editor lock (a busy one marks the editor's refresh as
    // pending): true when the caller may read the model, with leave set
    // when it must unlock. True without editor.
    bool EnterModel(bool& leave) const;
    void LeaveModel(bool leave) const;
    // Finds the control of the id and checks its type name; a missing
    // control or another type is a fatal error naming this form.
    Control_Kelt* RequireControl(int32_t id, const char* typeName) const;
    // Sub-form controls checked by class name ("EasySubForm", ...).
    SubFormControl_Kelt* RequireSubForm(int32_t id, const char* className) const;
    // The children that take part in refreshes.
    bool ChildTakesPart(const BaseForm* child) const;
    // Shows the one parameter of the record in its control.
    void RefreshBinding(const ParamBinding& binding);

private:

    BaseForm* parent = nullptr;
    PlayerUIModel* model = nullptr;
    std::vector<BaseForm*> children;
    std::vector<const ParamBinding*> bindings;
};
