/*
 * Keeps forms and their rectangles in a packed array and turns an event for the stack into calls
 * on the right forms. Adding, showing and resizing pass through OnFormChanged, which brings the
 * rectangle in line with the size the form reports, and then through LayoutChanged, which a
 * derived class can extend. Events enter at OnEvent; mouse events go on to RouteMouse, which picks
 * a target and shifts the point into its coordinates for the length of the call. Capture, hover
 * and cursor are plain pointers to forms, so ForgetForm clears them when a form is hidden or
 * removed.
 */
#include "kelt/src/Forms/FormStack_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Forms/FormHost_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>

FormStack_Kelt::~FormStack_Kelt()
{
    // Qualified because the derived part is already destroyed here, so an override could not run.
    FormStack_Kelt::RemoveAll();
}

FormStack_Kelt::Entry* FormStack_Kelt::FindEntryOf(const Form_Kelt* form)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form == form)
            return &entries[i];
    return nullptr;
}

const FormStack_Kelt::Entry* FormStack_Kelt::FindEntry(const Form_Kelt* form) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form == form)
            return &entries[i];
    return nullptr;
}

// Drops the pointers silently: unlike ReleaseCaptureForm, it does not call ReleaseCapture on the
// form.
void FormStack_Kelt::ForgetForm(const Form_Kelt* form)
{
    if (captureForm == form)
        captureForm = nullptr;
    if (hoverForm == form)
        hoverForm = nullptr;
    if (cursorForm == form)
        cursorForm = nullptr;
}

uint32_t FormStack_Kelt::AddForm(Form_Kelt* form, const GP_Rect& rect, bool shown)
{
    // A refused form gets no host and is not deleted, so it stays with the caller.
    if (form == nullptr || count >= CAPACITY)
        return count;
    EnsureResources(form);
    // The entry has to exist before the calls below, because OnFormChanged looks the form up and
    // returns when it finds none.
    entries[count++] = Entry{form, rect};
    form->SetHost(this);
    form->RequestSize(GP_Size{rect.Width(), rect.Height()});
    form->SetShown(shown);
    OnFormChanged(form);
    LayoutChanged(form);
    return count;
}

uint32_t FormStack_Kelt::AppendForm(Form_Kelt* form, bool shown)
{
    if (form == nullptr)
        return count;
    uint32_t y = 0;
    // Hidden forms take no room. With shown forms ending at 40 and 100, a form 30 high gets top
    // 100 and bottom 130; in an empty stack it starts at 0.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form->IsShown())
            y = std::max(y, static_cast<uint32_t>(entries[i].rect.bottom));
    GP_Size size;
    form->GetSize(size);
    const auto top = static_cast<int32_t>(y);
    return AddForm(form, GP_Rect{0, top, size.width, top + size.height}, shown);
}

uint32_t FormStack_Kelt::AddFormFromResource(Form_Kelt* form, int32_t frmId, const GP_Rect& rect, bool shown)
{
    if (form == nullptr)
        return count;
    // AddForm does this too, but that is after the load, and the form should have its container by
    // then.
    EnsureResources(form);
    form->LoadFromResource(frmId);
    return AddForm(form, rect, shown);
}

uint32_t FormStack_Kelt::AppendFormFromResource(Form_Kelt* form, int32_t frmId, bool shown)
{
    if (form == nullptr)
        return count;
    EnsureResources(form);
    // Loaded before AppendForm, which asks the form for its size to place it.
    form->LoadFromResource(frmId);
    return AppendForm(form, shown);
}

void FormStack_Kelt::RemoveForm(Form_Kelt* form)
{
    Entry* entry = FindEntryOf(form);
    if (entry == nullptr)
        return;
    if (form->IsShown())
        ShowForm(form, false);
    if (hoverForm == form)
        hoverForm = nullptr;
    ForgetForm(form);
    // Looked up again, since ShowForm runs virtual methods and form code that could change the
    // entries and leave the first pointer on another slot.
    entry = FindEntryOf(form);
    if (entry == nullptr)
        return;
    // Closes the gap so that the entries stay packed and in order: removing index 1 of 4 moves 2
    // to 1 and 3 to 2, then clears slot 3.
    const auto index = static_cast<uint32_t>(entry - entries.data());
    for (uint32_t i = index; i + 1 < count; ++i)
        entries[i] = entries[i + 1];
    entries[--count] = Entry{};
    // The form has left the array but still has this stack as its host during Unload. The host is
    // cleared afterwards, when the form lives on.
    form->Unload();
    if (ownsForms)
        delete form;
    else
        form->SetHost(nullptr);
}

void FormStack_Kelt::RemoveAll()
{
    // The count drops to zero first, so that a form's destructor calling back into the stack meets
    // no entries that are being deleted.
    const uint32_t n = count;
    count = 0;
    captureForm = nullptr;
    hoverForm = nullptr;
    cursorForm = nullptr;
    for (uint32_t i = 0; i < n; ++i)
    {
        Form_Kelt* form = entries[i].form;
        entries[i] = Entry{};
        if (ownsForms)
            delete form;
    }
}

void FormStack_Kelt::LayoutChanged(Form_Kelt*)
{
    InvalidateAllForms(nullptr);
}

void FormStack_Kelt::ShowForm(Form_Kelt* form, bool show)
{
    if (form == nullptr)
        return;
    // FormWindow_Kelt::UpdateLayout refuses to draw while busyDepth is above zero, which covers
    // the half-finished change. LayoutChanged comes after the count is lowered, because it may
    // need to draw.
    ++busyDepth;
    form->SetShown(show);
    if (!show)
        ForgetForm(form);
    OnFormChanged(form);
    --busyDepth;
    LayoutChanged(form);
}

void FormStack_Kelt::SwapForms(Form_Kelt* hide, Form_Kelt* show)
{
    // Both changes share one busy section and end in one LayoutChanged for the pair. The loops
    // touch a form only if it is in the stack; null matches no entry, as AddForm refuses it.
    ++busyDepth;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form == hide)
        {
            hide->SetShown(false);
            ForgetForm(hide);
        }
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form == show)
            show->SetShown(true);
    if (hide != nullptr)
        OnFormChanged(hide);
    if (show != nullptr)
        OnFormChanged(show);
    --busyDepth;
    LayoutChanged(nullptr);
}

void FormStack_Kelt::ResizeForm(Form_Kelt* form, int32_t width, int32_t height)
{
    bool found = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (entries[i].form != form)
            continue;
        entries[i].rect.right = entries[i].rect.left + width;
        entries[i].rect.bottom = entries[i].rect.top + height;
        found = true;
    }
    // The form is used only past this test, so null or a form from elsewhere is harmless.
    if (!found)
        return;
    ++busyDepth;
    form->RequestSize(GP_Size{width, height});
    OnFormChanged(form);
    --busyDepth;
    LayoutChanged(form);
}

bool FormStack_Kelt::SetCaptureForm(Form_Kelt* form)
{
    if (form == captureForm)
        return false;
    // The old holder is released before the new one is recorded, so it hears of the loss first.
    ReleaseCaptureForm();
    captureForm = form;
    return true;
}

bool FormStack_Kelt::ReleaseCaptureForm()
{
    if (captureForm == nullptr)
        return false;
    Form_Kelt* form = captureForm;
    // Cleared before the call, so that a form which releases again from inside ReleaseCapture
    // finds no capture and the nested call ends at once.
    captureForm = nullptr;
    form->ReleaseCapture();
    return true;
}

void FormStack_Kelt::SetCursorForm(Form_Kelt* form, platform::CursorHandle)
{
    cursorForm = form;
}

void FormStack_Kelt::ClearCursorForm()
{
    cursorForm = nullptr;
}

// Passes the request up the chain of owners; FormWindow_Kelt overrides this and does the work.
void FormStack_Kelt::EndKeyControl()
{
    if (owner != nullptr)
        owner->EndKeyControl();
}

void FormStack_Kelt::OnFormChanged(Form_Kelt* form)
{
    Entry* entry = FindEntryOf(form);
    if (entry == nullptr)
        return;
    GP_Size size;
    form->GetSize(size);
    // The form has the last word on its size. If 200 by 50 was requested and it reports 200 by 80,
    // bottom becomes top + 80 and the layout is run again.
    if (size.width != entry->rect.Width() || size.height != entry->rect.Height())
    {
        entry->rect.right = entry->rect.left + size.width;
        entry->rect.bottom = entry->rect.top + size.height;
        LayoutChanged(form);
    }
    form->RefreshControls();
}

void FormStack_Kelt::InvalidateAllForms(Form_Kelt*)
{
    for (uint32_t i = 0; i < count; ++i)
        entries[i].form->InvalidateAll();
}

void FormStack_Kelt::Tick(void* param)
{
    if (tickDepth >= 1)
        return;
    ++tickDepth;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form->IsShown())
            entries[i].form->HandleEvent(UIA_Event::TIMER, param);
    --tickDepth;
}

void FormStack_Kelt::RectToStack(Form_Kelt* form, GP_Rect& rect)
{
    if (const Entry* entry = FindEntryOf(form))
        rect = rect.Offset(entry->rect.left, entry->rect.top);
}

// Adds the form's left and top: in a form at (0, 100) the point (5, 7) becomes (5, 107). A form
// that is not in the stack leaves the point as it is.
void FormStack_Kelt::PointToStack(Form_Kelt* form, GP_Point& point)
{
    if (const Entry* entry = FindEntryOf(form))
    {
        point.x += entry->rect.left;
        point.y += entry->rect.top;
    }
}

void FormStack_Kelt::PointToForm(Form_Kelt* form, GP_Point& point)
{
    if (const Entry* entry = FindEntryOf(form))
    {
        point.x -= entry->rect.left;
        point.y -= entry->rect.top;
    }
}

// Climbs from owner to owner until an override answers with a host; without an owner the answer
// here is null.
FormHost_Kelt* FormStack_Kelt::GetResourceOwner()
{
    return owner != nullptr ? owner->GetResourceOwner() : nullptr;
}

Control_Kelt* FormStack_Kelt::FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex)
{
    GP_Point point{x, y};
    Form_Kelt* form = HitTest(point);
    if (form == nullptr)
        return nullptr;
    PointToForm(form, point);
    return form->FindValueControlAt(point.x, point.y, valueIndex);
}

Control_Kelt* FormStack_Kelt::FindValueControl(int32_t valueIndex)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form->IsShown())
            if (Control_Kelt* found = entries[i].form->FindValueControl(valueIndex))
                return found;
    return nullptr;
}

bool FormStack_Kelt::OnEvent(uint32_t id, void* param)
{
    if (id == UIA_Event::TIMER)
    {
        Tick(param);
        return true;
    }
    if (id >= 1000 && id <= 1099)
        return RouteMouse(id, param);
    if (id >= 1100 && id <= 1299)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].form->IsShown() && entries[i].form->HandleEvent(id, param))
                return true;
        return false;
    }
    if (id == ControlListener_Kelt::CHANGED)
    {
        // The forms hear of the change before the capture is released, and they get null whatever
        // param came in.
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].form->IsShown())
                entries[i].form->HandleEvent(id, nullptr);
        ReleaseCaptureForm();
        return true;
    }
    if (id == ControlListener_Kelt::POINT)
    {
        if (hoverForm == nullptr || param == nullptr)
            return false;
        auto* point = static_cast<GP_Point*>(param);
        // The caller's own point is shifted in place for the form, then put back so that the
        // caller still reads stack coordinates.
        const GP_Point saved = *point;
        Form_Kelt* form = hoverForm;
        PointToForm(form, *point);
        const bool answer = form->HandleEvent(id, param);
        *point = saved;
        return answer;
    }
    if (id == UIA_Event::DRAG_OVER)
    {
        auto* drag = static_cast<UIA_DragInfo*>(param);
        if (drag == nullptr)
            return false;
        GP_Point point{drag->x, drag->y};
        Form_Kelt* form = HitTest(point);
        if (form == nullptr)
            return false;
        PointToForm(form, point);
        const int32_t x = drag->x;
        const int32_t y = drag->y;
        drag->x = point.x;
        drag->y = point.y;
        const bool answer = form->HandleEvent(id, param);
        drag->x = x;
        drag->y = y;
        return answer;
    }
    if (id == UIA_Event::DROP)
        return false;
    bool answer = false;
    // The call stands left of the ||, so every shown form gets the event even after one has
    // answered true. The other way round, the short circuit would skip the rest.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form->IsShown())
            answer = entries[i].form->HandleEvent(id, param) || answer;
    return answer;
}

bool FormStack_Kelt::RouteMouse(uint32_t id, void* param)
{
    if (param == nullptr)
        return false;
    // Events routed here must carry a record that begins with the point, as it is read and
    // rewritten through this pointer.
    auto* point = static_cast<GP_Point*>(param);
    Form_Kelt* target = captureForm != nullptr ? captureForm : HitTest(*point);
    // During a capture hoverForm stays as it was; the enter and leave notes are sent on the first
    // move after the release, if the form under the point differs by then.
    if (id == UIA_Event::MOUSE_MOVE && captureForm == nullptr && target != hoverForm)
    {
        const uint32_t modifiers = static_cast<const UIA_MouseMoveEvent*>(param)->modifiers;
        if (hoverForm != nullptr)
        {
            // The note carries the new point in the old form's coordinates, so it can lie outside
            // that form: for a form at top 100 and a pointer at 90, y is -10.
            GP_Point p = *point;
            PointToForm(hoverForm, p);
            UIA_MouseMoveEvent note{p.x, p.y, modifiers};
            hoverForm->HandleEvent(UIA_Event::MOUSE_LEAVE, &note);
        }
        // Dropped before MOUSE_ENTER is sent, so that a cursor the new form sets in its handler is
        // kept.
        if (cursorForm != nullptr)
            ClearCursorForm();
        hoverForm = target;
        if (target != nullptr)
        {
            GP_Point p = *point;
            PointToForm(target, p);
            UIA_MouseMoveEvent note{p.x, p.y, modifiers};
            target->HandleEvent(UIA_Event::MOUSE_ENTER, &note);
        }
    }
    // Tested after the hover change, so that moving off all forms still sends MOUSE_LEAVE.
    if (target == nullptr)
        return false;
    const GP_Point saved = *point;
    PointToForm(target, *point);
    const bool answer = target->HandleEvent(id, param);
    *point = saved;
    return answer;
}

// Measured from the origin, not from the leftmost form: a single form at left 10 and 50 wide gives
// a width of 60. With no shown form the size is 0 by 0.
void FormStack_Kelt::GetExtent(GP_Size& size) const
{
    size = GP_Size{0, 0};
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!entries[i].form->IsShown())
            continue;
        size.width = std::max(size.width, entries[i].rect.right);
        size.height = std::max(size.height, entries[i].rect.bottom);
    }
}

Form_Kelt* FormStack_Kelt::HitTest(const GP_Point& point) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].form->IsShown() && entries[i].rect.Contains(point.x, point.y))
            return entries[i].form;
    return nullptr;
}

// Changes the rectangle and nothing else: neither a repaint nor LayoutChanged follows from here.
void FormStack_Kelt::MoveForm(Form_Kelt* form, const GP_Point& point)
{
    if (Entry* entry = FindEntryOf(form))
    {
        const int32_t w = entry->rect.Width();
        const int32_t h = entry->rect.Height();
        entry->rect = GP_Rect{point.x, point.y, point.x + w, point.y + h};
    }
}

void FormStack_Kelt::EnsureResources(Form_Kelt* form)
{
    if (form == nullptr || form->GetResourceContainer() != nullptr)
        return;
    if (FormHost_Kelt* resourceOwner = GetResourceOwner())
        form->SetResourceContainer(resourceOwner->GetResources());
}
