/*
 * Joins a form and a form stack in one object: events, drawing and searches go down to the current
 * child, while requests from the children go up to the host with this form named in the child's
 * place. Both bases have operations of the same name, so the qualified calls choose the half that
 * does the work: Form_Kelt for the form's own state, FormStack_Kelt for the entries. The current
 * pointer decides where downward calls go, and previousId remembers one earlier selection by
 * resource id. Without a child, drawing falls back on the form itself; without a host, upward
 * requests end here.
 */
#include "kelt/src/Forms/NestedForm_Kelt.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_PixelSurface.h"

NestedForm_Kelt::~NestedForm_Kelt()
{
    current = nullptr;
    FormStack_Kelt::RemoveAll();
}

bool NestedForm_Kelt::OnEvent(uint32_t id, void* param)
{
    return current != nullptr && current->HandleEvent(id, param);
}

// Hidden children are asked to resize too, not just the current one, because any of them may be
// selected later.
void NestedForm_Kelt::SetSize(const GP_Size& size)
{
    Form_Kelt::SetSize(size);
    for (uint32_t i = 0; i < count; ++i)
        entries[i].form->RequestSize(size);
}

void NestedForm_Kelt::SetShown(bool value)
{
    Form_Kelt::SetShown(value);
    if (current != nullptr)
        current->SetShown(value);
}

bool NestedForm_Kelt::IsTransparent() const
{
    return current != nullptr && current->IsTransparent();
}

void NestedForm_Kelt::SetHost(FormStack_Kelt* value)
{
    SetOwner(value);
    Form_Kelt::SetHost(value);
}

bool NestedForm_Kelt::GetDirtyRegion(GP_Region& region, uint32_t mask)
{
    if (IsAllDirty())
    {
        if (current != nullptr)
        {
            // The whole form is already reported as dirty, so the child's region is collected into
            // a throwaway and does not enter the answer.
            GP_Region dropped;
            current->GetDirtyRegion(dropped, mask);
        }
        return Form_Kelt::GetDirtyRegion(region, mask);
    }
    Form_Kelt::GetDirtyRegion(region, mask);
    if (current != nullptr)
    {
        GP_Region child;
        if (current->GetDirtyRegion(child, mask))
            GP_Region::Union(region, region, child);
    }
    // Judged on the union, because the form's own part may be empty while the child's is not.
    return !region.IsEmpty();
}

void NestedForm_Kelt::ClearDirty()
{
    Form_Kelt::ClearDirty();
    if (current != nullptr)
        current->ClearDirty();
}

void NestedForm_Kelt::OnControlEnabledChanged(Control_Kelt* control)
{
    if (FormStack_Kelt* host = GetHost())
        host->OnControlEnabledChanged(control);
}

void NestedForm_Kelt::OnControlVisibleChanged(Control_Kelt* control)
{
    if (FormStack_Kelt* host = GetHost())
        host->OnControlVisibleChanged(control);
}

void NestedForm_Kelt::SetKeyControl(Control_Kelt* control, bool on)
{
    if (FormStack_Kelt* host = GetHost())
        host->SetKeyControl(control, on);
}

void NestedForm_Kelt::ClearCursorControl()
{
    Form_Kelt::ClearCursorControl();
    ClearCursorForm();
}

void NestedForm_Kelt::RefreshControls()
{
    if (current != nullptr)
        current->RefreshControls();
}

bool NestedForm_Kelt::Draw(UIA_PixelSurface& surface, const GP_Region& region)
{
    if (current == nullptr)
        return Form_Kelt::Draw(surface, region);
    GP_Size size;
    GetSize(size);
    const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
    const GP_Rect own{0, 0, size.width, size.height};
    // Narrows the caller's clip instead of replacing it: a 300 by 200 form under a clip from (50,
    // 50) to (400, 400) draws only from (50, 50) to (300, 200). The saved state is restored after
    // the child has drawn.
    surface.SetClipRect(saved.clipOn ? own.Intersection(saved.clipRect) : own);
    current->Draw(surface, region);
    saved.Restore();
    return true;
}

Control_Kelt* NestedForm_Kelt::FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex)
{
    return current != nullptr ? current->FindValueControlAt(x, y, valueIndex) : nullptr;
}

Control_Kelt* NestedForm_Kelt::FindValueControl(int32_t valueIndex)
{
    return current != nullptr ? current->FindValueControl(valueIndex) : nullptr;
}

// Answers the number of children, which stays the same when child is null or the stack is full. A
// first child without a minimum size gives the nested form its size, so a 640 by 480 page turns
// the default 300 by 200 into 640 by 480. A child with a minimum size takes the nested form's
// size, and a later child without one keeps its own.
uint32_t NestedForm_Kelt::AppendForm(Form_Kelt* child, bool shown)
{
    if (child == nullptr || count >= CAPACITY)
        return count;
    if (shown && current != nullptr)
        FormStack_Kelt::ShowForm(current, false);
    EnsureResources(child);
    GP_Size own;
    GetSize(own);
    if (count == 0 && !child->HasMinimumSize())
    {
        GP_Size size;
        child->GetSize(size);
        Form_Kelt::SetSize(size);
    }
    else if (child->HasMinimumSize())
    {
        child->SetSize(own);
    }
    // Every child lies at the nested form's origin.
    GP_Size size;
    child->GetSize(size);
    AddForm(child, GP_Rect{0, 0, size.width, size.height}, shown);
    if (shown)
    {
        current = child;
        if (IsShown() && count == 1)
            InvalidateAll();
    }
    return count;
}

// Showing a child hides the current one first. Hiding leaves current as it is, so a hidden current
// child still receives the events.
void NestedForm_Kelt::ShowForm(Form_Kelt* child, bool show)
{
    if (show && current != nullptr)
        FormStack_Kelt::ShowForm(current, false);
    FormStack_Kelt::ShowForm(child, show);
    if (show)
        current = child;
}

// A replacement is sought before the stack drops the entry, so the child is still among the
// entries and the search has to skip it. When previousId is -1 or the child's own id, the first
// other child takes over; removing the only child leaves none.
void NestedForm_Kelt::RemoveForm(Form_Kelt* child)
{
    if (child != nullptr && child == current)
    {
        if (previousId == -1 || previousId == current->GetResourceId())
        {
            if (count < 2)
            {
                current = nullptr;
                InvalidateAll();
            }
            else
            {
                Form_Kelt* other = nullptr;
                for (uint32_t i = 0; i < count && other == nullptr; ++i)
                    if (entries[i].form != child)
                        other = entries[i].form;
                current = other;
                // The base version is used because current already names this form, and the
                // override would hide it before showing it.
                if (IsShown())
                    FormStack_Kelt::ShowForm(other, true);
            }
        }
        else
        {
            SelectChildById(previousId);
        }
        // Selecting the previous child stores the id of the one being removed, so the history is
        // emptied afterwards.
        previousId = -1;
    }
    FormStack_Kelt::RemoveForm(child);
}

void NestedForm_Kelt::RemoveAll()
{
    current = nullptr;
    previousId = -1;
    FormStack_Kelt::RemoveAll();
}

void NestedForm_Kelt::SetFocusControl(Control_Kelt* control, Form_Kelt*, bool take)
{
    if (FormStack_Kelt* host = GetHost())
        host->SetFocusControl(control, this, take);
}

// The stack records which child has the capture, and the host is given the nested form in its
// place. The host is told even when nothing changed here, and its answer is ignored.
bool NestedForm_Kelt::SetCaptureForm(Form_Kelt* form)
{
    const bool changed = FormStack_Kelt::SetCaptureForm(form);
    if (FormStack_Kelt* host = GetHost())
        host->SetCaptureForm(this);
    return changed;
}

bool NestedForm_Kelt::ReleaseCaptureForm()
{
    const bool released = FormStack_Kelt::ReleaseCaptureForm();
    if (FormStack_Kelt* host = GetHost())
        host->ReleaseCaptureForm();
    return released;
}

void NestedForm_Kelt::SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor)
{
    FormStack_Kelt::SetCursorForm(form, cursor);
    if (FormStack_Kelt* host = GetHost())
        host->SetCursorForm(this, cursor);
}

void NestedForm_Kelt::ClearCursorForm()
{
    FormStack_Kelt::ClearCursorForm();
    if (FormStack_Kelt* host = GetHost())
        host->ClearCursorForm();
}

void NestedForm_Kelt::OnFormChanged(Form_Kelt* form)
{
    FormStack_Kelt::OnFormChanged(form);
    if (FormStack_Kelt* host = GetHost())
        host->OnFormChanged(this);
}

// The child argument is not needed: children lie at the nested form's origin, so their coordinates
// are already its own. The same holds for the three mappings below.
bool NestedForm_Kelt::MapRectToScreen(Form_Kelt*, GP_Rect& rect)
{
    return Form_Kelt::MapRectToScreen(rect);
}

bool NestedForm_Kelt::MapRectToWindow(Form_Kelt*, GP_Rect& rect)
{
    return Form_Kelt::MapRectToWindow(rect);
}

bool NestedForm_Kelt::MapPointToScreen(Form_Kelt*, GP_Point& point)
{
    return Form_Kelt::MapPointToScreen(point);
}

bool NestedForm_Kelt::MapPointToWindow(Form_Kelt*, GP_Point& point)
{
    return Form_Kelt::MapPointToWindow(point);
}

void NestedForm_Kelt::SelectChildById(int32_t frmId)
{
    if (current != nullptr && current->GetResourceId() == frmId)
        return;
    Form_Kelt* child = nullptr;
    for (uint32_t i = 0; i < count && child == nullptr; ++i)
        if (entries[i].form->GetResourceId() == frmId)
            child = entries[i].form;
    if (child == nullptr)
        return;
    // Only one step is remembered: going from id 10 to 20 and then to 30 leaves 20 here.
    if (current != nullptr)
        previousId = current->GetResourceId();
    // While the nested form is hidden, only the choice is stored; SetShown passes the shown state
    // to whichever child is current by then.
    if (!IsShown())
        current = child;
    else
        ShowForm(child, true);
}
