/*
 * Builds modulator modules in pool storage and labels each with its identity.
 * CreateInternalModulator first asks HasModulatorClass whether the kind and subtype are known,
 * then picks the class for the Create template, which CreateControllerModulator uses directly. A
 * request that is refused or finds no storage ends as an empty CreatedModulator.
 */
#include "engine/dsp/ModulatorCreators.h"

#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/DbdEnvelope.h"
#include "engine/dsp/EnvelopeFollower.h"
#include "engine/dsp/FlexibleEnvelope.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/MultiLfo.h"
#include "engine/dsp/RandomLfo.h"
#include "engine/dsp/RectangleLfo.h"
#include "engine/dsp/SawtoothLfo.h"
#include "engine/dsp/SineLfo.h"
#include "engine/dsp/StepModulator.h"
#include "engine/dsp/TriangleLfo.h"
#include "engine/params/ModuleIdentity.h"

namespace
{

template <class Module> CreatedModulator Create(MemoryPool& pool, ModuleIdentity identity) noexcept
{
    Module* module = CreateModuleInPool<Module>(pool, &pool);
    // Without a module the result keeps its defaults, a null pointer and size 0, and no identity
    // is written.
    if (module == nullptr)
        return {};
    module->identity = identity;
    // The size is taken here, where the concrete class is known; the base pointer no longer tells
    // it.
    return {module, static_cast<int32_t>(sizeof(Module))};
}

} // namespace

bool HasModulatorClass(int32_t kind, int32_t subtype) noexcept
{
    switch (static_cast<ModulatorKind>(kind))
    {
    case ModulatorKind::LFO:
        return subtype >= 0 && subtype <= 5;
    case ModulatorKind::ENVELOPE:
        return subtype >= 0 && subtype <= 2;
    case ModulatorKind::STEP:
    case ModulatorKind::ENV_FOLLOWER:
        return subtype == 0;
    case ModulatorKind::GLIDE:
        // Accepts every subtype, negative ones included; the number is still passed on for the
        // identity.
        return true;
    default:
        return false;
    }
}

CreatedModulator CreateInternalModulator(MemoryPool& pool, int32_t kind, int32_t subtype) noexcept
{
    // This check lets the default branches below name a class: past it, the LFO default can only
    // mean subtype 5, the envelope default 2 and the outer default glide. A subtype added to
    // HasModulatorClass alone would get one of those classes.
    if (!HasModulatorClass(kind, subtype))
        return {};
    const ModuleIdentity identity = MakeModuleIdentity(ModuleFamily::INTERNAL_MODULATOR, kind, subtype);
    switch (static_cast<ModulatorKind>(kind))
    {
    case ModulatorKind::LFO:
        switch (subtype)
        {
        case 0:
            return Create<SineLfo>(pool, identity);
        case 1:
            return Create<RectangleLfo>(pool, identity);
        case 2:
            return Create<TriangleLfo>(pool, identity);
        case 3:
            return Create<SawtoothLfo>(pool, identity);
        case 4:
            return Create<RandomLfo>(pool, identity);
        default:
            return Create<MultiLfo>(pool, identity);
        }
    case ModulatorKind::ENVELOPE:
        switch (subtype)
        {
        case 0:
            return Create<AhdsrEnvelope>(pool, identity);
        case 1:
            return Create<FlexibleEnvelope>(pool, identity);
        default:
            return Create<DbdEnvelope>(pool, identity);
        }
    case ModulatorKind::STEP:
        return Create<StepModulator>(pool, identity);
    case ModulatorKind::ENV_FOLLOWER:
        return Create<EnvelopeFollower>(pool, identity);
    default:
        return Create<GlideModulator>(pool, identity);
    }
}

CreatedModulator CreateControllerModulator(MemoryPool& pool, int32_t source) noexcept
{
    return Create<ControllerModulator>(
        pool, MakeModuleIdentity(ModuleFamily::EXTERNAL_MODULATOR, EXTERNAL_MODULATOR_KIND, source));
}
