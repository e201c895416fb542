/*
 * Drives one plug-in editor between the host and its form window. GetRect and Open make the
 * content on demand; Open then has the window listener build a child window sized from the form
 * window's extent. Events from that window come back through OnWindowEvent, which handles painting
 * itself and passes the others on to the form window. Close and the destructor both take the
 * window down, but only Close runs OnClosing.
 */
#include "plugin/PluginEditor.h"

#include "ab/src/ProcessorBase.h"
#include "plugin/PluginBase.h"
#include "uia/src/UIA_DrawContext.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
constexpr uint32_t DESCRIPTION_FLAGS = EditorWindowDescription::BACKGROUND;
constexpr uint32_t TEXT_BYTES = 16;

// Rectangle fields are 16 bits wide, so a plain cast would wrap: 40000 would become -25536,
// whereas here it is held at 32767, and -5 becomes 0.
int16_t ToRectField(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, 0, std::numeric_limits<int16_t>::max()));
}
} // namespace

PluginEditor::PluginEditor(PluginBase* effect, intptr_t hostValue, FormWindow_Kelt* formWindow)
    : EditorBase(effect), FormHost_Kelt(nullptr, formWindow, true), pluginEffect(effect), value(hostValue)
{
    FormHost_Kelt::GetFormWindow()->SetHost(this);
}

PluginEditor::~PluginEditor()
{
    GetFormWindow()->RemoveAll();
    if (listener.GetWindow() != nullptr)
        listener.Close();
    listener.ReleaseHost();
    // The form window outlives this body and is deleted by the form host base, so its pointer to
    // this editor is cleared first.
    GetFormWindow()->SetHost(nullptr);
}

void PluginEditor::EnsureContent()
{
    if (contentCreated)
        return;
    CreateContent();
    // Set after CreateContent returns, so a call that throws is tried again next time.
    contentCreated = true;
}

int32_t PluginEditor::GetRect(platform::vst::ERect** out)
{
    if (out == nullptr)
        return 0;
    EnsureContent();
    GP_Size extent;
    GetFormWindow()->GetExtent(extent);
    // The host gets a pointer into this editor: it stays valid while the editor lives, and the
    // next call overwrites the values.
    contentRect = platform::vst::ERect{0, 0, ToRectField(extent.height), ToRectField(extent.width)};
    *out = &contentRect;
    return 1;
}

int32_t PluginEditor::Open(void* parentWindow)
{
    EnsureContent();
    systemWindow = parentWindow;
    EditorWindowDescription description;
    description.flags = DESCRIPTION_FLAGS;
    char text[TEXT_BYTES] = {};
    description.text = text;
    description.textBytes = TEXT_BYTES;
    description.parentWindow = parentWindow;
    description.owner = this;
    // The form host's window opening: the size comes from the extent.
    if ((description.flags & EditorWindowDescription::SIZE_GIVEN) == 0)
    {
        GP_Size extent;
        GetFormWindow()->GetExtent(extent);
        description.right = description.left + extent.width;
        description.bottom = description.top + extent.height;
        description.flags |= EditorWindowDescription::SIZE_GIVEN | EditorWindowDescription::CLIENT_SIZE;
    }
    if (windowListener->GetWindow() != nullptr)
        windowListener->Close(); // a second open replaces the window
    windowListener->ReleaseHost();
    windowListener->CreateEditorWindow(description);
    OnOpened();
    return 1;
}

void PluginEditor::Close()
{
    FormWindow_Kelt* content = GetFormWindow();
    // Capture is released and OnClosing runs while the child window still exists.
    if (content->GetCaptureForm() != nullptr)
        content->ReleaseCaptureForm();
    OnClosing();
    if (windowListener->GetWindow() != nullptr)
        windowListener->Close();
    windowListener->ReleaseHost();
}

void PluginEditor::OnClosing()
{
    if (pluginEffect != nullptr)
        if (ProcessorBase* processor = pluginEffect->GetEngineProcessor())
            processor->OnEditorClosed();
}

int32_t PluginEditor::OnKeyDown(platform::vst::VstKeyCode& key)
{
    return windowListener->OnKeyDown(key);
}

int32_t PluginEditor::OnKeyUp(platform::vst::VstKeyCode& key)
{
    return windowListener->OnKeyUp(key);
}

bool PluginEditor::OnWheel(float distance)
{
    return windowListener->OnWheel(distance);
}

bool PluginEditor::OnWindowEvent(uint32_t id, void* param)
{
    FormWindow_Kelt* content = GetFormWindow();
    bool handled = false;
    switch (id)
    {
    case UIA_Event::WINDOW_CREATED:
        content->UpdateLayout(content->GetSurface(), false);
        timer = windowListener->StartTimer(0, TIMER_ORDER_KEY);
        break;
    case UIA_Event::WINDOW_DESTROYED:
        windowListener->StopTimer(timer);
        timer = nullptr;
        break;
    case UIA_Event::PAINT:
    {
        auto* context = static_cast<UIA_DrawContext*>(param);
        // Raised and lowered even for a null context, so that the depth stays balanced.
        content->RaiseBusyDepth();
        if (context != nullptr)
        {
            context->BlitSurface(content->GetSurface());
            content->OnPainted(context);
        }
        content->LowerBusyDepth();
        return true;
    }
    default:
        break;
    }
    return content->HandleEvent(id, param) || handled;
}
