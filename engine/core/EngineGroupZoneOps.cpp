// Operations on one group, the zones of one group and one effect slot: the
// group's sample channel count and the surround panners that follow it, zone
// queries and selection, loading a zone's sample, and the live readings of
// filter and limiter effects.

#include "engine/core/Engine.h"

#include "engine/dsp/BlockFilter.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/render/VoiceRenderer.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleAnalysis.h"
#include "engine/samples/SampleLoadError.h"

#include <algorithm>
#include <numbers>

namespace
{
// Resolves a program, group, zone or effect slot in the rack by index, then edits it or reads it,
// and gives up early when the target is not there. A group's sample channel count ties the edits
// together: a sample loaded into a group whose count is 0 sets it, and setting it can carry the
// number on into the surround panner records. Those records are written under the engine lock, and
// the modules are rebuilt after its release. Effect readings go from slot lookup to a snapshot of
// the live module, whose identity is tested before a value is used.
constexpr int32_t MODULE_TYPE_MASK = ~0xFF;
// Compared after MODULE_TYPE_MASK has cleared the low byte, so an identity of 0x40702 still
// matches as 0x40700.
constexpr ModuleIdentity FILTER_EFFECT = 0x40700; // without its model
// Compared without the mask, so the low byte has to be zero too.
constexpr ModuleIdentity LIMITER_EFFECT = 0x40300;
constexpr int32_t FIRST_CUTOFF_FILTER = 2;
constexpr int32_t LAST_CUTOFF_FILTER = 19;

Group* FindGroup(const Rack& rack, int32_t programIndex, int32_t group, Program** program = nullptr) noexcept
{
    Program* p = rack.GetProgram(programIndex);
    // The program is handed back even when the group lookup then fails; it is null only if the
    // program itself was not found.
    if (program != nullptr)
        *program = p;
    return p != nullptr ? p->GetGroup(group) : nullptr;
}

// A null record counts as no panner, so the loops below may dereference a record once this test
// has passed.
bool IsPanner(const EffectSlotParams* record) noexcept
{
    return record != nullptr && record->type == EffectType::SURROUND_PANNER;
}

// Whether any surround panner among the records takes another source count.
bool PannerDiffers(EffectSlotParams* const* records, int32_t count, int32_t channels) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (IsPanner(records[i]) && records[i]->surroundPanner.sources.count != channels)
            return true;
    return false;
}

void SetPannerSources(EffectSlotParams* const* records, int32_t count, int32_t channels) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (IsPanner(records[i]))
        {
            records[i]->surroundPanner.sources.count = channels;
            // Set on each panner record, even one whose count already had this value.
            records[i]->surroundPanner.flag = 1; // the sources changed
        }
}
} // namespace

// ---------------------------------------------------------------------------
// Sample channel counts and surround panners.

int32_t Engine::SetGroupSampleChannels(int32_t programIndex, int32_t group, int32_t channels,
                                       bool syncPanners)
{
    Group* target = FindGroup(rack, programIndex, group);
    if (target == nullptr || channels < 0 || channels > MAX_BUS_CHANNELS)
        return -1;
    // Kept from before the write, because both the refusal and the routing reset depend on whether
    // the count really changes.
    const int32_t old = target->sampleChannelCount;
    // The zones of a group share one channel count.
    if (old > 0 && target->zoneCount > 0 && old != channels)
        return -1;
    // Must be stored before the sync, which takes its numbers from the groups and not from an
    // argument.
    target->sampleChannelCount = channels;
    if (syncPanners)
        SyncPannerChannelCounts(programIndex);
    // Routing is reset only on a real change, so setting the same count again leaves the current
    // output routing alone.
    if (old != channels)
        target->ResetOutputRouting();
    return 0;
}

// Compares first and writes later, so a program whose panners already agree takes no lock and
// rebuilds nothing. Panners in a group follow that group's own count, while panners in the
// program's inserts follow a single count taken from the groups. A missing program also returns 0.
int32_t Engine::SyncPannerChannelCounts(int32_t programIndex)
{
    Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return 0;
    bool groupsNeedIt = false;
    int32_t first = 0;
    for (int32_t g = 0; g < program->GetGroupCount() && !groupsNeedIt; ++g)
    {
        const Group* group = program->GetGroup(g);
        if (first == 0)
            first = group->sampleChannelCount;
        groupsNeedIt = PannerDiffers(group->insertEffects, GROUP_INSERT_SLOTS, group->sampleChannelCount);
    }
    const bool programNeedsIt = PannerDiffers(program->insertEffects, PROGRAM_INSERT_SLOTS, first);
    if (groupsNeedIt)
    {
        {
            // The inner braces end the lock before the rebuild loop starts; it covers only the
            // writes to the records.
            GP_Lock lock(engineLock);
            for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            {
                Group* group = program->GetGroup(g);
                SetPannerSources(group->insertEffects, GROUP_INSERT_SLOTS, group->sampleChannelCount);
            }
        }
        // One differing panner is enough to rebuild the modules of every group in the program, not
        // just those of its own group.
        for (int32_t g = 0; g < program->GetGroupCount(); ++g)
            program->GetGroup(g)->RebuildModules(true);
    }
    if (programNeedsIt)
    {
        {
            GP_Lock lock(engineLock);
            SetPannerSources(program->insertEffects, PROGRAM_INSERT_SLOTS, first);
        }
        program->RebuildInsertEffects(false);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Zones of a group.

int32_t Engine::FindOnlyZoneOfGroup(int32_t programIndex, int32_t group) const noexcept
{
    // Returns -1 for a missing program, for a group without zones and for a group with several.
    // With zones 3 and 7 in the group, found becomes 3, and the match at 7 ends the search with
    // -1.
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return -1;
    int32_t found = -1;
    for (int32_t z = 0; z < program->GetZoneCount(); ++z)
    {
        if (program->GetZone(z)->groupIdx != group)
            continue;
        if (found >= 0)
            return -1;
        found = z;
    }
    return found;
}

// Returns 0 when the program is missing or the group has no zones, 2 as soon as a zone other than
// skipZone has no allocated data, and 1 otherwise. The skipped zone still counts as a zone: a
// group that holds nothing else gives 1, whatever the state of its data.
int32_t Engine::CheckGroupZoneData(int32_t programIndex, int32_t group, int32_t skipZone) const noexcept
{
    const Program* program = rack.GetProgram(programIndex);
    if (program == nullptr)
        return 0;
    bool hasZones = false;
    for (int32_t z = 0; z < program->GetZoneCount(); ++z)
    {
        const Zone* zone = program->GetZone(z);
        if (zone->groupIdx != group)
            continue;
        hasZones = true;
        if (z != skipZone && !zone->dataBlock.IsAllocated())
            return 2;
    }
    return hasZones ? 1 : 0;
}

void Engine::ClearZoneSelection(int32_t programIndex) noexcept
{
    auto clear = [](Program& program)
    {
        for (int32_t z = 0; z < program.GetZoneCount(); ++z)
            program.GetZone(z)->selected = 0;
        // Reset along with the flags, so that no master zone remains once nothing is selected.
        program.masterZoneIdx = -1;
    };
    // A negative index means every program in every rack slot; an index of 0 or more clears that
    // program alone, or nothing if it does not exist.
    if (programIndex >= 0)
    {
        if (Program* program = rack.GetProgram(programIndex))
            clear(*program);
        return;
    }
    for (int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Container* container = rack.GetContainer(slot);
        for (int16_t number : container->GetProgramNumbers())
            if (Program* program = container->GetProgram(number))
                clear(*program);
    }
}

int32_t Engine::LoadZoneSample(int32_t programIndex, int32_t zoneIndex, const Path& samplePath,
                               Path* loadedFrom, bool purge)
{
    Program* program = rack.GetProgram(programIndex);
    Zone* zone = program != nullptr ? program->GetZone(zoneIndex) : nullptr;
    Group* group = zone != nullptr ? program->GetGroup(zone->groupIdx) : nullptr;
    if (group == nullptr)
        return ToCode(SampleError::FILE_NOT_FOUND);

    Path source = MapSamplePath(samplePath);
    if (source.IsEmpty())
        source = samplePath; // the load names the missing file
    // The zones of a group share one channel count (the renderer's default
    // routing reads it): a group that has one takes only samples of it.
    SampleLoadOptions options;
    // A count of 0 means the group has not been given one yet; the first sample loaded then
    // decides it further down.
    options.groupChannelCount = group->sampleChannelCount;
    options.purge = purge;
    // Both conditions are needed: a group in streaming mode still loads with the default options
    // when streaming is not available.
    if (group->playback.mode == static_cast<int32_t>(PlaybackModeId::STREAMING) && IsStreamingAvailable())
    {
        options.preloadFrames = program->qsxChannelPreloadSize;
        options.streamsFromDisk = true;
    }
    int32_t error = 0;
    String detail;
    Sample* sample = samplePool.LoadSample(source, 0, options, &error, &detail);
    if (sample == nullptr)
    {
        // Nothing in the zone has been touched yet, so a failed load leaves its previous sample in
        // place. An answer of 0 is turned into CANNOT_OPEN, so that the caller does not take it
        // for a loaded sample.
        const int32_t answer = AskToContinueAfterLoadError(samplePath, error, detail);
        return answer != 0 ? answer : ToCode(SampleError::CANNOT_OPEN);
    }

    // The old sample is given back to the pool only now that its replacement has been obtained.
    if (zone->sample != nullptr)
        samplePool.ReleaseSample(zone->sample, false);
    zone->sample = sample;
    if (loadedFrom != nullptr)
        *loadedFrom = source;
    // Loop positions are adjusted by the factor that came with the new sample, so this has to
    // follow the load.
    zone->ScaleLoops(sample->loopScaleFactor, false);
    // The old count is 0 here, so the setter's refusal to change an existing count does not apply.
    // Passing true also brings the panners into line with the new count.
    if (group->sampleChannelCount == 0)
        SetGroupSampleChannels(programIndex, zone->groupIdx, GroupChannelsOfSample(sample->channelCount), true);
    // The grain modes read the sample's analysis marks; a sample that has
    // none (no side file yet) is analysed now. One that cannot be plays as a
    // sampler voice.
    PrepareSampleMarks(*sample, group->playback.mode);
    // Checked last, when the zone already owns the sample, so a nonzero result from here does not
    // mean that the zone was left unchanged.
    if (!HasRenderHead(sample->storageFormat))
    {
        // The zone keeps the sample (a saved patch still names it), but its
        // voices end at once: the user learns why the zone is silent.
        return AskToContinueWithSilentSample(samplePath,
                                             String("No voice plays its storage format: the zone stays silent."));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Effect slots and their live readings.

const ModuleSlot* Engine::FindEffectModuleSlot(int32_t index, int32_t group, int32_t slot) const noexcept
{
    // Outputs share the index range with programs, starting at OUTPUT_EFFECT_INDEX_BASE. They have
    // no groups, so group must be exactly -1 here, whereas for a program any negative group
    // selects the program's own inserts.
    if (index >= OUTPUT_EFFECT_INDEX_BASE)
    {
        const Output* output = rack.GetOutput(index - OUTPUT_EFFECT_INDEX_BASE);
        if (output == nullptr || group != -1 || slot < 0 || slot >= OUTPUT_INSERT_SLOTS)
            return nullptr;
        return &output->effectSlots[slot];
    }
    const Program* program = rack.GetProgram(index);
    if (program == nullptr)
        return nullptr;
    if (group < 0)
        return slot >= 0 && slot < PROGRAM_INSERT_SLOTS ? &program->insertSlots[slot] : nullptr;
    const Group* owner = program->GetGroup(group);
    if (owner == nullptr || slot < 0 || slot >= GROUP_INSERT_SLOTS)
        return nullptr;
    // The pointer refers to the slot inside its owner, and the slot may hold no module, which is
    // why callers test IsValid as well as null.
    return &owner->insertSlots[slot];
}

int32_t Engine::GetFilterResponse(int32_t index, int32_t group, int32_t slot, int32_t count,
                                  double* points) noexcept
{
    const ModuleSlot* module = FindEffectModuleSlot(index, group, slot);
    LiveModuleReading reading;
    // The order matters: ReadLiveModule fills the reading that the identity test after it uses.
    if (module == nullptr || !module->IsValid() || count <= 0 || points == nullptr ||
        !ReadLiveModule(*module, reading) || (reading.identity & MODULE_TYPE_MASK) != FILTER_EFFECT)
        return -1;
    return FillModuleResponse(*module, count, points) ? 0 : -1;
}

float Engine::GetFilterCutoff(int32_t index, int32_t group, int32_t slot) const noexcept
{
    const ModuleSlot* module = FindEffectModuleSlot(index, group, slot);
    LiveModuleReading reading;
    if (module == nullptr || !module->IsValid() || !ReadLiveModule(*module, reading) ||
        (reading.identity & MODULE_TYPE_MASK) != FILTER_EFFECT)
        return 0.0f;
    const int32_t model = ModuleSubtypeOf(reading.identity);
    // Filter models outside 2 to 19 report 0, the same result as a slot that holds no filter.
    if (model < FIRST_CUTOFF_FILTER || model > LAST_CUTOFF_FILTER)
        return 0.0f;
    // Turns the filter's angle back into a frequency in the unit of the rate: an angle of about
    // 0.06545 at a rate of 48000 gives about 1000.
    return reading.frequencyCoefficient * reading.rate / std::numbers::pi_v<float>;
}

float Engine::GetLimiterValue(int32_t index, int32_t group, int32_t slot) const noexcept
{
    const ModuleSlot* module = FindEffectModuleSlot(index, group, slot);
    LiveModuleReading reading;
    // An inactive limiter gives 0, so a caller cannot tell it from an active one that is not
    // reducing the level, nor from a slot without a limiter.
    if (module == nullptr || !module->IsValid() || !ReadLiveModule(*module, reading) ||
        reading.identity != LIMITER_EFFECT || !reading.limiterActive)
        return 0.0f;
    return reading.limiterGainDb;
}

// Fills only the fields that belong to the kind of module found and leaves the others as the
// caller passed them. Callers therefore check the identity before they trust a value.
bool Engine::ReadLiveModule(const ModuleSlot& slot, LiveModuleReading& reading) const noexcept
{
    if (!slot.IsValid())
        return false;
    // Tested ahead of the family check, so a slice source is accepted whatever family its identity
    // names.
    if (const auto* slices = dynamic_cast<const SliceMachineSource*>(slot.object))
    {
        reading.identity = slices->identity;
        reading.timeFactor = slices->TimeFactor();
        return true;
    }
    if (ModuleFamilyOf(slot.object->identity) != static_cast<int32_t>(ModuleFamily::EFFECT))
        return false;
    reading.identity = slot.object->identity;
    if (const auto* filter = dynamic_cast<const BlockFilter*>(slot.object))
    {
        reading.frequencyCoefficient = filter->cutoffAngle;
        reading.rate = filter->sampleRate;
    }
    else if (const auto* limiter = dynamic_cast<const LimiterEffect*>(slot.object))
    {
        reading.limiterActive = limiter->active != 0;
        reading.limiterGainDb = limiter->reductionDb;
    }
    // Effects that are neither filter nor limiter also succeed, with only their identity filled
    // in.
    return true;
}

bool Engine::FillModuleResponse(const ModuleSlot& slot, int32_t count, double* points) noexcept
{
    // The cast decides by the object's real class, not by its identity, so a module that is no
    // FilterModule gives false and leaves points unwritten.
    auto* filter = slot.IsValid() ? dynamic_cast<FilterModule*>(slot.object) : nullptr;
    if (filter == nullptr || count <= 0 || points == nullptr)
        return false;
    filter->GetMagnitudeResponse(points, count);
    return true;
}
