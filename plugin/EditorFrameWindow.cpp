/*
 * Ties the editor's frame to the life of its window and manages the hidden edit that holds the
 * keyboard focus for it. Attach publishes the frame to the editor, and Detach withdraws it on
 * WM_DESTROY or in the destructor. RouteEvent and SetFocus share focusChangeCount, which tells a
 * focus loss caused by the hand-over from a real one.
 */
#include "plugin/EditorFrameWindow.h"

#include "plugin/EditorBase.h"
#include "plugin/EditorFrame.h"

#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_WindowController.h"

#include "platform/window/PF_Window.h"

void FocusTextEdit::TakeFocus()
{
    if (hooked)
        return;
    hooked = true;
    // The edit takes the focus from the window, which sees it go.
    if (owner.GetController() != nullptr && platform::GetFocus() == owner.GetController()->GetHandle())
        owner.RouteEvent(UIA_Event::FOCUS_LOST, nullptr, false);
}

EditorFrameWindow::EditorFrameWindow(UIA_WindowController* controller, EditorBase* editor)
    : UIA_Window(controller), editor(editor), frame(std::make_unique<EditorFrame>(*this, editor))
{
}

EditorFrameWindow::~EditorFrameWindow()
{
    Detach();
}

void EditorFrameWindow::Attach()
{
    if (editor != nullptr)
        editor->SetFrame(frame.get());
}

void EditorFrameWindow::Detach()
{
    // Only this window's own frame is withdrawn: a frame set since by another window stays, and a
    // second call, from the destructor, changes nothing.
    if (editor != nullptr && editor->GetFrame() == frame.get())
        editor->SetFrame(nullptr);
}

intptr_t EditorFrameWindow::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The frame goes out of reach as the window goes.
    if (message == platform::WM_DESTROY)
        Detach();
    return UIA_Window::WindowProc(message, wParam, lParam);
}

bool EditorFrameWindow::RouteEvent(uint32_t id, void* record, bool toApplication)
{
    if (id == UIA_Event::FOCUS_LOST)
    {
        if (focusChangeCount > 0)
            return true;
        // The loss is routed before the edit goes, so handlers still find it.
        const bool taken = UIA_Window::RouteEvent(id, record, toApplication);
        ReleaseFocus();
        return taken;
    }
    if (id == UIA_Event::WINDOW_DESTROYED)
        ReleaseFocus();
    return UIA_Window::RouteEvent(id, record, toApplication);
}

void EditorFrameWindow::SetFocus()
{
    // Raised before the base call and lowered after TakeFocus, so a loss arising in either neither
    // reaches the handlers nor frees the edit in use.
    ++focusChangeCount;
    UIA_Window::SetFocus();
    if (!focusEdit)
        focusEdit = std::make_unique<FocusTextEdit>(*this);
    focusEdit->TakeFocus();
    --focusChangeCount;
}

bool EditorFrameWindow::ReleaseFocus()
{
    if (focusEdit && focusChangeCount == 0)
    {
        focusEdit->LooseFocus();
        focusEdit.reset();
    }
    return true;
}

void EditorFrameWindow::Close()
{
    ReleaseFocus();
    UIA_Window::Close();
}

bool EditorFrameWindow::OnFilesDropped(const std::vector<std::string>& names, int32_t kind, const GP_Point& point)
{
    if (!UIA_DragDrop::HasTypes() || UIA_DragDrop::IsActive() || kind != DROP_FILE_NAMES || names.empty())
        return false;
    UIA_DragDrop::DropFiles(GetController(), names, point);
    return true;
}
