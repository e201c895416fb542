#pragma once

// A control ("SubForm") that shows a whole form inside its rectangle: the
// content form, loaded from an FRM id of its own and created by form class
// name (a plain form when the name is not registered). The control is a
// form stack of that one form, so the content's requests travel up through
// the control's form, with the control's position added to coordinates.
//
// Record, behind the common control record: uint32 version (1; newer: fatal
// "Invalid SubForm control resource version!"; 0 answers false), string form
// class name, uint32 FRM id.
//
// The content form is made the first time the control is attached to a form
// that has a resource container, kept until the FRM id changes and deleted
// with the control. The control passes every tick of its form on to the
// content form (its timer entry 0).
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/FormStack_Kelt.h"

#include <cstdint>
#include <string>

class SubFormControl_Kelt : public Control_Kelt, public FormStack_Kelt
{
public:
    static constexpr uint32_t SUBFORM_RECORD_VERSION = 1;
    static const char* GetTypeNameStatic() { return "SubForm"; }
    static Control_Kelt* Create() { return new SubFormControl_Kelt; }

    SubFormControl_Kelt();
    ~SubFormControl_Kelt() override;

    // Control side.
    bool HandleEvent(uint32_t id, void* param) override { return OnEvent(id, param); }
    bool OnEvent(uint32_t id, void* param) override;
    void SetRect(const GP_Rect& rect) override;
    bool IsTransparent() const override;
    bool GetOpaqueRegion(GP_Region& region) const override;
    bool GetDirtyRegion(GP_Region& region, uint32_t mask) override;
    void ClearDirty() override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void OnFormRefresh() override;
    bool Draw(UIA_PixelSurface& surface, const GP_Region& region) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    FormStack_Kelt* GetChildStack() override { return this; }
    virtual void ApplyCursor(platform::CursorHandle cursor) { Control_Kelt::SetCursor(cursor); }
    virtual Form_Kelt* CreateContentForm();

    // Stack side.
    void OnControlEnabledChanged(Control_Kelt* control) override;
    void OnControlVisibleChanged(Control_Kelt* control) override;
    void SetFocusControl(Control_Kelt* control, Form_Kelt* form, bool take) override;
    void SetKeyControl(Control_Kelt* control, bool on) override;
    void OnFormLayoutChanged() override;
    bool SetCaptureForm(Form_Kelt* form) override;
    bool ReleaseCaptureForm() override;
    void SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor) override;
    void ClearCursorForm() override;
    void RectToStack(Form_Kelt* form, GP_Rect& rect) override;
    void PointToStack(Form_Kelt* form, GP_Point& point) override;
    void PointToForm(Form_Kelt* form, GP_Point& point) override;
    bool MapRectToScreen(Form_Kelt* form, GP_Rect& rect) override;
    bool MapRectToWindow(Form_Kelt* form, GP_Rect& rect) override;
    bool MapPointToScreen(Form_Kelt* form, GP_Point& point) override;
    bool MapPointToWindow(Form_Kelt* form, GP_Point& point) override;
    Control_Kelt* FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex) override;
    Control_Kelt* FindValueControl(int32_t valueIndex) override;

    void SetFormId(int32_t value);
    int32_t GetFormId() const { return frmId; }
    void SetFormClassName(const std::string& name) { formClassName = name; }
    const std::string& GetFormClassName() const { return formClassName; }
    Form_Kelt* GetContentForm() const { return content; }

private:
    // Sends the event to the content form with the point at point (the
    // record's) moved into the content's coordinates, then restored.
    bool ForwardAt(uint32_t id, void* param, int32_t* x, int32_t* y);

    int32_t frmId = 0;
    Form_Kelt* content = nullptr;
    std::string formClassName;
    bool tickRegistered = false;
};
