/*
 * Carries one effect instance from the open step to deletion. Opening creates the editor and
 * merely records the output count and configuration name in the engine. The first Resume loads
 * that configuration and attaches the editor's content; a later one reloads it when the output
 * count has changed. The engine is looked up again at each step, so a missing engine is tolerated
 * throughout.
 */
#include "plugin/ShellPlugin.h"

#include "ab/src/ProcessorProxy.h"
#include "engine/core/Engine.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellEditor.h"
#include "platform/vst/PF_VstRequests.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr const char* HOST_PORT_NAME = "from host";
} // namespace

ShellPlugin::ShellPlugin(platform::vst::AudioMasterCallback hostCallback) : PluginBase(hostCallback, -1, -1)
{
    editor = nullptr;
    SetUniqueId(GetProductInfo().effectUniqueId);
    IsSynth(true);
    SetNumInputs(0);
    SetNumOutputs(2);
    CanProcessReplacing(true);
    ProgramsAreChunks(true);
    HasVu(false);
    HasClip(false);
}

ShellPlugin::~ShellPlugin()
{
    ShellEditor* own = GetShellEditor();
    if (own != nullptr)
    {
        // The engine must not keep a service that is about to go.
        Engine* engine = GetEngine();
        if (engine != nullptr && engine->GetUiService() == own->GetService())
            engine->DetachUiService(false);
        // VstEffectBase deletes the editor it still holds, so the field is cleared first to avoid
        // a second delete.
        SetEditor(nullptr);
        delete own;
    }
    // Qualified because the override in this class only detaches the service and would leave the
    // adapter's scratch buffers allocated.
    VstEffectAdapter::CloseInstance();
}

ShellEditor* ShellPlugin::GetShellEditor() const noexcept
{
    return static_cast<ShellEditor*>(editor);
}

Engine* ShellPlugin::GetEngine() const
{
    return dynamic_cast<Engine*>(GetEngineProcessor());
}

ShellEditor* ShellPlugin::CreateEditor(void* resources)
{
    try
    {
        return new ShellEditor(this, resources);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

bool ShellPlugin::OpenInstance(void* resources)
{
    bool result = false;
    if (!IsEditorFailure())
    {
        // The editor's constructor registers itself with the effect, which fills the editor field;
        // the returned pointer serves just to detect a failed allocation.
        if (editor == nullptr && CreateEditor(resources) == nullptr)
            SetEditorFailure(true);
        else
            result = editor != nullptr;
    }
    if (result)
        ConfigureOutputs(false);
    return IsStartupFailed() ? false : result;
}

void ShellPlugin::ConfigureOutputs(bool apply)
{
    Engine* engine = GetEngine();
    if (engine == nullptr)
        return;
    const int32_t count = effect.numOutputs;
    const int32_t previous = engine->hostOutputCount;
    engine->hostOutputCount = count;
    // The count doubles as a change marker. If the engine holds 2 and the effect now has 4, the
    // name becomes "outputs_vst_4.cfg"; with equal counts nothing is loaded.
    if (previous == count)
        return;
    String name;
    if (count == 2)
        name = "outputs_vst.cfg";
    else
        name.Format("outputs_vst_%d.cfg", count);
    engine->outputConfigName = name;
    if (apply)
    {
        engine->LoadOutputConfiguration();
        engine->RequestRefresh();
    }
}

void ShellPlugin::Resume()
{
    ConfigureOutputs(true);
    VstEffectAdapter::Resume();
    if (!firstActivationDone)
        FirstActivation();
}

void ShellPlugin::FirstActivation()
{
    if (Engine* engine = GetEngine())
    {
        engine->LoadDefaultMulti();
        engine->ResetOutputsToDefault();
        // Loaded here unconditionally, because the open step has usually recorded the count
        // already and ConfigureOutputs(true) then returns before its own load.
        engine->LoadOutputConfiguration();
        ShellEditor* own = GetShellEditor();
        if (own != nullptr && own->GetService() != nullptr)
            engine->AttachUiService(own->GetService());
        // All ports are reset before port 0 is set up; in the reverse order the loop would wipe
        // the host port.
        for (MidiInputPort& port : engine->midiInputPorts)
        {
            port.name = String();
            port.assignedGroup = -1;
        }
        engine->midiInputPorts[0].name = HOST_PORT_NAME;
        engine->midiInputPorts[0].assignedGroup = 0;
        engine->midiOutputCount = 1;
        engine->midiOutputPorts[0] = 0;
        engine->RequestRefresh();
    }
    firstActivationDone = true;
}

void ShellPlugin::CloseInstance()
{
    // The service is attached in FirstActivation, so before that there is nothing to detach.
    if (!firstActivationDone)
        return;
    if (Engine* engine = GetEngine())
        engine->DetachUiService(true);
}

intptr_t ShellPlugin::VendorSpecific(int32_t index, intptr_t value, void* ptr, float)
{
    if (index != platform::vst::REQUEST_EDITOR_SNAPSHOT || value != 0 || ptr == nullptr)
        return 0;
    ShellEditor* own = GetShellEditor();
    if (own == nullptr || own->GetFormWindow() == nullptr)
        return 0;
    auto* snapshot = static_cast<platform::vst::EditorSnapshot*>(ptr);
    UIA_PixelSurface& surface = own->GetFormWindow()->GetSurface();
    // The size is filled in before the buffer is checked, so a call with null pixels answers 0 but
    // still tells the caller what to allocate. Capacity counts pixels, not bytes: 640 by 480 needs
    // 307200.
    snapshot->width = surface.GetWidth();
    snapshot->height = surface.GetHeight();
    const size_t count = static_cast<size_t>(surface.GetWidth()) * static_cast<size_t>(surface.GetHeight());
    if (snapshot->pixels == nullptr || snapshot->capacity < count || surface.GetPixels() == nullptr)
        return 0;
    std::memcpy(snapshot->pixels, surface.GetPixels(), count * sizeof(uint32_t));
    return 1;
}
