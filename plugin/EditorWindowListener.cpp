#include "plugin/EditorWindowListener.h"

#include "plugin/EditorFrame.h"
#include "plugin/PluginEditor.h"
#include "uia/src/UIA_Window.h"
#include "uia/src/UIA_WindowClasses.h"
#include "uia/src/UIA_WindowSpec.h"

#include "platform/window/PF_Window.h"

#include <memory>

namespace
{
// The editor's window object: a framework window that carries the editor's
// frame and keeps the frame attached to the editor exactly while the
// window-system window exists.
class EditorWindow : public UIA_Window
{
public:
    EditorWindow(UIA_WindowController* controller, EditorBase* editor)
        : UIA_Window(controller), editor(editor), frame(std::make_unique<EditorFrame>(*this, editor))
    {
    }
    ~EditorWindow() override { Detach(); }

    EditorFrame* GetFrame() const { return frame.get(); }
    void Attach()
    {
        if (editor != nullptr)
            editor->SetFrame(frame.get());
    }
    void Detach()
    {
        if (editor != nullptr && editor->GetFrame() == frame.get())
            editor->SetFrame(nullptr);
    }

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        // The frame goes out of reach as the window goes.
        if (message == platform::WM_DESTROY)
            Detach();
        return UIA_Window::WindowProc(message, wParam, lParam);
    }

private:
    EditorBase* editor;
    std::unique_ptr<EditorFrame> frame;
};
} // namespace

EditorWindowListener::~EditorWindowListener()
{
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
        width = description.right - description.left;
        height = description.bottom - description.top;
    }
    auto* window = new EditorWindow(this, description.owner);
    window->Attach();
    UIA_WindowSpec spec;
    spec.flags = UIA_WindowSpec::SIZE_GIVEN | UIA_WindowSpec::POSITION_GIVEN;
    spec.rect = GP_Rect{left, top, left + width, top + height};
    const auto nativeId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(description.parentWindow));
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
    auto* window = dynamic_cast<EditorWindow*>(GetWindow());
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
