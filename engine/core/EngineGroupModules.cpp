// A group's live modules and the voices' copies of them.
//
// The rebuild brings the module slots in line with the records: a slot whose
// module still has the identity its record asks for keeps its object (and
// serial); a slot whose identity changed is invalidated, the targets the new
// module cannot receive are pruned from the records, its object is
// destroyed and a new one made, drawing the next serial of the engine. Then
// every slot takes its record's settings and the voices take the result.
//
// The engine lock is held for the whole rebuild: the audio thread renders
// voices only between rebuilds, and two rebuilds of one group never meet.

#include "engine/core/Engine.h"

#include "engine/core/GroupModuleRules.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/EnvelopeBase.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/ModulatorSetup.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectInit.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/playmodes/VoiceSource.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/ToneMachineSource.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceModRouteFinder.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{

// Modulators are also counted in one common range, internal slots first and external ones after
// them; the voices' modulatorSlot and the modules' slotIndex use it.
constexpr int32_t MODULATOR_SLOTS = INTERNAL_MODULATOR_SLOTS + EXTERNAL_MODULATOR_SLOTS;
// Modulators, inserts and the playback source each get a scratch region of their own.
constexpr int32_t SOURCE_SCRATCH_REGION = 2;
constexpr int32_t PROCESSING_REGION = 1;
constexpr int32_t MODULATION_REGION = 0;

// Maps the common modulator number to its slot: k equal to INTERNAL_MODULATOR_SLOTS is external
// slot 0. The range is not checked, so callers must keep k within 0 and MODULATOR_SLOTS - 1.
ModuleSlot& ModulatorSlot(Group& group, int32_t k) noexcept
{
    return k < INTERNAL_MODULATOR_SLOTS ? group.intModSlots[k] : group.extModSlots[k - INTERNAL_MODULATOR_SLOTS];
}

// Looks at the object alone, so an invalidated slot still reports the identity of the module it
// holds.
ModuleIdentity IdentityOf(const ModuleSlot& slot) noexcept
{
    return slot.object != nullptr ? slot.object->identity : NO_MODULE;
}

// The -1 for an empty or invalid slot equals the value SyncVoiceModules uses for a copy the voice
// lacks, so nothing on both sides compares as equal.
int32_t SerialOfValid(const ModuleSlot& slot) noexcept
{
    return slot.IsValid() ? slot.object->serial : -1;
}

// The panner needs special care in the voice copies because its delay memory lies outside its own
// bytes: a byte copy duplicates the pointers, not the memory.
bool IsPanner(const DspObject* module) noexcept
{
    return module != nullptr && ModuleFamilyOf(module->identity) == static_cast<int32_t>(ModuleFamily::EFFECT) &&
           ModuleTypeOf(module->identity) == static_cast<int32_t>(EffectType::SURROUND_PANNER);
}

// Byte copy of a module into storage that is never constructed or
// destroyed as an object of its own.
template <class T> T* ByteCopy(const T& module, int32_t size, uint8_t* at) noexcept
{
    // size has to be that of the concrete class, as kept in the slot. T is often only the base
    // class, and sizeof(T) would cut the copy short.
    std::memcpy(static_cast<void*>(at), static_cast<const void*>(&module), static_cast<size_t>(size));
    return reinterpret_cast<T*>(at);
}

// A module copy's group object counts one user less; the last one gone
// clears an envelope's release mark.
void DropModulatorCopy(DspModuleBase& copy) noexcept
{
    // A module without an origin, or one that is its own origin, is no copy and has no user count
    // to lower.
    auto* object = static_cast<DspModuleBase*>(copy.origin);
    if (object == nullptr || object == &copy)
        return;
    if (object->voiceCount > 0)
        --object->voiceCount;
    if (object->voiceCount == 0 && object->releaseOnLastVoice != 0)
        object->SetHeld(false);
}

// The creators of the playback sources: nothing for a valid slot; else the
// class's object from the pool and its size (a failed allocation leaves the
// object null with the size set).
template <class Source> void CreateSourceIn(ModuleSlot& slot, MemoryPool& pool) noexcept
{
    if (slot.IsValid())
        return;
    slot.object = CreateModuleInPool<Source>(pool);
    slot.size = static_cast<int32_t>(sizeof(Source));
}

} // namespace

// The four creators differ only in the class they build. RebuildGroupModules picks one by playback
// mode: 1 here, then 2, 4 and 5 in the order below.
void CreateToneMachineSource(ModuleSlot& slot, MemoryPool& pool) noexcept
{
    CreateSourceIn<ToneMachineSource>(slot, pool);
}

void CreateTimeMachineProcessor(ModuleSlot& slot, MemoryPool& pool) noexcept
{
    CreateSourceIn<TimeMachineProcessor>(slot, pool);
}

void CreateSliceMachineSource(ModuleSlot& slot, MemoryPool& pool) noexcept
{
    CreateSourceIn<SliceMachineSource>(slot, pool);
}

void CreateTimeMachine2Source(ModuleSlot& slot, MemoryPool& pool) noexcept
{
    CreateSourceIn<TimeMachine2Source>(slot, pool);
}

// ---------------------------------------------------------------------------
// Rebuild.

void Engine::RebuildGroupModules(Group& group, bool reallocate)
{
    // The steps depend on their order: voices drop their copies of a module before it is
    // destroyed, new modules are made in the emptied slots, settings are applied while valid still
    // tells new from kept, and only then do the voices copy the result.
    GP_Lock lock(engineLock);
    MemoryPool& pool = EffectPool();
    float* modulationArea = reinterpret_cast<float*>(moduleScratchRegions[MODULATION_REGION]);
    float* processingArea = reinterpret_cast<float*>(moduleScratchRegions[PROCESSING_REGION]);
    const float rate = effectHost.GetSampleRate();

    // The refresh makes every sounding voice drop its copy at once, since the slot's serial now
    // reads as -1. This has to happen while the object still exists, because dropping a copy
    // lowers the user count in it.
    auto invalidate = [&](ModuleSlot& slot) {
        slot.valid = 0;
        RefreshVoiceModules(group);
    };

    // A. A pending insert order is carried out alone.
    if (group.insertOrderPending != 0)
    {
        // The slots are read from a copy, as writing them in place would overwrite some that are
        // still to be moved.
        ModuleSlot aside[GROUP_INSERT_SLOTS];
        std::copy(std::begin(group.insertSlots), std::end(group.insertSlots), aside);
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        {
            // insertOrder names the old place for each new one: with 2 at index 0, the module from
            // slot 2 moves to slot 0. A number out of range leaves the place empty.
            const int32_t from = group.insertOrder[i];
            group.insertSlots[i] = from >= 0 && from < GROUP_INSERT_SLOTS ? aside[from] : ModuleSlot{};
        }
        // The voices' inserts must move the same way, because SyncVoiceModules compares serials
        // place by place and would otherwise make all the copies again.
        ApplyInsertOrderToVoices(group);
        // The live modulators take the targets from their records again, as this path returns
        // before the settings pass that would do it.
        for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
            if (group.intModSlots[i].IsValid() && group.IsIntModulatorUsed(i))
                static_cast<DspModuleBase*>(group.intModSlots[i].object)->targets =
                    group.internalModulators[i]->targets;
        for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
            if (group.extModSlots[i].IsValid() && group.IsExtModulatorUsed(i))
                static_cast<DspModuleBase*>(group.extModSlots[i].object)->targets =
                    group.externalModulators[i]->targets;
        group.insertOrderPending = 0;
        // Back to each slot naming itself, so the next order starts from the current arrangement.
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
            group.insertOrder[i] = static_cast<int16_t>(i);
        return;
    }

    // B. Comparison.
    bool changed = IdentityOf(group.sourceSlot) != WantedSourceIdentity(group);
    // An empty slot counts as NO_MODULE, so a module to be added or removed shows up as a
    // difference just as a changed one does. The first difference ends the search.
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS && !changed; ++i)
        changed = IdentityOf(group.intModSlots[i]) != WantedInternalIdentity(group, i);
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS && !changed; ++i)
        changed = IdentityOf(group.extModSlots[i]) != WantedExternalIdentity(group, i);
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS && !changed; ++i)
        changed = IdentityOf(group.insertSlots[i]) != WantedInsertIdentity(group, i);

    // C. Invalidation and pruning, until a pass removes no target.
    bool again = changed;
    // A prune that removes a target changes a record that was perhaps already looked at, so the
    // pass starts over. Each restart has used up at least one target, which bounds the number of
    // passes.
    while (again)
    {
        again = false;
        for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS && !again; ++i)
        {
            ModuleSlot& slot = group.intModSlots[i];
            const ModuleIdentity wanted = WantedInternalIdentity(group, i);
            // The test is for an object, not for validity: after a restart an internal slot that
            // is already invalid is pruned again, until nothing more is removed. External, source
            // and insert slots test validity and are dealt with once.
            if (slot.object == nullptr || slot.object->identity == wanted)
                continue;
            invalidate(slot);
            again = PruneModulatorTargets(group, i, wanted);
        }
        if (again)
            continue;
        for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        {
            ModuleSlot& slot = group.extModSlots[i];
            ExternalModulator* record = group.GetExternalModulator(i);
            const bool used = group.IsExtModulatorUsed(i);
            // An unused record must leave nothing behind in the entry, which would otherwise keep
            // its old source and target.
            if (!used)
                group.extModEntries[i].Clear();
            // A direct modulator works through its entry and has no module, so a module left from
            // before goes even if its identity would fit.
            const bool drop = slot.IsValid() && (group.IsExtModulatorDirect(i) ||
                                                 slot.object->identity != WantedExternalIdentity(group, i));
            if (!drop)
                continue;
            invalidate(slot);
            // How the ramp table is built depends on the source, so a table made for the old one
            // has to be built again.
            if (used && record != nullptr)
                record->tablePrepared = false;
        }
        // The source is reached only when no internal modulator lost a target in this pass, and
        // the inserts only when pruning for the source removed none.
        if (group.sourceSlot.IsValid() && group.sourceSlot.object->identity != WantedSourceIdentity(group))
        {
            invalidate(group.sourceSlot);
            again = PruneSourceTargets(group);
        }
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS && !again; ++i)
        {
            ModuleSlot& slot = group.insertSlots[i];
            const ModuleIdentity wanted = WantedInsertIdentity(group, i);
            if (!slot.IsValid() || slot.object->identity == wanted)
                continue;
            invalidate(slot);
            again = PruneInsertTargets(group, i, wanted);
        }
    }

    if (changed)
    {
        // D. Destruction of every invalid module.
        auto destroy = [&](ModuleSlot& slot) {
            // Only invalidated slots are emptied, and the voices let go of those in step C. Clear
            // then leaves an empty slot for the creators below.
            if (slot.object == nullptr || slot.valid != 0)
                return;
            DestroyModuleInPool(pool, slot.object);
            slot.Clear();
        };
        for (ModuleSlot& slot : group.intModSlots)
            destroy(slot);
        for (ModuleSlot& slot : group.extModSlots)
            destroy(slot);
        destroy(group.sourceSlot);
        for (ModuleSlot& slot : group.insertSlots)
            destroy(slot);

        // E. Creation.
        for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        {
            if (!group.IsIntModulatorUsed(i))
                continue;
            const InternalModulator& record = *group.internalModulators[i];
            ModuleSlot& slot = group.intModSlots[i];
            // Any result other than CREATED skips the setup, so a kept module retains its serial
            // and its running state.
            if (CreateInternalModulatorIn(slot, pool, static_cast<int32_t>(record.kind), record.Subtype()) !=
                CreatorResult::CREATED)
                continue;
            auto* module = static_cast<DspModuleBase*>(slot.object);
            // Voices recognise their copies by this number rather than by address, since a new
            // object may be placed where a destroyed one was.
            module->serial = ++moduleSerial;
            module->SetBufferBase(modulationArea);
            module->targets = record.targets;
            module->legacyVolumeEnvelope = record.legacyVolumeEnvBehaviour ? 1 : 0;
            module->identity = record.GetModuleIdentity();
            module->SetSampleRate(rate);
            module->slotIndex = i;
        }
        for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
        {
            if (!group.IsExtModulatorUsed(i))
                continue;
            ExternalModulator& record = *group.externalModulators[i];
            ModuleSlot& slot = group.extModSlots[i];
            ExtModEntry& entry = group.extModEntries[i];
            const bool direct = group.IsExtModulatorDirect(i);
            // The entry of a valid module is left alone; it is cleared when a module is about to
            // be made or when the entry itself is filled in below.
            if (direct || !slot.IsValid())
                entry.Clear();
            if (!direct)
            {
                if (CreateControllerModulatorIn(slot, pool, static_cast<int32_t>(record.source)) !=
                    CreatorResult::CREATED)
                    continue;
                auto* module = static_cast<ControllerModulator*>(slot.object);
                module->serial = ++moduleSerial;
                module->SetBufferBase(modulationArea);
                module->targets = record.targets;
                module->identity = record.GetModuleIdentity();
                module->SetSampleRate(rate);
                // External modules continue the common numbering after the internal ones, matching
                // ModulatorSlot.
                module->slotIndex = i + INTERNAL_MODULATOR_SLOTS;
                // The initial value is stored in hundredths, so 50 starts the controller at 0.5. A
                // negative number means there is none.
                if (record.source == ModSource::MIDI_CC && record.initialValue >= 0)
                {
                    module->target = static_cast<float>(record.initialValue) * 0.01f;
                    module->valueSet = 1;
                }
                continue;
            }
            // A static source: the group handles it through its entry.
            const ModTarget& first = record.targets.entries[0];
            // An entry has room for one target, so a direct modulator acts only on the first one
            // of its record.
            entry.source = static_cast<uint8_t>(record.source);
            entry.ccNumber = record.ccNumber;
            entry.target = first.target;
            entry.targetObjIdx = first.targetObjIdx;
            entry.intensity = first.intensity;
            entry.bipolar = IsBipolarSource(record.source) ? 1 : 0;
            // The curve is set before the initial value, because the value is read through it just
            // below.
            if (!record.tablePresent)
                entry.SetCurve(nullptr);
            else
            {
                if (!record.tablePrepared)
                    record.InitRampTable(record.source == ModSource::PITCH_BEND || record.source == ModSource::KEY_POS);
                entry.SetCurve(record.table);
            }
            if (record.source == ModSource::MIDI_CC && record.initialValue >= 0)
            {
                const float value = static_cast<float>(record.initialValue) * 0.01f;
                entry.value = value;
                // The curve has 128 points: an initial value of 50 gives 0.5 * 127 = 63.5 and
                // reads point 63. The clamp keeps values above 100 on the last point.
                if (entry.curve != nullptr)
                    entry.value = entry.curve[std::clamp(static_cast<int32_t>(value * 127.0f), 0, 127)];
            }
        }
        if (!group.sourceSlot.IsValid())
        {
            switch (group.playback.mode)
            {
            case 1:
                CreateToneMachineSource(group.sourceSlot, pool);
                break;
            case 2:
                CreateTimeMachineProcessor(group.sourceSlot, pool);
                break;
            case 4:
                CreateSliceMachineSource(group.sourceSlot, pool);
                break;
            case 5:
                CreateTimeMachine2Source(group.sourceSlot, pool);
                break;
            default:
                break;
            }
            // The object is null for a mode without a source of its own and after a failed
            // allocation; the slot then simply stays without a module.
            if (auto* source = static_cast<PlaybackSource*>(group.sourceSlot.object))
            {
                source->serial = ++moduleSerial;
                source->SetWorkMemory(moduleScratchRegions[SOURCE_SCRATCH_REGION]);
                source->SetSampleRate(rate);
                source->identity = WantedSourceIdentity(group);
            }
        }
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        {
            const EffectSlotParams* record = group.GetInsertEffect(i);
            ModuleSlot& slot = group.insertSlots[i];
            const int32_t type = record != nullptr ? static_cast<int32_t>(record->type) : 0;
            // Types 2..11 run in voices; the send-capable types are the program's.
            if (type < 2 || type > 11 || slot.IsValid())
                continue;
            CreateSlotModule(slot, pool, record->type, record->filter.subtype);
            if (auto* module = static_cast<ProcessingModule*>(slot.object))
            {
                module->serial = ++moduleSerial;
                module->SetBufferBase(processingArea);
                module->identity = record->GetModuleIdentity();
                module->SetSampleRate(rate);
            }
        }
        // The size is worked out once all modules are in place. Voices compare it with the size of
        // their own block, so a new value makes them build their copies again.
        group.ComputeModuleMemorySize(reallocate);
    }

    // F. Settings, on every rebuild.
    bool sharedSignal[INTERNAL_MODULATOR_SLOTS] = {};
    // Kept modules pass through here as well: a record whose values changed but whose identity did
    // not reaches the live object only through this step.
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
    {
        ModuleSlot& slot = group.intModSlots[i];
        if (slot.object == nullptr || !group.IsIntModulatorUsed(i))
            continue;
        InternalModulator& record = *group.internalModulators[i];
        auto* module = static_cast<DspModuleBase*>(slot.object);
        ApplyInternalModulatorSettings(record, *module, tempo);
        // valid is still 0 for a module made in this rebuild, and the end of this step sets it.
        // That is how a new module gets its first trigger while a kept one runs on undisturbed.
        if (slot.valid == 0)
            module->Trigger();
        if (!TargetsEqual(module->targets, record.targets, true))
            module->targets = record.targets;
        const ModulatorClass kind = module->modulatorClass;
        // With retrigger off, an envelope, LFO or step modulator runs as one signal for the whole
        // group instead of starting anew with each voice. Other classes are not shared.
        sharedSignal[i] = (kind == ModulatorClass::ENVELOPE || kind == ModulatorClass::LFO ||
                           kind == ModulatorClass::STEP) &&
                          !record.retrigger;
        // Storage is switched on here, before it is attached. Switching it off has to wait until
        // the voices have been refreshed.
        if (sharedSignal[i])
            module->SetSharedBufferEnabled(true);
        module->shared = sharedSignal[i] ? 1 : 0;
        module->AttachSharedBuffer(sharedSignal[i]);
    }
    for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
    {
        ModuleSlot& slot = group.extModSlots[i];
        if (slot.object == nullptr || !group.IsExtModulatorUsed(i))
            continue;
        ExternalModulator& record = *group.externalModulators[i];
        auto* module = static_cast<ControllerModulator*>(slot.object);
        ApplyExternalSettings(record, *module);
        if (!record.tablePresent)
            module->SetTable(nullptr);
        else
        {
            if (!record.tablePrepared)
                record.InitRampTable(record.source == ModSource::PITCH_BEND || record.source == ModSource::KEY_POS);
            module->SetTable(record.table);
            // A new module starts from the record's initial value read
            // through the curve, as a static entry does. A module that has
            // its value keeps it: a settings pass must not move a
            // controller that rests.
            if (slot.valid == 0 && module->table != nullptr && record.source == ModSource::MIDI_CC &&
                record.initialValue >= 0)
                module->target =
                    module->table[std::clamp(static_cast<int32_t>(record.initialValue * 0.01f * 127.0f), 0, 127)];
        }
        if (!TargetsEqual(module->targets, record.targets, true))
            module->targets = record.targets;
    }
    if (auto* source = static_cast<PlaybackSource*>(group.sourceSlot.object))
        ApplyPlaybackSettings(group, *source);
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
    {
        ModuleSlot& slot = group.insertSlots[i];
        const EffectSlotParams* record = group.GetInsertEffect(i);
        if (slot.object == nullptr || record == nullptr || record->type == EffectType::NONE)
            continue;
        // The effect's settings are written into the existing object; CreateSlotModule made it
        // earlier, or it was kept.
        InitEffectByType(*record, &effectHost, slot, nullptr, false);
        auto* module = static_cast<ProcessingModule*>(slot.object);
        // The running levels take the set ones directly, so a voice copy made from this object
        // starts at them.
        module->currentGain = module->gain;
        module->currentDryLevel = module->dryLevel;
        if (slot.valid == 0)
            module->Update();
    }
    // Only now do the new modules become visible to the voices: SyncVoiceModules skips invalid
    // slots, and a copy made any earlier would have lacked the settings.
    for (ModuleSlot& slot : group.intModSlots)
        slot.valid = slot.object != nullptr ? 1 : 0;
    for (ModuleSlot& slot : group.extModSlots)
        slot.valid = slot.object != nullptr ? 1 : 0;
    group.sourceSlot.valid = group.sourceSlot.object != nullptr ? 1 : 0;
    for (ModuleSlot& slot : group.insertSlots)
        slot.valid = slot.object != nullptr ? 1 : 0;
    // Sounding voices get copies of the new modules here, and the copies they already had take
    // over the changed settings and sharing switches.
    RefreshVoiceModules(group);
    // The shared signals switched off go only now: every voice copy took the
    // switch above, so none reads the storage any more.
    for (int32_t i = 0; i < INTERNAL_MODULATOR_SLOTS; ++i)
        if (group.intModSlots[i].object != nullptr && !sharedSignal[i])
            static_cast<DspModuleBase*>(group.intModSlots[i].object)->SetSharedBufferEnabled(false);
}

// Takes all modules from the group in a fixed order: slots invalid, voice copies released, objects
// destroyed. Releasing a copy reaches back into its group object, so the objects must go last.
void Engine::ReleaseGroupModules(Group& group)
{
    GP_Lock lock(engineLock);
    auto clearValid = [](ModuleSlot& slot) { slot.valid = 0; };
    std::for_each(std::begin(group.intModSlots), std::end(group.intModSlots), clearValid);
    std::for_each(std::begin(group.extModSlots), std::end(group.extModSlots), clearValid);
    clearValid(group.sourceSlot);
    std::for_each(std::begin(group.insertSlots), std::end(group.insertSlots), clearValid);
    // The voices let go of their copies before the objects go.
    for (Voice* v = voices.first; v != nullptr; v = v->next)
        if (v->group == &group)
            ReleaseVoiceModules(*v);
    MemoryPool& pool = EffectPool();
    auto destroy = [&pool](ModuleSlot& slot) {
        if (slot.object != nullptr)
            DestroyModuleInPool(pool, slot.object);
        slot.Clear();
    };
    std::for_each(std::begin(group.intModSlots), std::end(group.intModSlots), destroy);
    std::for_each(std::begin(group.extModSlots), std::end(group.extModSlots), destroy);
    destroy(group.sourceSlot);
    std::for_each(std::begin(group.insertSlots), std::end(group.insertSlots), destroy);
    // With size 0, TakeModuleBlock succeeds without a block and a voice of this group needs no
    // copies.
    group.moduleMemorySize = 0;
}

bool Engine::InternalModulatorTakesContinuousIntensity(const Group& group, int32_t slot) const noexcept
{
    // A slot number out of range and an empty slot both answer no, so callers need not check
    // first.
    if (slot < 0 || slot >= INTERNAL_MODULATOR_SLOTS || group.intModSlots[slot].object == nullptr)
        return false;
    return static_cast<const DspModuleBase*>(group.intModSlots[slot].object)->depthModulationStyle == 2;
}

// ---------------------------------------------------------------------------
// Voice copies.

void Engine::RefreshVoiceModules(Group& group) noexcept
{
    // Silent voices are left out; one that starts later gets its copies through its own call of
    // SyncVoiceModules.
    for (Voice* v = voices.first; v != nullptr; v = v->next)
        if (v->group == &group && v->sounding)
            SyncVoiceModules(group, *v);
}

void Engine::ApplyInsertOrderToVoices(Group& group) noexcept
{
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (v->group != &group || !v->sounding)
            continue;
        // Only the pointers change places. The copies stay where they are in the voice's block, so
        // their state and delay memory are untouched.
        ProcessingModule* old[Voice::INSERT_SLOTS];
        std::copy(std::begin(v->inserts), std::end(v->inserts), old);
        for (int32_t i = 0; i < Voice::INSERT_SLOTS; ++i)
        {
            const int32_t from = group.insertOrder[i];
            v->inserts[i] = from >= 0 && from < Voice::INSERT_SLOTS ? old[from] : nullptr;
        }
    }
}

// Brings one voice's copies in line with the group. If size and serials match, only the settings
// are copied; otherwise a new block is filled, taking over the running state of every module that
// still exists. The function takes ownership of reserved, which must hold group.moduleMemorySize
// bytes: it either becomes the voice's block or goes back to the pool.
void Engine::SyncVoiceModules(Group& group, Voice& voice, uint8_t* reserved) noexcept
{
    // The copies' switches and the module list may move below; the routes
    // are found again at the next look (the route finder reads no switch to
    // keep them).
    ForgetVoiceRoutes(voice);
    // Must the copies be made again?
    bool rebuild = group.moduleMemorySize != voice.moduleMemorySize;
    // A block taken for the voice's start serves only a voice without
    // copies of this size.
    if (reserved != nullptr && (!rebuild || moduleMemoryPool == nullptr))
    {
        if (moduleMemoryPool != nullptr)
            moduleMemoryPool->Free(reserved);
        reserved = nullptr;
    }
    if (!rebuild)
    {
        // Built per slot, so a copy that is missing and a copy of another module both show as a
        // difference. Modulators outside the voice's own block do not count.
        int32_t copySerial[MODULATOR_SLOTS];
        std::fill(std::begin(copySerial), std::end(copySerial), -1);
        for (int32_t m = 0; m < voice.modulatorCount; ++m)
            if (voice.modulatorSlot[m] < MODULATOR_SLOTS && voice.OwnsModule(voice.modulators[m]))
                copySerial[voice.modulatorSlot[m]] = voice.modulators[m]->serial;
        // An empty slot and an absent copy are both -1 and match. A module made again with the
        // same identity has a new serial, so its old copy is replaced.
        for (int32_t k = 0; k < MODULATOR_SLOTS && !rebuild; ++k)
            rebuild = SerialOfValid(ModulatorSlot(group, k)) != copySerial[k];
        const int32_t sourceSerial = voice.playbackSource != nullptr ? voice.playbackSource->serial : -1;
        rebuild = rebuild || SerialOfValid(group.sourceSlot) != sourceSerial;
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS && !rebuild; ++i)
            rebuild = SerialOfValid(group.insertSlots[i]) !=
                      (voice.inserts[i] != nullptr ? voice.inserts[i]->serial : -1);
    }

    if (rebuild)
    {
        // The old copies, set aside.
        DspModuleBase* oldModulators[Voice::MAX_MODULATORS];
        const int32_t oldCount = voice.modulatorCount;
        std::copy(voice.modulators, voice.modulators + oldCount, oldModulators);
        // Ownership is asked while the voice still names its old block; the fields are reset a few
        // lines further down.
        bool oldOwned[Voice::MAX_MODULATORS] = {};
        for (int32_t m = 0; m < oldCount; ++m)
            oldOwned[m] = voice.OwnsModule(oldModulators[m]);
        PlaybackSource* oldSource = voice.OwnsModule(voice.playbackSource) ? voice.playbackSource : nullptr;
        ProcessingModule* oldInserts[Voice::INSERT_SLOTS];
        std::copy(std::begin(voice.inserts), std::end(voice.inserts), oldInserts);
        for (ProcessingModule*& insert : oldInserts)
            if (!voice.OwnsModule(insert))
                insert = nullptr;
        // The old block stays allocated until the end, because carried-over modules are copied out
        // of it. For a while the pool must hold both blocks.
        void* oldBlock = voice.moduleMemory;

        voice.modulatorCount = 0;
        voice.playbackSource = nullptr;
        std::fill(std::begin(voice.inserts), std::end(voice.inserts), nullptr);
        voice.moduleMemory = nullptr;
        voice.moduleMemorySize = 0;
        uint8_t* block = reserved;
        if (block == nullptr && group.moduleMemorySize > 0 && moduleMemoryPool != nullptr)
            block = moduleMemoryPool->Allocate(group.moduleMemorySize);
        if (block != nullptr)
        {
            voice.moduleMemory = block;
            // After a failed allocation this stays 0 and differs from the group's size, so the
            // next sync tries again.
            voice.moduleMemorySize = group.moduleMemorySize;
        }
        else if (group.moduleMemorySize > 0)
        {
            // No room for the copies: the voice ends at once rather than
            // play on without its envelopes and inserts.
            voice.FadeOut(0, 0.0f, true);
        }

        bool kept[Voice::MAX_MODULATORS] = {};
        bool sourceKept = false;
        bool insertKept[Voice::INSERT_SLOTS] = {};
        int32_t offset = 0;
        // Hands out the block piece by piece, each start rounded up to 16 bytes: a module of 100
        // bytes moves the offset on by 112. The fit is tested with the unrounded size, so the last
        // module may end exactly at the block's end. Null tells the caller to leave the module
        // out.
        auto place = [&](int32_t size) -> uint8_t* {
            if (block == nullptr || size <= 0 || offset + size > voice.moduleMemorySize)
                return nullptr;
            uint8_t* at = block + offset;
            offset += (size + 15) & ~15;
            return at;
        };
        const int32_t startStamp = sampleTime + voice.startDelay;
        // Walking the slots in number order puts internal modulators ahead of external ones in the
        // voice's list, in both new and carried-over form.
        for (int32_t k = 0; k < MODULATOR_SLOTS; ++k)
        {
            const ModuleSlot& slot = ModulatorSlot(group, k);
            if (!slot.IsValid())
                continue;
            const auto& object = *static_cast<const DspModuleBase*>(slot.object);
            uint8_t* at = place(slot.size);
            if (at == nullptr)
                continue;
            DspModuleBase* copy = nullptr;
            // A matching serial means the same group object, so the old copy's bytes are taken and
            // an envelope or LFO goes on from where it was. The group object's voiceCount already
            // includes this copy and is not raised.
            for (int32_t m = 0; m < oldCount && copy == nullptr; ++m)
                if (!kept[m] && oldOwned[m] && oldModulators[m]->serial == object.serial)
                {
                    copy = ByteCopy(*oldModulators[m], slot.size, at);
                    kept[m] = true;
                }
            if (copy == nullptr)
            {
                copy = object.CopyInto(at);
                // Counterpart of DropModulatorCopy: each new copy adds one user, and each copy
                // that is let go takes one away. The object is const only through the slot
                // reference, hence the cast.
                ++const_cast<DspModuleBase&>(object).voiceCount;
                copy->Trigger();
                if (copy->modulatorClass == ModulatorClass::ENVELOPE)
                    static_cast<EnvelopeBase*>(copy)->SetVoiceFlag(false);
                // The stamp is the sample time at which the voice begins, its start delay
                // included, so the copy is lined up with the group's instance for that moment and
                // not for the start of the block.
                copy->SyncWithGroupInstance(startStamp);
                if (copy->modulatorClass == ModulatorClass::GLIDE)
                {
                    auto* glide = static_cast<GlideModulator*>(copy);
                    // The glide covers the distance between the group's last note and this voice's
                    // note, so lastNote must still hold the previous note when the copies are
                    // made.
                    glide->BeginGlide(GlideModulator::NoteDistance(group.lastNote, voice.note));
                }
            }
            voice.modulators[voice.modulatorCount] = copy;
            voice.modulatorSlot[voice.modulatorCount] = static_cast<uint8_t>(k);
            ++voice.modulatorCount;
        }
        if (group.sourceSlot.IsValid())
        {
            const auto& object = *static_cast<const PlaybackSource*>(group.sourceSlot.object);
            if (uint8_t* at = place(group.sourceSlot.size))
            {
                const bool same = oldSource != nullptr && oldSource->serial == object.serial;
                // The pointer is set before StartVoiceSource runs, as that function works on
                // voice.playbackSource. A carried-over source is not started again and keeps its
                // playing position.
                voice.playbackSource = ByteCopy(same ? *oldSource : object, group.sourceSlot.size, at);
                sourceKept = same;
                if (!same)
                    StartVoiceSource(group, voice);
            }
        }
        for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        {
            const ModuleSlot& slot = group.insertSlots[i];
            if (!slot.IsValid())
                continue;
            const auto& object = *static_cast<const ProcessingModule*>(slot.object);
            uint8_t* at = place(slot.size);
            if (at == nullptr)
                continue;
            ProcessingModule* copy = nullptr;
            for (int32_t j = 0; j < Voice::INSERT_SLOTS && copy == nullptr; ++j)
                if (!insertKept[j] && oldInserts[j] != nullptr && oldInserts[j]->serial == object.serial)
                {
                    // A carried-over panner keeps its delay memory: the pointers travel with the
                    // bytes, and insertKept stops the clean-up below from freeing it.
                    copy = ByteCopy(*oldInserts[j], slot.size, at);
                    insertKept[j] = true;
                }
            if (copy == nullptr)
            {
                copy = ByteCopy(object, slot.size, at);
                // The bytes just copied refer to the delay memory of the group's object, so the
                // new copy is given memory of its own before it is used.
                if (IsPanner(copy))
                    static_cast<SurroundPannerEffect*>(copy)->AttachDelayMemory(moduleMemoryPool.get());
                copy->Update();
            }
            voice.inserts[i] = copy;
        }

        // What was not carried over lets go of what it held.
        for (int32_t m = 0; m < oldCount; ++m)
            if (!kept[m] && oldOwned[m])
                DropModulatorCopy(*oldModulators[m]);
        (void)sourceKept;
        for (int32_t j = 0; j < Voice::INSERT_SLOTS; ++j)
            if (!insertKept[j] && IsPanner(oldInserts[j]))
                static_cast<SurroundPannerEffect*>(oldInserts[j])->FreeDelayMemory();
        // Freed last, because the two loops above still read the old modules in it.
        if (oldBlock != nullptr && moduleMemoryPool != nullptr)
            moduleMemoryPool->Free(oldBlock);
    }

    // Every copy takes its group object's settings.
    for (int32_t m = 0; m < voice.modulatorCount; ++m)
    {
        if (!voice.OwnsModule(voice.modulators[m]) || voice.modulatorSlot[m] >= MODULATOR_SLOTS)
            continue;
        const ModuleSlot& slot = ModulatorSlot(group, voice.modulatorSlot[m]);
        if (slot.object == nullptr)
            continue;
        DspModuleBase& copy = *voice.modulators[m];
        const auto& object = static_cast<const DspModuleBase&>(*slot.object);
        copy.CopySettings(object);
        copy.parametersChanged = 1;
        // The sharing switch goes with the settings, before the rebuild frees
        // a shared signal that was switched off: no copy keeps reading it.
        copy.shared = object.shared;
        copy.sharedBuffer = object.sharedBuffer;
    }
    // Source and inserts take their settings the same way; without a group object the copy keeps
    // what it has.
    if (voice.playbackSource != nullptr && group.sourceSlot.object != nullptr)
    {
        voice.playbackSource->CopySettings(*group.sourceSlot.object);
        voice.playbackSource->parametersChanged = 1;
    }
    for (int32_t i = 0; i < GROUP_INSERT_SLOTS; ++i)
        if (voice.inserts[i] != nullptr && group.insertSlots[i].object != nullptr)
            voice.inserts[i]->CopySettings(*group.insertSlots[i].object);
}

// Lets go of all copies of a voice: user counts first, then the panners' delay memory, then the
// block they live in. Pointers to modules outside the block are only forgotten. A second call
// finds empty lists and a null block and does nothing more to the pool.
void Engine::ReleaseVoiceModules(Voice& voice) noexcept
{
    ForgetVoiceRoutes(voice);
    for (int32_t m = 0; m < voice.modulatorCount; ++m)
        if (voice.OwnsModule(voice.modulators[m]))
            DropModulatorCopy(*voice.modulators[m]);
    for (ProcessingModule*& insert : voice.inserts)
    {
        if (voice.OwnsModule(insert) && IsPanner(insert))
            static_cast<SurroundPannerEffect*>(insert)->FreeDelayMemory();
        insert = nullptr;
    }
    voice.modulatorCount = 0;
    voice.playbackSource = nullptr;
    if (voice.moduleMemory != nullptr && moduleMemoryPool != nullptr)
        moduleMemoryPool->Free(voice.moduleMemory);
    voice.moduleMemory = nullptr;
    voice.moduleMemorySize = 0;
}

// Returns the first envelope in list order that is the voice's own, is not bypassed and has volume
// among its targets, or null if there is none. The pointer leads into the voice's block, so it
// must not be kept past the next sync, move or release.
const DspModuleBase* Engine::FindVolumeEnvelope(const Voice& voice) const noexcept
{
    for (int32_t m = 0; m < voice.modulatorCount; ++m)
    {
        const DspModuleBase* modulator = voice.modulators[m];
        if (!voice.OwnsModule(modulator) || modulator->modulatorClass != ModulatorClass::ENVELOPE || modulator->bypassed)
            continue;
        const int32_t n = modulator->targets.CountInUse();
        for (int32_t k = 0; k < n; ++k)
            if (modulator->targets.entries[k].target == ModTargetId::VOLUME)
                return modulator;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Playback settings and the voice's source.

void Engine::ApplyPlaybackSettings(Group& group, PlaybackSource& source) noexcept
{
    const PlaybackMode& record = group.playback;
    // Modes without a playback source of their own have nothing to set. The casts below rely on
    // source being of the class for this mode, which RebuildGroupModules ensures by comparing
    // identities first.
    const int32_t mode = record.mode;
    if (mode != 1 && mode != 2 && mode != 4 && mode != 5)
        return;
    const float rate = effectHost.GetSampleRate();
    // A tempo-synced speed is counted against a sample length the group
    // does not know here: the stored count then stands as the factor.
    const float sampleMs = 0.0f;
    // The result is limited to the range from 0 to 8.
    source.SetRateFactor(record.speedNote.SpeedFromCount(record.speed, tempo, sampleMs, 0.0f, 8.0f));
    switch (mode)
    {
    case 4:
        static_cast<SliceMachineSource&>(source).SetFadeTimes(record.sliceAttack, record.sliceRelease);
        (void)rate;
        break;
    case 2:
    {
        auto& machine = static_cast<TimeMachineProcessor&>(source);
        machine.SetSmooth(record.smooth);
        machine.SetGrainLength(record.grainLength);
        machine.hiQuality = record.hiQuality ? 1 : 0;
        break;
    }
    case 1:
    {
        auto& machine = static_cast<ToneMachineSource&>(source);
        machine.SetSmooth(record.smooth);
        machine.formantShift = record.formantShift;
        machine.dcFilter = record.dcFilter ? 1 : 0;
        break;
    }
    case 5:
    {
        auto& machine = static_cast<TimeMachine2Source&>(source);
        machine.transientSize = record.transientSize;
        machine.transientCopy = record.transientCopy ? 1 : 0;
        break;
    }
    default:
        break;
    }
}

// Decides where a newly made source begins to play. A voice without a sample, or with a purged
// one, leaves its source unstarted.
void Engine::StartVoiceSource(Group& group, Voice& voice) noexcept
{
    PlaybackSource* source = voice.playbackSource;
    if (source == nullptr || voice.sample == nullptr || voice.sample->purged)
        return;
    const int32_t kind = source->PlaybackMode();
    // With key tracking the frequency follows the note in equal temperament: note 69 gives 440 and
    // note 81, an octave up, 880. Without it every note is played at 440.
    if (kind == 1)
        voice.toneFrequency =
            group.keyTracking != 0 ? 440.0f * std::exp2((static_cast<float>(voice.note) - 69.0f) / 12.0f) : 440.0f;
    double position = voice.position;
    // In legato the new voice joins the first sounding voice of the same program whose key is held
    // and whose source has the same identity; it may belong to another group. Slices are left out
    // of this.
    if (group.playback.legato && kind != 4)
        for (const Voice* w = voices.first; w != nullptr; w = w->next)
        {
            if (w == &voice || !w->sounding || !w->keyHeld || w->programIndex != voice.programIndex ||
                w->playbackSource == nullptr || w->playbackSource->identity != source->identity)
                continue;
            // The position is corrected by the difference of the start delays: a voice at 1000
            // with delay 10 gives 1020 to one that starts with delay 30.
            position = w->playbackSource->GetPosition() + voice.startDelay - w->startDelay;
            break;
        }
    // The correction can go below the start of the sample: position 5 with delays of 0 here and 40
    // there gives -35, which becomes 0.
    position = std::max(position, 0.0);
    if (kind == 4)
    {
        // The slice source starts from the zone, not from the sample alone; without a zone it is
        // not started.
        if (voice.zone != nullptr)
            StartSliceSource(*static_cast<SliceMachineSource*>(source), *voice.zone, position);
        return;
    }
    StartGrainSource(*static_cast<VoiceSource*>(source), *voice.sample, position);
}

// Reserves a block before a voice starts, so that a lack of room is known early. True with a null
// block means the group needs none; false means the needed block could not be had. The caller owns
// the block and can pass it on to SyncVoiceModules as reserved.
bool Engine::TakeModuleBlock(const Group& group, uint8_t*& block) noexcept
{
    block = nullptr;
    if (group.moduleMemorySize <= 0)
        return true;
    if (moduleMemoryPool != nullptr)
        block = moduleMemoryPool->Allocate(group.moduleMemorySize);
    return block != nullptr;
}

// Moves a voice's copies to another pool without losing their state. On success the voice's block
// belongs to that pool, which must have become moduleMemoryPool before the voice is synced or
// released, since both free through that member.
bool Engine::MoveVoiceModules(Voice& voice, MemoryPool& to) noexcept
{
    ForgetVoiceRoutes(voice);
    if (voice.moduleMemory == nullptr || moduleMemoryPool == nullptr)
        return true;
    auto* from = static_cast<uint8_t*>(voice.moduleMemory);
    const int32_t size = voice.moduleMemorySize;
    // Delay memory is not part of the block and is not carried over. It is given up first and
    // taken from the new pool once the panners have moved.
    for (ProcessingModule* insert : voice.inserts)
        if (voice.OwnsModule(insert) && IsPanner(insert))
            static_cast<SurroundPannerEffect*>(insert)->FreeDelayMemory();
    uint8_t* block = to.Allocate(size);
    if (block == nullptr)
    {
        // Without room in the new pool the voice loses its copies altogether: the user counts are
        // lowered while the old block can still be read, then the block is freed. The false result
        // leaves it to the caller to deal with a voice that has no modules.
        for (int32_t m = 0; m < voice.modulatorCount; ++m)
            if (voice.OwnsModule(voice.modulators[m]))
                DropModulatorCopy(*voice.modulators[m]);
        voice.modulatorCount = 0;
        voice.playbackSource = nullptr;
        std::fill(std::begin(voice.inserts), std::end(voice.inserts), nullptr);
        moduleMemoryPool->Free(from);
        voice.moduleMemory = nullptr;
        voice.moduleMemorySize = 0;
        return false;
    }
    // The group objects' voiceCount stays as it is, for the number of copies does not change.
    std::memcpy(block, from, static_cast<size_t>(size));
    // Shifts a pointer by its distance from the old block's start: a module at offset 112 is again
    // at offset 112. Null pointers and modules outside the old block are left as they are.
    auto rebase = [&](auto*& p) {
        const auto* at = reinterpret_cast<const uint8_t*>(p);
        if (at >= from && at < from + size)
            p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(block +
                                                                      (reinterpret_cast<uint8_t*>(p) - from));
    };
    for (int32_t m = 0; m < voice.modulatorCount; ++m)
        rebase(voice.modulators[m]);
    rebase(voice.playbackSource);
    for (ProcessingModule*& insert : voice.inserts)
    {
        // Asked before the pointer is shifted, because voice.moduleMemory names the old block
        // until the end of the function.
        const bool owned = voice.OwnsModule(insert);
        rebase(insert);
        if (owned && IsPanner(insert))
            static_cast<SurroundPannerEffect*>(insert)->AttachDelayMemory(&to);
    }
    moduleMemoryPool->Free(from);
    voice.moduleMemory = block;
    return true;
}
