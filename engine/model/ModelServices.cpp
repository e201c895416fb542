/*
 * Gives the model's calls to the engine their bodies for a model that no engine owns. Most do
 * nothing or answer false, 0 or null, which tells the caller that no module, effect or sample is
 * there. Two still act on the model: the latency update resizes the program's own buffer, and
 * automation hands its value to the object. DefaultModelServices gives out one shared instance.
 */
#include "engine/model/ModelServices.h"

#include "engine/model/AutObj.h"
#include "engine/model/Program.h"

void ModelServices::RebuildGroupModules(Group&, bool) {}

void ModelServices::ReleaseGroupModules(Group&) {}

bool ModelServices::InternalModulatorTakesContinuousIntensity(const Group&, int32_t) const noexcept
{
    return false;
}

void ModelServices::ReallocateModuleMemory() {}

int32_t ModelServices::SurroundPannerDelayBytes(const EffectSlotParams&) const noexcept
{
    return 0;
}

void ModelServices::RebuildProgramInsertEffects(Program&, bool) {}

void ModelServices::RebuildProgramSendEffects(Program&, bool) {}

void ModelServices::UpdateProgramEffectLatency(Program& program)
{
    program.ResizeEffectBuffer();
}

void ModelServices::ReleaseProgramEffects(Program&) {}

void ModelServices::RebuildOutputInsertEffects(Output&, bool, bool, bool) {}

void ModelServices::ReleaseOutputEffects(Output&) {}

void ModelServices::UpdateProgramEffectChannels(Program&) {}

float* ModelServices::GetSendInputChannel(Program&, int32_t, int32_t, int32_t) noexcept
{
    return nullptr;
}

void ModelServices::ClearSendInputs(Program&) noexcept {}

void ModelServices::MergeSendShareInputs(Program&, int32_t) noexcept {}

bool ModelServices::RunProgramInsertEffects(Program&, float* const*, int32_t, int32_t) noexcept
{
    return false;
}

bool ModelServices::RunProgramSendEffects(Program&, int32_t) noexcept
{
    return false;
}

bool ModelServices::MixSendReturnAndClear(Program&, int32_t, float* const*, int32_t, int32_t, float) noexcept
{
    return false;
}

int32_t ModelServices::GetSendReturn(Program&, int32_t, float**) noexcept
{
    // The pointer array stays unwritten, so a caller must test the count before it reads a
    // channel.
    return 0;
}

bool ModelServices::RunOutputInsertEffects(Output&, float* const*, int32_t, int32_t) noexcept
{
    return false;
}

ScriptProgram* ModelServices::CreateProgramScript(Program&, int32_t, ScriptProgram* existing)
{
    // A slot without a script stays without one, since a null argument comes straight back.
    return existing;
}

ScriptProgram* ModelServices::CreateMultiScript(int32_t, ScriptProgram* existing)
{
    return existing;
}

void ModelServices::DestroyScript(ScriptProgram*) {}

void ModelServices::ApplyAutomation(Container&, AutObj* object, int32_t, float value)
{
    // The engine channel plays no part here; a null object is skipped.
    if (object != nullptr)
        object->ApplyValue(value);
}

void ModelServices::WriteAutomationValue(const AutObj&, float) {}

Sample* ModelServices::AcquireSample(const Path&, int32_t)
{
    return nullptr;
}

void ModelServices::ReleaseSample(Sample*) {}

ModelServices& DefaultModelServices() noexcept
{
    // Built on the first call and then shared; the class has no data members, so its users
    // exchange no state through it.
    static ModelServices standIn;
    return standIn;
}
