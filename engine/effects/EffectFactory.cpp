/*
 * Makes effect modules in pool storage from an effect type. Types with a fixed class are built
 * directly in a switch, filters go through a second choice by subtype, and the remaining types are
 * looked up in a table of send effect classes. An installed class takes precedence over the
 * built-in one in that lookup, and it affects only modules made afterwards. The slot creator
 * builds on the same path and records the result in the slot.
 */
#include "engine/effects/EffectFactory.h"

#include "engine/dsp/DspObject.h"
#include "engine/dsp/ModuleSlot.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/DistortionEffect.h"
#include "engine/effects/FilterClasses.h"
#include "engine/effects/GainerEffect.h"
#include "engine/effects/InverterEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/ShaperEffect.h"
#include "engine/effects/StereoModellerEffect.h"
#include "engine/effects/SurroundPannerEffect.h"

#include <atomic>

namespace
{

constexpr int32_t FIRST_INSTALLED = static_cast<int32_t>(EffectType::PHASER);
constexpr int32_t LAST_INSTALLED = static_cast<int32_t>(EffectType::CONVOLUTION);

// One entry per type from PHASER to CONVOLUTION, indexed by distance from the first: type 16 uses
// entry 2. Null means that the built-in class applies.
std::atomic<const SendEffectClass*> installed[LAST_INSTALLED - FIRST_INSTALLED + 1] = {};

std::atomic<const SendEffectClass*>* InstalledEntry(EffectType type) noexcept
{
    const auto id = static_cast<int32_t>(type);
    return id >= FIRST_INSTALLED && id <= LAST_INSTALLED ? &installed[id - FIRST_INSTALLED] : nullptr;
}

// The visitor calls the lambda with the filter class as its template argument. For a subtype
// without a class the result stays empty, with a null module and size 0.
MadeModule MakeFilter(MemoryPool& pool, int32_t subtype) noexcept
{
    MadeModule made;
    VisitFilterClass(subtype, [&]<typename Filter>() noexcept { made = MakeModule<Filter>(pool); });
    return made;
}

} // namespace

MadeModule MakeEffectModule(MemoryPool& pool, EffectType type, int32_t filterSubtype) noexcept
{
    switch (type)
    {
    case EffectType::COMPRESSOR:
        return MakeModule<CompressorEffect>(pool);
    case EffectType::LIMITER:
        return MakeModule<LimiterEffect>(pool);
    case EffectType::INVERTER:
        return MakeModule<InverterEffect>(pool);
    case EffectType::SURROUND_PANNER:
        return MakeModule<SurroundPannerEffect>(pool);
    case EffectType::SHAPER:
        return MakeModule<ShaperEffect>(pool);
    case EffectType::FILTER:
        return MakeFilter(pool, filterSubtype);
    case EffectType::LOFI:
        return MakeModule<LoFiEffect>(pool);
    case EffectType::STEREO:
        return MakeModule<StereoModellerEffect>(pool);
    case EffectType::DISTORTION:
        return MakeModule<DistortionEffect>(pool);
    case EffectType::SEND_LEVELS:
        return MakeModule<SendLevelsEffect>(pool);
    case EffectType::GAINER:
        return MakeModule<GainerEffect>(pool);
    default:
        break;
    }
    // Types outside the installable range get null here, so an unknown type ends as an empty
    // result.
    const SendEffectClass* entry = GetSendEffectClass(type);
    if (entry == nullptr || entry->create == nullptr)
        return {};
    MadeModule made = entry->create(pool);
    // Drops whatever size the creator reported when it made no module.
    return made.module != nullptr ? made : MadeModule{};
}

ProcessingModule* CreateEffectModule(MemoryPool& pool, EffectType type, int32_t filterSubtype) noexcept
{
    return MakeEffectModule(pool, type, filterSubtype).module;
}

void CreateSlotModule(ModuleSlot& slot, MemoryPool& pool, EffectType type, int32_t filterSubtype) noexcept
{
    // Returning early keeps a live module from being overwritten, which would lose the pointer
    // needed to destroy it.
    if (slot.IsValid())
        return;
    const MadeModule made = MakeEffectModule(pool, type, filterSubtype);
    slot.object = made.module;
    // MakeModule reports the class size even when the pool had no room, so the size is set to 0
    // here to match the null object.
    slot.size = made.module != nullptr ? made.size : 0;
}

const SendEffectClass* GetSendEffectClass(EffectType type) noexcept
{
    const auto* entry = InstalledEntry(type);
    if (entry == nullptr)
        return nullptr;
    // Acquire pairs with the release half of the exchange in InstallSendEffectClass, so a reader
    // that sees the new pointer also sees the contents written before it was installed.
    const SendEffectClass* installedClass = entry->load(std::memory_order_acquire);
    return installedClass != nullptr ? installedClass : BuiltInSendEffectClass(type);
}

const SendEffectClass* InstallSendEffectClass(EffectType type, const SendEffectClass* entry) noexcept
{
    auto* place = InstalledEntry(type);
    // The exchange swaps and fetches in one step, so the caller can later pass the returned
    // pointer back in to restore the earlier state. The table stores the pointer alone, so the
    // entry must outlive its installation.
    return place != nullptr ? place->exchange(entry, std::memory_order_acq_rel) : nullptr;
}
