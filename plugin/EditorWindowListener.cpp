/*
 * Creates the editor's window from a description, then passes host keys to its frame and window
 * events to the editor. Creation attaches the frame first and links to the host window next; the
 * link's answer decides between a child window and a popup. When no window comes into being, the
 * object and the link are given up again.
 */
#include "plugin/EditorWindowListener.h"

#include "plugin/EditorFrame.h"
#include "plugin/EditorFrameWindow.h"
#include "plugin/PluginEditor.h"
#include "uia/src/UIA_Window.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

#include "platform/window/PF_Window.h"

#include <memory>


EditorWindowListener::~EditorWindowListener()
{
    // The window closes while the host link still stands, since it may be a child of that host
    // window.
    if (GetWindow() != nullptr)
        Close();
    hostLink.Detach();
}

void EditorWindowListener::CreateEditorWindow(const EditorWindowDescription& description)
{
    lastDescription = description;
    lastDescription.text = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    if ((description.flags & EditorWindowDescription::POSITION_GIVEN) != 0)
    {
        left = description.left;
        top = description.top;
    }
    int32_t width = 0;
    int32_t height = 0;
    if ((description.flags & EditorWindowDescription::SIZE_GIVEN) != 0)
    {
        // The right and bottom fields are edges, not sizes: left 10 and right 310 give a width of
        // 300, also when the position flag is clear and the window sits at 0.
        width = description.right - description.left;
        height = description.bottom - description.top;
    }
    auto* window = new EditorFrameWindow(this, description.owner);
    window->Attach();
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN;
    spec.rect = GP_Rect{left, top, left + width, top + height};
    const auto nativeId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(description.parentWindow));
    // The size passed reaches the window's far corner: a 300 x 200 window at (10, 20) asks for 310
    // x 220.
    const platform::WindowHandle host = hostLink.Attach(nativeId, platform::Size{left + width, top + height});
    if (host)
        window->CreateInWindow(spec, UIA_WINDOW_KIND_HOST_CHILD, platform::WS_CHILD | platform::WS_VISIBLE, 0,
                               host);
    else
        window->Create(spec, UIA_WINDOW_KIND_FRAMELESS, platform::WS_POPUP | platform::WS_VISIBLE, 0, true,
                       platform::WindowHandle{});
    if (!GetHandle())
    {
        // Nothing was made: the object and the host link go.
        delete window;
        hostLink.Detach();
    }
}

EditorFrame* EditorWindowListener::GetFrame() const
{
    // The cast gives null both without a window and for a window of another class.
    auto* window = dynamic_cast<EditorFrameWindow*>(GetWindow());
    return window != nullptr ? window->GetFrame() : nullptr;
}

int32_t EditorWindowListener::OnKeyDown(const platform::vst::VstKeyCode& key)
{
    EditorFrame* frame = GetFrame();
    return frame != nullptr ? frame->OnKeyDown(key) : -1;
}

int32_t EditorWindowListener::OnKeyUp(const platform::vst::VstKeyCode& key)
{
    EditorFrame* frame = GetFrame();
    return frame != nullptr ? frame->OnKeyUp(key) : -1;
}

bool EditorWindowListener::OnEvent(uint32_t id, void* param)
{
    return editor.OnWindowEvent(id, param);
}

EditorFrameWindow* EditorWindowListener::GetFrameWindow() const
{
    return dynamic_cast<EditorFrameWindow*>(GetWindow());
}
