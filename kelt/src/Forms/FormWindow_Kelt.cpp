/*
 * Arranges the shown forms in one column, draws them into a pixel surface and tells the window
 * controller which rectangles changed. A tick runs the timers and then UpdateLayout, which paints
 * the dirty parts; LayoutChanged restacks the column and fits surface and window to it. Input is
 * offered to the root form with its overlay first, then to the control that holds the keyboard
 * where that applies, then to the stack. busyDepth, autoSize and inFormChanged are guards that
 * break the loops between form size, window size and drawing.
 */
#include "kelt/src/Forms/FormWindow_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/FormHost_Kelt.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"
#include "uia/src/UIA_WindowController.h"

#include <algorithm>

FormWindow_Kelt::FormWindow_Kelt() : surface(std::make_unique<UIA_PixelSurface>())
{
    // The root form paints nothing of its own: only its overlay control.
    rootForm.GetBackground().SetKind(PanelItem_Kelt::KIND_NONE);
    rootForm.OnLoaded();
}

FormWindow_Kelt::~FormWindow_Kelt()
{
    // The overlay control belongs to whoever showed it.
    HideOverlay();
    surface.reset();
}

// Null without a host or while the host has no controller, so callers test the answer before use.
UIA_WindowController* FormWindow_Kelt::GetHostWindow() const
{
    return host != nullptr ? host->GetWindowController() : nullptr;
}

bool FormWindow_Kelt::HandleEvent(uint32_t id, void* param)
{
    // A shown root form has first pick of these ids, which puts the overlay in front of the forms.
    // CAPTURE_LOST reaches it as CHANGED and still goes on to OnEvent for the others.
    if (rootForm.IsShown())
    {
        if (id >= 1000 && id <= 1199 && rootForm.HandleEvent(id, param))
            return true;
        if (id == UIA_Event::CAPTURE_LOST)
            rootForm.HandleEvent(ControlListener_Kelt::CHANGED, nullptr);
    }
    return OnEvent(id, param);
}

// The window's size can drive a form only when there is exactly one, hidden or not, and it has a
// minimum size. Otherwise callers get null and leave sizes alone.
Form_Kelt* FormWindow_Kelt::SingleResizableForm() const
{
    return count == 1 && entries[0].form->HasMinimumSize() ? entries[0].form : nullptr;
}

// Carries the window's size to the form, the opposite way to LayoutChanged. autoSize is off
// meanwhile, because ResizeForm ends in LayoutChanged, which would otherwise set the window's size
// in turn.
void FormWindow_Kelt::FollowClientSize()
{
    UIA_WindowController* window = GetHostWindow();
    if (!autoSize || window == nullptr || window->GetWindow() == nullptr)
        return;
    GP_Size client;
    window->GetSize(client, true);
    // An empty client area counts as 1 by 1, so that the form is not asked for a zero size.
    client.width = std::max(client.width, 1);
    client.height = std::max(client.height, 1);
    GP_Size extent;
    GetExtent(extent);
    if (client == extent)
        return;
    autoSize = false;
    FitSingleForm(client);
    UpdateLayout(*surface, false);
    autoSize = true;
}

bool FormWindow_Kelt::OnEvent(uint32_t id, void* param)
{
    // What the keyboard control does not take falls through to the stack at the end.
    if (keyboardControl != nullptr && id >= 1100 && id < 1200)
    {
        if (keyboardControl->HandleEvent(id, param))
            return true;
    }
    else if (id >= 1000000 && id < 1001000)
    {
        switch (id)
        {
        case UIA_Event::CAPTURE_LOST:
            FormStack_Kelt::OnEvent(ControlListener_Kelt::CHANGED, nullptr);
            return true;
        case UIA_Event::FOCUS_LOST:
            if (keyboardControl != nullptr)
            {
                // The control may give up the keyboard while it handles this; EndKeyControl allows
                // for that with its null test.
                keyboardControl->HandleEvent(ControlListener_Kelt::FOCUS_CHANGED, nullptr);
                EndKeyControl();
            }
            return true;
        case UIA_Event::SIZE_LIMITS_QUERY: {
            Form_Kelt* form = SingleResizableForm();
            auto* limits = static_cast<UIA_SizeLimitsEvent*>(param);
            if (form == nullptr || limits == nullptr)
                return false;
            limits->flags |= 1;
            limits->minWidth = form->GetMinimumSize().width;
            limits->minHeight = form->GetMinimumSize().height;
            return true;
        }
        case UIA_Event::PREFERRED_SIZE_QUERY: {
            Form_Kelt* form = SingleResizableForm();
            auto* preferred = static_cast<UIA_PreferredSizeEvent*>(param);
            if (form == nullptr || preferred == nullptr)
                return false;
            GP_Size design;
            form->GetDesignSize(design);
            preferred->width = design.width;
            preferred->height = design.height;
            return true;
        }
        case UIA_Event::WINDOW_CREATED:
        case UIA_Event::SIZE_CHANGED:
            FollowClientSize();
            break;
        default:
            break;
        }
        // Ids that did not return from the switch reach a form only if it is the sole one. For
        // SIZE_CHANGED this comes after the resize, and the form's answer is not passed on.
        if (count == 1)
            entries[0].form->HandleEvent(id, param);
        return false;
    }
    else if (rootForm.IsShown() && id == UIA_Event::MOUSE_WHEEL)
    {
        // The overlay control gets the wheel directly, without a hit test; the forms get it if the
        // overlay declines.
        Control_Kelt* overlay = rootForm.FindControl(overlayControlId);
        if (overlay != nullptr && overlay->HandleEvent(id, param))
            return true;
    }
    const bool taken = FormStack_Kelt::OnEvent(id, param);
    // A button event that no form took ends key input: the control is told, then its edit is
    // committed.
    if (!taken && keyboardControl != nullptr && id == UIA_Event::MOUSE_BUTTON && param != nullptr &&
        static_cast<const UIA_MouseButtonEvent*>(param)->action != 2)
    {
        keyboardControl->HandleEvent(ControlListener_Kelt::FOCUS_CHANGED, nullptr);
        EndKeyControl();
    }
    return taken;
}

void FormWindow_Kelt::Tick(void* param)
{
    if (tickDepth > 0)
        return;
    if (rootForm.IsShown())
        rootForm.HandleEvent(UIA_Event::TIMER, param);
    FormStack_Kelt::Tick(param);
    // The base Tick has lowered tickDepth again, so it is raised here for the drawing; a tick that
    // arrives from inside UpdateLayout then returns at the top.
    ++tickDepth;
    UpdateLayout(*surface, true);
    --tickDepth;
}

// With onlyDirty it paints what the forms and the root form have marked, otherwise each shown form
// whole. While busyDepth is above zero it answers false and leaves the dirty marks for a later
// call.
bool FormWindow_Kelt::UpdateLayout(UIA_PixelSurface& target, bool onlyDirty)
{
    if (busyDepth > 0)
        return false;
    ++busyDepth;
    UIA_WindowController* window = GetHostWindow();
    GP_Region rootDirty;
    rootForm.GetDirtyRegion(rootDirty, 0);
    GP_Region accumulated;
    rootDirty.CopyTo(accumulated);
    GP_Region region;
    GP_Region shifted;
    for (uint32_t i = 0; i < count; ++i)
    {
        Form_Kelt* form = entries[i].form;
        if (!form->IsShown())
            continue;
        const int32_t dx = entries[i].rect.left;
        const int32_t dy = entries[i].rect.top;
        const GP_Rect bounds{0, 0, entries[i].rect.Width(), entries[i].rect.Height()};
        const UIA_SurfaceState saved = UIA_SurfaceState::Save(target);
        // The form draws with (0, 0) at its own corner. Restore at the end of the round puts the
        // origin back; without it the offsets of successive forms would add up.
        target.SetOrigin(GP_Point{saved.origin.x + dx, saved.origin.y + dy});
        if (!onlyDirty)
        {
            form->ClearDirty();
            region.SetRect(bounds);
        }
        else
        {
            region.SetEmpty();
            form->GetDirtyRegion(region, 0);
            // Forms under a changed part of the root form must be repainted before it is drawn
            // over them. Its region is in window coordinates: for a form at top 100, rows 120 to
            // 140 become 20 to 40.
            if (!rootDirty.IsEmpty())
            {
                rootDirty.CopyTo(shifted);
                shifted.Offset(-dx, -dy);
                GP_Region::Union(region, region, shifted);
            }
            // Clipped to the form's own area, so that it does not paint over its neighbours.
            GP_Region whole(bounds);
            GP_Region::Intersect(region, region, whole);
        }
        // Above the limit, one bounding box replaces the pieces, trading extra pixels for fewer
        // rectangles: rows 0 to 10 and 90 to 100 become 0 to 100.
        if (region.GetCount() > static_cast<int32_t>(maxDirtyRects))
        {
            const GP_Rect box = region.GetBounds();
            region.SetRect(box);
        }
        if (!region.IsEmpty())
        {
            form->Draw(target, region);
            if (window != nullptr)
                region.ForEachRect([&](const GP_Rect& r) { window->InvalidateRect(r.Offset(dx, dy)); });
            region.CopyTo(shifted);
            shifted.Offset(dx, dy);
            GP_Region::Union(accumulated, accumulated, shifted);
        }
        saved.Restore();
    }
    // Drawn last and wherever a form was painted, even if the overlay itself did not change,
    // because the forms have just painted over it.
    if (rootForm.IsShown() && !accumulated.IsEmpty())
    {
        rootForm.Draw(target, accumulated);
        if (window != nullptr)
            accumulated.ForEachRect([&](const GP_Rect& r) { window->InvalidateRect(r); });
    }
    --busyDepth;
    return true;
}

void FormWindow_Kelt::LayoutChanged(Form_Kelt* form)
{
    // Calls that come back here while a layout is under way, such as from an event handler, end at
    // once.
    if (inFormChanged)
        return;
    inFormChanged = true;
    ++busyDepth;
    InvalidateAllForms(form);
    if (form != nullptr && form == focusForm && !form->IsShown())
        ClearFocus();
    GP_Size extent;
    GetExtent(extent);
    surface->SetSize(extent.width, extent.height, true);
    // Lowered before the window part, since UpdateLayout would refuse to draw.
    --busyDepth;
    UIA_WindowController* window = GetHostWindow();
    if (window != nullptr && window->GetWindow() != nullptr)
    {
        if (autoSize)
        {
            // With autoSize off, a SIZE_CHANGED sent back by SetSize ends early in
            // FollowClientSize. The surface is redrawn before the window takes its new size.
            autoSize = false;
            GP_Size client;
            window->GetSize(client, true);
            if (client != extent)
                UpdateLayout(*surface, false);
            window->SetSize(extent, true);
            autoSize = true;
        }
        else
        {
            window->Invalidate();
        }
    }
    inFormChanged = false;
}

// Also rebuilds the column. Forms before from keep their places but count towards y: with heights
// 40, 60 and 30 and from as the second, the tops become 40 and 100 and the first is not touched.
// Null restacks all shown forms.
void FormWindow_Kelt::InvalidateAllForms(Form_Kelt* from)
{
    int32_t y = 0;
    bool passed = from == nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        Entry& entry = entries[i];
        // Tested before the shown state, so that a form just hidden still starts the restacking
        // and those below it move up.
        if (entry.form == from)
            passed = true;
        if (!entry.form->IsShown())
            continue;
        if (passed)
        {
            const int32_t w = entry.rect.Width();
            const int32_t h = entry.rect.Height();
            entry.rect = GP_Rect{0, y, w, y + h};
            entry.form->InvalidateAll();
        }
        y += entry.rect.Height();
    }
}

void FormWindow_Kelt::OnControlEnabledChanged(Control_Kelt* control)
{
    if (control == focusControl && !(control->IsVisible() && control->IsEnabled()))
        ClearFocus();
}

void FormWindow_Kelt::OnControlVisibleChanged(Control_Kelt* control)
{
    OnControlEnabledChanged(control);
}

void FormWindow_Kelt::SetFocusControl(Control_Kelt* control, Form_Kelt* form, bool take)
{
    if (take)
        GiveFocus(control, form);
    else
        ClearFocus();
}

void FormWindow_Kelt::GiveFocus(Control_Kelt* control, Form_Kelt* form)
{
    if (control != focusControl)
    {
        ControlFocusMoveRecord_Kelt record{control};
        // Sent while focusControl still names the old control. The pending edit is committed next,
        // before the new control is told it has the focus.
        HandleEvent(ControlListener_Kelt::FOCUS_MOVED, &record);
        EndKeyControl();
        if (UIA_WindowController* window = GetHostWindow())
            window->SetFocus();
        focusControl = control;
        focusForm = form;
        if (control != nullptr)
            control->SetFocused(true);
    }
    else if (control != nullptr)
    {
        control->SetFocused(true);
    }
}

void FormWindow_Kelt::ClearFocus()
{
    if (focusControl != nullptr)
    {
        ControlFocusMoveRecord_Kelt record{nullptr};
        HandleEvent(ControlListener_Kelt::FOCUS_MOVED, &record);
        EndKeyControl();
    }
    focusControl = nullptr;
    focusForm = nullptr;
}

// Turning key input off here drops the control without committing its edit; EndKeyControl is the
// way that commits.
void FormWindow_Kelt::SetKeyControl(Control_Kelt* control, bool on)
{
    UIA_WindowController* window = GetHostWindow();
    if (on)
    {
        keyboardControl = control;
        if (window != nullptr)
            window->SetFocus();
    }
    else
    {
        keyboardControl = nullptr;
        if (window != nullptr)
            window->ReleaseFocus();
    }
    if (UIA_Application* application = UIA_GetApplication())
        application->SetKeyFocus(on);
}

void FormWindow_Kelt::EndKeyControl()
{
    if (keyboardControl == nullptr)
        return;
    Control_Kelt* control = keyboardControl;
    // Cleared before CommitEdit, so that a nested EndKeyControl does nothing and the edit is not
    // committed twice.
    keyboardControl = nullptr;
    control->CommitEdit();
}

bool FormWindow_Kelt::SetCaptureForm(Form_Kelt* form)
{
    // False means the form already had the capture, and the window is not asked again. If another
    // form held it, the base class calls the ReleaseCaptureForm below, so the window lets go
    // before it captures anew.
    if (!FormStack_Kelt::SetCaptureForm(form))
        return false;
    if (UIA_WindowController* window = GetHostWindow())
        window->CaptureMouse();
    return true;
}

bool FormWindow_Kelt::ReleaseCaptureForm()
{
    if (!FormStack_Kelt::ReleaseCaptureForm())
        return false;
    // captureForm is already null, so a CAPTURE_LOST that comes back from the window finds nothing
    // more to release.
    if (UIA_WindowController* window = GetHostWindow())
        window->ReleaseCapture();
    return true;
}

void FormWindow_Kelt::SetCursorForm(Form_Kelt* form, platform::CursorHandle cursor)
{
    FormStack_Kelt::SetCursorForm(form, cursor);
    if (UIA_WindowController* window = GetHostWindow())
        window->SetCursor(cursor);
}

void FormWindow_Kelt::ClearCursorForm()
{
    FormStack_Kelt::ClearCursorForm();
    if (UIA_WindowController* window = GetHostWindow())
        window->ResetCursor();
}

// Goes from form to window by the form's corner, then to the screen through the controller.
// Without a controller the result stays in window coordinates, and the answer is still true.
bool FormWindow_Kelt::MapRectToScreen(Form_Kelt* form, GP_Rect& rect)
{
    RectToStack(form, rect);
    if (UIA_WindowController* window = GetHostWindow())
        window->ClientToScreenRect(rect);
    return true;
}

bool FormWindow_Kelt::MapRectToWindow(Form_Kelt* form, GP_Rect& rect)
{
    RectToStack(form, rect);
    return true;
}

bool FormWindow_Kelt::MapPointToScreen(Form_Kelt* form, GP_Point& point)
{
    PointToStack(form, point);
    if (UIA_WindowController* window = GetHostWindow())
        window->ClientToScreen(point);
    return true;
}

bool FormWindow_Kelt::MapPointToWindow(Form_Kelt* form, GP_Point& point)
{
    PointToStack(form, point);
    return true;
}

bool FormWindow_Kelt::ShowOverlay(Control_Kelt* control)
{
    // There is one overlay at a time, and the old one must go while overlayControlId still names
    // it.
    HideOverlay();
    if (control == nullptr)
        return true;
    rootForm.SetResourceContainer(host != nullptr ? host->GetResources() : nullptr);
    GP_Size extent;
    GetExtent(extent);
    rootForm.SetSize(extent);
    rootForm.SetHost(this);
    rootForm.SetShown(true);
    rootForm.AddControl(control);
    overlayControlId = control->GetId();
    return true;
}

bool FormWindow_Kelt::HideOverlay()
{
    // The root form's shown state marks that an overlay is up, so a second call changes nothing.
    if (rootForm.IsShown())
    {
        rootForm.RemoveControl(overlayControlId);
        rootForm.SetShown(false);
    }
    return true;
}

void FormWindow_Kelt::FitSingleForm(const GP_Size& size)
{
    Form_Kelt* form = SingleResizableForm();
    if (form == nullptr)
        return;
    GP_Size current;
    form->GetSize(current);
    // An equal size is skipped, which saves the layout round that ResizeForm starts.
    if (current != size)
        ResizeForm(form, size.width, size.height);
}
