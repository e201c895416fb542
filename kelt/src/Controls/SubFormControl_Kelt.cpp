/*
 * Embeds a whole form inside a control, acting as a control towards the outer form and as the form
 * stack that hosts the inner one. Events, drawing and dirty regions travel inward with the
 * control's top-left corner subtracted or the results shifted back by it, while focus, key, layout
 * and mapping requests travel outward through the container. The inner form is built on the first
 * SetContainer that brings a resource container, is kept across DetachContainer, and is replaced
 * only by SetFormId.
 */
#include "kelt/src/Controls/SubFormControl_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

SubFormControl_Kelt::SubFormControl_Kelt()
{
    transparent = false;
}

SubFormControl_Kelt::~SubFormControl_Kelt()
{
    // The form leaves the stack before it is deleted, so the stack is not left holding a dead
    // pointer.
    FormStack_Kelt::RemoveAll();
    delete content;
}

// Rewrites the coordinates inside the caller's own record, since x and y point into param, and
// puts them back after the call. With rect.left 100, an x of 130 reaches the content as 30 and is
// 130 again on return.
bool SubFormControl_Kelt::ForwardAt(uint32_t eventId, void* param, int32_t* x, int32_t* y)
{
    const int32_t savedX = *x;
    const int32_t savedY = *y;
    *x -= rect.left;
    *y -= rect.top;
    const bool answer = content->HandleEvent(eventId, param);
    *x = savedX;
    *y = savedY;
    return answer;
}

bool SubFormControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    if (content == nullptr)
        return Control_Kelt::OnEvent(eventId, param);
    // Records of these ids are taken to begin with a GP_Point; an id in this range whose record
    // starts otherwise would have its first fields altered during the call.
    if ((eventId >= 1000 && eventId <= 1099) || eventId == ControlListener_Kelt::POINT)
    {
        if (param == nullptr)
            return false;
        auto* point = static_cast<GP_Point*>(param);
        return ForwardAt(eventId, param, &point->x, &point->y);
    }
    switch (eventId)
    {
    case UIA_Event::DRAG_OVER: {
        auto* drag = static_cast<UIA_DragInfo*>(param);
        return drag != nullptr && ForwardAt(eventId, param, &drag->x, &drag->y);
    }
    case UIA_Event::DROP:
        return false;
    // The content's answer is dropped: the mouse is released and the event counts as handled in
    // either case.
    case ControlListener_Kelt::CHANGED:
        content->HandleEvent(eventId, param);
        ReleaseMouse();
        return true;
    case ControlListener_Kelt::FOCUS_MOVED:
        Control_Kelt::OnEvent(eventId, param);
        return content->HandleEvent(eventId, param);
    default:
        return content->HandleEvent(eventId, param);
    }
}

void SubFormControl_Kelt::SetRect(const GP_Rect& value)
{
    // The content has the last word on size. If 200 by 100 is asked for and the form then reports
    // 240 by 100, the control takes a width of 240. An unchanged rectangle skips the content
    // entirely.
    GP_Rect r = value;
    if (r != rect && content != nullptr)
    {
        content->InvalidateAll();
        content->SetSize(GP_Size{r.Width(), r.Height()});
        GP_Size size;
        content->GetSize(size);
        r.right = r.left + size.width;
        r.bottom = r.top + size.height;
    }
    Control_Kelt::SetRect(r);
}

bool SubFormControl_Kelt::IsTransparent() const
{
    return content == nullptr || content->IsTransparent();
}

bool SubFormControl_Kelt::GetOpaqueRegion(GP_Region& region) const
{
    // An opaque content covers the full rectangle; otherwise its own opaque region, in form
    // coordinates, is shifted to the control's place.
    if (!IsTransparent())
    {
        region.SetRect(rect);
        return true;
    }
    if (content == nullptr || !content->GetOpaqueRegion(region))
        return false;
    region.Offset(rect.left, rect.top);
    return true;
}

bool SubFormControl_Kelt::GetDirtyRegion(GP_Region& region, uint32_t mask)
{
    if (content == nullptr)
        return Control_Kelt::GetDirtyRegion(region, mask);
    GP_Region inner;
    const bool innerDirty = content->GetDirtyRegion(inner, 0);
    inner.Offset(rect.left, rect.top);
    // A non-zero mask reports the full rectangle joined with the content's dirty part and always
    // answers true. With mask 0 only the content's dirty part counts, and an empty one answers
    // false.
    if (mask != 0)
    {
        GP_Region own(rect);
        GP_Region::Union(region, own, inner);
        return true;
    }
    region.MoveFrom(inner);
    return innerDirty && !region.IsEmpty();
}

void SubFormControl_Kelt::ClearDirty()
{
    Control_Kelt::ClearDirty();
    if (content != nullptr)
        content->ClearDirty();
}

// Answers null for an empty class name, which SetContainer turns into a plain Form_Kelt; a name
// that yields no form gets the plain one here.
Form_Kelt* SubFormControl_Kelt::CreateContentForm()
{
    if (formClassName.empty())
        return nullptr;
    Form_Kelt* form = Form_Kelt::CreateFormByClassName(formClassName.c_str());
    return form != nullptr ? form : new Form_Kelt;
}

void SubFormControl_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    SetOwner(form != nullptr ? form->GetHost() : nullptr);
    // Without a form or its resource container nothing is built, and a later call can still do it.
    if (form == nullptr || form->GetResourceContainer() == nullptr)
        return;
    if (content == nullptr)
    {
        content = CreateContentForm();
        if (content == nullptr)
            content = new Form_Kelt;
        content->SetResourceContainer(form->GetResourceContainer());
        const GP_Size own{rect.Width(), rect.Height()};
        // Id 0 means no form resource: an empty form takes the control's size. With a resource, a
        // form without a minimum size imposes its own size on the control, and one with a minimum
        // size is fitted to the control.
        if (frmId == 0)
        {
            content->SetSize(own);
            AppendForm(content, true);
        }
        else
        {
            AppendFormFromResource(content, frmId, true);
            GP_Size size;
            content->GetSize(size);
            if (!content->HasMinimumSize())
                SetRect(GP_Rect{rect.left, rect.top, rect.left + size.width, rect.top + size.height});
            else
                content->SetSize(own);
        }
    }
    // Runs on every attach, also for a content kept from before, because DetachContainer unloads
    // it without deleting it.
    content->OnLoaded();
    // The flag keeps repeated SetContainer calls, such as the one from SetFormId, from starting
    // the timer twice.
    if (!tickRegistered)
    {
        StartTimer(0, 0);
        tickRegistered = true;
    }
}

void SubFormControl_Kelt::DetachContainer()
{
    if (tickRegistered)
    {
        StopTimer(0);
        tickRegistered = false;
    }
    if (content != nullptr)
        content->Unload();
    Control_Kelt::DetachContainer();
}

void SubFormControl_Kelt::OnFormRefresh()
{
    SetOwner(container != nullptr ? container->GetHost() : nullptr);
}

bool SubFormControl_Kelt::Draw(UIA_PixelSurface& surface, const GP_Region& region)
{
    if (content != nullptr)
    {
        const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
        // The origin and the region move in opposite directions: the origin goes to the control's
        // corner, the copied region back into form coordinates. The saved state returns before the
        // base class draws, which happens after the content and in the outer coordinates.
        surface.SetOrigin(GP_Point{saved.origin.x + rect.left, saved.origin.y + rect.top});
        GP_Region inner;
        region.CopyTo(inner);
        inner.Offset(-rect.left, -rect.top);
        content->Draw(surface, inner);
        saved.Restore();
    }
    return Control_Kelt::Draw(surface, region);
}

bool SubFormControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, SUBFORM_RECORD_VERSION, "kelt/src/Controls/SubFormControl_Kelt.cpp",
                                __LINE__, "Invalid SubForm control resource version!", version))
        return false;
    if (version == 0)
        return false;
    formClassName = stream.ReadString();
    // The id passes through the stream as unsigned bits, so -1 is written as 0xFFFFFFFF and read
    // back as -1.
    frmId = static_cast<int32_t>(stream.ReadUInt32());
    return StreamGood_Kelt(stream);
}

bool SubFormControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(SUBFORM_RECORD_VERSION);
    stream.WriteString(formClassName);
    stream.WriteInt32(static_cast<uint32_t>(frmId));
    return StreamGood_Kelt(stream);
}

void SubFormControl_Kelt::OnControlEnabledChanged(Control_Kelt* control)
{
    if (container != nullptr)
        container->OnControlEnabledChanged(control);
}

void SubFormControl_Kelt::OnControlVisibleChanged(Control_Kelt* control)
{
    if (container != nullptr)
        container->OnControlVisibleChanged(control);
}

void SubFormControl_Kelt::SetFocusControl(Control_Kelt* control, Form_Kelt*, bool take)
{
    if (container != nullptr)
        container->SetFocusControl(control, take);
}

void SubFormControl_Kelt::SetKeyControl(Control_Kelt* control, bool on)
{
    if (container != nullptr)
        container->SetKeyControl(control, on);
}

void SubFormControl_Kelt::OnFormLayoutChanged()
{
    // Goes to the container's host, not to the container itself, so an unhosted container ends the
    // notice here.
    if (container != nullptr && container->GetHost() != nullptr)
        container->GetHost()->OnFormLayoutChanged();
}

bool SubFormControl_Kelt::SetCaptureForm(Form_Kelt* form)
{
    // The stack's capture and the control's own mouse capture are taken together here and given up
    // together in ReleaseCaptureForm; the answer is the stack's alone.
    const bool changed = FormStack_Kelt::SetCaptureForm(form);
    CaptureMouse();
    return changed;
}

bool SubFormControl_Kelt::ReleaseCaptureForm()
{
    const bool released = FormStack_Kelt::ReleaseCaptureForm();
    ReleaseMouse();
    return released;
}

void SubFormControl_Kelt::SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor)
{
    ApplyCursor(cursor);
    FormStack_Kelt::SetCursorForm(form, cursor);
}

void SubFormControl_Kelt::ClearCursorForm()
{
    ResetCursor();
    FormStack_Kelt::ClearCursorForm();
}

void SubFormControl_Kelt::RectToStack(Form_Kelt*, GP_Rect& r)
{
    r = r.Offset(rect.left, rect.top);
}

void SubFormControl_Kelt::PointToStack(Form_Kelt*, GP_Point& point)
{
    point.x += rect.left;
    point.y += rect.top;
}

void SubFormControl_Kelt::PointToForm(Form_Kelt*, GP_Point& point)
{
    point.x -= rect.left;
    point.y -= rect.top;
}

bool SubFormControl_Kelt::MapRectToScreen(Form_Kelt* form, GP_Rect& r)
{
    // The shift is made in place before the container is tested, so the caller's rectangle has
    // changed even when the answer is false. The other three mappings work likewise.
    RectToStack(form, r);
    return container != nullptr && container->MapRectToScreen(r);
}

bool SubFormControl_Kelt::MapRectToWindow(Form_Kelt* form, GP_Rect& r)
{
    RectToStack(form, r);
    return container != nullptr && container->MapRectToWindow(r);
}

bool SubFormControl_Kelt::MapPointToScreen(Form_Kelt* form, GP_Point& point)
{
    PointToStack(form, point);
    return container != nullptr && container->MapPointToScreen(point);
}

bool SubFormControl_Kelt::MapPointToWindow(Form_Kelt* form, GP_Point& point)
{
    PointToStack(form, point);
    return container != nullptr && container->MapPointToWindow(point);
}

Control_Kelt* SubFormControl_Kelt::FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex)
{
    // Without content valueIndex stays untouched.
    return content != nullptr ? content->FindValueControlAt(x - rect.left, y - rect.top, valueIndex) : nullptr;
}

Control_Kelt* SubFormControl_Kelt::FindValueControl(int32_t valueIndex)
{
    return content != nullptr ? content->FindValueControl(valueIndex) : nullptr;
}

void SubFormControl_Kelt::SetFormId(int32_t value)
{
    if (value == frmId)
        return;
    // Before any content exists the id is only remembered for SetContainer to use.
    frmId = value;
    if (content == nullptr)
        return;
    FormStack_Kelt::RemoveAll();
    delete content;
    // The null pointer is what makes SetContainer build a new form; with a null container it
    // returns early and the content stays empty until the next attach.
    content = nullptr;
    SetContainer(container);
}
