/*
 * Owns a program's zones, groups, effect records and scripts and keeps the positions by which they
 * refer to each other in step. A zone names its group by index, and masterZoneIdx and
 * activeGroupIdx are indexes too, so deleting or moving an element renumbers them. Zone removal
 * empties the key index under the engine lock; ZonesChanged then rebuilds it if the program is
 * loaded, while MarkZonesChanged builds it at the end of loading. When rendering, the second share
 * bus is added to the first, on which the insert effects then run. Module, sample and script work
 * goes through ModelServices.
 */
#include "engine/model/Program.h"

#include "engine/model/ModelMemory.h"
#include "engine/model/ModelServices.h"
#include "engine/model/SampleLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{
// Takes the pointer by reference so that the slot itself becomes null and a later pass cannot free
// the record twice.
void FreeEffectRecord(EffectSlotParams*& record) noexcept
{
    DeleteModelObject(record);
    record = nullptr;
}

// Where an element at index ends up when the element at from moves to to.
int32_t MovedIndex(int32_t index, int32_t from, int32_t to) noexcept
{
    if (index == from)
        return to;
    // Moving 1 to 3 shifts the elements between down: 2 becomes 1 and 3 becomes 2, while 0 and 4
    // stay.
    if (from < to && index > from && index <= to)
        return index - 1;
    // Moving 3 to 1 shifts them up: 1 becomes 2 and 2 becomes 3.
    if (to < from && index >= to && index < from)
        return index + 1;
    return index;
}

// Both indexes must be valid, and to is the final position because the insert follows the erase: A
// B C D with from 0 and to 2 becomes B C D, then B C A D. MovedIndex must describe this same
// shift. The erase keeps the vector's capacity, so the insert needs no new memory.
template <typename T> void MoveElement(std::vector<T>& list, int32_t from, int32_t to)
{
    T moving = list[static_cast<size_t>(from)];
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, moving);
}
} // namespace

const char* GetCc64ModeWord(int32_t mode) noexcept
{
    switch (mode)
    {
    case 0:
        return "cc64_mode_sustain_plus_controller";
    case 1:
        return "cc64_mode_sustain_without_controller";
    case 3:
        return "cc64_mode_controller_only";
    // Mode 2 has no word, like any number outside the list; callers must expect null.
    default:
        return nullptr;
    }
}

int32_t GetCc64ModeByWord(const char* word) noexcept
{
    if (word == nullptr)
        return -1;
    // List only modes that have a word here: GetCc64ModeWord answers null for the others, and
    // strcmp must not be given null.
    for (int32_t mode : {0, 1, 3})
        if (std::strcmp(word, GetCc64ModeWord(mode)) == 0)
            return mode;
    return -1;
}

Program::Program()
{
    zones.reserve(16);
    groups.reserve(4);
}

Program::~Program()
{
    FreeContents();
    DestroyScripts();
}

void Program::FreeContents()
{
    for (Zone* zone : zones)
        FreeZone(zone);
    zones.clear();
    for (Group* group : groups)
        FreeGroup(group);
    groups.clear();
    // Runs before the records below are deleted, so the service can still reach them through the
    // program.
    Services().ReleaseProgramEffects(*this);
    for (auto& record : insertEffects)
        FreeEffectRecord(record);
    for (auto& record : sendEffects)
        FreeEffectRecord(record);
}

// Nulls each slot after destroying its script, so that the destructor finds nothing left to
// destroy after an earlier Clear.
void Program::DestroyScripts()
{
    ModelServices& s = Services();
    for (auto& script : scripts)
    {
        if (script != nullptr)
            s.DestroyScript(script);
        script = nullptr;
    }
}

// Passes the engine on to the groups and zones already in the lists; later ones receive it in
// AddGroup and AddZone.
void Program::AttachEngine(Engine* owner, ModelServices* ownerServices)
{
    EngineObject::AttachEngine(owner, ownerServices);
    for (Group* group : groups)
        group->AttachEngine(owner, ownerServices);
    for (Zone* zone : zones)
        zone->AttachEngine(owner, ownerServices);
}

Zone* Program::GetZone(int32_t index) const noexcept
{
    return index >= 0 && index < GetZoneCount() ? zones[static_cast<size_t>(index)] : nullptr;
}

void Program::FreeZone(Zone* zone) noexcept
{
    if (zone == nullptr)
        return;
    // The zone holds the pointer to its sample, so the sample is given back before the zone is
    // deleted.
    if (zone->sample != nullptr)
        Services().ReleaseSample(zone->sample);
    zone->sample = nullptr;
    DeleteModelObject(zone);
}

void Program::FreeGroup(Group* group) noexcept
{
    if (group == nullptr)
        return;
    Services().ReleaseGroupModules(*group);
    DeleteModelObject(group);
}

// Appends a fresh group for sourceGroup -1, or a copy of an existing one, and answers its index.
// Answers -1 when MAX_GROUPS is reached, the source does not exist or no object could be made. If
// the append or the copy throws, the new group is taken out and freed before the exception goes
// on.
int32_t Program::AddGroup(int32_t sourceGroup)
{
    if (GetGroupCount() >= MAX_GROUPS)
        return -1;
    if (sourceGroup != -1 && GetGroup(sourceGroup) == nullptr)
        return -1;
    Group* group = NewModelObject<Group>();
    if (group == nullptr)
        return -1;
    group->AttachEngine(engine, services);
    try
    {
        groups.push_back(group);
    }
    catch (...)
    {
        FreeGroup(group);
        throw;
    }
    if (sourceGroup >= 0)
    {
        try
        {
            // The new group is already in the list, so its index is GetGroupCount() - 1. Copying
            // group 2 of 5 gives index 5, and copied objects that named group 2 are changed to
            // name 5.
            group->CopyFrom(*groups[static_cast<size_t>(sourceGroup)]);
            // The copied automation addresses the copy, as it will when the
            // program is saved and loaded again.
            for (AutObj& object : group->automation)
                if (object.groupIndex == sourceGroup)
                    object.groupIndex = GetGroupCount() - 1;
        }
        catch (...)
        {
            groups.pop_back();
            FreeGroup(group);
            throw;
        }
    }
    return GetGroupCount() - 1;
}

int32_t Program::AddZone(int32_t groupIndex)
{
    if (GetZoneCount() >= MAX_ZONES)
        return -1;
    Group* group = GetGroup(groupIndex);
    if (group == nullptr)
        return -1;
    Zone* zone = NewModelObject<Zone>(groupIndex);
    if (zone == nullptr)
        return -1;
    zone->AttachEngine(engine, services);
    try
    {
        zones.push_back(zone);
    }
    catch (...)
    {
        FreeZone(zone);
        throw;
    }
    // Counted only once the zone is in the list, so a failed append leaves the group's count
    // right.
    ++group->zoneCount;
    ZonesChanged();
    return GetZoneCount() - 1;
}

void Program::ZonesChanged()
{
    if (IsLoaded())
    {
        RebuildKeyZoneIndex();
        return;
    }
    // A program that is not loaded receives no notes; its index is built
    // once when loading ends (MarkZonesChanged).
    KeyZoneIndex stale;
    // The lock is declared after stale and therefore released first; the old index is freed after
    // that, which keeps the time under the engine lock short.
    EngineLockGuard lock(Services());
    std::swap(stale, keyIndex);
}

// The index must be valid; it is not checked here. The key index is left empty, so callers finish
// with ZonesChanged, and DeleteGroup can remove many zones with a single rebuild at the end.
void Program::RemoveZoneAt(int32_t zoneIndex)
{
    Zone* zone = zones[static_cast<size_t>(zoneIndex)];
    if (Group* group = GetGroup(zone->groupIdx))
        group->zoneCount = std::max(0, group->zoneCount - 1);
    // The index must not name the zone once it is gone.
    {
        KeyZoneIndex stale;
        EngineLockGuard lock(Services());
        zones.erase(zones.begin() + zoneIndex);
        std::swap(stale, keyIndex);
    }
    // Freed only now that neither the list nor the key index names the zone.
    FreeZone(zone);
    // Keeps the master zone on the same zone: with master 5, removing zone 2 makes it 4, and
    // removing zone 5 itself makes it -1.
    if (masterZoneIdx == zoneIndex)
        masterZoneIdx = -1;
    else if (masterZoneIdx > zoneIndex)
        --masterZoneIdx;
}

bool Program::DeleteZone(int32_t zoneIndex)
{
    if (GetZone(zoneIndex) == nullptr)
        return false;
    RemoveZoneAt(zoneIndex);
    ZonesChanged();
    return true;
}

bool Program::DeleteGroup(int32_t groupIndex)
{
    Group* group = GetGroup(groupIndex);
    if (group == nullptr)
        return false;
    // Walks from the end because each removal shifts the later zones down; the indexes still to be
    // visited stay valid. The group must still be in the list, since RemoveZoneAt lowers its zone
    // count.
    for (int32_t z = GetZoneCount() - 1; z >= 0; --z)
        if (zones[static_cast<size_t>(z)]->groupIdx == groupIndex)
            RemoveZoneAt(z);
    {
        KeyZoneIndex stale;
        EngineLockGuard lock(Services());
        groups.erase(groups.begin() + groupIndex);
        // The zones of the deleted group are gone, so only higher indexes need to close the gap:
        // after deleting group 1, zones of group 3 belong to group 2. This shares the lock with
        // the erase, so a holder of the lock never sees the two out of step.
        for (Zone* zone : zones)
            if (zone->groupIdx > groupIndex)
                --zone->groupIdx;
        std::swap(stale, keyIndex);
    }
    FreeGroup(group);
    // If the active group itself was deleted, the index stays and now names the group that
    // followed; ValidateActiveGroup sets it to 0 when there was none.
    if (activeGroupIdx > groupIndex)
        --activeGroupIdx;
    ValidateActiveGroup();
    ZonesChanged();
    return true;
}

bool Program::MoveGroup(int32_t from, int32_t to)
{
    if (GetGroup(from) == nullptr || GetGroup(to) == nullptr)
        return false;
    if (from == to)
        return true;
    {
        // The list and the zones' group indexes change under one lock, because in between a zone
        // would point at the wrong group.
        EngineLockGuard lock(Services());
        MoveElement(groups, from, to);
        for (Zone* zone : zones)
            zone->groupIdx = MovedIndex(zone->groupIdx, from, to);
    }
    activeGroupIdx = MovedIndex(activeGroupIdx, from, to);
    ZonesChanged();
    return true;
}

bool Program::MoveZone(int32_t from, int32_t to)
{
    if (GetZone(from) == nullptr || GetZone(to) == nullptr)
        return false;
    if (from == to)
        return true;
    {
        KeyZoneIndex stale;
        EngineLockGuard lock(Services());
        MoveElement(zones, from, to);
        // The index was built for the old zone order, so it is emptied together with the move and
        // rebuilt by ZonesChanged below.
        std::swap(stale, keyIndex);
    }
    if (masterZoneIdx >= 0)
        masterZoneIdx = MovedIndex(masterZoneIdx, from, to);
    ZonesChanged();
    return true;
}

bool Program::SetZoneGroup(int32_t zoneIndex, int32_t groupIndex)
{
    Zone* zone = GetZone(zoneIndex);
    Group* group = GetGroup(groupIndex);
    if (zone == nullptr || group == nullptr)
        return false;
    // A zone whose old index names no group is simply counted into the new one. Choosing the group
    // it is already in lowers and raises the same count.
    if (Group* old = GetGroup(zone->groupIdx))
        old->zoneCount = std::max(0, old->zoneCount - 1);
    zone->groupIdx = groupIndex;
    ++group->zoneCount;
    return true;
}

void Program::EnsureGroup()
{
    if (groups.empty())
        AddGroup(-1);
}

// Resets plain settings only. Zones, groups, effect records, live modules and scripts are left
// alone; Clear disposes of those before it calls this.
void Program::ResetSettings()
{
    name = String();
    version = VERSION;
    tune = 1.0f;
    volume = 1.0f;
    pan = 0.0f;
    lowKey = 0;
    highKey = 127;
    lowVelocity = 1;
    highVelocity = 127;
    transpose = 0;
    groupChannelMask = 0;
    for (auto& source : scriptSources)
        source.SetDefaults();
    conditionNames.clear();
    activeGroupIdx = 0;
    selectedZonesOnly = 0;
    selectedGroupsOnly = 0;
    upDownMixOpenGroup = false;
    for (auto& record : voiceGroups)
        record.SetDefaults();
    reorderRequest = 0;
    // The identity order: slot 0 holds 0, slot 1 holds 1 and so on.
    for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
        reorderOrder[i] = static_cast<int16_t>(i);
    modified = false;
    cc64Mode = 0;
    defaultKeyKeySwitch = -1;
    masterZoneIdx = -1;
    qsxChannelPreloadSize = DEFAULT_PRELOAD;
    midiChannel = -1;
    solo = 0;
    mute = 0;
    catIconIdx = 0;
    instrumentAuthor = String();
    instrumentURL = String();
    instrumentCat1 = instrumentCat2 = instrumentCat3 = 0;
    numBytesSamplesTotal = 0.0;
    ifxBeingEdited = false;
    ifxVisible = false;
    idxIFXBeingEdited = 0;
    groupZoneList.clear();
}

// Copies settings and effect records but no zones, groups, automation or live modules. The zone
// and group indexes are taken over as plain numbers, so they mean the same only where both
// programs have matching lists. An exception part way leaves the fields copied so far in place.
void Program::CopySettingsFrom(const Program& other)
{
    if (this == &other)
        return;
    name = other.name;
    version = other.version;
    tune = other.tune;
    volume = other.volume;
    pan = other.pan;
    lowKey = other.lowKey;
    highKey = other.highKey;
    lowVelocity = other.lowVelocity;
    highVelocity = other.highVelocity;
    transpose = other.transpose;
    for (int32_t i = 0; i < SCRIPT_SLOTS; ++i)
        scriptSources[i] = other.scriptSources[i];
    conditionNames = other.conditionNames;
    activeGroupIdx = other.activeGroupIdx;
    selectedZonesOnly = other.selectedZonesOnly;
    selectedGroupsOnly = other.selectedGroupsOnly;
    upDownMixOpenGroup = other.upDownMixOpenGroup;
    for (int32_t i = 0; i < PROGRAM_VOICE_GROUPS; ++i)
    {
        // The count of active voices belongs to this program's own playing, so it is saved across
        // the assignment of the whole record.
        int16_t active = voiceGroups[i].activeCount;
        voiceGroups[i] = other.voiceGroups[i];
        voiceGroups[i].activeCount = active;
    }
    // Makes the target slot match the source: a null source frees the record, an existing record
    // is overwritten in place, and a missing one is created first.
    auto copyRecord = [](EffectSlotParams*& target, const EffectSlotParams* source) {
        if (source == nullptr)
        {
            FreeEffectRecord(target);
            return;
        }
        if (target == nullptr && (target = NewModelObject<EffectSlotParams>()) == nullptr)
            throw std::bad_alloc();
        *target = *source;
    };
    for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
        copyRecord(insertEffects[i], other.insertEffects[i]);
    for (int32_t i = 0; i < PROGRAM_SEND_SLOTS; ++i)
        copyRecord(sendEffects[i], other.sendEffects[i]);
    cc64Mode = other.cc64Mode;
    defaultKeyKeySwitch = other.defaultKeyKeySwitch;
    masterZoneIdx = other.masterZoneIdx;
    qsxChannelPreloadSize = other.qsxChannelPreloadSize;
    midiChannel = other.midiChannel;
    solo = other.solo;
    mute = other.mute;
    catIconIdx = other.catIconIdx;
    instrumentAuthor = other.instrumentAuthor;
    instrumentURL = other.instrumentURL;
    instrumentCat1 = other.instrumentCat1;
    instrumentCat2 = other.instrumentCat2;
    instrumentCat3 = other.instrumentCat3;
    numBytesSamplesTotal = other.numBytesSamplesTotal;
    ifxBeingEdited = other.ifxBeingEdited;
    ifxVisible = other.ifxVisible;
    idxIFXBeingEdited = other.idxIFXBeingEdited;
}

// The order matters: the program is marked as not loaded and its key index emptied before the
// zones are freed, so the index never names a freed zone. Settings come last, after everything
// that hangs on them is gone.
void Program::Clear()
{
    SetLoaded(false);
    ModelServices& s = Services();
    {
        KeyZoneIndex stale;
        EngineLockGuard lock(s);
        std::swap(stale, keyIndex);
    }
    FreeContents();
    {
        // The engine's automation maps may still point into the list.
        EngineLockGuard lock(s);
        automation.Clear();
    }
    for (auto& slot : insertSlots)
        slot.Clear();
    for (auto& slot : sendSlots)
        slot.Clear();
    liveInsertCount = 0;
    liveSendCount = 0;
    insertLatency = 0;
    sendLatency = 0;
    bus.ResizeDelay(channelCount, 0);
    DestroyScripts();
    ResetSettings();
}

// Builds the new index before taking the lock, so the engine waits only for the swap. The old
// index ends up in fresh and is freed after the lock is released. If the build throws, the current
// index stays.
void Program::RebuildKeyZoneIndex()
{
    KeyZoneIndex fresh = KeyZoneIndex::Build(zones.data(), GetZoneCount());
    EngineLockGuard lock(Services());
    std::swap(fresh, keyIndex);
}

// Flattens the groups into one list: a marker carrying the group index, then that group's zones by
// rising low key. If zones 0 and 2 of group 0 start at keys 60 and 36, and zone 1 is in group 1,
// the list is marker+0, 2, 0, marker+1, 1. It stays empty when there are no zones or no groups.
void Program::RebuildGroupZoneLists()
{
    groupZoneList.clear();
    if (zones.empty() || groups.empty())
        return;
    std::vector<int32_t> members;
    for (int32_t g = 0; g < GetGroupCount(); ++g)
    {
        groupZoneList.push_back(GROUP_LIST_MARKER + g);
        members.clear();
        for (int32_t z = 0; z < GetZoneCount(); ++z)
            if (zones[static_cast<size_t>(z)]->groupIdx == g)
                members.push_back(z);
        // The stable sort keeps zones with equal low keys in zone order.
        std::stable_sort(members.begin(), members.end(), [this](int32_t a, int32_t b) {
            return zones[static_cast<size_t>(a)]->lowKey < zones[static_cast<size_t>(b)]->lowKey;
        });
        groupZoneList.insert(groupZoneList.end(), members.begin(), members.end());
    }
}

std::vector<int32_t> Program::ZonesOfGroup(int32_t groupIndex) const
{
    std::vector<int32_t> result;
    for (int32_t z = 0; z < GetZoneCount(); ++z)
        if (zones[static_cast<size_t>(z)]->groupIdx == groupIndex)
            result.push_back(z);
    return result;
}

// Collects the channels the groups listen to, channel n in bit n - 1: groups on channels 1 and 3
// give binary 101. A group on channel 0 sets all bits, and a negative channel adds none.
void Program::UpdateGroupChannelMask() noexcept
{
    uint64_t mask = 0;
    for (const Group* group : groups)
    {
        if (group->midiChannel == 0)
            mask = ~uint64_t(0);
        else if (group->midiChannel > 0 && group->midiChannel <= ENGINE_CHANNEL_COUNT)
            mask |= uint64_t(1) << (group->midiChannel - 1);
    }
    groupChannelMask = mask;
}

// Counts afresh from the zones themselves; a zone whose index names no group is counted nowhere.
void Program::RecountGroupZones() noexcept
{
    for (Group* group : groups)
        group->zoneCount = 0;
    for (const Zone* zone : zones)
        if (Group* group = GetGroup(zone->groupIdx))
            ++group->zoneCount;
}

void Program::MarkZonesChanged() noexcept
{
    for (Zone* zone : zones)
        zone->playable = 1;
    try
    {
        RebuildKeyZoneIndex();
    }
    catch (...)
    {
        // Without memory for the index the program starts nothing, which
        // is safe; the next rebuild tries again.
    }
    // Comes after the rebuild attempt, so that the program does not count as loaded while its
    // index is still to be built.
    SetLoaded(true);
}

// Takes the lowest key_min among the start criteria of mode ON_KEY, unless a default is already
// set: criteria at 36 and 24 give 24.
void Program::InitDefaultKeySwitch() noexcept
{
    if (defaultKeyKeySwitch >= 0 || groups.empty())
        return;
    int32_t lowest = INT32_MAX;
    for (const Group* group : groups)
        for (const StartCriteria& criteria : group->startCriteria)
            if (criteria.mode == static_cast<int32_t>(StartMode::ON_KEY))
                lowest = std::min(lowest, criteria.key_min);
    // Without such a criterion lowest is still INT32_MAX, so this test also leaves the default
    // unset.
    if (lowest < 128)
        defaultKeyKeySwitch = static_cast<int16_t>(lowest);
}

void Program::ValidateActiveGroup() noexcept
{
    // An empty program gets 0 as well, so the index alone does not prove that a group exists.
    if (activeGroupIdx < 0 || activeGroupIdx >= GetGroupCount())
        activeGroupIdx = 0;
}

// Fits each zone's loops and slices to the real length of its sample, and rebuilds the slice
// settings only after the slices were clamped.
void Program::ApplyGroupSettingsToSamples()
{
    for (Zone* zone : zones)
    {
        int32_t frames = SampleFrameCount(zone->sample);
        zone->ClampLoopsToFrames(frames);
        zone->slices.ClampToFrames(frames);
        zone->RebuildSliceSettings(frames);
        Group* group = GetGroup(zone->groupIdx);
        // Only a count of 0 is filled in, so the first zone whose sample yields a positive count
        // decides for the group and later zones do not change it.
        if (group != nullptr && group->sampleChannelCount == 0 && zone->sample != nullptr)
            group->sampleChannelCount = std::max(0, GroupChannelsOfSample(SampleChannelCount(zone->sample)));
    }
}

// True if anything is tempo-synced. With effectsOnly the groups' modulators are left out and only
// the insert and send records are asked.
bool Program::NeedsContinuousProcessing(bool effectsOnly) const noexcept
{
    if (!effectsOnly)
        for (const Group* group : groups)
            if (group->HasTempoSyncedModulator())
                return true;
    for (const EffectSlotParams* record : insertEffects)
        if (record != nullptr && record->IsTempoSynced())
            return true;
    for (const EffectSlotParams* record : sendEffects)
        if (record != nullptr && record->IsTempoSynced())
            return true;
    return false;
}

void Program::UpdateGroupSlices(int32_t groupIndex) noexcept
{
    Group* group = GetGroup(groupIndex);
    if (group == nullptr || group->playback.mode != static_cast<int32_t>(PlaybackModeId::SLICE_MACHINE))
        return;
    for (Zone* zone : zones)
        if (zone->groupIdx == groupIndex)
            zone->RebuildSliceSettings(SampleFrameCount(zone->sample));
}

// Adds up sample memory, counting a sample shared by several zones once by marking it. The marks
// stay set on return: calling this for a second program with keepMarks leaves out samples the
// first already counted, and numBytesSamplesTotal then holds only the rest.
double Program::ComputeSampleMemory(bool purgedZero, bool limitToPreload, bool keepMarks)
{
    if (!keepMarks)
        ClearSampleCountedMarks();
    double total = 0.0;
    for (const Zone* zone : zones)
    {
        if (zone->sample == nullptr || IsSampleCounted(zone->sample))
            continue;
        total += SampleMemoryBytes(zone->sample, purgedZero, limitToPreload);
        SetSampleCounted(zone->sample, true);
    }
    numBytesSamplesTotal = total;
    return total;
}

void Program::ClearSampleCountedMarks() noexcept
{
    for (const Zone* zone : zones)
        SetSampleCounted(zone->sample, false);
}

bool Program::HasVolatileSample() const noexcept
{
    for (const Zone* zone : zones)
        if (IsSampleVolatile(zone->sample))
            return true;
    return false;
}

// Creates the record on first use. The answer is null for a slot out of range and also when no
// record could be made.
EffectSlotParams* Program::EnsureInsertEffect(int32_t slot)
{
    if (slot < 0 || slot >= PROGRAM_INSERT_SLOTS)
        return nullptr;
    if (insertEffects[slot] == nullptr)
        insertEffects[slot] = NewModelObject<EffectSlotParams>();
    return insertEffects[slot];
}

EffectSlotParams* Program::EnsureSendEffect(int32_t slot)
{
    if (slot < 0 || slot >= PROGRAM_SEND_SLOTS)
        return nullptr;
    if (sendEffects[slot] == nullptr)
        sendEffects[slot] = NewModelObject<EffectSlotParams>();
    return sendEffects[slot];
}

EffectSlotParams* Program::GetInsertEffect(int32_t slot) const noexcept
{
    return slot >= 0 && slot < PROGRAM_INSERT_SLOTS ? insertEffects[slot] : nullptr;
}

EffectSlotParams* Program::GetSendEffect(int32_t slot) const noexcept
{
    return slot >= 0 && slot < PROGRAM_SEND_SLOTS ? sendEffects[slot] : nullptr;
}

void Program::RebuildInsertEffects(bool fromWorker)
{
    Services().RebuildProgramInsertEffects(*this, fromWorker);
}

void Program::RebuildSendEffects(bool fromWorker)
{
    Services().RebuildProgramSendEffects(*this, fromWorker);
}

void Program::UpdateEffectLatency()
{
    Services().UpdateProgramEffectLatency(*this);
}

bool Program::ResizeEffectBuffer()
{
    // Only send latency needs the ring: insert 100 with send 0 gives length 0, insert 100 with
    // send 64 gives 64.
    int32_t delay = insertLatency + sendLatency == 0 ? 0 : sendLatency;
    return bus.ResizeDelay(channelCount, delay);
}

// Limits the count to 1..MAX_BUS_CHANNELS and adopts it only if the buses could be allocated;
// otherwise the old count stays. The delay is resized afterwards because it uses channelCount.
bool Program::SetChannelCount(int32_t count)
{
    count = std::clamp(count, 1, MAX_BUS_CHANNELS);
    bool done = bus.Allocate(count, Services().IsMultiProcessor());
    if (done)
        channelCount = count;
    ResizeEffectBuffer();
    Services().UpdateProgramEffectChannels(*this);
    return done;
}

// A surround panner changes the width of the signal, so the first one with a live module and
// sources in use decides; otherwise the bus's own channel count holds.
int32_t Program::GetOutputChannelCount() const noexcept
{
    for (int32_t i = 0; i < PROGRAM_INSERT_SLOTS; ++i)
    {
        const EffectSlotParams* record = insertEffects[i];
        if (record != nullptr && record->type == EffectType::SURROUND_PANNER && insertSlots[i].IsValid())
        {
            int32_t sources = record->surroundPanner.sources.CountInUse();
            if (sources > 0)
                return sources;
        }
    }
    return channelCount;
}

ScriptProgram* Program::CreateScript(int32_t slot)
{
    if (slot < 0 || slot >= SCRIPT_SLOTS)
        return nullptr;
    // The service receives the slot's present script along with the request, and whatever it
    // answers, null included, becomes the slot's script.
    scripts[slot] = Services().CreateProgramScript(*this, slot, scripts[slot]);
    return scripts[slot];
}

ScriptProgram* Program::GetScript(int32_t slot) const noexcept
{
    return slot >= 0 && slot < SCRIPT_SLOTS ? scripts[slot] : nullptr;
}

// Clears the buses only while they may still sound. With no delay activeFrames is 1 after a
// written block, so one clear brings it to 0; with delay 100 and blocks of 64 it goes 101, 37, 0.
void Program::ClearProgramBus(int32_t frames) noexcept
{
    if (bus.activeFrames < 1)
        return;
    bus.shares[0].Clear(frames);
    bus.shares[1].Clear(frames);
    bus.activeFrames = std::max(0, bus.activeFrames - frames);
}

// Must run before ProcessInsertEffects, which reads the first share only and resets the written
// flag tested here.
void Program::MergeShareBuses(int32_t frames) noexcept
{
    if (bus.activeFrames > 0 && bus.written != 0 && bus.shares[0].IsAllocated() && bus.shares[1].IsAllocated())
        bus.shares[0].AddFrom(bus.shares[1], frames);
}

// Runs the insert chain in place on the first share's channels. The answer says that there was
// input to process, not that the effects left any output; bus.written tells that afterwards.
bool Program::ProcessInsertEffects(int32_t frames) noexcept
{
    if (bus.written == 0)
        return false;
    bus.written = 0;
    float* channels[MAX_BUS_CHANNELS] = {};
    int32_t count = bus.shares[0].ChannelCount();
    for (int32_t c = 0; c < count; ++c)
        channels[c] = bus.shares[0].Channel(c);
    if (Services().RunProgramInsertEffects(*this, channels, count, frames))
        bus.written = 1;
    // The bus (and, with a delay, the ring behind it) sounds on for the
    // delay length after the last written block.
    bus.activeFrames = bus.DelayLength() + 1;
    return true;
}

bool Program::ProcessSendEffects(int32_t frames) noexcept
{
    return Services().RunProgramSendEffects(*this, frames);
}

void Program::WriteLatencyDelay(int32_t frames) noexcept
{
    bus.WriteDelay(frames);
}

void Program::ClearSendInputs() noexcept
{
    Services().ClearSendInputs(*this);
}

void Program::MergeSendShareInputs(int32_t frames) noexcept
{
    Services().MergeSendShareInputs(*this, frames);
}

float* Program::GetSendEffectChannelBuffer(int32_t share, int32_t sendSlot, int32_t channel) noexcept
{
    if (share < 0 || share > 1 || sendSlot < 0 || sendSlot >= PROGRAM_SEND_SLOTS || channel < 0 ||
        channel >= MAX_BUS_CHANNELS)
        return nullptr;
    return Services().GetSendInputChannel(*this, share, sendSlot, channel);
}

namespace
{
// Visits the host-bound automation objects of a program and its groups.
template <typename ProgramT, typename Visit> void ForEachAutomationId(ProgramT& program, Visit&& visit)
{
    // The list parameter is auto so that one helper serves both the const getters and
    // ShiftAutomationIds, which changes the objects.
    auto visitList = [&](auto& list) {
        for (auto& object : list)
            if (object.adressMode == AutObj::MODE_HOST_PARAMETER)
                visit(object);
    };
    visitList(program.automation);
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
        visitList(program.GetGroup(g)->automation);
}
} // namespace

int32_t Program::GetLowestAutomationId() const noexcept
{
    // Stays NO_AUTOMATION_ID when no object is bound to the host.
    int32_t lowest = NO_AUTOMATION_ID;
    ForEachAutomationId(*this, [&](const AutObj& object) { lowest = std::min<int32_t>(lowest, object.adress); });
    return lowest;
}

int32_t Program::GetHighestAutomationId() const noexcept
{
    // Starts at 0, so 0 means either that the highest id is 0 or that there is none.
    int32_t highest = 0;
    ForEachAutomationId(*this, [&](const AutObj& object) { highest = std::max<int32_t>(highest, object.adress); });
    return highest;
}

void Program::ShiftAutomationIds(int32_t offset) noexcept
{
    ForEachAutomationId(*this, [offset](AutObj& object) {
        // Added in 64 bits and clamped before narrowing to 16, so an id cannot wrap: id 5 with
        // offset -10 becomes 0. Ids that meet a limit fall together, and shifting back does not
        // part them again.
        const int64_t shifted = static_cast<int64_t>(object.adress) + offset;
        object.adress = static_cast<uint16_t>(std::clamp<int64_t>(shifted, 0, AUTOMATION_ID_LIMIT));
    });
}
