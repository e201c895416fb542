#pragma once

// A stack of up to 128 forms (kelt/src/Forms/Form_Kelt.h), each at a
// rectangle in the stack's coordinates. It routes events to its shown
// forms, places forms one under the other, shows and hides them, and passes
// its forms' requests (focus, key input, capture, cursor, coordinates,
// control state) on to what holds it. The form window is the root of every
// tree of stacks; sub-form controls and nested forms are stacks inside
// forms.
//
// A 129th form is refused: AddForm answers the unchanged count.
//
// Events are routed to shown forms only: 2 ticks every shown form (not
// while a tick runs); 1000..1099 go to the form that holds the capture or
// lies under the point (moving from one form to another sends 1004 and
// 1003); 1100..1299 go to the forms in order until one takes them; 100001
// releases every capture; 100003 goes to the hovered form; 1300 to the form
// under its point; 1301 nowhere; every other id to all forms.
//
// GUI thread only.

#include "gp/src/Common/GP_Rect.h"
#include "platform/window/PF_WindowTypes.h"

#include <array>
#include <cstdint>

class Control_Kelt;
class Form_Kelt;
class FormHost_Kelt;

class FormStack_Kelt
{
public:
    static constexpr uint32_t CAPACITY = 128;

    struct Entry
    {
        Form_Kelt* form = nullptr;
        GP_Rect rect;
    };

    FormStack_Kelt() = default;
    virtual ~FormStack_Kelt();
    FormStack_Kelt(const FormStack_Kelt&) = delete;
    FormStack_Kelt& operator=(const FormStack_Kelt&) = delete;

    virtual void SetOwner(FormStack_Kelt* value) { owner = value; }
    virtual bool HandleEvent(uint32_t id, void* param) { return OnEvent(id, param); }
    // Answers the count afterwards (unchanged when the stack is full or the
    // form is null).
    virtual uint32_t AddForm(Form_Kelt* form, const GP_Rect& rect, bool shown);
    // Places the form under the shown forms.
    virtual uint32_t AppendForm(Form_Kelt* form, bool shown);
    virtual uint32_t AddFormFromResource(Form_Kelt* form, int32_t frmId, const GP_Rect& rect, bool shown);
    virtual uint32_t AppendFormFromResource(Form_Kelt* form, int32_t frmId, bool shown);
    virtual void RemoveForm(Form_Kelt* form);
    virtual void RemoveAll();
    virtual void LayoutChanged(Form_Kelt* form);
    virtual void ShowForm(Form_Kelt* form, bool show);
    virtual void SwapForms(Form_Kelt* hide, Form_Kelt* show);
    virtual void ResizeForm(Form_Kelt* form, int32_t width, int32_t height);
    virtual void OnControlEnabledChanged(Control_Kelt* control) = 0;
    virtual void OnControlVisibleChanged(Control_Kelt* control) = 0;
    virtual void SetFocusControl(Control_Kelt* control, Form_Kelt* form, bool take) = 0;
    virtual void SetKeyControl(Control_Kelt* control, bool on) = 0;
    virtual void OnFormLayoutChanged() {}
    virtual bool SetCaptureForm(Form_Kelt* form);
    virtual bool ReleaseCaptureForm();
    virtual void SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor);
    virtual void ClearCursorForm();
    virtual void EndKeyControl();
    virtual void OnFormChanged(Form_Kelt* form);
    virtual void InvalidateAllForms(Form_Kelt* from);
    virtual void Tick(void* param);
    virtual void RectToStack(Form_Kelt* form, GP_Rect& rect);
    virtual void PointToStack(Form_Kelt* form, GP_Point& point);
    virtual void PointToForm(Form_Kelt* form, GP_Point& point);
    virtual bool MapRectToScreen(Form_Kelt* form, GP_Rect& rect) = 0;
    virtual bool MapRectToWindow(Form_Kelt* form, GP_Rect& rect) = 0;
    virtual bool MapPointToScreen(Form_Kelt* form, GP_Point& point) = 0;
    virtual bool MapPointToWindow(Form_Kelt* form, GP_Point& point) = 0;
    virtual FormHost_Kelt* GetResourceOwner();
    virtual Control_Kelt* FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex);
    virtual Control_Kelt* FindValueControl(int32_t valueIndex);
    virtual bool OnEvent(uint32_t id, void* param);
    virtual bool RouteMouse(uint32_t id, void* param);

    // Largest right and bottom edges of the shown forms.
    void GetExtent(GP_Size& size) const;
    // The first shown form whose rectangle holds the point.
    Form_Kelt* HitTest(const GP_Point& point) const;
    void MoveForm(Form_Kelt* form, const GP_Point& point);
    Form_Kelt* GetForm(uint32_t index) const { return index < count ? entries[index].form : nullptr; }
    const Entry* FindEntry(const Form_Kelt* form) const;
    uint32_t GetFormCount() const { return count; }
    // Gives the form the resource container of GetResourceOwner when it has none.
    void EnsureResources(Form_Kelt* form);
    void SetOwnsForms(bool value) { ownsForms = value; }
    bool OwnsForms() const { return ownsForms; }
    FormStack_Kelt* GetOwner() const { return owner; }
    Form_Kelt* GetCaptureForm() const { return captureForm; }
    Form_Kelt* GetHoverForm() const { return hoverForm; }
    Form_Kelt* GetCursorForm() const { return cursorForm; }
    int32_t GetBusyDepth() const { return busyDepth; }
    int32_t GetTickDepth() const { return tickDepth; }

protected:
    Entry* FindEntryOf(const Form_Kelt* form);
    // Forgets the form in capture, hover and cursor references.
    void ForgetForm(const Form_Kelt* form);

    FormStack_Kelt* owner = nullptr;
    std::array<Entry, CAPACITY> entries{};
    uint32_t count = 0;
    bool ownsForms = false;
    int32_t tickDepth = 0;
    int32_t busyDepth = 0;
    Form_Kelt* captureForm = nullptr;
    Form_Kelt* hoverForm = nullptr;
    Form_Kelt* cursorForm = nullptr;
};
