#pragma once

// A form that holds a stack of child forms and shows one of them at a time,
// the current child, at its own origin: pages chosen by FRM id. Events,
// drawing, dirty collection and value searches go to the current child; the
// children's requests go up to the nested form's host as the nested form's
// own. Removing the current child returns to the child shown before it.
//
// A nested form has no FRM record and holds no controls of its own.
//
// GUI thread only.

#include "kelt/src/Forms/FormStack_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <cstdint>

class NestedForm_Kelt : public Form_Kelt, public FormStack_Kelt
{
public:
    NestedForm_Kelt() = default;
    ~NestedForm_Kelt() override;

    // Form side.
    bool HandleEvent(uint32_t id, void* param) override { return OnEvent(id, param); }
    bool OnEvent(uint32_t id, void* param) override;
    bool LoadFromResource(int32_t) override { return false; }
    void SetSize(const GP_Size& size) override;
    void SetShown(bool value) override;
    bool IsTransparent() const override;
    void SetHost(FormStack_Kelt* value) override;
    bool GetDirtyRegion(GP_Region& region, uint32_t mask) override;
    void ClearDirty() override;
    void AddControl(Control_Kelt*) override {}
    void OnControlEnabledChanged(Control_Kelt* control) override;
    void OnControlVisibleChanged(Control_Kelt* control) override;
    void SetKeyControl(Control_Kelt* control, bool on) override;
    void SetCursorControl(Control_Kelt*, platform::CursorHandle) override {}
    void ClearCursorControl() override;
    void RefreshControls() override;
    bool Draw(UIA_PixelSurface& surface, const GP_Region& region) override;
    bool Read(GP_DataStream&) override { return false; }
    bool Write(GP_DataStream&) const override { return false; }
    Control_Kelt* FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex) override;
    Control_Kelt* FindValueControl(int32_t valueIndex) override;
    using Form_Kelt::SetFocusControl;

    // Stack side.
    uint32_t AppendForm(Form_Kelt* child, bool shown) override;
    void ShowForm(Form_Kelt* child, bool show) override;
    void RemoveForm(Form_Kelt* child) override;
    void RemoveAll() override;
    void ResizeForm(Form_Kelt*, int32_t, int32_t) override {}
    void SetFocusControl(Control_Kelt* control, Form_Kelt* form, bool take) override;
    bool SetCaptureForm(Form_Kelt* form) override;
    bool ReleaseCaptureForm() override;
    void SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor) override;
    void ClearCursorForm() override;
    void OnFormChanged(Form_Kelt* form) override;
    bool MapRectToScreen(Form_Kelt* form, GP_Rect& rect) override;
    bool MapRectToWindow(Form_Kelt* form, GP_Rect& rect) override;
    bool MapPointToScreen(Form_Kelt* form, GP_Point& point) override;
    bool MapPointToWindow(Form_Kelt* form, GP_Point& point) override;
    using Form_Kelt::MapPointToScreen;
    using Form_Kelt::MapPointToWindow;
    using Form_Kelt::MapRectToScreen;
    using Form_Kelt::MapRectToWindow;

    // Shows the first child loaded from frmId; nothing when it is already
    // current or no child has that id.
    virtual void SelectChildById(int32_t frmId);

    Form_Kelt* GetCurrentChild() const { return current; }
    int32_t GetPreviousChildId() const { return previousId; }

private:
    Form_Kelt* current = nullptr;
    int32_t previousId = -1;
};
