/*
 * Runs a dialog made of two nested windows: the outer dialog window and a child window that shows
 * the form window's surface. Open completes the window description; the dialog's WINDOW_CREATED
 * event then makes the child, whose own WINDOW_CREATED lays out the form window and starts the
 * tick. Painting and other child events go through FormViewController to FormViewHost_Kelt, while
 * the dialog passes on the closing, focus and size queries that reach the outer window. Both hosts
 * refer to the same form window, so they have to be changed together.
 */
#include "kelt/src/Forms/FormDialog_Kelt.h"

#include "kelt/src/Forms/FormWindow_Kelt.h"

#include "uia/src/UIA_DrawContext.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"
#include "uia/src/UIA_Window.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

namespace
{
// A copy of a window description (descriptions own their title and are not
// copyable).
void CopySpec(const UIA_WindowSpec& from, UIA_WindowSpec& to)
{
    // The title is copied only when the source says it has one; the flag itself travels with the
    // flags below.
    if ((from.flags & UIA_WindowSpec::TITLE_GIVEN) != 0)
        to.SetTitle(from.GetTitle());
    to.flags = from.flags;
    to.styleFlags = from.styleFlags;
    to.rect = from.rect;
    to.backgroundColour = from.backgroundColour;
    to.parent = from.parent;
    to.resourceId = from.resourceId;
}
} // namespace

bool FormViewController::OnEvent(uint32_t id, void* param)
{
    return host.OnEvent(id, param);
}

void FormViewController::CreateWindow(const UIA_WindowSpec& spec)
{
    UIA_WindowSpec placed;
    CopySpec(spec, placed);
    constexpr uint32_t both = UIA_WindowSpec::POSITION_GIVEN | UIA_WindowSpec::SIZE_GIVEN;
    // If either one is missing, the given rectangle is dropped altogether. CreateView gives a size
    // but no position, so its view takes this path and fills the parent's client area.
    if ((spec.flags & both) != both)
    {
        GP_Size client;
        if (spec.parent != nullptr)
            spec.parent->GetSize(client, true);
        placed.rect = GP_Rect{0, 0, client.width, client.height};
        placed.flags |= both;
        // These flags described the rectangle that was just replaced.
        placed.flags &= ~(UIA_WindowSpec::CLIENT_SIZE | UIA_WindowSpec::CLIENT_POSITION);
    }
    auto* window = new UIA_Window(this);
    window->Create(placed, UIA_WINDOW_KIND_NORMAL, platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_TABSTOP,
                   platform::WS_EX_CONTROLPARENT, true, platform::WindowHandle{});
    // A window that was not made (say, while another window is being made)
    // has nothing that would free its wrapper; this controller stays with
    // its host either way.
    if (!GetHandle())
        delete window;
}

FormViewHost_Kelt::FormViewHost_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* formWindow)
    : FormHost_Kelt(parent, formWindow, false), controller(*this)
{
}

FormViewHost_Kelt::~FormViewHost_Kelt()
{
    // The timer is stopped and its pointer cleared before Close, so a WINDOW_DESTROYED event
    // raised by closing does not meet the old entry. Closing here also means such events still
    // find this host alive.
    if (timer != nullptr)
        controller.StopTimer(timer);
    timer = nullptr;
    controller.Close();
}

bool FormViewHost_Kelt::OnEvent(uint32_t id, void* param)
{
    FormWindow_Kelt* formWindow = GetFormWindow();
    switch (id)
    {
    case UIA_Event::WINDOW_CREATED:
        // The layout is done before the timer starts, so the first tick finds a form window that
        // has been laid out.
        formWindow->UpdateLayout(formWindow->GetSurface(), false);
        // Keeps a repeated created event from starting a second timer and losing the first.
        if (timer == nullptr)
            timer = controller.StartTimer(0, FormDialog_Kelt::TIMER_ORDER_KEY);
        return true;
    case UIA_Event::WINDOW_DESTROYED:
        controller.StopTimer(timer);
        timer = nullptr;
        return false;
    case UIA_Event::PAINT: {
        // The busy depth stays raised over both the copy and OnPainted, so every exit added to
        // this case must lower it again.
        formWindow->RaiseBusyDepth();
        // Without a draw context the copy is skipped, but OnPainted still runs.
        if (auto* context = static_cast<UIA_DrawContext*>(param))
            context->BlitSurface(formWindow->GetSurface());
        formWindow->OnPainted(param);
        formWindow->LowerBusyDepth();
        return true;
    }
    default:
        return formWindow->HandleEvent(id, param);
    }
}

void FormViewHost_Kelt::CreateView(uint32_t colour)
{
    GP_Size extent;
    GetFormWindow()->GetExtent(extent);
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::CLIENT_SIZE | UIA_WindowSpec::BACKGROUND_GIVEN |
                 UIA_WindowSpec::PARENT_GIVEN;
    spec.rect = GP_Rect{0, 0, extent.width, extent.height};
    spec.backgroundColour = colour;
    // For a view inside a dialog the parent host is the dialog, so the child is created in the
    // dialog's own window.
    spec.parent = GetParentHost() != nullptr ? GetParentHost()->GetWindowController() : nullptr;
    controller.CreateWindow(spec);
}

FormDialog_Kelt::FormDialog_Kelt(FormHost_Kelt* parent, FormWindow_Kelt* formWindow, bool owns)
    : FormHost_Kelt(parent, formWindow, owns), view(this, GetFormWindow())
{
    // The form window's host is the inner view, not the dialog, so it deals with the child window
    // that displays it.
    GetFormWindow()->SetHost(&view);
}

FormDialog_Kelt::~FormDialog_Kelt()
{
    // The child window goes before the dialog and the form window.
    view.GetController().Close();
    // The form window may have been given another host meanwhile; only a link to this view is
    // cleared, since the view is about to be destroyed.
    if (GetFormWindow() != nullptr && GetFormWindow()->GetHost() == &view)
        GetFormWindow()->SetHost(nullptr);
}

void FormDialog_Kelt::SetFormWindow(FormWindow_Kelt* window, bool owns)
{
    FormHost_Kelt::SetFormWindow(window, owns);
    // The view never owns the window; ownership stays with the dialog's base, so there is one
    // owner at most.
    view.SetFormWindow(window, false);
    if (window != nullptr)
        window->SetHost(&view);
}

void FormDialog_Kelt::SetResources(ResourceContainer_Kelt* container)
{
    FormHost_Kelt::SetResources(container);
    view.SetResources(container);
}

bool FormDialog_Kelt::Open(const UIA_WindowSpec& spec, uint32_t mode)
{
    UIA_WindowSpec adjusted;
    CopySpec(spec, adjusted);
    FormWindow_Kelt* formWindow = GetFormWindow();
    // Works on the copy, so the caller's description stays as it was.
    if ((adjusted.flags & UIA_WindowSpec::PARENT_GIVEN) == 0 && GetParentHost() != nullptr)
    {
        adjusted.parent = GetParentHost()->GetWindowController();
        adjusted.flags |= UIA_WindowSpec::PARENT_GIVEN;
    }
    if ((adjusted.flags & UIA_WindowSpec::SIZE_GIVEN) == 0)
    {
        GP_Size extent;
        formWindow->GetExtent(extent);
        // The given left and top are kept: left 100 with an extent 300 wide gives right 400.
        // CLIENT_SIZE marks this as the client area, without the frame.
        adjusted.rect.right = adjusted.rect.left + extent.width;
        adjusted.rect.bottom = adjusted.rect.top + extent.height;
        adjusted.flags |= UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::CLIENT_SIZE;
    }
    // The count is tested before GetForm(0), so the form is looked up only when there is exactly
    // one.
    if ((adjusted.styleFlags & STYLE_KEEP_FRAME) == 0 && formWindow->GetFormCount() == 1 &&
        formWindow->IsAutoSize() && formWindow->GetForm(0)->HasMinimumSize())
        adjusted.styleFlags |= STYLE_SIZEABLE;
    return OpenDialog(adjusted, mode);
}

bool FormDialog_Kelt::OnEvent(uint32_t id, void* param)
{
    // The base listener sees each event first, and its answer is returned for all but the two size
    // queries below.
    const bool handled = UIA_Listener::OnEvent(id, param);
    FormWindow_Kelt* formWindow = GetFormWindow();
    switch (id)
    {
    case UIA_Event::WINDOW_CREATED:
        // The child window must exist before it can take the focus.
        view.CreateView(0);
        formWindow->UpdateLayout(formWindow->GetSurface(), false);
        view.GetController().SetFocus();
        break;
    case UIA_Event::SIZE_CHANGED: {
        GP_Size child;
        GP_Size own;
        view.GetController().GetSize(child, true);
        GetSize(own, true);
        // The child is resized only when its client size differs, which avoids a needless resize
        // when both already match.
        if (child != own)
            view.GetController().SetSize(own, true);
        break;
    }
    case UIA_Event::CAPTURE_LOST:
    case UIA_Event::FOCUS_LOST:
    case UIA_Event::CLOSE_REQUEST:
    case UIA_Event::DIALOG_CANCEL_REQUEST:
        // The form window is told, but its answer is ignored; the base listener's result stands.
        formWindow->HandleEvent(id, param);
        break;
    case UIA_Event::SIZE_LIMITS_QUERY:
    case UIA_Event::PREFERRED_SIZE_QUERY:
        // Here the form window's answer replaces the base listener's.
        return formWindow->HandleEvent(id, param);
    default:
        break;
    }
    return handled;
}
