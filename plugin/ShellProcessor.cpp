/*
 * Creates the effect, links it with this processor in both directions and passes the open step and
 * parameter changes along that link. Either half may be deleted first.
 */
#include "plugin/ShellProcessor.h"

#include "ab/src/ProcessorBase.h"
#include "plugin/ShellPlugin.h"

#include <new>

ShellProcessor::ShellProcessor(platform::vst::AudioMasterCallback hostCallback)
{
    try
    {
        effect = new ShellPlugin(hostCallback);
    }
    catch (const std::bad_alloc&)
    {
        effect = nullptr;
        return;
    }
    effect->SetProcessor(this);
    SetHost(effect);
}

ShellProcessor::~ShellProcessor()
{
    // A null host means the effect is already going and has detached this processor, so it must
    // not be deleted here.
    if (GetHost() == nullptr || effect == nullptr)
        return;
    ShellPlugin* owned = effect;
    effect = nullptr;
    owned->SuspendProcessing(true);
    // Detached before the delete, since the effect's destructor would otherwise delete this
    // processor again.
    owned->SetProcessor(nullptr);
    SetHost(nullptr);
    delete owned;
}

bool ShellProcessor::Open(void* resources)
{
    EngineHost* host = GetHost();
    return host != nullptr && host->OpenInstance(resources);
}

void ShellProcessor::OnParameterChanged(int32_t index, float value, int32_t part)
{
    if (effect == nullptr || GetHost() == nullptr)
        return;
    if (ProcessorBase* processor = GetProcessor())
        index = processor->UnmapParameter(index, part);
    effect->AutomateParameter(index, value);
}
